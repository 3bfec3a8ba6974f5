// The search pattern and the records the document's text search talks to the engine's searchers
// through, and the page text walks the document layer's other text work goes through.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/SearchClient.h"

namespace velloria::pdf::document {
class PageDisplayList;
}
namespace velloria::pdf::render {
class GStateConsumer;
}
namespace velloria::pdf::textextract {
class PageStructure;
class TextInfoHandler;
class TextInfoNode;
}  // namespace velloria::pdf::textextract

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

// Plays a page's display list through a text consumer. The consumers' stop signal (an engine error
// of the "TextExtract" domain with code 0) ends the walk normally; every other error goes to the
// caller.
void runTextConsumer(velloria::pdf::render::GStateConsumer& consumer,
                     velloria::pdf::document::PageDisplayList& list);

// Walks the elements of a page's text information that lie within `range` (the whole page when
// null), forwards when `direction` is 1 and backwards otherwise; with a page structure, leaf by leaf
// in its reading order. A page outside the range's pages is not walked (true). False when the handler
// stopped the walk, or when an end of the range on this page lies in no leaf of the structure.
bool visitTextInfoInRange(const velloria::pdf::textextract::TextInfoNode& info,
                          velloria::pdf::textextract::TextInfoHandler& handler,
                          const velloria::pdf::content::ContentRange* range,
                          const velloria::pdf::textextract::PageStructure* structure, int direction);

}  // namespace vellodoc
