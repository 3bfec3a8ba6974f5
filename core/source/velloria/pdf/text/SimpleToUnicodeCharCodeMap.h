// The Unicode map of a simple font: one Unicode value per one-byte code, from a built-in table,
// the glyph names of an encoding (with /Differences) or the identity.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "velloria/objectstore/Object.h"
#include "velloria/pdf/cmap/CharCodeMap.h"

namespace velloria::pdf::text {

// The 256 Unicode values of MacRomanEncoding, WinAnsiEncoding or MacExpertEncoding (0 where a
// code has none); nullptr for any other name.
const std::array<uint16_t, 256>* NamedEncodingUnicodeTable(std::string_view name);

class SimpleToUnicodeCharCodeMap final : public CharCodeMap {
 public:
  // The identity map (value = code); `mapped` tells whether the font's own data chose it.
  explicit SimpleToUnicodeCharCodeMap(bool mapped);
  // The values of a table (mapped).
  explicit SimpleToUnicodeCharCodeMap(const std::array<uint16_t, 256>& table);
  // Each code's glyph-list value of its name, 0 without a name or value (mapped).
  explicit SimpleToUnicodeCharCodeMap(const char* const* glyphNames);
  // `base` with a /Differences array applied: an integer sets the current code; a name at a code in
  // 0..255 sets that code's value and advances the code, a name elsewhere is skipped. Any other
  // element, or a non-array: engine error 2.
  SimpleToUnicodeCharCodeMap(const std::array<uint16_t, 256>& base, const store::Object& differences);

  void NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                bool* singleByteSpace = nullptr) const override;
  // The greatest one-byte code with the value; engine error 2 when none has it.
  bool FindCode(uint32_t value, CharCode& code) const override;
  size_t MemorySize() const override { return 592; }
  int GetWritingMode() const override { return 0; }
  bool HasMappedValues() const override { return mapped_; }

  uint16_t value(uint8_t code) const { return values_[code]; }

 private:
  std::array<uint16_t, 256> values_{};
  bool mapped_ = true;
  mutable std::once_flag reverseOnce_;
  mutable std::map<uint16_t, uint8_t> reverse_;
};

}  // namespace velloria::pdf::text
