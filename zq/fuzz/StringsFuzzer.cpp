// Arbitrary bytes through the string values: UTF-8 → UTF-16 → UTF-8 (valid UTF-8 must come back
// unchanged), the search and replace operations and toLower, and interning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zq/String.h"
#include "zq/UTF.h"

namespace {

// The lead byte gives the number of continuation bytes, and lo and hi bound the first of them,
// which shuts out overlong forms, surrogates and values above U+10FFFF. ED A0 80, a surrogate,
// fails because A0 exceeds the hi of 9F.
bool isValidUTF8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b >= 0xE0 && b <= 0xEF) { need = 2; if (b == 0xE0) lo = 0xA0; if (b == 0xED) hi = 0x9F; }
    else if (b >= 0xF0 && b <= 0xF4) { need = 3; if (b == 0xF0) lo = 0x90; if (b == 0xF4) hi = 0x8F; }
    else return false;
    for (size_t k = 1; k <= need; ++k) {
      // The length test comes first, so a sequence cut off by the end is refused without reading
      // past it.
      if (i + k >= n || p[i + k] < lo || p[i + k] > hi) return false;
      // Only the first continuation byte has a narrowed range; later ones take the full one.
      lo = 0x80;
      hi = 0xBF;
    }
    i += need + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);

  // UTF-8 → UTF-16 → UTF-8.
  const vqt::UTF16String utf16(bytes, size);
  const vqt::String back = utf16.toUTF8();
  // Only valid input must come back unchanged, while the length agreement below is required of any
  // bytes.
  if (isValidUTF8(data, size) && back.view() != std::string_view(bytes, size)) std::abort();
  if (utf16.length() != vqt::utf8ToUTF16Length(bytes, size)) std::abort();

  // The units as arbitrary UTF-16 (lone surrogates included).
  const size_t units = size / 2;
  const vqt::UTF16String raw(static_cast<const vqt::UTF16Unit*>(nullptr), units);
  // Copied rather than cast, since data need not be aligned for 16-bit units. An odd last byte is
  // left out.
  if (units) std::memcpy(raw.mutableData(), data, units * 2);
  const vqt::String fromRaw = raw.toUTF8();
  if (!isValidUTF8(reinterpret_cast<const uint8_t*>(fromRaw.c_str()), fromRaw.length())) std::abort();

  // Search, replace, toLower on a string of the input, with needles cut from the input.
  const vqt::String s(bytes, size);
  // Modulo size + 1 lets the cut reach the end: with size 5, a first byte of 13 gives cut 1, and
  // 11 gives cut 5 with an empty tail.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  const vqt::String needle(bytes, cut < 4 ? cut : 4);
  const vqt::String tail(bytes + cut, size - cut);
  const size_t start = size > 1 ? data[1] : 0;
  const size_t end = size > 2 ? (data[2] == 0xFF ? vqt::kEnd : data[2]) : vqt::kEnd;
  (void)s.indexOf(needle, start, end);
  (void)s.indexOf(needle.c_str(), start);
  (void)s.indexOf(size ? bytes[0] : 'a', start, end);
  (void)s.lastIndexOf(needle.c_str(), end);
  (void)s.indexOfAny(needle, start, end);
  (void)s.indexOfAny(needle.c_str(), start);
  (void)s.lastIndexOfAny(needle.c_str(), end, start);
  (void)s.indexOfNotAny(needle, start, end);
  (void)s.startsWith(needle);
  (void)s.endsWith(needle.c_str());
  const vqt::String replaced = s.replaceSubstring(needle, tail);
  const vqt::String replacedNull = s.replaceSubstring(needle, vqt::String());
  const vqt::String swapped = s.replaceAll(size ? bytes[0] : 'a', 'z');
  const vqt::String lower = s.toLower();
  // Checked before the loop, which indexes lower by the length of s.
  if (lower.length() != s.length()) std::abort();
  for (size_t i = 0; i < s.length(); ++i) {
    const char c = s.c_str()[i];
    const char l = lower.c_str()[i];
    // Only A to Z may change; bytes of multi-byte characters must stay as they are.
    if (c >= 'A' && c <= 'Z' ? l != c + 32 : l != c) std::abort();
  }

  // Interning: equal texts give the same atom.
  const vqt::String a = vqt::String::intern(s);
  const vqt::String b = vqt::String::intern(std::string_view(bytes, size));
  // sameWord demands one shared atom for both ways of interning, and the comparison with s that
  // its text is right.
  if (!sameWord(a, b) || !(a == s)) std::abort();
  return 0;
}
