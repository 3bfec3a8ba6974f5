/*
 * Builds file URLs from paths, splits absolute URL text into its parts and words errors. Parsing
 * cuts the text from the back, fragment, then query, then host, and decodes only the path that
 * remains. The original text is kept unchanged beside the parts, and equality compares that text.
 */
#include "platform/foundation/URL.h"

#include <cctype>

namespace mira::platform {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '/' passes so that a path keeps its separators; '%', '?' and '#' do not, since they would change
// how the text parses.
bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' ||
         c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
         c == ':' || c == '@';
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half of the byte first: a space, 0x20, becomes "%20".
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%4" fails here, while "%41" passes and gives 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = Hex(text[i + 1]), lo = Hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

URL URL::fileURLWithPath(std::string_view path) {
  URL u;
  u.scheme_ = "file";
  u.path_ = std::string(path);
  u.text_ = "file://" + percentEncodePath(path);
  return u;
}

std::optional<URL> URL::URLWithString(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = text[i];
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  URL u;
  u.text_ = std::string(text);
  for (size_t i = 0; i < colon; ++i) u.scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  std::string_view rest = text.substr(colon + 1);
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.query_ = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    // Without a slash, substr(0, npos) takes everything, so a port stays part of the host.
    u.host_ = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  // Decoding comes after the cuts, so an escaped "%3F" stays in the path instead of starting a
  // query.
  auto decoded = percentDecode(rest);
  if (!decoded) return std::nullopt;
  u.path_ = std::move(*decoded);
  return u;
}

std::string URL::lastPathComponent() const {
  std::string_view p = path_;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  // "/a/b/" gives "b"; a bare "/" is returned whole, not as an empty name.
  return std::string(slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1));
}

std::string URL::pathExtension() const {
  const std::string last = lastPathComponent();
  const size_t dot = last.rfind('.');
  // A leading dot marks no extension: ".profile" gives "", "a.tar.gz" gives "gz".
  return dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
}

std::string Error::localizedDescription() const {
  if (const std::string* s = userInfo["NSLocalizedDescription"].asString()) return *s;
  return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

}  // namespace mira::platform
