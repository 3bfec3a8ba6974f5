// The document's content iterator: its text handed out in units (words, numbers, single
// characters) forwards and backwards from a location. A page's characters, with the word spaces
// text copy infers, are read in reading order into a page buffer; an accumulator groups them into
// units under the flags of each request; a page's end ends a unit.
#pragma once

#include "vellodoc/DocumentInterface.h"

#include <cstdint>
#include <string>
#include <vector>

#include "velloria/content/ContentPoint.h"

namespace vellodoc {

class PDFDocument;

// Unit flags of next and previous.
inline constexpr int kUnitWords = 1;
inline constexpr int kUnitNumbers = 2;
inline constexpr int kUnitDropSpaces = 4;
inline constexpr int kUnitDropPunctuation = 8;
inline constexpr int kUnitDropSoftHyphens = 16;

// The continuation kind the iterator asks the host with before reading a page.
inline constexpr int kContentIterationOperation = 4;

// Groups characters into one unit.
class ContentAccumulator {
 public:
  enum State { kEmpty = 0, kWord = 1, kNumber = 2, kComplete = 3, kHeld = 4 };

  // `forward`: characters are appended; otherwise they go in front.
  explicit ContentAccumulator(bool forward) : forward_(forward) {}
  // Starts a new unit under `flags`; a character held over by the last unit is fed first.
  void start(int flags);
  // Feeds `c`; true when `c` completes the unit (it is then held over for the next one).
  bool feed(uint32_t c);
  const std::string& text() const { return text_; }

  static bool isLetter(uint32_t c);
  static bool isDigit(uint32_t c) { return c >= 0x30 && c <= 0x39; }
  static bool isSpace(uint32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }
  static bool isPunctuation(uint32_t c);

 private:
  void add(uint32_t c);

  int state_ = kEmpty;
  int flags_ = 0;
  std::string text_;
  uint32_t held_ = 0;
  bool forward_;
};

class PDFContentIterator final : public zqdoc::ContentIterator {
 public:
  // Reads from `start` (a content point, or the start of a page).
  PDFContentIterator(PDFDocument* document, const velloria::pdf::content::ContentPoint& start);

  // --- zqdoc::ContentIterator ---
  void release() override;
  zq::String next(int flags) override;
  zq::String previous(int flags) override;
  zqdoc::Location* currentLocation() override;

  // The position of the last character of the last unit returned (the start before any).
  const velloria::pdf::content::ContentPoint& position() const { return position_; }

 private:
  struct Record {
    velloria::pdf::content::ContentPoint point;
    uint32_t codePoint;
  };
  ~PDFContentIterator() override = default;
  // Fills the page buffer with page `page`'s characters; false when the host cancelled.
  bool loadPage(int32_t page);
  // Reads one unit; the null string at either end or when cancelled.
  zq::String step(int flags, bool forward);

  PDFDocument* document_;
  velloria::pdf::content::ContentPoint start_;
  velloria::pdf::content::ContentPoint position_;
  bool loaded_ = false;
  int32_t page_ = 0;
  std::vector<Record> records_;
  size_t index_ = 0;  // the next record forwards; the one after the next backwards
};

}  // namespace vellodoc
