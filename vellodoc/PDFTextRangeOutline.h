// Outline geometry of text in page space: the boxes of a text range on one page (one closed
// quadrilateral per line), and the paragraph of a page under a point.
#pragma once

#include <cstdint>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/HighlightMarkHandler.h"

namespace vellodoc {

class PDFDocument;
class ReflowGlyphMap;

// The outline of the part of `range` that lies on `page` into `outline` (replaced whole): empty
// when the page lies outside the range's pages. Engine errors reach the caller.
// With `reflow` the outline is in the space of the page's reflowed layout: one box per line of the
// column the range's glyphs are shown on (glyphs laid out of the column give none).
void buildTextRangeOutline(PDFDocument& document, velloria::pdf::textextract::HighlightPath& outline, int32_t page,
                           const velloria::pdf::content::ContentRange& range, const ReflowGlyphMap* reflow = nullptr);

// The bounding box of the first paragraph of `page` (in the page structure's order) whose outline
// box holds the page-space point, bounds included; false, outputs untouched, when none does.
bool findParagraphAtPoint(PDFDocument& document, int32_t page, float x, float y, double* minX, double* maxX,
                          double* minY, double* maxY);

}  // namespace vellodoc
