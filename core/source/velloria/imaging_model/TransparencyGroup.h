// Transparency groups: the surfaces the page renderer draws into. Every painted element (shape
// painter = coverage, mask painter = opacity, colour painter, optional blender) is composited into
// the current group inside a clip region; a group XObject, soft mask or pattern cell gets a child
// group that CompositeGroup brings back into its parent. SimpleTransparencyGroup is the software
// group on 8-bit planes (shape, alpha, colour premultiplied over the colour the backdrop gave).
#pragma once

#include <cstdint>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Blender.h"
#include "velloria/imaging_model/ClipRegion.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"

namespace velloria::imaging_model {

class TransparencyGroup : public TransparencyBackdrop {
 public:
  // `planes` are the stored planes of the group's raster over `bounds` (a raster's `stored`
  // triple or a destination's planes); `layout` says which exist. Not owned.
  TransparencyGroup(color::ColorSpaceRef color_space, const DeviceRegion& bounds, const PlaneTriple& planes,
                    const PixelLayout& layout, TransparencyBackdrop* backdrop, bool isolated, bool knockout)
      : TransparencyBackdrop(std::move(color_space)),
        bounds_(bounds),
        planes_(planes),
        layout_(layout),
        backdrop_(backdrop),
        isolated_(isolated),
        knockout_(knockout) {}

  // A new group of the same implementation in `heap`, with its destructor registered.
  virtual TransparencyGroup* CreateChildGroup(TransientHeap& heap, const DeviceRegion& region,
                                              const PlaneTriple& planes, color::ColorSpaceRef color_space,
                                              const PixelLayout& layout, TransparencyBackdrop* backdrop,
                                              bool isolated, bool knockout) = 0;
  // The backdrop an element is blended with: the group's contribution (isolated group) or
  // everything beneath (non-isolated group), with the initial backdrop colour removed.
  virtual RasterPainter* MakeBlendingBackdropPainter(const DeviceRegion& region) = 0;
  virtual RasterPainter* MakeIsolatedBlendingBackdropPainter(const DeviceRegion& region) = 0;
  // Composites a finished child group. `shape` (coverage) and `mask` (opacity) may be null (full);
  // `clip` may be null (no clip beyond the group's bounds).
  virtual void CompositeGroup(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape,
                              RasterPainter* mask, TransparencyGroup* child, const Blender* blender) = 0;
  // Composites one element: `colour` is required; `shape`, `mask`, `clip` and `blender` may be null.
  virtual void Composite(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape, RasterPainter* mask,
                         RasterPainter* colour, const Blender* blender) = 0;

  const DeviceRegion& bounds() const { return bounds_; }
  const PlaneTriple& planes() const { return planes_; }
  const PixelLayout& layout() const { return layout_; }
  TransparencyBackdrop* backdrop() const { return backdrop_; }
  bool isolated() const { return isolated_; }
  bool knockout() const { return knockout_; }

 protected:
  DeviceRegion bounds_;
  PlaneTriple planes_;
  PixelLayout layout_;
  TransparencyBackdrop* backdrop_;
  bool isolated_;
  bool knockout_;
};

class SimpleTransparencyGroup final : public TransparencyGroup {
 public:
  // Fills the planes over `bounds` from the backdrop's transparent view on construction. With
  // `lazy_heap`, a pixel is filled only when something first paints or reads it (what was filled,
  // one run a row, is kept in that heap), and a parent composites the group back only there.
  SimpleTransparencyGroup(color::ColorSpaceRef color_space, const DeviceRegion& bounds, const PlaneTriple& planes,
                          const PixelLayout& layout, TransparencyBackdrop* backdrop, bool isolated, bool knockout,
                          TransientHeap* lazy_heap = nullptr);

  RasterPainter* MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs,
                                     bool isolated_view) override;
  RasterPainter* MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) override;
  TransparencyGroup* CreateChildGroup(TransientHeap& heap, const DeviceRegion& region, const PlaneTriple& planes,
                                      color::ColorSpaceRef color_space, const PixelLayout& layout,
                                      TransparencyBackdrop* backdrop, bool isolated, bool knockout) override;
  RasterPainter* MakeBlendingBackdropPainter(const DeviceRegion& region) override;
  RasterPainter* MakeIsolatedBlendingBackdropPainter(const DeviceRegion& region) override;
  void CompositeGroup(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape, RasterPainter* mask,
                      TransparencyGroup* child, const Blender* blender) override;
  void Composite(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape, RasterPainter* mask,
                 RasterPainter* colour, const Blender* blender) override;

  // The group's planes as a read-only painter (shape and alpha views resolve constant kinds).
  RasterPainter* MakeContentsPainter(TransientHeap& heap);

 private:
  RasterPainter* InitialBackdrop(const DeviceRegion& region);
  DeviceRegion Clamp(const DeviceRegion& region) const;
  // A lazily filled group: fills the pixels of `region` not filled yet; StartRuns, those of the
  // runs given for rows y0 to y1 (x0, x1 pairs, `step` pairs apart from row to row).
  void Start(const IntRect& region);
  void StartRuns(int32_t y0, int32_t y1, const int32_t* runs, int32_t step);
  // The runs of a lazily filled group filled so far within `r`, one a row, in `heap`; `r` shrinks
  // to the rows and columns they span (none: nothing was filled there).
  const int32_t* StartedRuns(TransientHeap& heap, IntRect& r) const;
  // The contents and result painters without filling anything first.
  RasterPainter* ContentsPainter(TransientHeap& heap);
  RasterPainter* ResultPainter(const DeviceRegion& region, const color::ColorSpace* cs);

  // Per row of the bounds of a lazily filled group, the run of pixels filled so far (x0, x1; empty
  // when x1 <= x0); none when the group was filled whole at the start.
  int32_t* started_ = nullptr;

  const PlaneRef* view_shape_ = nullptr;
  const PlaneRef* view_alpha_ = nullptr;
  const PlaneRef* view_colour_ = nullptr;
};

// The layout of a group raster: `colours` colour channels (-1: no colour plane), shape and alpha
// kinds as in Raster.h; reversed, interleaved; total channels raised to 4 for three colours and
// to 1 without colour.
PixelLayout MakeGroupLayout(int32_t colours, int32_t shape_kind, int32_t alpha_kind);

// The layout of a child of `parent`: the parent's colours and kinds, a stored shape when knockout,
// and a stored alpha when the parent has none but colour, and the child is isolated or blends.
PixelLayout ChildGroupLayout(const TransparencyGroup& parent, bool isolated, bool knockout, int32_t blend_mode);

// Starts a child group of `parent` on the parent itself: its raster (in `heap`) covers `region`
// intersected with the parent's bounds and the clip's bounds (so a file-given box never sizes
// it beyond what can be seen). An empty intersection gives an empty group that composites
// nothing.
TransparencyGroup* MakeChildGroup(TransientHeap& heap, TransparencyGroup& parent, const DeviceRegion& region,
                                  const ClipRegion* clip, bool isolated, bool knockout, int32_t blend_mode,
                                  color::ColorSpaceRef color_space);

// MakeChildGroup for a group that holds one element (a knockout text object, a fill and stroke
// painted as one), sized by the clip rather than by what the element covers: over a software
// parent its pixels start from the backdrop only where the element paints or reads them.
TransparencyGroup* MakeElementGroup(TransientHeap& heap, TransparencyGroup& parent, const DeviceRegion& region,
                                    const ClipRegion* clip, bool isolated, bool knockout,
                                    color::ColorSpaceRef color_space);

// Shows a group's contents inside its bounds and its backdrop outside them.
class TransparencyResultRasterPainter final : public RasterPainter {
 public:
  TransparencyResultRasterPainter(TransientHeap& heap, RasterPainter* inside, RasterPainter* outside,
                                  const IntRect& group_bounds);
  void SetYImpl(int32_t y) override { line_ = y; }
  void IncrementYImpl() override { ++line_; }
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  void Attach(BlitContext& context) override;
  void Detach() override;

 private:
  RasterPainter* inside_;
  RasterPainter* outside_;
  IntRect group_bounds_;
  int32_t line_ = 0;
};

}  // namespace velloria::imaging_model
