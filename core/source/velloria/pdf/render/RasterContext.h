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

// Held by a thread that draws one band of a page: `page` is the page's device bounds, which the
// band's playback context takes over (RasterContext::bandPage).
class BandDrawingScope {
 public:
  explicit BandDrawingScope(const IntRect& page) noexcept;
  ~BandDrawingScope();
  BandDrawingScope(const BandDrawingScope&) = delete;
  BandDrawingScope& operator=(const BandDrawingScope&) = delete;
  // The page bounds of the band the calling thread draws, or null.
  static const IntRect* page() noexcept;

 private:
  const IntRect* previous_;
  IntRect page_;
};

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
  // The page's device bounds when this playback draws one band of the page, else null. An image
  // drawn in the band's groups decodes the rows and columns its filter reaches past the band's edges
  // (up to the page's bounds), so that every band samples what the page drawn whole samples.
  const IntRect* bandPage = nullptr;
  // With bandPage, the band itself (the page group's bounds).
  IntRect band{};
  // The text layer's collector of clipping glyphs (text render modes 4 to 7), or null.
  void* textClipCollector = nullptr;
};

}  // namespace velloria::pdf::render
