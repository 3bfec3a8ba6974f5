// The engine caches a renderer keeps for reflow mode: the page structures its layouts are built
// from, the layouts themselves and their geometry records, made on the first entry into reflow.
#pragma once

#include <memory>
#include <vector>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/GStateConsumer.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace vellodoc {

struct ReflowCaches {
  velloria::pdf::textextract::PageStructureCache structures;
  velloria::pdf::textextract::TextExtractionSettings settings;
  velloria::pdf::reflow::ReflowGeometryCache geometry;
  velloria::pdf::reflow::ReflowLayoutCache layouts;
  // The placements of the last layout painted, kept while that layout is the one shown.
  std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> placedLayout;
  std::vector<velloria::pdf::render::PlacedContentRange> placements;
};

}  // namespace vellodoc
