/*
 * Maps the one-byte codes of a simple font to 16-bit Unicode values and back. The constructors
 * fill a 256-entry table from the identity, a ready table, glyph names, or a base table changed by
 * /Differences, with names turned into values by GlyphValue. NextCode indexes that table directly,
 * while FindCode searches a reverse map that is built from it on the first lookup. A value of 0
 * means that the code has no character.
 */
#include "velloria/pdf/text/SimpleToUnicodeCharCodeMap.h"

#include "velloria/objectstore/Array.h"
#include "velloria/pdf/text/Encodings.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

// Hexadecimal digits of `s` as a number; -1 when it is not 4 to 6 digits.
long HexValue(std::string_view s) {
  // The length limit also keeps the sum small: six digits give at most 0xFFFFFF, which fits a
  // long.
  if (s.size() < 4 || s.size() > 6) return -1;
  long v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The glyph list's value; names outside the list that spell a character ("uni0041", "u1F600")
// give that character, since fonts name glyphs that way when the list has no name for them.
uint16_t GlyphValue(std::string_view name) {
  // A listed name is settled here, even when its value does not fit 16 bits and becomes 0. The
  // spelled forms are tried only for unlisted names.
  if (const auto u = GlyphNameToUnicode(name)) return *u <= 0xFFFF ? static_cast<uint16_t>(*u) : 0;
  long v = -1;
  if (name.size() == 7 && name.substr(0, 3) == "uni") v = HexValue(name.substr(3));
  else if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') v = HexValue(name.substr(1));
  // "uni0041" gives 0x41. "u1F600" parses to 0x1F600, which is too large for a table entry and
  // gives 0, as do surrogates and names that failed to parse.
  if (v <= 0 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return static_cast<uint16_t>(v);
}

std::array<uint16_t, 256> FromNames(const char* const* names) {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    if (names && names[c]) t[c] = GlyphValue(names[c]);
  return t;
}

std::array<uint16_t, 256> MacExpertTable() {
  std::array<uint16_t, 256> t = FromNames(GetEncodingGlyphNames("MacExpertEncoding"));
  // Codes whose expert glyphs stand for plain ASCII characters keep the code itself.
  const std::pair<int, int> self[] = {{33, 34}, {36, 38}, {40, 43}, {47, 57}, {61, 61}, {63, 63},
                                      {70, 70}, {80, 81}, {85, 94}, {96, 126}};
  // Both loops run after FromNames because they replace what the glyph names gave. The ranges
  // include both ends, so {36, 38} sets codes 36, 37 and 38.
  for (auto [lo, hi] : self)
    for (int c = lo; c <= hi; ++c) t[c] = static_cast<uint16_t>(c);
  const std::pair<int, uint16_t> fixed[] = {{39, 0x00B4}, {171, 0x00AB}, {173, 0x203A}, {177, 0x2013},
                                            {186, 0x201D}, {198, 0x02D8}, {199, 0x02D9}};
  for (auto [c, u] : fixed) t[c] = u;
  return t;
}

}  // namespace

// The first call builds all three tables, whichever name is asked for. They are static, so the
// returned pointer stays valid after the call and can be compared or kept.
const std::array<uint16_t, 256>* NamedEncodingUnicodeTable(std::string_view name) {
  static const std::array<uint16_t, 256> win = FromNames(GetEncodingGlyphNames("WinAnsiEncoding"));
  static const std::array<uint16_t, 256> mac = [] {
    auto t = FromNames(GetEncodingGlyphNames("MacRomanEncoding"));
    // With 0 here, code 202 decodes to no character and is left out of the reverse map, so
    // FindCode cannot answer with it.
    t[202] = 0;
    return t;
  }();
  static const std::array<uint16_t, 256> expert = MacExpertTable();
  if (name == "WinAnsiEncoding") return &win;
  if (name == "MacRomanEncoding") return &mac;
  if (name == "MacExpertEncoding") return &expert;
  return nullptr;
}

SimpleToUnicodeCharCodeMap::SimpleToUnicodeCharCodeMap(bool mapped) : mapped_(mapped) {
  for (int c = 0; c < 256; ++c) values_[c] = static_cast<uint16_t>(c);
}

SimpleToUnicodeCharCodeMap::SimpleToUnicodeCharCodeMap(const std::array<uint16_t, 256>& table) : values_(table) {}

SimpleToUnicodeCharCodeMap::SimpleToUnicodeCharCodeMap(const char* const* glyphNames)
    : values_(FromNames(glyphNames)) {}

SimpleToUnicodeCharCodeMap::SimpleToUnicodeCharCodeMap(const std::array<uint16_t, 256>& base,
                                                       const store::Object& differences)
    : values_(base) {
  const store::Array a = differences.AsArray();
  int64_t code = 0;
  for (store::ArrayCursor cur(a); !cur.AtEnd(); cur.Next()) {
    const store::Object e = cur.Get();
    if (e.IsInteger()) {
      code = e.IntegerValue();
    } else if (e.IsName()) {
      // Setting code 255 leaves the counter at 256, so the names that follow are skipped until an
      // integer brings it back into range. For example, [65 /B /A] sets code 65 to 0x42 and code
      // 66 to 0x41.
      if (code < 0 || code > 255) continue;
      // A name without a value stores 0, which removes the character that the base table had for
      // this code.
      values_[code] = GlyphValue(e.NameValue());
      ++code;
    } else {
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
  }
}

void SimpleToUnicodeCharCodeMap::NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                                          bool* singleByteSpace) const {
  result.first = result.last = nullptr;
  result.value = 0;
  if (singleByteSpace) *singleByteSpace = false;
  // At the end of the string the value is 0 and the cursor does not move. An unmapped code also
  // gives 0 but moves the cursor, so only the cursor tells the two apart.
  if (cursor >= end) return;
  const uint8_t c = *cursor++;
  if (singleByteSpace) *singleByteSpace = c == 0x20;
  result.value = values_[c];
}

bool SimpleToUnicodeCharCodeMap::FindCode(uint32_t value, CharCode& code) const {
  // call_once lets several threads make the first lookup on a const map. Codes go in ascending
  // order and overwrite earlier ones: if 32 and 160 both have the value 0x20, the answer is 160.
  // Zero values are left out, so looking up 0 throws.
  std::call_once(reverseOnce_, [this] {
    for (int c = 0; c < 256; ++c)
      if (values_[c]) reverse_[values_[c]] = static_cast<uint8_t>(c);
  });
  // The range is tested before the cast, which would otherwise cut 0x10041 down to 0x41 and find
  // the wrong code.
  const auto it = value <= 0xFFFF ? reverse_.find(static_cast<uint16_t>(value)) : reverse_.end();
  if (it == reverse_.end()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  code.n = 1;
  code.bytes[0] = it->second;
  return true;
}

}  // namespace velloria::pdf::text
