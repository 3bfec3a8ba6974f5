// The character classes shared by every PDF syntax reader: one table lookup classifies a byte.
#pragma once

#include <cstdint>

namespace velloria::pdf::store {

enum CharClassBits : uint8_t {
  kClassWhiteSpace = 0x01,       // 00 09 0A 0C 0D 20
  kClassDelimiter = 0x02,        // ( ) < > [ ] { } / %
  kClassNotDigit = 0x04,         // everything but 0-9
  kClassNotHexOrSpace = 0x08,    // everything but 0-9 A-F a-f and white space
  kClassStringSpecial = 0x10,    // ( ) backslash
  kClassOctal = 0x20,            // 0-7
  kClassEndOfLine = 0x40,        // 0A 0D
  kClassTokenEnd = kClassWhiteSpace | kClassDelimiter,
};

extern const uint8_t kCharClasses[256];

inline bool HasClass(uint8_t c, uint8_t mask) { return (kCharClasses[c] & mask) != 0; }

}  // namespace velloria::pdf::store
