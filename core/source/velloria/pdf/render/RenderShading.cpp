// Shadings and patterns on the page: the sh operator paints a shading over the current clip;
// a pattern colour supplies a shading pattern's or a tiling pattern's colour painter.
#include "velloria/pdf/render/RenderShading.h"

#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/ParametricShadeSamplers.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/pdf/render/RenderTransparency.h"
#include "velloria/pdf/render/SmoothShade.h"
#include "velloria/pdf/render/TilingPattern.h"

namespace velloria::pdf::render {

namespace {

// The named entry of a resource category; error 2 when the category or the name is missing.
store::Dictionary NamedResource(const GState& st, const char* category, const char* name) {
  if (!st.resources) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "no resources");
  const store::Dictionary cat = st.resources->GetRequiredDictionary(category);
  return cat.GetRequiredDictionary(name);
}

SmoothShadeRequest MakeRequest(RenderConsumer& consumer, const DeviceRegion& region, const Matrix& matrix,
                               bool shading_operator) {
  RenderGState& st = consumer.state();
  const imaging_model::TransparencyGroup& group = *consumer.rasterContext().currentGroup;
  SmoothShadeRequest req;
  req.region = region;
  req.destination = group.color_space_ref();
  if (!req.destination) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "group without colour space");
  req.dest_components = req.destination->components();
  req.matrix = matrix;
  req.rendering_intent = st.renderingIntent;
  req.shading_operator = shading_operator;
  req.resources = st.resources;
  req.device_spaces = consumer.caches() ? &consumer.caches()->deviceSpaces() : nullptr;
  req.accelerated = group.IsAccelerated();
  return req;
}

}  // namespace

bool DrawShading(RenderConsumer& consumer, const char* name) {
  RenderGState& st = consumer.state();
  const store::Dictionary shading = NamedResource(st, "Shading", name);
  const DeviceRegion region = consumer.GroupRegion();
  if (region.rect.Empty()) return true;
  TransientHeap& heap = CurrentTransientHeap();
  RasterPainter* colour =
      CreateSmoothShadeRasterPainter(heap, MakeRequest(consumer, region, consumer.DeviceMatrix(), true), shading);
  if (!colour) return true;  // a degenerate shading paints nothing
  // The shading covers the whole clip: full coverage, limited by the clip when compositing.
  RasterPainter* shape =
      heap.New<imaging_model::FastPixelBufferRasterPainter>(&imaging_model::ConstantOnePlane(), nullptr, nullptr, heap);
  consumer.Composite(region, shape, consumer.MakeOpacityPainter(false), colour, MakeBlender(consumer, st.blendMode));
  consumer.AddElementRect(region.rect);
  return true;
}

imaging_model::RasterPainter* MakePatternColorPainter(RenderConsumer& consumer, bool stroke,
                                                      const imaging_model::DeviceRegion& region,
                                                      imaging_model::RasterPainter* shape,
                                                      const pdfcolor::ColorSpaceInfo& space, const char* pattern,
                                                      std::span<const float> components) {
  if (region.rect.Empty()) return nullptr;
  const store::Dictionary dict = NamedResource(consumer.state(), "Pattern", pattern);
  const int32_t type = dict.GetRequiredInteger("PatternType");
  if (type == 1) return CreateTilingPatternRasterPainter(consumer, stroke, dict, region, shape, space, components);
  if (type != 2) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "unknown PatternType");
  // A shading pattern: its Matrix maps pattern space into the page's default space.
  Matrix m;
  const store::Object mo = dict.Get("Matrix");
  if (!mo.IsNull()) {
    const store::Matrix sm = mo.AsArray().GetMatrix();
    m = Matrix{sm.a, sm.b, sm.c, sm.d, sm.e, sm.f};
  }
  const Matrix device = imaging_model::ConcatMatrix(m, consumer.baseMatrix());
  const store::Object sh = dict.Get("Shading");
  if (!sh.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "pattern without Shading");
  return CreateSmoothShadeRasterPainter(CurrentTransientHeap(), MakeRequest(consumer, region, device, false),
                                        sh.AsDictionary());
}

}  // namespace velloria::pdf::render
