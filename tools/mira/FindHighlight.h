// What `mira find --boxes` and `--highlight` add to the matches: the quadrilaterals of each match in
// page space, and pages drawn with the matches marked in yellow, blended with Multiply so that the
// text under the marks stays readable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextInfoCache.h"

namespace velloria::pdf::store {
class Store;
}

namespace mira {

using MatchQuad = std::array<float, 8>;

// The quadrilaterals of `match` on every page it covers (from the pages' text information).
std::vector<MatchQuad> MatchQuads(const velloria::pdf::textextract::TextExtractionSettings& settings,
                                  velloria::pdf::textextract::TextInfoCache& cache,
                                  const velloria::pdf::content::ContentRange& match);

// "  quad X1 Y1 X2 Y2 X3 Y3 X4 Y4\n"
std::string QuadLine(const MatchQuad& q);

// Fills `quads` (page space) into BGRX `pixels` drawn with `pageMatrix`: yellow with the Multiply
// blend mode, each pixel once however many quadrilaterals cover it, anti-aliased at the edges.
void PaintHighlights(const std::vector<MatchQuad>& quads, const float (&pageMatrix)[6], uint8_t* pixels, int32_t width,
                     int32_t height, size_t rowBytes);

// Draws each page of `quadsByPage` (page index to page-space quadrilaterals) at `dpi` with its
// marks and writes it to `pattern` (its "%d" replaced by the page number). Prints "highlight: PATH"
// for each page written; reports failures on standard error and returns false after any.
bool WriteHighlightedPages(const std::shared_ptr<velloria::pdf::store::Store>& store, const std::string& path,
                           const std::map<int32_t, std::vector<MatchQuad>>& quadsByPage, const std::string& pattern,
                           double dpi);

}  // namespace mira
