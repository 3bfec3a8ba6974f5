// Transparency on the page: blenders by blend-mode code, soft masks from ExtGStates (their forms
// drawn by a render consumer of their own into the mask's group), the soft mask as element
// opacity, and the transparency groups of form XObjects.
#include "velloria/pdf/render/RenderTransparency.h"

#include <algorithm>

#include "velloria/content/ContentRecord.h"
#include "velloria/content/DLEntry.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/imaging_model/Blender.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/InheritedFormContentRecord.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/pdf/render/SoftMask.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

namespace {

using imaging_model::TransparencyGroup;

// Soft masks whose forms set soft masks again nest at most this deep; deeper ones are dropped (a
// mask that uses itself would otherwise recurse without end).
constexpr int kMaxSoftMaskNesting = 4;
thread_local int t_softMaskDepth = 0;

struct DepthScope {
  DepthScope() { ++t_softMaskDepth; }
  ~DepthScope() { --t_softMaskDepth; }
};

// The SMask value of the ExtGState `name` in the current resources (null when it cannot be found).
store::Object SoftMaskObject(RenderConsumer& consumer, const char* name) {
  const auto& resources = consumer.state().resources;
  if (!resources || !name) return store::Object();
  const store::Object category = resources->Get("ExtGState");
  if (!category.IsDictionary()) return store::Object();
  const store::Object gs = category.AsDictionary().Get(name);
  if (!gs.IsDictionary()) return store::Object();
  return gs.AsDictionary().Get("SMask");
}

// Draws the mask form into `group` with a consumer of its own: device matrix `device`, clipped to
// the group's bounds, transparency reset, the drawing's listener and caches.
void PlayMaskForm(RenderConsumer& consumer, TransparencyGroup& group, const store::Dictionary& form,
                  const Matrix& device) {
  RasterContext& outer = consumer.rasterContext();
  document::PageDisplayListRef list;
  if (form.Get("Resources").IsDictionary() && consumer.caches()) {
    list = consumer.caches()->GetFormDisplayList(form);
  } else {
    list = std::make_shared<document::PageDisplayList>(
        std::make_unique<InheritedFormContentRecord>(form, consumer.state().resources), consumer.objectStore());
  }
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // The group draws only inside its box; beyond it the mask keeps its backdrop.
  IntRect bounds = group.bounds().rect;
  if (const std::optional<IntRect> box = FormBoxOnDevice(form, device)) bounds = OverlapClamped(bounds, *box);
  RasterContext rc;
  rc.app = outer.app;
  rc.currentGroup = &group;
  rc.anchorGroup = &group;
  rc.clip = heap.New<ClipRegion>(heap, bounds);
  rc.caches = outer.caches;
  rc.greekingThreshold = outer.greekingThreshold;
  rc.gstateContext.baseMatrix = device;
  rc.gstateContext.deviceClip[0] = bounds.x0;
  rc.gstateContext.deviceClip[1] = bounds.y0;
  rc.gstateContext.deviceClip[2] = bounds.x1;
  rc.gstateContext.deviceClip[3] = bounds.y1;
  rc.gstateContext.colorContext = outer.gstateContext.colorContext;
  RenderConsumer mask(rc, consumer.objectStore(), &list->record(), consumer.listener());
  mask.ConsumeContent(*list);
}

// Presents another painter's alpha with a constant-one shape (for groups without a shape plane,
// so that compositing takes the specialised producers).
class OpacityOfPainter final : public RasterPainter {
 public:
  OpacityOfPainter(TransientHeap& heap, RasterPainter* inner) : inner_(inner) {
    const int32_t n = inner->plane_set_count;
    if (n <= 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "opacity painter without planes");
    auto* one = imaging_model::NewRecord<imaging_model::GenericRasterXWalker>(
        heap, imaging_model::GenericRasterXWalker::FromPlane(imaging_model::ConstantOnePlane()));
    plane_sets = imaging_model::NewArray<imaging_model::GraphicXWalker>(heap, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) plane_sets[i] = {one, inner->plane_sets[i].alpha, nullptr};
    plane_set_count = n;
    bounds = inner->bounds;
    flags = imaging_model::kPainterNoAttach;
    full_shape = 1;
  }
  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t x0, int32_t x1) override {
    const int32_t end = inner_->SetXImpl(x0, x1);
    current_set = inner_->current_set;
    return end;
  }
  void Attach(imaging_model::BlitContext& context) override {
    if (!inner_->attached_context) {
      inner_->attached_context = &context;
      inner_->Attach(context);
    }
  }
  void Detach() override {
    if (inner_->attached_context) {
      inner_->Detach();
      inner_->attached_context = nullptr;
    }
  }

 private:
  RasterPainter* inner_;
};

}  // namespace

const imaging_model::Blender* MakeBlender(RenderConsumer&, int32_t blendMode) {
  return imaging_model::MakeBlender(blendMode);
}

void SetSoftMaskFromExtGState(RenderConsumer& consumer, const content::ExtGStateSettings& settings) {
  RenderGState& state = consumer.state();
  if (t_softMaskDepth >= kMaxSoftMaskNesting) {
    state.softMask.reset();
    return;
  }
  const store::Object smask = SoftMaskObject(consumer, settings.name);
  if (smask.IsNull()) {
    state.softMask.reset();
    return;
  }
  TransparencyGroup* group = consumer.rasterContext().currentGroup;
  pdfcolor::ColorSpaceEnvironment env;
  if (state.resources) env.resources = *state.resources;
  color::DeviceColorSpaceCache fallback;
  env.cache = consumer.caches() ? &consumer.caches()->deviceSpaces() : &fallback;
  // The clip only narrows while this state (and the states made from it) holds the mask, so the
  // mask is needed only within the current clip.
  IntRect bounds = group->bounds().rect;
  if (const ClipRegion* clip = consumer.rasterContext().clip) bounds = OverlapClamped(bounds, clip->bounds());
  DepthScope depth;
  state.softMask = MakeSoftMask(smask, bounds, group->color_space_ref(), env, state.deviceMatrix,
                                [&](TransparencyGroup& maskGroup, const store::Dictionary& form, const Matrix& device) {
                                  PlayMaskForm(consumer, maskGroup, form, device);
                                });
}

imaging_model::RasterPainter* ApplySoftMaskToOpacity(RenderConsumer& consumer, imaging_model::RasterPainter* opacity) {
  const SoftMask* mask = consumer.state().softMask.get();
  if (!mask || !opacity) return opacity;
  // The mask's raster is the CPU's: a page drawn through a GPU render context is drawn again on the
  // CPU.
  if (consumer.rasterContext().currentGroup->IsAccelerated())
    throw gpu::GLES2UnimplementedException("MakeRasterPainter - Soft Mask");
  TransientHeap& heap = CurrentTransientHeap();
  const DeviceRegion region = consumer.GroupRegion();
  // The mask scales the element's shape as well as its opacity; only a group that keeps a shape
  // plane (a knockout group) sees the shape, which there decides how much of the earlier content
  // the element knocks out. Other groups get a constant-one shape, which composites faster.
  const bool shaped = consumer.rasterContext().currentGroup->planes().shape != nullptr;
  if (opacity->full_alpha) return MakeRasterPainter(*mask, region, shaped, heap);
  imaging_model::RollbackMark rollback(heap);
  RasterPainter* coverage = MakeRasterPainter(*mask, region, true, heap);
  imaging_model::PixelLayout row = imaging_model::MakeGroupLayout(-1, shaped ? 2 : 0, 3);
  row.constant_y = 1;
  RasterPainter* result = imaging_model::MakeMultiplyPainter(
      heap, nullptr, region, imaging_model::MakeRasterPlanes(row, region, heap), coverage, opacity);
  if (!shaped) result = heap.New<OpacityOfPainter>(heap, result);
  rollback.Keep();
  return result;
}

bool PlayFormInTransparencyGroup(RenderConsumer& consumer, document::PageDisplayList& list,
                                 const store::Dictionary& group, const imaging_model::DeviceRegion& region,
                                 imaging_model::RasterPainter* mask) {
  const store::Object s = group.Get("S");
  if (!s.IsName() || s.NameValue() != "Transparency") return false;
  RasterContext& rc = consumer.rasterContext();
  TransparencyGroup* parent = rc.currentGroup;
  RenderGState& state = consumer.state();
  const bool isolated = group.GetBoolean("I", false);
  const bool knockout = group.GetBoolean("K", false);
  const int32_t blend = state.blendMode;
  // A group that changes nothing draws straight into the enclosing one.
  if (!mask && !isolated && knockout == parent->knockout() && state.fillAlpha == 1.0f && !state.softMask &&
      blend == 0)
    return false;

  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  IntRect r = region.rect;
  if (mask) r = OverlapClamped(r, mask->bounds);
  TransparencyGroup* child = imaging_model::MakeChildGroup(heap, *parent, DeviceRegion::FromRect(r), rc.clip, isolated,
                                                           knockout, blend, parent->color_space_ref());
  // The group's own opacity, soft mask and blend mode apply once, when it is composited.
  RasterPainter* opacity = consumer.MakeOpacityPainter(false);
  const imaging_model::Blender* blender = MakeBlender(consumer, blend);
  if (blend != 0) consumer.ReportEvent(kEventBlendMode[0], kEventBlendMode[1], kEventBlendMode[2]);
  state.ResetTransparency();

  // Inside, the clip coverage is left to the composite of the whole group, so edges are not
  // covered twice.
  TransparencyGroup* savedCurrent = rc.currentGroup;
  TransparencyGroup* savedAnchor = rc.anchorGroup;
  RasterPainter* savedMask = rc.clipMask;
  auto restore = [&] {
    rc.currentGroup = savedCurrent;
    rc.anchorGroup = savedAnchor;
    rc.clipMask = savedMask;
  };
  rc.currentGroup = child;
  rc.anchorGroup = child;
  rc.clipMask = nullptr;
  try {
    consumer.ConsumeContent(list);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  const DeviceRegion childRegion = child->bounds();
  if (!childRegion.rect.Empty()) {
    parent->CompositeGroup(childRegion, rc.clip, mask, opacity, child, blender);
    consumer.AddElementRect(childRegion.rect);
  }
  return true;
}

}  // namespace velloria::pdf::render
