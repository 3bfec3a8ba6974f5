/*
 * Draws transparency groups on the GPU by keeping the render context's raster stack in step with
 * the nesting of groups. A new group pushes its raster; Composite sorts an element into a kind,
 * and CompositeInternal fills a gpuPaint and passes it with the draw state to the painters.
 * CompositeGroup takes a finished child off the stack and draws it into this group, limited by
 * AcceleratedAlphaSave where the shape needs it. Pushes and pops must nest, because the code takes
 * the raster on top as the current target.
 */
#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"

#include <algorithm>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace velloria::imaging_model {

namespace {

gpu::gpuRaster* TopRaster(gpu::gpuRenderContext* context) {
  gpu::gpuRasterStack* stack = context ? context->getTransparencyStack() : nullptr;
  return stack ? stack->Top() : nullptr;
}

}  // namespace

AcceleratedTransparencyGroup::AcceleratedTransparencyGroup(gpu::gpuRenderContext* render_context,
                                                           color::ColorSpaceRef color_space, const DeviceRegion& bounds,
                                                           const PlaneTriple& planes, const PixelLayout& layout,
                                                           TransparencyBackdrop* backdrop, bool isolated, bool knockout)
    : TransparencyGroup(std::move(color_space), bounds, planes, layout, backdrop, isolated, knockout),
      render_context_(render_context) {
  if (!render_context_ || !render_context_->getTransparencyStack() || !render_context_->getDrawState())
    throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - no render context");
  const IntRect& r = bounds.rect;
  // Reversed or empty bounds give a size of 0 rather than a negative one: x0 = 10 and x1 = 4 make
  // w = 0.
  const int32_t w = r.x1 > r.x0 ? r.x1 - r.x0 : 0, h = r.y1 > r.y0 ? r.y1 - r.y0 : 0;
  raster_ = std::make_unique<gpu::gpuRaster>(render_context_, TopRaster(render_context_), r.x0, r.y0, w, h, isolated);
  // Refused before the push: the destructor does not run for an object whose constructor throws,
  // so a raster already on the stack would stay there with its memory gone.
  if (knockout) {
    raster_.reset();
    throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - knockout group");
  }
  if (raster_->IsValid()) render_context_->getTransparencyStack()->Push(render_context_, raster_.get());
}

AcceleratedTransparencyGroup::~AcceleratedTransparencyGroup() {
  // Pops only a raster that is still on top. After CompositeGroup or CompositeIntoParent has taken
  // it off, there is nothing left to undo.
  if (raster_ && raster_->IsValid() && TopRaster(render_context_) == raster_.get())
    render_context_->getTransparencyStack()->Pop();
}

RasterPainter* AcceleratedTransparencyGroup::MakeBackdropPainter(const DeviceRegion&, const color::ColorSpace*, bool) {
  throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - backdrop painter");
}

RasterPainter* AcceleratedTransparencyGroup::MakeResultPainter(const DeviceRegion&, const color::ColorSpace*) {
  throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - result painter");
}

RasterPainter* AcceleratedTransparencyGroup::MakeBlendingBackdropPainter(const DeviceRegion&) {
  throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - blending backdrop painter");
}

RasterPainter* AcceleratedTransparencyGroup::MakeIsolatedBlendingBackdropPainter(const DeviceRegion&) {
  throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - blending backdrop painter");
}

// The child shares this group's render context and pushes its own raster while being built, so a
// valid child raster is on top of the stack when this returns.
TransparencyGroup* AcceleratedTransparencyGroup::CreateChildGroup(
    TransientHeap& heap, const DeviceRegion& region, const PlaneTriple& planes, color::ColorSpaceRef color_space,
    const PixelLayout& layout, TransparencyBackdrop* backdrop, bool isolated, bool knockout) {
  return heap.New<AcceleratedTransparencyGroup>(render_context_, std::move(color_space), region, planes, layout,
                                                backdrop, isolated, knockout);
}

// The order of the tests decides mixed cases: text filled with an image counts as text, but a path
// filled with an image counts as an image. A null painter matches no test.
int32_t AcceleratedTransparencyGroup::ElementKind(const RasterPainter* shape, const RasterPainter* colour) {
  auto kind = [](const RasterPainter* p) { return p ? p->GetAcceleratedObjectType() : kAccelNone; };
  if (kind(shape) == kAccelText) return gpu::kElementText;
  if (kind(colour) == kAccelImage) return gpu::kElementImage;
  if (kind(shape) == kAccelPath) return gpu::kElementPath;
  if (kind(colour) == gpu::kElementGroup) return gpu::kElementGroup;
  if (kind(shape) == kAccelMask) return gpu::kElementShape;
  return gpu::kElementNone;
}

void AcceleratedTransparencyGroup::Composite(const DeviceRegion&, ClipRegion* clip, RasterPainter* shape,
                                             RasterPainter* mask, RasterPainter* colour, const Blender* blender) {
  if (!raster_ || !raster_->IsValid()) return;
  const int32_t kind = ElementKind(shape, colour);
  // An element whose painters report no GPU kind (a shading, an image drawn by the CPU painters, a
  // fill of the clip) would be left out of the page: the page is drawn on the CPU instead.
  if (kind == gpu::kElementNone) throw gpu::GLES2UnimplementedException("Composite - element without a GPU painter");
  gpu::gpuPaint paint;
  CompositeInternal(kind, clip, shape, mask, colour, blender, paint);
}

void AcceleratedTransparencyGroup::CompositeInternal(int32_t kind, ClipRegion* clip, RasterPainter* shape,
                                                     RasterPainter* mask, RasterPainter* colour, const Blender* blender,
                                                     gpu::gpuPaint& paint) {
  if (!raster_ || !raster_->IsValid()) return;
  // Only a rectangle fits into the paint's clipRect, so other regions are refused. A null clip
  // leaves hasClipRect unset here.
  if (clip && !clip->is_rectangle()) throw gpu::GLES2UnimplementedException("CompositeInternal - clip region");
  if (clip) {
    const IntRect& b = clip->bounds();
    paint.hasClipRect = 1;
    // Negative edges are raised to 0: a clip from -5 to 20 becomes 0 to 20, and one wholly below 0
    // becomes empty.
    paint.clipRect[0] = std::max(b.x0, 0);
    paint.clipRect[1] = std::max(b.y0, 0);
    paint.clipRect[2] = std::max(b.x1, 0);
    paint.clipRect[3] = std::max(b.y1, 0);
  }
  // Done before the painters run, as they are handed the same paint and the blend mode must
  // already be in it.
  if (blender) blender->GetBlendMode(&paint);
  if (kind < 0 || kind > static_cast<int32_t>(gpu::kElementShape))
    throw gpu::GLES2UnimplementedException("CompositeInternal - unknown object type");
  gpu::gpuDrawState* state = render_context_->getDrawState();
  // A pattern texture that a colour painter handed over belongs to the draw state once the element
  // is accepted; one left in the paint (the element refused or dropped) is deleted here.
  struct PatternRelease {
    gpu::gpuPaint& paint;
    // Runs on every way out, exceptions included. The pointer is cleared because the paint belongs
    // to the caller, and CompositeGroup goes on using it after this returns.
    ~PatternRelease() {
      delete paint.patternTexture;
      paint.patternTexture = nullptr;
    }
  } release{paint};
  try {
    // The painters share one paint, so each sees what the earlier ones put there. For images and
    // groups the colour painter comes last, with clip and mask already applied; for the other
    // kinds the shape comes last, with the colour set.
    if (kind == gpu::kElementImage || kind == gpu::kElementGroup) {
      if (shape) shape->CompositeClip(state, &paint);
      if (mask) mask->CompositeMask(state, &paint);
      if (colour) colour->CompositeColor(state, &paint);
    } else {
      if (colour) colour->CompositeColor(state, &paint);
      if (mask) mask->CompositeMask(state, &paint);
      if (shape) shape->CompositeClip(state, &paint);
    }
  } catch (const gpu::GLES2NonMarkingObjectException&) {
    // A constant clip or mask that marks nothing: the element is dropped.
  }
}

void AcceleratedTransparencyGroup::CompositeGroup(const DeviceRegion&, ClipRegion* clip, RasterPainter* shape,
                                                  RasterPainter* mask, TransparencyGroup* child,
                                                  const Blender* blender) {
  // This check is what permits the static_cast below.
  if (!child || !child->IsAccelerated())
    throw gpu::GLES2UnimplementedException("CompositeGroup - group not on the GPU");
  auto& gpuChild = static_cast<AcceleratedTransparencyGroup&>(*child);
  gpu::gpuRaster* childRaster = gpuChild.raster_.get();
  if (!childRaster || !childRaster->IsValid()) return;
  // Elements still waiting in the draw state belong to the child, so they must be drawn before its
  // raster is used as a source.
  render_context_->getDrawState()->Flush();
  if (!childRaster->IsIsolated()) childRaster->RemoveBackdrop(render_context_);
  // The child has to leave the stack before AcceleratedAlphaSave is built, since that changes the
  // clip mask of whichever raster is on top.
  if (TopRaster(render_context_) == childRaster) render_context_->getTransparencyStack()->Pop();
  if (!raster_ || !raster_->IsValid()) return;
  AcceleratedAlphaSave save(render_context_, shape);
  gpu::gpuPaint paint;
  // A shape that cannot go into the clip mask must be full coverage (its CompositeClip checks that
  // and refuses otherwise).
  if (shape && !save.active()) shape->CompositeClip(render_context_->getDrawState(), &paint);
  // Adds the clip, blend mode and mask to the paint. The shape has been dealt with above and the
  // colour is the child's raster itself, so both are passed as null.
  CompositeInternal(gpu::kElementGroup, clip, nullptr, mask, nullptr, blender, paint);
  childRaster->Composite(render_context_, paint);
}

void AcceleratedTransparencyGroup::CompositeIntoParent() {
  if (!raster_ || !raster_->IsValid()) return;
  render_context_->getDrawState()->Flush();
  // A second call stops here, because the first one took the raster off the stack.
  if (TopRaster(render_context_) != raster_.get()) return;
  render_context_->getTransparencyStack()->Pop();
  // With no raster beneath, the group is popped but drawn nowhere.
  if (!TopRaster(render_context_)) return;
  gpu::gpuPaint paint;
  raster_->Composite(render_context_, paint);
  render_context_->getDrawState()->Flush();
}

AcceleratedAlphaSave::AcceleratedAlphaSave(gpu::gpuRenderContext* render_context, RasterPainter* shape)
    : render_context_(render_context), draw_state_(render_context ? render_context->getDrawState() : nullptr) {
  // Without a shape that needs the clip mask, the object stays inactive and its destructor does
  // nothing.
  if (!shape || !shape->NeedsAlphaSave() || !draw_state_) return;
  gpu::gpuRaster* raster = TopRaster(render_context_);
  if (!raster) return;
  draw_state_->BeginClip(true);
  // The old mask is taken before the shape is drawn, so that both the error path and the
  // destructor can put it back.
  saved_ = raster->SaveClipMask(render_context_);
  try {
    gpu::gpuPaint paint;
    shape->CompositeClip(draw_state_, &paint);
    draw_state_->EndClip();
  } catch (...) {
    draw_state_->EndClip();
    raster->SetClipFromTexture(render_context_, saved_.get());
    throw;
  }
  // Set last, so that active() is true only once the shape is in the clip mask.
  shape_ = shape;
}

AcceleratedAlphaSave::~AcceleratedAlphaSave() {
  if (!shape_) return;
  try {
    // The raster is looked up again, so the same one must be on top as at construction; pushes and
    // pops within the scope have to balance.
    gpu::gpuRaster* raster = TopRaster(render_context_);
    draw_state_->BeginClip(false);
    if (raster) raster->SetClipFromTexture(render_context_, saved_.get());
    draw_state_->EndClip();
  } catch (...) {
    // The page is being abandoned for the CPU already, or the drawing ends here.
  }
}

}  // namespace velloria::imaging_model
