// What a reflowed page draws and where: the ranges of the page's content that the reflow layout
// shows, each with the matrix that carries it from page space into the layout's space. Glyphs
// are placed one group at a time as the layout's render records say; figures move whole.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/pdf/render/GStateConsumer.h"

namespace velloria::pdf::reflow {
class ReflowLayout;
}

namespace vellodoc {

class PDFDocument;

// The placements of page `page` under `layout`, in content order, for the render consumer. The
// page's display list is walked once for its glyphs; engine errors reach the caller.
std::vector<velloria::pdf::render::PlacedContentRange> buildReflowPlacements(
    PDFDocument& document, int32_t page, const velloria::pdf::reflow::ReflowLayout& layout);

}  // namespace vellodoc
