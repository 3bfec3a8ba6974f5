// Error texts of the document layer: one line of at most 511 bytes, its first character the
// severity letter, built piece by piece into a 512-byte buffer with every piece cut to fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellodoc {

inline constexpr size_t kErrorTextSize = 512;
// Page indices from this value on are not written into a text.
inline constexpr int32_t kMaxReportedPageIndex = 10000000;

// Severity indices and their letters.
enum Severity : int { kFatal = 0, kError = 1, kWarning = 2, kMessage = 3 };
char severityLetter(int severity);

// An object whose failing operation concerns a page (a renderer, a text or link range).
class PageHolder {
 public:
  virtual ~PageHolder() = default;
  virtual int32_t getPageIndex() const = 0;
};

// Appends pieces into a zero-filled 512-byte buffer while the position is below 511, each cut to
// the room left.
class ErrorTextWriter {
 public:
  ErrorTextWriter();
  void put(std::string_view piece);
  // "Page %i " when a holder is given and its index is below 10,000,000.
  void putPage(const PageHolder* holder);
  // The number in decimal; nothing when at most one byte is left, "*" when it does not fit.
  void putCode(int32_t code);
  size_t position() const { return position_; }
  const char* text() const { return buffer_; }
  std::string_view view() const { return {buffer_, position_}; }

 private:
  char buffer_[kErrorTextSize];
  size_t position_ = 0;
};

// Code, a blank, the URL text, a blank, the page part, then the detail, into `buffer`
// (kErrorTextSize bytes, NUL-terminated).
void formatErrorMessage(char* buffer, std::string_view url, std::string_view code, const PageHolder* page,
                        std::string_view detail);

// The URL as error texts show it: any user name and password of its authority left out, so that
// texts copied elsewhere never carry them.
std::string urlForErrorText(std::string_view url);

}  // namespace vellodoc
