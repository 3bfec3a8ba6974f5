/*
 * Computes the class bits of all 256 byte values at compile time and publishes them as the table
 * HasClass reads, so classifying a byte costs one lookup.
 */
#include "velloria/objectstore/CharClass.h"

#include <array>

namespace velloria::pdf::store {

namespace {

constexpr std::array<uint8_t, 256> BuildTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    const bool white = c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
    const bool digit = c >= '0' && c <= '9';
    const bool hexLetter = (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (white) bits |= kClassWhiteSpace;
    switch (c) {
      case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        bits |= kClassDelimiter;
        break;
      default:
        break;
    }
    if (!digit) bits |= kClassNotDigit;
    if (!digit && !hexLetter && !white) bits |= kClassNotHexOrSpace;
    if (c == '(' || c == ')' || c == '\\') bits |= kClassStringSpecial;
    if (c >= '0' && c <= '7') bits |= kClassOctal;
    if (c == 0x0A || c == 0x0D) bits |= kClassEndOfLine;
    // Bits combine: '(' gets 0x02 + 0x04 + 0x08 + 0x10 = 0x1E, and 0x0A gets 0x01 + 0x04 + 0x40 =
    // 0x45.
    t[c] = bits;
  }
  return t;
}

constexpr std::array<uint8_t, 256> kTable = BuildTable();

}  // namespace

// Each ROW copies eight entries, so the 32 rows must start at successive multiples of 8. The
// header's extern declaration is what gives this const array external linkage.
const uint8_t kCharClasses[256] = {
#define ROW(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),  ROW(64),  ROW(72),  ROW(80),
    ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120), ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168),
    ROW(176), ROW(184), ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

}  // namespace velloria::pdf::store
