// The search pattern and the records the document's text search talks to the engine's searchers
// through.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/SearchClient.h"

namespace vellodoc {

// Find flags of findText.
inline constexpr uint32_t kFindMatchCase = 1u << 0;
inline constexpr uint32_t kFindBackwards = 1u << 1;
inline constexpr uint32_t kFindWholeWords = 1u << 2;
inline constexpr uint32_t kFindWrap = 1u << 3;
inline constexpr uint32_t kFindFoldDiacritics = 1u << 4;

// The find-next record: the match is taken when it lies within the bound or the search may still
// wrap; the search ends at the first match met either way.
using PDFSearchClient = velloria::pdf::textextract::FindNextClient;
// The find-all record: each page's matches under its index, in page order.
using AllOccurrenceSearchClient = velloria::pdf::textextract::FindAllClient;

// A UTF-8 pattern as UTF-16 units, one per word (a code point above U+FFFF as a surrogate pair).
// Only the pattern's own bytes are read: a sequence cut short by the end ends the pattern, and a
// byte that cannot start or continue a sequence, an overlong form, a surrogate or a value above
// U+10FFFF gives U+FFFD.
std::vector<uint32_t> decodeSearchPattern(std::string_view utf8);

// The start of page `page` and the point after everything on it.
velloria::pdf::content::ContentPoint pageStartPoint(int32_t page);
velloria::pdf::content::ContentPoint pageEndPoint(int32_t page);

}  // namespace vellodoc
