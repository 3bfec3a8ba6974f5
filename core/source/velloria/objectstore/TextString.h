// PDF text strings (document information, outline titles, names in name trees): UTF-16BE marked
// by FE FF, UTF-8 marked by EF BB BF, or PDFDocEncoding; read character by character and converted
// to UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "velloria/objectstore/Object.h"

namespace vellodoc {

class PDFTextStringReader {
 public:
  explicit PDFTextStringReader(std::span<const uint8_t> bytes);
  explicit PDFTextStringReader(const velloria::pdf::store::String& s) : PDFTextStringReader(s.bytes()) {}

  // Reads the first character. A leading FE FF selects UTF-16BE, EF BB BF selects UTF-8 (malformed
  // sequences read as U+FFFD), anything else is PDFDocEncoding.
  // Advances to the next character. Language escapes (ESC ... ESC in UTF-16) are skipped; an odd
  // trailing byte of UTF-16 reads as "?".
  void next();
  bool atEnd() const { return atEnd_; }
  // The current UTF-16 unit (valid while not at the end).
  uint16_t current() const { return current_; }
  bool isUTF16() const { return mode_ == kUTF16; }
  bool isUTF8() const { return mode_ == kUTF8; }

 private:
  enum Mode { kPdfDoc, kUTF16, kUTF8 };
  void NextUTF16();
  void NextUTF8();

  const uint8_t* cur_;
  const uint8_t* end_;
  uint16_t current_ = 0;
  uint16_t pendingLow_ = 0;  // second half of a UTF-8 supplementary character
  Mode mode_ = kPdfDoc;
  bool atEnd_ = false;
};

}  // namespace vellodoc

namespace velloria {

// UTF-16 units to UTF-8; surrogate pairs become one code point, unpaired surrogates "?".
std::string UTF16ToUTF8(std::span<const uint16_t> units);

namespace pdf::store {

// A text string's characters as UTF-8 (see PDFTextStringReader). Allocation failure is
// kVellorRuntimeOutOfMemoryErr.
std::string TextStringToUTF8(std::span<const uint8_t> bytes);
inline std::string TextStringToUTF8(const String& s) { return TextStringToUTF8(s.bytes()); }

}  // namespace pdf::store
}  // namespace velloria
