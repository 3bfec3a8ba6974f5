/*
 * Sorts one code point into the classes search needs by binary search, over ascending ranges for
 * word characters and ideographs and over ascending single values for hyphens and spaces, so an
 * unsorted table would give wrong answers.
 */
#include "velloria/pdf/textextract/CharacterClasses.h"

#include <algorithm>

namespace velloria::pdf::textextract {

namespace {

template <class Range>
bool InRanges(const Range* ranges, size_t count, uint32_t cp) {
  // The last range whose first is not above cp.
  const Range* end = ranges + count;
  const Range* it = std::upper_bound(ranges, end, cp, [](uint32_t v, const Range& r) { return v < r.first; });
  // Every range starts above cp, or the table is empty; stepping back would leave the array.
  if (it == ranges) return false;
  --it;
  return cp <= it->last;
}

}  // namespace

bool IsWordCharacter(uint32_t cp) {
  return cp <= 0xFFFF && InRanges(kWordCharacterRanges, kWordCharacterRangeCount, cp);
}

bool IsHyphenCharacter(uint32_t cp) {
  return std::binary_search(kHyphenCharacters, kHyphenCharacters + kHyphenCharacterCount, cp);
}

bool IsSpaceCharacter(uint32_t cp) {
  if (cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0)) return true;
  return std::binary_search(kSpaceCharacters, kSpaceCharacters + kSpaceCharacterCount, cp);
}

bool IsIdeographic(uint32_t cp) { return InRanges(kIdeographicRanges, kIdeographicRangeCount, cp); }

}  // namespace velloria::pdf::textextract
