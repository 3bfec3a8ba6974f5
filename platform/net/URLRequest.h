// A request, its answer and the ways a transfer fails.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mira::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;
  // The body is either held here or read from `bodyFile` (a path); `bodyFile` wins when set.
  std::string body;
  std::string bodyFile;
  double timeoutSeconds = 60;

  URLRequest() = default;
  explicit URLRequest(std::string u) : url(std::move(u)) {}
  void setValueForHTTPHeaderField(std::string value, std::string field) {
    headers.emplace_back(std::move(field), std::move(value));
  }
};

enum class NetErrorCode {
  None = 0,
  BadURL,            // not http or https, or unparsable
  Cancelled,         // the task was cancelled before it finished
  TimedOut,
  CannotConnect,     // resolving or connecting failed
  SecureConnectionFailed,  // TLS handshake or peer/host verification failed
  TooManyRedirects,
  InsecureRedirect,  // a redirect from https to plain http
  FileError,         // the body file could not be read, or the answer could not be stored
  Other,
};

struct NetError {
  NetErrorCode code = NetErrorCode::None;
  std::string message;
  explicit operator bool() const { return code != NetErrorCode::None; }
};

struct HTTPResponse {
  long statusCode = 0;  // 0 when no HTTP answer arrived
  std::string url;      // the final URL after redirects
  HeaderList headers;   // of the final answer, in arrival order
  // The answer's body: in memory up to the session's memory limit; a larger body is written to
  // `bodyFile` (a temporary file the receiver owns and removes) and `body` stays empty.
  std::string body;
  std::string bodyFile;
  NetError error;

  // The first header named `name` (case-insensitive), or empty.
  std::string valueForHTTPHeaderField(std::string_view name) const;
};

}  // namespace mira::net
