/*
 * Decodes PDF text strings into UTF-16 units and encodes such units as UTF-8. The reader picks its
 * mode from the leading bytes and then decodes one unit per next(), so a caller tests atEnd(),
 * takes current() and only then advances. Both conversion functions feed one encoder through a
 * callback that yields a unit, or false at the end. Surrogates in UTF-16 input pass through the
 * reader unchecked; the encoder does the pairing.
 */
#include "velloria/objectstore/TextString.h"

#include <new>

#include "velloria/objectstore/PdfDocEncoding.h"
#include "velloria/runtime/Error.h"

namespace vellodoc {

namespace {
constexpr uint16_t kEscape = 0x001B;
constexpr int kMaxEscapeUnits = 5;
}  // namespace

PDFTextStringReader::PDFTextStringReader(std::span<const uint8_t> bytes)
    : cur_(bytes.data()), end_(bytes.data() + bytes.size()) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    mode_ = kUTF16;
    cur_ += 2;
  } else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    mode_ = kUTF8;
    cur_ += 3;
  }
  if (cur_ == end_) atEnd_ = true;
  // Loads the first unit, so current() is valid right after construction unless the string holds
  // nothing past its marker.
  next();
}

void PDFTextStringReader::next() {
  // Delivered before the end test: a supplementary character may be the last in the input, with
  // its low half still owed. Zero can mean none because low halves start at 0xDC00.
  if (pendingLow_) {
    current_ = pendingLow_;
    pendingLow_ = 0;
    return;
  }
  if (cur_ == end_) {
    atEnd_ = true;
    return;
  }
  switch (mode_) {
    case kPdfDoc:
      current_ = velloria::pdf::store::kPdfDocEncoding[*cur_++];
      return;
    case kUTF16:
      return NextUTF16();
    case kUTF8:
      return NextUTF8();
  }
}

void PDFTextStringReader::NextUTF16() {
  for (;;) {
    if (cur_ == end_) {
      atEnd_ = true;
      return;
    }
    if (end_ - cur_ == 1) {
      current_ = '?';
      cur_ = end_;
      return;
    }
    uint16_t unit = static_cast<uint16_t>(cur_[0] << 8 | cur_[1]);
    cur_ += 2;
    if (unit != kEscape) {
      current_ = unit;
      return;
    }
    // A language escape: skip units up to the closing ESC, looking at no more than five.
    bool closed = false;
    // ESC e n ESC closes on the third look, and reading goes on after it. With no ESC among five
    // units, the first four are dropped and the fifth becomes the current character, so a stray
    // ESC costs a bounded amount of text.
    for (int looked = 1; looked <= kMaxEscapeUnits; ++looked) {
      if (cur_ == end_) {
        atEnd_ = true;
        return;
      }
      if (end_ - cur_ == 1) {
        cur_ = end_;
        if (looked == kMaxEscapeUnits) {
          current_ = '?';
        } else {
          atEnd_ = true;
        }
        return;
      }
      unit = static_cast<uint16_t>(cur_[0] << 8 | cur_[1]);
      cur_ += 2;
      if (unit == kEscape) {
        closed = true;
        break;
      }
      if (looked == kMaxEscapeUnits) {
        current_ = unit;
        return;
      }
    }
    if (!closed) return;
  }
}

void PDFTextStringReader::NextUTF8() {
  const uint8_t b0 = *cur_;
  int extra;
  uint32_t cp;
  // The smallest code point that needs this many bytes; anything lower is an overlong form.
  uint32_t min;
  if (b0 < 0x80) {
    ++cur_;
    current_ = b0;
    return;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++cur_;
    current_ = 0xFFFD;
    return;
  }
  // Malformed input gives up only its first byte, so the rest is tried afresh: E2 41 reads as
  // U+FFFD and then A.
  if (end_ - cur_ <= extra) {
    ++cur_;
    current_ = 0xFFFD;
    return;
  }
  for (int i = 1; i <= extra; ++i) {
    if ((cur_[i] & 0xC0) != 0x80) {
      ++cur_;
      current_ = 0xFFFD;
      return;
    }
    cp = cp << 6 | (cur_[i] & 0x3F);
  }
  cur_ += 1 + extra;
  // A complete sequence with a forbidden value is consumed whole: C0 80 gives cp 0, below 0x80,
  // and one U+FFFD.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    current_ = 0xFFFD;
  } else if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600, which splits into D83D now and DE00 for the next call.
    cp -= 0x10000;
    current_ = static_cast<uint16_t>(0xD800 + (cp >> 10));
    pendingLow_ = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    current_ = static_cast<uint16_t>(cp);
  }
}

}  // namespace vellodoc

namespace velloria {

namespace {

// Appends the UTF-8 form of the units produced by `next` (returns false at the end).
template <class Next>
std::string EncodeUTF8(Next next) {
  try {
    std::string out;
    uint16_t u;
    bool haveCarry = false;
    uint16_t carry = 0;
    for (;;) {
      if (haveCarry) {
        u = carry;
        haveCarry = false;
      } else if (!next(u)) {
        break;
      }
      if (u < 0x80) {
        out += static_cast<char>(u);
      } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
      } else if (u < 0xD800 || u > 0xDFFF) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
      } else if (u <= 0xDBFF) {
        uint16_t low;
        if (!next(low)) {
          out += '?';
          break;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
          // A high surrogate without its low half: "?" for it, the next unit stands on its own.
          out += '?';
          // The unit may itself start a pair, so it goes through the loop again instead of being
          // encoded here.
          carry = low;
          haveCarry = true;
          continue;
        }
        const uint32_t cp = 0x10000 + ((u - 0xD800u) << 10) + (low - 0xDC00u);
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += '?';  // a low surrogate without its high half
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

}  // namespace

std::string UTF16ToUTF8(std::span<const uint16_t> units) {
  size_t i = 0;
  return EncodeUTF8([&](uint16_t& u) {
    if (i == units.size()) return false;
    u = units[i++];
    return true;
  });
}

namespace pdf::store {

std::string TextStringToUTF8(std::span<const uint8_t> bytes) {
  vellodoc::PDFTextStringReader reader(bytes);
  return EncodeUTF8([&](uint16_t& u) {
    if (reader.atEnd()) return false;
    // Taken before advancing, since next() overwrites it.
    u = reader.current();
    reader.next();
    return true;
  });
}

}  // namespace pdf::store
}  // namespace velloria
