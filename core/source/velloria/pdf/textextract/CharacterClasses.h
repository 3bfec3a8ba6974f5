// The character classes of search: word characters, hyphens, spaces and ideographic scripts. Each
// table lives in a file of its own; lookups are binary searches over them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria::pdf::textextract {

struct CodeRange16 {
  uint16_t first, last;
};
struct CodeRange32 {
  uint32_t first, last;
};

extern const CodeRange16 kWordCharacterRanges[];
extern const size_t kWordCharacterRangeCount;
extern const uint32_t kHyphenCharacters[];
extern const size_t kHyphenCharacterCount;
extern const uint32_t kSpaceCharacters[];
extern const size_t kSpaceCharacterCount;
extern const CodeRange32 kIdeographicRanges[];
extern const size_t kIdeographicRangeCount;

// Above U+FFFF nothing is a word character.
bool IsWordCharacter(uint32_t cp);
bool IsHyphenCharacter(uint32_t cp);
bool IsSpaceCharacter(uint32_t cp);
bool IsIdeographic(uint32_t cp);

}  // namespace velloria::pdf::textextract
