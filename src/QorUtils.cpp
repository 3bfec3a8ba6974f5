#include "talvoreader/QorUtils.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorTextSelectionTarget.h"
#include "zq/Geometry.h"

namespace talvoreader {

void QorCopyToClipboardRunnable::operator()() {
  if (selector_) utils::setClipboardSelection(*this, *selector_);
}

namespace utils {

namespace {

constexpr size_t kMaxFileURLPathBytes = 1024;

// The bytes of a text up to its first NUL.
std::string_view CText(const zq::String& s) {
  const std::string_view v = s.view();
  return v.substr(0, std::min(v.size(), v.find('\0')));
}

}  // namespace

zq::String combineKeys(size_t n, ...) {
  std::string buffer;
  buffer.reserve(64);
  bool appended = false;
  va_list args;
  va_start(args, n);
  for (size_t i = 1; i <= n; ++i) {
    const char* key = va_arg(args, const char*);
    if (!key) continue;
    buffer.append(key);
    appended = true;
    if (i != n) buffer.append(" /");
  }
  va_end(args);
  if (n > 0 && !appended) MIRA_CONSISTENCY_FAILURE();
  return zq::String(buffer.data(), buffer.size());
}

zq::String pathToFileURL(const zq::String& path) {
  if (path.isNull() || path.length() > kMaxFileURLPathBytes) return zq::String();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + path.length() + 16);
  for (const char c : path.view()) {
    const auto b = static_cast<unsigned char>(c);
    // The document layer decodes every "%XX" of a file URL; "#" and "?" would end the path for any
    // URL parser. Letters outside ASCII stay as their UTF-8 bytes.
    if (b == '%' || b == '#' || b == '?' || b < 0x20 || b == 0x7f) {
      url.push_back('%');
      url.push_back(kHex[b >> 4]);
      url.push_back(kHex[b & 15]);
    } else {
      url.push_back(c);
    }
  }
  return zq::String(url.data(), url.size());
}

bool hasKnownURLScheme(const zq::String& url) {
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "mailto:", "tel:"};
  const std::string_view text = url.view();
  for (const std::string_view scheme : kSchemes) {
    if (text.size() < scheme.size()) continue;
    bool match = true;
    for (size_t i = 0; i < scheme.size() && match; ++i) {
      match = std::tolower(static_cast<unsigned char>(text[i])) == std::tolower(static_cast<unsigned char>(scheme[i]));
    }
    if (match) return true;
  }
  return false;
}

uint32_t boundedStrLen(const char* s, uint32_t max) {
  if (!s || max == 0) return 0;
  return static_cast<uint32_t>(strnlen(s, max));
}

void splitString(const zq::String& s, const vqt::Vector& out, const char* delimiters) {
  if (s.isNull() || out.isNull()) return;
  const std::string_view text = s.view();
  const std::string_view delims = delimiters ? std::string_view(delimiters) : std::string_view();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = delims.empty() ? std::string_view::npos : text.find_first_of(delims, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.append(vqt::String(text.data() + start, end - start));
    start = end + 1;
  }
}

bool isEqualWithPrecision(double a, double b) { return zq::clampToInt32(a * 10000.0) == zq::clampToInt32(b * 10000.0); }

bool equalCStrings(const zq::String& a, const zq::String& b) {
  if (a.isNull() || b.isNull()) return false;
  return CText(a) == CText(b);
}

bool equalStringBytes(const zq::String& a, const zq::String& b) {
  if (a.isNull() || b.isNull()) return false;
  return a.view() == b.view();
}

bool equalStringValues(const zq::String& a, const zq::String& b) {
  if (a.isNull() || b.isNull()) return false;
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    // A CR LF pair counts as its LF.
    if (x[i] == '\r' && x.size() - i >= 2 && x[i + 1] == '\n') ++i;
    if (y[j] == '\r' && y.size() - j >= 2 && y[j + 1] == '\n') ++j;
    const bool xBreak = x[i] == '\r' || x[i] == '\n';
    const bool yBreak = y[j] == '\r' || y[j] == '\n';
    if (x[i] != y[j] && !(xBreak && yBreak)) return false;
    ++i;
    ++j;
  }
  return i == x.size() && j == y.size();
}

zq::String getFileSizeBucket(int64_t bytes) {
  const double k = static_cast<double>(bytes) / 1024.0;
  const double m = k / 1024.0;
  if (k <= 100) return zq::String("0KB - 100KB");
  if (k <= 500) return zq::String("101KB - 500KB");
  if (k <= 1024) return zq::String("501KB - 1MB");
  if (m <= 5) return zq::String("1MB - 5MB");
  if (m <= 10) return zq::String("5MB - 10MB");
  if (m <= 50) return zq::String("10MB - 50MB");
  if (m <= 100) return zq::String("50MB - 100MB");
  if (m <= 500) return zq::String("100MB - 500MB");
  return zq::String("Greater than 500MB");
}

void setClipboardSelection(const zq::String& text, QorTextSelectionTarget& selector) {
  selector.clearSelection();
  selector.setClipboardText(text);
}

void setClipboardSelection(const QorCopyToClipboardRunnable& runnable, QorTextSelectionTarget& selector) {
  setClipboardSelection(runnable.getText(), selector);
}

}  // namespace utils
}  // namespace talvoreader
