/*
 * Converts text between UTF-8 and UTF-16 in two passes: a length function counts the output, then
 * the matching writer fills an array of at least that size. The writers append no terminator and
 * do not check the room left, so both passes of a direction must branch alike; a change to one
 * needs the same change in the other. Ill-formed input is replaced rather than reported.
 */
#include "zq/UTF.h"

#include <cstdint>
#include <cstring>

namespace vqt {
namespace {

constexpr uint32_t kReplacement = kReplacementCharacter;

// True when the 8 bytes at p are all below 0x80.
inline bool asciiWord(const uint8_t* p) {
  // Copying into a local lets p have any alignment. The mask tests the top bit of each byte, so
  // byte order does not matter.
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ull) == 0;
}

// Decodes the sequence starting at p (p < end, *p ≥ 0x80) into a scalar value, or U+FFFD for a
// maximal ill-formed subpart (Unicode 3.9, Table 3-7); answers the bytes consumed (at least 1).
inline size_t decodeMultibyte(const uint8_t* p, const uint8_t* end, uint32_t& cp) {
  // The lead byte fixes how many bytes follow and which second bytes are allowed. E2 82 AC starts
  // with c = 2, grows to 0x82, then to 0x20AC, and the answer is 3.
  const uint8_t b0 = p[0];
  size_t need;
  uint32_t c;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
    else if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    cp = kReplacement;  // a stray continuation byte, C0, C1 or F5..FF
    return 1;
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (p + i >= end || p[i] < lo || p[i] > hi) {
      cp = kReplacement;  // cut short or broken: the valid prefix is one subpart
      // The offending byte is not consumed, so the caller looks at it afresh: E2 82 41 gives one
      // U+FFFD and then 'A', while E0 80 gives two U+FFFD.
      return i;
    }
    c = (c << 6) | (p[i] & 0x3F);
    // The narrowed range applies to the second byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  cp = c;
  return i;
}

inline bool isHigh(UTF16Unit u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(UTF16Unit u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

size_t utf8ToUTF16Length(const char* bytes, size_t n) noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t* end = p + n;
  size_t units = 0;
  while (p < end) {
    // The remaining length is tested first because asciiWord reads eight bytes.
    if (end - p >= 8 && asciiWord(p)) {
      p += 8;
      units += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      ++units;
      continue;
    }
    uint32_t cp;
    p += decodeMultibyte(p, end, cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

void utf8ToUTF16(const char* bytes, size_t n, UTF16Unit* out) noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t* end = p + n;
  while (p < end) {
    if (end - p >= 8 && asciiWord(p)) {
      for (int i = 0; i < 8; ++i) out[i] = p[i];
      p += 8;
      out += 8;
      continue;
    }
    if (*p < 0x80) {
      *out++ = *p++;
      continue;
    }
    uint32_t cp;
    p += decodeMultibyte(p, end, cp);
    // U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00. The low unit can use cp
    // directly, since 0x10000 has no bits in the low ten.
    if (cp >= 0x10000) {
      *out++ = static_cast<UTF16Unit>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
      *out++ = static_cast<UTF16Unit>(0xDC00 | (cp & 0x3FF));
    } else {
      *out++ = static_cast<UTF16Unit>(cp);
    }
  }
}

size_t utf16ToUTF8Length(const UTF16Unit* units, size_t n) noexcept {
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    const UTF16Unit u = units[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (u < 0xD800 || u > 0xDFFF) {
      bytes += 3;
    } else if (isHigh(u) && i + 1 < n && isLow(units[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 1;  // a stray surrogate becomes '?'
    }
  }
  return bytes;
}

void utf16ToUTF8(const UTF16Unit* units, size_t n, char* out) noexcept {
  auto* o = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < n; ++i) {
    const UTF16Unit u = units[i];
    if (u < 0x80) {
      *o++ = static_cast<uint8_t>(u);
    } else if (u < 0x800) {
      *o++ = static_cast<uint8_t>(0xC0 | (u >> 6));
      *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || u > 0xDFFF) {
      *o++ = static_cast<uint8_t>(0xE0 | (u >> 12));
      *o++ = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else if (isHigh(u) && i + 1 < n && isLow(units[i + 1])) {
      // D83D DE00 gives 0xF400 | 0x200 = 0xF600, plus 0x10000 = 0x1F600, written as F0 9F 98 80.
      const uint32_t c = ((uint32_t{u} & 0x3FF) << 10 | (uint32_t{units[i + 1]} & 0x3FF)) + 0x10000;
      *o++ = static_cast<uint8_t>(0xF0 | (c >> 18));
      *o++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
      ++i;
    } else {
      *o++ = '?';
    }
  }
}

}  // namespace vqt
