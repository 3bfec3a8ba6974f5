#include "vellodoc/ErrorMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vellodoc {

char severityLetter(int severity) {
  static constexpr char kLetters[4] = {'F', 'E', 'W', 'M'};
  return severity >= 0 && severity < 4 ? kLetters[severity] : 'E';
}

ErrorTextWriter::ErrorTextWriter() { std::memset(buffer_, 0, sizeof(buffer_)); }

void ErrorTextWriter::put(std::string_view piece) {
  constexpr size_t kLimit = kErrorTextSize - 1;
  if (position_ >= kLimit) return;
  const size_t n = std::min(piece.size(), kLimit - position_);
  std::memcpy(buffer_ + position_, piece.data(), n);
  position_ += n;
}

void ErrorTextWriter::putPage(const PageHolder* holder) {
  if (!holder) return;
  const int32_t page = holder->getPageIndex();
  if (page < 0 || page >= kMaxReportedPageIndex) return;
  char text[24];
  std::snprintf(text, sizeof(text), "Page %i ", static_cast<int>(page));
  put(text);
}

void ErrorTextWriter::putCode(int32_t code) {
  constexpr size_t kLimit = kErrorTextSize - 1;
  if (position_ >= kLimit) return;
  const size_t room = kLimit - position_;
  if (room <= 1) return;
  const std::string digits = std::to_string(code);
  put(digits.size() > room ? std::string_view("*") : std::string_view(digits));
}

void formatErrorMessage(char* buffer, std::string_view url, std::string_view code, const PageHolder* page,
                        std::string_view detail) {
  ErrorTextWriter w;
  w.put(code);
  w.put(" ");
  w.put(url);
  w.put(" ");
  w.putPage(page);
  w.put(detail);
  std::memcpy(buffer, w.text(), kErrorTextSize);
}

std::string urlForErrorText(std::string_view url) {
  // No text shows more of the URL than this.
  constexpr size_t kShown = kErrorTextSize - 1;
  // Only URLs with an authority ("scheme://user:password@host/...") carry user information; a
  // scheme is short, so a long "data:" URL is not searched through.
  const size_t scheme_end = url.substr(0, 64).find("://");
  if (scheme_end == std::string_view::npos) return std::string(url.substr(0, kShown));
  const size_t authority = scheme_end + 3;
  const size_t authority_end = url.find_first_of("/?#", authority);
  const std::string_view host_part =
      url.substr(authority, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority);
  const size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url.substr(0, kShown));
  std::string out(url.substr(0, authority));
  out += url.substr(authority + at + 1);
  out.resize(std::min(out.size(), kShown));
  return out;
}

}  // namespace vellodoc
