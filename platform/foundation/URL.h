// URLs: file URLs from paths and parsed absolute URLs (scheme, host, path, query, fragment), with
// percent-encoding decoded in the path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace mira::platform {

class URL {
 public:
  URL() = default;
  static URL fileURLWithPath(std::string_view path);
  // nullopt when `text` has no scheme or holds bytes a URL may not (controls, spaces).
  static std::optional<URL> URLWithString(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The decoded path.
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }
  bool isFileURL() const { return scheme_ == "file"; }
  std::string lastPathComponent() const;
  std::string pathExtension() const;
  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  std::string text_, scheme_, host_, path_, query_, fragment_;
};

// An error: domain, code and user info (a dictionary; "NSLocalizedDescription" is its description).
struct Error {
  std::string domain;
  long code = 0;
  Value userInfo;
  std::string localizedDescription() const;
};

std::string percentEncodePath(std::string_view path);
// nullopt for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace mira::platform
