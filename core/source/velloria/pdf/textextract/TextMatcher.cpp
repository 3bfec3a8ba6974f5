/*
 * Builds a search pattern by joining surrogate pairs and folding each code point with the switches
 * the page text uses.
 */
#include "velloria/pdf/textextract/TextMatcher.h"

namespace velloria::pdf::textextract {

TextMatcher::TextMatcher(const uint32_t* textBegin, const uint32_t* textEnd, bool ignoreCase, bool wholeWords,
                         int32_t wildcard, bool foldDiacritics)
    : ignoreCase_(ignoreCase), wholeWords_(wholeWords), wildcard_(wildcard), foldDiacritics_(foldDiacritics) {
  const FoldSwitches sw = switches();
  for (const uint32_t* p = textBegin; p < textEnd;) {
    uint32_t cp = *p++;
    // The units D83D DE00 join to 1F600; a surrogate without its partner passes through unchanged.
    if (cp >= 0xD800 && cp <= 0xDBFF && p < textEnd && *p >= 0xDC00 && *p <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00);
    }
    AppendFoldedCodePoint(pattern_, cp, sw);
  }
}

}  // namespace velloria::pdf::textextract
