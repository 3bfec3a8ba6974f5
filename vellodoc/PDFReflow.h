// The engine caches a renderer keeps for reflow mode: the page structures its layouts are built
// from, the layouts themselves and their geometry records, made on the first entry into reflow.
#pragma once

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace vellodoc {

struct ReflowCaches {
  velloria::pdf::textextract::PageStructureCache structures;
  velloria::pdf::textextract::TextExtractionSettings settings;
  velloria::pdf::reflow::ReflowGeometryCache geometry;
  velloria::pdf::reflow::ReflowLayoutCache layouts;
};

}  // namespace vellodoc
