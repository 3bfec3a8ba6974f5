// What a render consumer draws through: the group elements are composited into, the clip, the
// document's caches and the graphics-state factory of the play.
#pragma once

#include <cstdint>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/ClipRegion.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/runtime/ApplicationContext.h"

namespace velloria::pdf::render {

using imaging_model::ClipRegion;
using imaging_model::DeviceRegion;
using imaging_model::IntRect;
using imaging_model::PlaneTriple;
using imaging_model::RasterPainter;

class DocumentCaches;

using imaging_model::TransparencyGroup;

struct RasterContext {
  ApplicationContext* app = nullptr;
  TransparencyGroup* currentGroup = nullptr;
  TransparencyGroup* anchorGroup = nullptr;
  ClipRegion* clip = nullptr;
  // Coverage of the current non-rectangular clip over the clip's bounds, or null.
  RasterPainter* clipMask = nullptr;
  DocumentCaches* caches = nullptr;
  // Text smaller than this many device pixels is drawn as boxes; 0 turns that off.
  int32_t greekingThreshold = 0;
  GStateConsumerContextImpl gstateContext;
  // The text layer's collector of clipping glyphs (text render modes 4 to 7), or null.
  void* textClipCollector = nullptr;
};

}  // namespace velloria::pdf::render
