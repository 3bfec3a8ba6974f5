// The character-code-map interface: decodes the character codes of a shown string into mapped
// values (CIDs for encodings, Unicode values for Unicode maps) and finds the code of a value.
// Implemented by CMap maps, the Unicode maps of simple fonts and the chained maps of composite
// fonts. Maps are immutable once built and may be shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velloria::pdf::text {

// What one code decodes to: a single value (list empty) or a list of units (value 0).
struct CodeResult {
  uint32_t value = 0;
  const uint32_t* first = nullptr;
  const uint32_t* last = nullptr;
  std::array<uint32_t, 32> storage{};  // units computed for the code (ranges, chained maps)
};

// A character code of 1 to 4 bytes.
struct CharCode {
  uint8_t n = 0;
  std::array<uint8_t, 4> bytes{};
};

class CharCodeMap {
 public:
  virtual ~CharCodeMap() = default;
  CharCodeMap(const CharCodeMap&) = delete;
  CharCodeMap& operator=(const CharCodeMap&) = delete;

  // Decodes the code at `cursor`, advances past it and fills `result`. `singleByteSpace`, when
  // given, is set when the code is the one-byte code 0x20.
  virtual void NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                        bool* singleByteSpace = nullptr) const = 0;
  // The code mapped to the single value `value`: false when none is (CMap maps); the simple
  // maps raise engine error 2 and the chained maps engine error 5 as their callers expect.
  virtual bool FindCode(uint32_t value, CharCode& code) const = 0;
  virtual size_t MemorySize() const = 0;
  virtual int GetWritingMode() const = 0;
  // True when the values come from the font's own data rather than an identity placeholder.
  virtual bool HasMappedValues() const = 0;

 protected:
  CharCodeMap() = default;
};

}  // namespace velloria::pdf::text
