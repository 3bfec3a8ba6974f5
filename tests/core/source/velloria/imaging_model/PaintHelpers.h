// Shared helpers of the raster tests: build paths, paint them into coverage rasters.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

// A transient heap of a test's own, with the thread heap's sizes.
struct TestHeap : TransientHeap {
  TestHeap() : TransientHeap(16384, 4096) {}
};

}  // namespace velloria::imaging_model

namespace velloria::imaging_model::testing {

struct PathBuilder {
  std::vector<PathPoint> pts;
  PathBuilder& Move(float x, float y) { pts.push_back({x, y, kPathMove}); return *this; }
  PathBuilder& Line(float x, float y) { pts.push_back({x, y, kPathLine}); return *this; }
  PathBuilder& Cubic(float x1, float y1, float x2, float y2, float x3, float y3) {
    pts.push_back({x1, y1, kPathCubic});
    pts.push_back({x2, y2, kPathCubic});
    pts.push_back({x3, y3, kPathCubic});
    return *this;
  }
  PathBuilder& Close() { pts.push_back({0, 0, kPathClose}); return *this; }
  PathBuilder& Polygon(std::initializer_list<std::pair<float, float>> p) {
    bool first = true;
    for (auto [x, y] : p) {
      if (first) Move(x, y); else Line(x, y);
      first = false;
    }
    return Close();
  }
  PathBuilder& Rect(float x0, float y0, float x1, float y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  }
  PathRange range() const { return PathRange(pts.data(), pts.size()); }
};

// One byte of coverage (a broadcast shape channel) a pixel.
inline PixelLayout CoverageLayout() { return {.color_count = 1, .pixel_size = 1, .shape_kind = 2}; }

// B, G, R and alpha (broadcast) in 4-byte pixels.
inline PixelLayout BgraLayout() {
  return {.color_count = 3, .pixel_size = 4, .reversed = 1, .alpha_kind = 3, .color_present = 1};
}

// A coverage image: width x height bytes, row-major.
struct Coverage {
  int32_t x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t at(int32_t x, int32_t y) const { return px[static_cast<size_t>((y - y0) * w + (x - x0))]; }
};

// Blits `painter` over `rect` into a fresh coverage raster (pre-filled with `fill`).
inline Coverage BlitToCoverage(TransientHeap& heap, RasterPainter& painter, const IntRect& rect,
                               ClipRegion* clip = nullptr, bool generic_only = false, uint8_t fill = 0) {
  Raster* r = Raster::Create(heap, heap, rect, CoverageLayout());
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) *r->shape_ref.Address(x, y) = fill;
  BlitPainter(DeviceRegion::FromRect(rect), r->stored, clip, painter, heap, generic_only);
  Coverage c{rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0, {}};
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) c.px.push_back(*r->shape_ref.Address(x, y));
  return c;
}

// A painter over one fixed set of planes (shape, alpha, colour) wherever its bounds reach: every run
// is the whole span, in set 0.
class FixedPlanesPainter : public RasterPainter {
 public:
  explicit FixedPlanesPainter(const GraphicXWalker& set, IntRect b = IntRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX})
      : set_(set) {
    plane_sets = &set_;
    plane_set_count = 1;
    flags = kPainterSingleSet;
    bounds = b;
  }
  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t, int32_t x1) override {
    current_set = 0;
    return x1;
  }

 protected:
  GraphicXWalker set_;
};

// The same over planes with rows: a blit steps them down the rows, for the painter hands them to
// the blit context in place of itself.
class FixedRowsPainter final : public FixedPlanesPainter {
 public:
  using FixedPlanesPainter::FixedPlanesPainter;
  void Attach(BlitContext& context) override {
    for (GenericRasterXWalker* w : {set_.shape, set_.alpha, set_.color})
      if (w && w->geometry->row_stride) context.raster_walkers.PushBack(w);
  }
};

}  // namespace velloria::imaging_model::testing
