#include "velloria/imaging_model/TransparencyGroup.h"

#include <algorithm>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/CompositingRasterPainter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

bool Inside(const IntRect& a, const IntRect& b) {
  return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

// A plane the group may write: constant planes passed by mistake are dropped, never written.
const PlaneRef* Writable(const PlaneRef* p) {
  if (!p || IsConstantOne(p->data) || IsConstantZero(p->data)) return nullptr;
  return p;
}

// One scratch row over the region: operation painters write each span at their output's current
// row and the next painter reads it before the following span, so one row suffices.
const PlaneTriple& ScratchRow(TransientHeap& heap, const DeviceRegion& region, PixelLayout layout) {
  layout.kind = 0;
  layout.constant_y = 1;
  layout.constant_x = 0;
  // The row packs its own channels: a group's stored pixel may hold fewer than the row needs (a
  // one-byte gray destination keeps its alpha in a plane of its own), and channels laid past the
  // pixel would overlap the next pixel's.
  const int32_t n = layout.color_count > 0 ? layout.color_count : 1;
  const int32_t shape = layout.shape_kind == 0 || layout.shape_kind == 1 ? 0 : (layout.shape_kind == 2 ? 1 : n);
  const int32_t alpha = layout.alpha_kind >= 0 && layout.alpha_kind <= 2 ? 0 : (layout.alpha_kind == 3 ? 1 : n);
  const int32_t needed = shape + alpha + (layout.color_present ? n : 0);
  if (layout.first_color_offset < 0 || needed > layout.pixel_size - layout.first_color_offset) {
    layout.pixel_size = needed > 0 ? needed : 1;
    layout.first_color_offset = 0;
  }
  return Raster::Create(heap, heap, region.rect, layout)->stored;
}

GraphicXWalker WalkersOf(TransientHeap& heap, const PlaneTriple& p) {
  auto make = [&](const PlaneRef* ref) -> GenericRasterXWalker* {
    return ref ? NewRecord<GenericRasterXWalker>(heap, GenericRasterXWalker::FromPlane(*ref)) : nullptr;
  };
  return GraphicXWalker{make(p.shape), make(p.alpha), make(p.color)};
}

RasterPainter* Op(TransientHeap& heap, CompositingOp op, const PlaneTriple& out, RasterPainter* a, RasterPainter* b,
                  RasterPainter* c = nullptr) {
  RasterPainter* in[3] = {a, b, c};
  return heap.New<CompositingRasterPainter>(heap, op, out, in);
}

// Alpha is constant one in every plane set the painter can produce (such a source covers what
// lies beneath, so compositing it over the backdrop is the identity).
bool AlphaIsOne(const RasterPainter* p) {
  if (p->full_alpha) return true;
  if (p->plane_set_count <= 0 || !p->plane_sets) return false;
  for (int32_t i = 0; i < p->plane_set_count; ++i) {
    const GenericRasterXWalker* a = p->plane_sets[i].alpha;
    if (!a || a->no_storage || !IsConstantOne(a->data)) return false;
  }
  return true;
}

// Shape is constant one in every plane set the painter can produce.
bool ShapeIsOne(const RasterPainter* p) {
  if (p->full_shape) return true;
  if (p->plane_set_count <= 0 || !p->plane_sets) return false;
  for (int32_t i = 0; i < p->plane_set_count; ++i) {
    const GenericRasterXWalker* s = p->plane_sets[i].shape;
    if (!s || s->no_storage || !IsConstantOne(s->data)) return false;
  }
  return true;
}

// The last step: within the element's shape the group takes the result, elsewhere it keeps its
// contents. Without a shape (full coverage) the result is copied into the planes as it stands.
// With `runs` (one a row of `r`), only they are written.
void WriteResult(TransientHeap& heap, const DeviceRegion& r, ClipRegion* clip, const PlaneTriple& planes,
                 RasterPainter* shape, RasterPainter* current, RasterPainter* result, const int32_t* runs = nullptr) {
  if (shape && !shape->full_shape) result = Op(heap, CompositingOp::kClip, planes, shape, current, result);
  if (runs) {
    BlitPainterRuns(r.rect.y0, r.rect.y1, runs, 1, planes, clip, *result, heap);
  } else {
    BlitPainter(r, planes, clip, *result, heap);
  }
}

// Clamps runs, one a row of `r`, to `r`'s columns and shrinks `r` to their hull; returns the hull's
// first row's run, or null when the runs are all empty.
const int32_t* ClampRuns(int32_t* runs, IntRect& r) {
  IntRect hull{r.x1, r.y1, r.x0, r.y0};
  for (int32_t y = r.y0; y < r.y1; ++y) {
    int32_t* run = runs + 2 * static_cast<size_t>(y - r.y0);
    const int32_t x0 = std::max(run[0], r.x0), x1 = std::min(run[1], r.x1);
    if (x0 >= x1) {
      run[0] = run[1] = 0;
      continue;
    }
    run[0] = x0;
    run[1] = x1;
    hull = IntRect{std::min(hull.x0, x0), std::min(hull.y0, y), std::max(hull.x1, x1), y + 1};
  }
  if (hull.Empty()) return nullptr;
  const int32_t* first = runs + 2 * static_cast<size_t>(hull.y0 - r.y0);
  r = hull;
  return first;
}

int32_t ColoursOf(const color::ColorSpace* cs, const PixelLayout& fallback) {
  if (!fallback.color_present) return -1;
  return cs ? cs->components() : fallback.color_count;
}

}  // namespace

PixelLayout MakeGroupLayout(int32_t colours, int32_t shape_kind, int32_t alpha_kind) {
  PixelLayout l;
  const int32_t n = colours > 0 ? colours : 0;
  const int32_t shape = shape_kind == 2 ? 1 : (shape_kind > 2 ? n : 0);
  const int32_t alpha = alpha_kind == 3 ? 1 : (alpha_kind > 3 ? n : 0);
  int32_t total = shape + alpha + n;
  if (n == 3) total = std::max(total, 4);
  if (n == 0) total = std::max(total, 1);
  l.color_count = n > 0 ? n : -1;
  l.color_present = n > 0 ? 1 : 0;
  l.shape_kind = shape_kind;
  l.alpha_kind = alpha_kind;
  l.pixel_size = total;
  l.first_color_offset = total - (shape + alpha + n);
  l.reversed = 1;
  l.kind = 0;
  return l;
}

PixelLayout ChildGroupLayout(const TransparencyGroup& parent, bool isolated, bool knockout, int32_t blend_mode) {
  const PixelLayout& p = parent.layout();
  const int32_t colours = ColoursOf(parent.color_space(), p);
  const int32_t shape = knockout ? 2 : p.shape_kind;
  int32_t alpha = p.alpha_kind;
  if (alpha == 0) alpha = p.color_present && (isolated || blend_mode != 0) ? 3 : 0;
  return MakeGroupLayout(colours, shape, alpha);
}

namespace {

TransparencyGroup* MakeGroup(TransientHeap& heap, TransparencyGroup& parent, const DeviceRegion& region,
                             const ClipRegion* clip, bool isolated, bool knockout, int32_t blend_mode,
                             color::ColorSpaceRef color_space, bool lazy) {
  IntRect r = OverlapClamped(region.rect, parent.bounds().rect);
  if (clip) r = OverlapClamped(r, clip->bounds());
  PixelLayout layout = ChildGroupLayout(parent, isolated, knockout, blend_mode);
  if (color_space && layout.color_present) layout = MakeGroupLayout(color_space->components(), layout.shape_kind,
                                                                     layout.alpha_kind);
  RollbackMark mark(heap);
  // The group starts by painting its backdrop over every pixel of its planes (a lazily filled one
  // over each pixel before it is first used).
  Raster* raster = Raster::CreateUncleared(heap, heap, r, layout);
  TransparencyGroup* child;
  if (lazy && dynamic_cast<SimpleTransparencyGroup*>(&parent)) {
    child = heap.New<SimpleTransparencyGroup>(std::move(color_space), DeviceRegion::FromRect(r), raster->stored,
                                              layout, &parent, isolated, knockout, &heap);
  } else {
    child = parent.CreateChildGroup(heap, DeviceRegion::FromRect(r), raster->stored, std::move(color_space), layout,
                                    &parent, isolated, knockout);
  }
  mark.Keep();
  return child;
}

}  // namespace

TransparencyGroup* MakeChildGroup(TransientHeap& heap, TransparencyGroup& parent, const DeviceRegion& region,
                                  const ClipRegion* clip, bool isolated, bool knockout, int32_t blend_mode,
                                  color::ColorSpaceRef color_space) {
  return MakeGroup(heap, parent, region, clip, isolated, knockout, blend_mode, std::move(color_space), false);
}

TransparencyGroup* MakeElementGroup(TransientHeap& heap, TransparencyGroup& parent, const DeviceRegion& region,
                                    const ClipRegion* clip, bool isolated, bool knockout,
                                    color::ColorSpaceRef color_space) {
  return MakeGroup(heap, parent, region, clip, isolated, knockout, 0, std::move(color_space), true);
}

SimpleTransparencyGroup::SimpleTransparencyGroup(color::ColorSpaceRef space, const DeviceRegion& bounds,
                                                 const PlaneTriple& planes, const PixelLayout& layout,
                                                 TransparencyBackdrop* backdrop, bool isolated, bool knockout,
                                                 TransientHeap* lazy_heap)
    : TransparencyGroup(std::move(space), bounds, planes, layout, backdrop, isolated, knockout) {
  if (!backdrop_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "transparency group: no backdrop");
  planes_ = PlaneTriple{Writable(planes.shape), Writable(planes.alpha), Writable(planes.color)};
  bounds_.col0 = bounds_.rect.x0;
  bounds_.col1 = bounds_.rect.x1;
  view_shape_ = layout_.shape_kind == 1 ? &ConstantOnePlane() : planes_.shape;
  if (layout_.alpha_kind == 1 || (layout_.alpha_kind == 2 && layout_.shape_kind == 1))
    view_alpha_ = &ConstantOnePlane();
  else
    view_alpha_ = layout_.alpha_kind == 2 ? planes_.shape : planes_.alpha;
  view_colour_ = planes_.color;
  if (bounds_.rect.Empty()) return;
  if (lazy_heap) {
    const size_t rows = static_cast<size_t>(bounds_.rect.y1 - bounds_.rect.y0);
    started_ = NewArray<int32_t>(*lazy_heap, 2 * rows);
    std::fill(started_, started_ + 2 * rows, 0);
    return;
  }
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // A group's own shape and alpha start from what its backdrop itself supplies (nothing for a
  // group backdrop, whose transparent view still carries its colour), whether the group is
  // isolated or not: what lies beneath enters only through the blending backdrop and the union
  // taken when the group is composited back. Starting a non-isolated group with the alpha
  // beneath would count that alpha twice and blend the backdrop with itself.
  RasterPainter* fill = backdrop_->MakeBackdropPainter(bounds_, color_space(), true);
  BlitPainter(bounds_, planes_, nullptr, *fill, heap);
}

DeviceRegion SimpleTransparencyGroup::Clamp(const DeviceRegion& region) const {
  return DeviceRegion::FromRect(OverlapClamped(region.rect, bounds_.rect));
}

void SimpleTransparencyGroup::Start(const IntRect& region) {
  if (!started_) return;
  const IntRect r = OverlapClamped(region, bounds_.rect);
  if (r.Empty()) return;
  const int32_t run[2] = {r.x0, r.x1};
  StartRuns(r.y0, r.y1, run, 0);
}

void SimpleTransparencyGroup::StartRuns(int32_t y0, int32_t y1, const int32_t* runs, int32_t step) {
  if (!started_) return;
  // Each row's run grows to take in the new one (and any gap between them): the new pixels, at
  // most one run on each side of the old one, are filled.
  const IntRect& b = bounds_.rect;
  const int32_t runsFrom = y0;  // the row of the first run, before the rows are clamped
  auto wanted = [&](int32_t y, int32_t& x0, int32_t& x1) {
    const int32_t* run = runs + 2 * static_cast<ptrdiff_t>(step) * (y - runsFrom);
    x0 = std::max(run[0], b.x0);
    x1 = std::min(run[1], b.x1);
    return x0 < x1;
  };
  y0 = std::max(y0, b.y0);
  y1 = std::min(y1, b.y1);
  int32_t first = y1, last = y0;
  for (int32_t y = y0; y < y1; ++y) {
    int32_t x0, x1;
    if (!wanted(y, x0, x1)) continue;
    const int32_t* row = started_ + 2 * static_cast<size_t>(y - b.y0);
    if (row[0] < row[1] && row[0] <= x0 && x1 <= row[1]) continue;
    first = std::min(first, y);
    last = y + 1;
  }
  if (first >= last) return;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const size_t rows = static_cast<size_t>(last - first);
  int32_t* fills = NewArray<int32_t>(heap, 4 * rows);
  for (int32_t y = first; y < last; ++y) {
    int32_t* fill = fills + 4 * static_cast<size_t>(y - first);
    fill[0] = fill[1] = fill[2] = fill[3] = 0;
    int32_t x0, x1;
    if (!wanted(y, x0, x1)) continue;
    int32_t* row = started_ + 2 * static_cast<size_t>(y - b.y0);
    if (row[0] >= row[1]) {
      fill[0] = row[0] = x0;
      fill[1] = row[1] = x1;
      continue;
    }
    if (x0 < row[0]) {
      fill[0] = x0;
      fill[1] = row[0];
      row[0] = x0;
    }
    if (x1 > row[1]) {
      fill[2] = row[1];
      fill[3] = x1;
      row[1] = x1;
    }
  }
  int32_t left = INT32_MAX, right = INT32_MIN;
  for (int32_t y = first; y < last; ++y) {
    const int32_t* fill = fills + 4 * static_cast<size_t>(y - first);
    for (int k = 0; k < 4; k += 2) {
      if (fill[k] >= fill[k + 1]) continue;
      left = std::min(left, fill[k]);
      right = std::max(right, fill[k + 1]);
    }
  }
  const IntRect filled{left, first, right, last};
  RasterPainter* fill = backdrop_->MakeBackdropPainter(DeviceRegion::FromRect(filled), color_space(), true);
  BlitPainterRuns(first, last, fills, 2, planes_, nullptr, *fill, heap);
}

RasterPainter* SimpleTransparencyGroup::MakeContentsPainter(TransientHeap& heap) {
  Start(bounds_.rect);
  return ContentsPainter(heap);
}

RasterPainter* SimpleTransparencyGroup::ContentsPainter(TransientHeap& heap) {
  return MakePlanesPainter(heap, bounds_, view_shape_, view_alpha_, view_colour_, nullptr, nullptr);
}

const int32_t* SimpleTransparencyGroup::StartedRuns(TransientHeap& heap, IntRect& r) const {
  const size_t rows = static_cast<size_t>(r.y1 - r.y0);
  int32_t* runs = NewArray<int32_t>(heap, 2 * rows);
  std::copy_n(started_ + 2 * static_cast<size_t>(r.y0 - bounds_.rect.y0), 2 * rows, runs);
  return ClampRuns(runs, r);
}

RasterPainter* SimpleTransparencyGroup::InitialBackdrop(const DeviceRegion& region) {
  return backdrop_->MakeBackdropPainter(region, color_space(), true);
}

RasterPainter* SimpleTransparencyGroup::MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs,
                                                            bool isolated_view) {
  TransientHeap& heap = CurrentTransientHeap();
  if (isolated_view) {
    if (knockout_) return backdrop_->MakeBackdropPainter(region, cs, true);
    Start(region.rect);
    // Transparent, but still carrying the group's colour: a child started here removes it again.
    const PlaneRef* zero = &ConstantZeroPlane();
    return MakePlanesPainter(heap, region, zero, zero, view_colour_, color_space(), cs);
  }
  RollbackMark mark(heap);
  if (!knockout_) Start(region.rect);
  RasterPainter* view = backdrop_->MakeBackdropPainter(region, knockout_ ? cs : color_space(), isolated_);
  RasterPainter* contents =
      knockout_ ? view : MakePlanesPainter(heap, region, view_shape_, view_alpha_, view_colour_, color_space(), cs);
  const int32_t colours = ColoursOf(cs ? cs : color_space(), layout_);
  const PlaneTriple& out = ScratchRow(heap, region, MakeGroupLayout(colours, 0, layout_.alpha_kind ? 3 : 0));
  RasterPainter* p = Op(heap, CompositingOp::kNonisolatedBackdrop, out, view, contents);
  mark.Keep();
  return p;
}

RasterPainter* SimpleTransparencyGroup::MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) {
  Start(region.rect);
  return ResultPainter(region, cs);
}

RasterPainter* SimpleTransparencyGroup::ResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) {
  TransientHeap& heap = CurrentTransientHeap();
  RollbackMark mark(heap);
  const DeviceRegion inner = DeviceRegion::FromRect(OverlapClamped(region.rect, bounds_.rect));
  RasterPainter* p = MakePlanesPainter(heap, inner, view_shape_, view_alpha_, view_colour_, color_space(), cs);
  if (!region.rect.Empty() && !Inside(region.rect, bounds_.rect)) {
    RasterPainter* outside = backdrop_->MakeResultPainter(region, cs);
    p = heap.New<TransparencyResultRasterPainter>(heap, p, outside, bounds_.rect);
  }
  mark.Keep();
  return p;
}

TransparencyGroup* SimpleTransparencyGroup::CreateChildGroup(TransientHeap& heap, const DeviceRegion& region,
                                                             const PlaneTriple& planes,
                                                             color::ColorSpaceRef color_space,
                                                             const PixelLayout& layout,
                                                             TransparencyBackdrop* backdrop, bool isolated,
                                                             bool knockout) {
  return heap.New<SimpleTransparencyGroup>(std::move(color_space), region, planes, layout, backdrop, isolated,
                                           knockout);
}

RasterPainter* SimpleTransparencyGroup::MakeBlendingBackdropPainter(const DeviceRegion& region) {
  TransientHeap& heap = CurrentTransientHeap();
  RollbackMark mark(heap);
  if (!knockout_) Start(region.rect);
  RasterPainter* view = backdrop_->MakeBackdropPainter(region, color_space(), isolated_);
  RasterPainter* contents = knockout_ ? view : ContentsPainter(heap);
  // The removal needs the result alpha beside the colour, whatever the group keeps.
  const PixelLayout l = MakeGroupLayout(ColoursOf(color_space(), layout_), 0, 3);
  RasterPainter* p = Op(heap, CompositingOp::kRemoveBackdrop, ScratchRow(heap, region, l), view, contents);
  mark.Keep();
  return p;
}

RasterPainter* SimpleTransparencyGroup::MakeIsolatedBlendingBackdropPainter(const DeviceRegion& region) {
  TransientHeap& heap = CurrentTransientHeap();
  RollbackMark mark(heap);
  if (!knockout_) Start(region.rect);
  RasterPainter* view = backdrop_->MakeBackdropPainter(region, color_space(), true);
  RasterPainter* contents = knockout_ ? view : ContentsPainter(heap);
  const PixelLayout l = MakeGroupLayout(ColoursOf(color_space(), layout_), layout_.shape_kind,
                                        layout_.alpha_kind >= 3 ? layout_.alpha_kind : 3);
  RasterPainter* p = Op(heap, CompositingOp::kRemoveBackdrop, ScratchRow(heap, region, l), view, contents);
  mark.Keep();
  return p;
}

void SimpleTransparencyGroup::Composite(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape,
                                        RasterPainter* mask, RasterPainter* colour, const Blender* blender) {
  if (!colour) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "composite: no colour painter");
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  DeviceRegion r = Clamp(region);
  if (r.rect.Empty()) return;
  // In a lazily filled group, an element whose shape tells where it covers nothing is composited
  // only where it may cover (elsewhere its shape leaves the group as it is), and only there are
  // the group's pixels filled.
  const int32_t* runs = nullptr;
  if (started_ && shape && !shape->full_shape) {
    int32_t* covered = NewArray<int32_t>(heap, 2 * static_cast<size_t>(r.rect.y1 - r.rect.y0));
    if (shape->CoveredRuns(r.rect, covered)) {
      runs = ClampRuns(covered, r.rect);
      if (!runs) return;
    }
  }
  if (runs) {
    StartRuns(r.rect.y0, r.rect.y1, runs, 1);
  } else {
    Start(r.rect);
  }
  RasterPainter* current = ContentsPainter(heap);
  RasterPainter* source = colour;
  // A blend gives its source's shape and alpha. Of a colour of alpha one (and shape one, where the
  // group keeps a shape) the blended colour covers what lies beneath as the colour would: source
  // over backdrop at alpha and shape one gives the source's bytes, and the composite is left out.
  bool opaque = AlphaIsOne(source);
  if (blender) {
    const GraphicXWalker out = WalkersOf(heap, ScratchRow(heap, r, layout_));
    opaque = opaque && (!out.shape || ShapeIsOne(colour));
    source = blender->MakeBlendPainter(r, color_space(), out, MakeBlendingBackdropPainter(r), colour, heap);
  }
  RasterPainter* backdrop = knockout_ ? InitialBackdrop(r) : current;
  RasterPainter* result = source;
  if (!opaque)
    result = Op(heap, CompositingOp::kComposite, ScratchRow(heap, r, layout_), backdrop, source);
  if (mask && !AlphaIsOne(mask))
    result = Op(heap, CompositingOp::kMask, ScratchRow(heap, r, layout_), mask, backdrop, result);
  if (knockout_) result = Op(heap, CompositingOp::kKOComposite, ScratchRow(heap, r, layout_), current, backdrop, result);
  WriteResult(heap, r, clip, planes_, shape, current, result, runs);
}

void SimpleTransparencyGroup::CompositeGroup(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape,
                                             RasterPainter* mask, TransparencyGroup* child, const Blender* blender) {
  if (!child) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "composite group: no child");
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // Outside its bounds the child is transparent and changes nothing.
  DeviceRegion r = DeviceRegion::FromRect(OverlapClamped(Clamp(region).rect, child->bounds().rect));
  if (r.rect.Empty()) return;
  const bool convert = planes_.color && (blender || child->color_space() != color_space());
  // A lazily filled child changes nothing where it was never filled, unless it goes through a
  // knockout group, a blend or a colour conversion: otherwise only what it filled is composited.
  auto* lazy = dynamic_cast<SimpleTransparencyGroup*>(child);
  const int32_t* runs = nullptr;
  if (lazy && lazy->started_ && !knockout_ && !convert) {
    runs = lazy->StartedRuns(heap, r.rect);
    if (!runs) return;
  }
  Start(r.rect);
  RasterPainter* current = ContentsPainter(heap);
  RasterPainter* source = runs ? lazy->ResultPainter(r, color_space()) : child->MakeResultPainter(r, color_space());
  if (convert) {
    const int32_t shape_kind = layout_.shape_kind ? layout_.shape_kind : (knockout_ ? 2 : 0);
    const PixelLayout l =
        MakeGroupLayout(ColoursOf(color_space(), layout_), shape_kind, layout_.alpha_kind ? layout_.alpha_kind : 3);
    RasterPainter* iso = MakeBackdropPainter(r, color_space(), true);
    source = Op(heap, CompositingOp::kRemoveBackdrop, ScratchRow(heap, r, l), iso, source);
    if (blender) {
      const GraphicXWalker out = WalkersOf(heap, ScratchRow(heap, r, l));
      source = blender->MakeBlendPainter(r, color_space(), out, MakeBlendingBackdropPainter(r), source, heap);
    }
    source = Op(heap, CompositingOp::kRestoreBackdrop, ScratchRow(heap, r, l), iso, source);
  }
  RasterPainter* backdrop = knockout_ ? InitialBackdrop(r) : current;
  // With nothing after it, the composite writes straight into the group's pixels (each pixel reads
  // its backdrop bytes before writing them), unless a shape plane shares bytes with the alpha.
  const bool last = !knockout_ && !(mask && !AlphaIsOne(mask)) && (!shape || shape->full_shape);
  const bool direct = last && !planes_.shape && planes_.alpha && planes_.color && layout_.alpha_kind == 3;
  RasterPainter* result =
      Op(heap, CompositingOp::kETGComposite, direct ? planes_ : ScratchRow(heap, r, layout_), backdrop, source);
  if (mask && !AlphaIsOne(mask))
    result = Op(heap, CompositingOp::kMask, ScratchRow(heap, r, layout_), mask, backdrop, result);
  if (knockout_) result = Op(heap, CompositingOp::kKOComposite, ScratchRow(heap, r, layout_), current, backdrop, result);
  WriteResult(heap, r, clip, planes_, shape, current, result, runs);
}

TransparencyResultRasterPainter::TransparencyResultRasterPainter(TransientHeap& heap, RasterPainter* inside,
                                                                 RasterPainter* outside, const IntRect& group_bounds)
    : inside_(inside), outside_(outside), group_bounds_(group_bounds) {
  const int32_t n_in = inside->plane_set_count, n_out = outside->plane_set_count;
  if (n_in <= 0 || n_out <= 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "result painter: no planes");
  plane_sets = NewArray<GraphicXWalker>(heap, static_cast<size_t>(n_in) + static_cast<size_t>(n_out));
  for (int32_t i = 0; i < n_in; ++i) plane_sets[i] = inside->plane_sets[i];
  for (int32_t i = 0; i < n_out; ++i) plane_sets[n_in + i] = outside->plane_sets[i];
  plane_set_count = n_in + n_out;
}

int32_t TransparencyResultRasterPainter::SetXImpl(int32_t x0, int32_t x1) {
  const IntRect& b = group_bounds_;
  const bool row_inside = line_ >= b.y0 && line_ < b.y1;
  if (row_inside && x0 >= b.x0 && x0 < b.x1) {
    const int32_t end = inside_->SetXImpl(x0, std::min(x1, b.x1));
    current_set = inside_->current_set;
    return end;
  }
  const int32_t limit = row_inside && x0 < b.x0 ? std::min(x1, b.x0) : x1;
  const int32_t end = outside_->SetXImpl(x0, limit);
  current_set = inside_->plane_set_count + outside_->current_set;
  return end;
}

void TransparencyResultRasterPainter::Attach(BlitContext& context) {
  RasterPainter::Attach(context);
  for (RasterPainter* p : {inside_, outside_})
    if (!p->attached_context) {
      p->attached_context = &context;
      p->Attach(context);
    }
}

void TransparencyResultRasterPainter::Detach() {
  for (RasterPainter* p : {inside_, outside_})
    if (p->attached_context) {
      p->Detach();
      p->attached_context = nullptr;
    }
}

}  // namespace velloria::imaging_model
