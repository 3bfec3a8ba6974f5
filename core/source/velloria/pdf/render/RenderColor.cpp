// Colour of painted elements: the current colour of a side converted into the group's blending
// space, as a one-pixel constant painter; and the constant opacity of a side.
#include <cmath>
#include <cstring>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/pdf/render/RenderShading.h"
#include "velloria/pdf/render/RenderTransparency.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::FastPixelBufferRasterPainter;
using imaging_model::PlaneGeometry;
using imaging_model::PlaneRef;

// Copies the bytes into the transient heap, so the caller's buffer may be a local one. `bytes` may
// be null only when count is 0.
RasterPainter* CreateConstantColor(const uint8_t* bytes, int32_t count) {
  TransientHeap& heap = CurrentTransientHeap();
  if (count == 0) {
    // Full coverage and no colour.
    return heap.New<FastPixelBufferRasterPainter>(&imaging_model::ConstantOnePlane(),
                                                  &imaging_model::ConstantOnePlane(), nullptr, heap);
  }
  if (count < 1 || count > 32) ThrowRuntimeError(kVellorRuntimeLimitErr);
  imaging_model::RollbackMark mark(heap);
  // Reversed channel order; three channels take a 4-byte pixel.
  const int32_t size = count == 3 ? 4 : count;
  auto* pixel = static_cast<uint8_t*>(heap.Allocate(static_cast<size_t>(size), 32));
  std::memset(pixel, 0, static_cast<size_t>(size));
  // Three channels 10, 20, 30 are stored as 30, 20, 10, 0 and read back from offset 2 with step
  // -1.
  for (int32_t k = 0; k < count; ++k) pixel[count - 1 - k] = bytes[k];
  // Pixel and row strides of 0 make every position read this one pixel.
  auto* geometry = imaging_model::NewRecord<PlaneGeometry>(heap, PlaneGeometry{count, count - 1, -1, 0, 0, 0});
  auto* plane = imaging_model::NewRecord<PlaneRef>(heap, PlaneRef{&imaging_model::UnboundedOrigin(), geometry, pixel, 0});
  RasterPainter* painter = heap.New<FastPixelBufferRasterPainter>(&imaging_model::ConstantOnePlane(),
                                                                  &imaging_model::ConstantOnePlane(), plane, heap);
  mark.Keep();
  return painter;
}

namespace {

// floor(255 v) of v clamped to 0..1 (NaN gives 0).
uint8_t ColorByte(float v) {
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  // Rounds down: 0.5 gives 127.5 and so 127, while 1 gives 255.
  return static_cast<uint8_t>(std::floor(c * 255.0f));
}

}  // namespace

RasterPainter* CreateConstantColorFromFloats(const float* values, int32_t count) {
  if (count < 1 || count > 32) ThrowRuntimeError(kVellorRuntimeLimitErr);
  uint8_t bytes[32];
  for (int32_t k = 0; k < count; ++k) bytes[k] = ColorByte(values[k]);
  return CreateConstantColor(bytes, count);
}

// Resolves the side's colour space and operands, converts them to the group's space and returns a
// constant painter, or a pattern painter made for `shape` and `region`. Null means that nothing is
// to be painted, and callers then leave the element out.
RasterPainter* RenderConsumer::MakeColorPainter(bool stroke, bool text, const DeviceRegion& region,
                                                RasterPainter* shape) {
  // Text drawn with placements is darkened, so that it stands out from what it is placed over.
  const bool darken = text && hasPlacements();
  TransparencyGroup& group = *context_->currentGroup;
  const color::ColorSpace* targetSpace = group.color_space();
  if (!targetSpace) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const int32_t targetComponents = targetSpace->components();
  // A group without colour (an alpha soft mask's) takes coverage only.
  if (!group.planes().color) return CreateConstantColor(nullptr, 0);
  ColorOperands& ops = stroke ? state_->strokeColor : state_->fillColor;
  // The cached bytes are undarkened and belong to one target space, so darkened text and a group
  // with another space go through the conversion.
  if (ops.cached && ops.cachedFor == targetSpace && !darken) return CreateConstantColor(ops.cachedBytes, targetComponents);

  const pdfcolor::ColorSpaceInfo& info = GetColorSpace(stroke);
  if (info.paints_nothing) return nullptr;
  const uint32_t n = info.components > 0 ? static_cast<uint32_t>(info.components) : 0;
  const bool patternSpace = info.kind == pdfcolor::kKindPattern;
  // A pattern space needs a pattern operand and other spaces must not have one; a mismatch counts
  // as corrupt data.
  if (patternSpace != ops.hasPattern) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  float components[ColorOperands::kMaxOperands] = {};
  if (ops.count > 0) {
    if (ops.count < n || n > ColorOperands::kMaxOperands) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    // The last n operands count: with 5 values and a 3-component space, those at index 2, 3 and 4
    // are taken.
    std::memcpy(components, ops.values + (ops.count - n), n * sizeof(float));
  } else if (!ops.grayZero) {
    // Without operands the space's initial colour applies. If it lists fewer than n values the
    // rest stay 0, as do all of them when grayZero is set.
    for (uint32_t k = 0; k < n && k < info.initial.size() && k < ColorOperands::kMaxOperands; ++k)
      components[k] = info.initial[k];
  }
  if (patternSpace) {
    // The span refers to a local array, so it is valid only during this call.
    return MakePatternColorPainter(*this, stroke, region, shape, info, ops.pattern.c_str(),
                                   std::span<const float>(components, n));
  }
  if (!info.space) return nullptr;
  if (info.space->icc_origin()) ReportEvent(kEventIccColorSpace[0], kEventIccColorSpace[1], kEventIccColorSpace[2]);

  ColorSpaceSlot& slot = stroke ? *state_->strokeSpace : *state_->fillSpace;
  // The converter is kept with the colour space and remade only when the target space or the
  // rendering intent changes, so a run of colours in one space shares it.
  if (!slot.converter || slot.converterTarget != targetSpace ||
      slot.converterIntent != state_->renderingIntent) {
    slot.converter = info.space->MakeFloatConverter(*targetSpace, state_->renderingIntent, 0, false);
    slot.converterTarget = targetSpace;
    slot.converterIntent = state_->renderingIntent;
  }
  float out[ColorOperands::kMaxOperands] = {};
  slot.converter->Convert(out, sizeof(float), components, sizeof(float));
  const int32_t m = targetComponents;
  // Target spaces with 1 to 4 components are painted; others raise an unsupported error.
  if (m < 1 || m > 4) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  if (darken) {
    // Subtractive spaces take more ink, additive ones less light.
    const bool subtractive = targetSpace->IsSubtractive();
    // An ink value of 0.9 becomes 1.0, capped; a light value of 0.8 becomes 0.4.
    for (int32_t k = 0; k < m; ++k) out[k] = subtractive ? std::fmin(out[k] + 0.2f, 1.0f) : out[k] * 0.5f;
    return CreateConstantColorFromFloats(out, m);
  }
  // Reached only by undarkened colours, so the cache never holds a darkened one.
  for (int32_t k = 0; k < m; ++k) ops.cachedBytes[k] = ColorByte(out[k]);
  ops.cached = true;
  ops.cachedFor = targetSpace;
  return CreateConstantColor(ops.cachedBytes, m);
}

// The constant alpha covers GroupRegion() as it is at the time of the call, so this must run while
// the group and clip being drawn into are current. A soft mask, when set, is applied on top of the
// alpha.
RasterPainter* RenderConsumer::MakeOpacityPainter(bool stroke) {
  const float alpha = stroke ? state_->strokeAlpha : state_->fillAlpha;
  RasterPainter* opacity = FastPixelBufferRasterPainter::CreateConstantOpacity(GroupRegion(), alpha);
  if (state_->softMask) opacity = ApplySoftMaskToOpacity(*this, opacity);
  return opacity;
}

}  // namespace velloria::pdf::render
