// Blitting: walks a painter over a device rectangle through an optional clip region and copies
// each run from the painter's output planes into a destination raster's planes.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/ClipRegion.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

// The walker context of one blit: the walkers that follow the rows and the painters that must be
// told of row changes.
class BlitContext {
 public:
  BlitContext(TransientHeap& heap, const PlaneTriple& dest, ClipRegion* clip, RasterPainter* painter);
  ~BlitContext();

  ArenaVector<GenericRasterXWalker*> raster_walkers;
  ArenaVector<PlaneWalker*> plane_walkers;
  GraphicXWalker dest;
  ClipRegion* clip;
  RasterPainter* painter;
};

class SegmentBlitter {
 public:
  virtual ~SegmentBlitter() = default;
  // Copies pixels [x0, x1) of the current row from the source planes into the destination.
  virtual void Blit(int32_t x0, int32_t x1) = 0;
};

// Which implementation MakeSegmentBlitter picked (for tests and diagnostics).
enum class SegmentBlitterKind {
  kNoOp,
  kColorConstantOpaque,   // 1
  kColorPacked3,          // 2
  kColorBgrOpaque,        // 3
  kColorBgraCopy,         // 4
  kColorBgrClear,         // 5
  kColorConstantClear,    // 6
  kCoverageCopy,          // 7
  kCoverageZero,          // 8
  kGeneric,               // 9
  kColorPlanarOpaque,     // 10: three planes of colour bytes, opaque (an image sampler's rows)
  kKnockoutGroupFill,     // 11: into a knockout group's 5-byte pixels (BGR, alpha, shape) from constant
                          //     shape and alpha and the BGR of 4- or 5-byte pixels (a group's start)
};

SegmentBlitterKind ChooseSegmentBlitter(const GraphicXWalker& dest, const GraphicXWalker& source);
SegmentBlitter* MakeSegmentBlitter(TransientHeap& heap, const GraphicXWalker& dest,
                                   const GraphicXWalker& source, bool generic_only = false);

class Blitter : public PlaneWalker {
 public:
  Blitter(TransientHeap& heap, BlitContext* context, bool generic_only);
  void SetYImpl(int32_t y) override;
  void IncrementYImpl() override;
  int32_t SetXImpl(int32_t x0, int32_t x1) override;

  BlitContext* context;
  SegmentBlitter** segment_blitters;
};

Blitter* MakeBlitter(TransientHeap& heap, const PlaneTriple& dest, ClipRegion* clip, RasterPainter* painter,
                     bool generic_only = false);

// Paints `painter` over the region's rectangle into `dest` (a raster's stored planes) through an
// optional clip region. Temporary records go to `heap` and are released before returning.
// `generic_only` forces the generic copy for every plane set (used to check the dedicated ones).
void BlitPainter(const DeviceRegion& region, const PlaneTriple& dest, ClipRegion* clip, RasterPainter& painter,
                 TransientHeap& heap = velloria::CurrentTransientHeap(), bool generic_only = false);

// Paints `painter` into `dest` as BlitPainter does, over runs given row by row: rows y0 to y1, each
// with `per_row` runs in `runs` (x0, x1 pairs, left to right; a run with x1 <= x0 is empty).
void BlitPainterRuns(int32_t y0, int32_t y1, const int32_t* runs, int32_t per_row, const PlaneTriple& dest,
                     ClipRegion* clip, RasterPainter& painter, TransientHeap& heap);

}  // namespace velloria::imaging_model
