// The PDF graphics state the renderer keeps while a display list plays, and the factory that makes
// the initial state of a play.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "velloria/color/CreateColorSpace.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/StrokeParams.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::content {
class ContentRecord;
}

namespace velloria::pdf::render {

using imaging_model::Matrix;

class DocumentCaches;

// A colour-space setting shared by graphics-state copies; replaced (never changed) when a copy sets
// its own, so an enclosing q block keeps its space.
struct ColorSpaceSlot {
  int32_t family = 0;  // 0 DeviceGray, 1 DeviceRGB, 2 DeviceCMYK, 3 a named resource
  std::string name;    // the resource name of family 3
  store::Optional<store::Dictionary> resources;  // where the name is resolved
  bool created = false;
  pdfcolor::ColorSpaceInfo info;  // valid once created
  // The converter into the last group space the slot painted in, kept for the next element.
  std::unique_ptr<color::FloatConverter> converter;
  const color::ColorSpace* converterTarget = nullptr;
  int32_t converterIntent = -1;
};
using ColorSpaceSlotRef = std::shared_ptr<ColorSpaceSlot>;

// The colour operands of one side. Up to kMaxOperands values are kept (the last ones when more are
// given: the space uses the last n).
struct ColorOperands {
  static constexpr uint32_t kMaxOperands = 32;
  bool set = true;        // operands or the initial colour are set
  bool grayZero = false;  // the initial colour is gray 0 (before any colour operator)
  uint32_t count = 0;
  float values[kMaxOperands] = {};
  std::string pattern;    // the pattern name, empty when none
  bool hasPattern = false;
  // The colour converted into the page's blending space, kept for the next element.
  bool cached = false;
  const void* cachedFor = nullptr;  // the blending space the bytes are in
  uint8_t cachedBytes[4] = {};
};

// The soft mask object the transparency code makes; opaque here.
struct SoftMask;
using SoftMaskRef = std::shared_ptr<SoftMask>;

}  // namespace velloria::pdf::render

namespace velloria::pdf::text {
class PDFFont;
}

namespace velloria::pdf::render {

using FontRef = std::shared_ptr<text::PDFFont>;

class GState {
 public:
  GState() = default;
  GState(const GState&) = default;
  GState& operator=(const GState&) = default;
  virtual ~GState() = default;
  // What a transparency group starts its content with: alphas 1, Normal.
  virtual void ResetTransparency();

  // Recomputes the device matrix, its inverse and the user clip bounds after a change of the CTM,
  // the base matrix or the device clip rectangle.
  void Recompute();
  void ConcatMatrix(const Matrix& m);

  content::ContentRecord* contentRecord = nullptr;
  store::Optional<store::Dictionary> resources;
  ColorSpaceSlotRef fillSpace, strokeSpace;
  ColorOperands fillColor, strokeColor;
  float fillAlpha = 1.0f;
  float strokeAlpha = 1.0f;
  int32_t renderingIntent = 1;
  Matrix ctm;
  Matrix baseMatrix;
  Matrix deviceMatrix;
  Matrix inverseDeviceMatrix;
  bool invertible = false;
  float lineWidth = 1.0f;
  float miterLimit = 10.0f;
  int32_t lineJoin = 0;
  int32_t lineCap = 0;
  float dashPhase = 0;
  std::shared_ptr<const std::vector<float>> dash;  // empty or null: solid
  float charSpacing = 0;
  float wordSpacing = 0;
  float horizontalScaling = 1.0f;
  float negatedLeading = 0;
  int32_t textRenderMode = 0;
  float textRise = 0;
  FontRef font;
  float fontSize = 0;
  bool textKnockout = true;
  bool alphaIsShape = false;
  int32_t blendMode = 0;
  bool fillOverprint = false;
  bool strokeOverprint = false;
  float deviceClip[4] = {0, 0, 0, 0};
  float userClip[4] = {0, 0, 0, 0};

  // Stroke parameters for the strokers (the dash pointer stays valid while the state lives).
  pdf::render::StrokeParams MakeStrokeParams() const;
};

class RenderGState : public GState {
 public:
  void ResetTransparency() override;
  SoftMaskRef softMask;
};

// Makes the initial graphics state of a play.
class GStateConsumerContext {
 public:
  virtual ~GStateConsumerContext() = default;
  virtual void InitGState(RenderGState& state) const = 0;

  // Three document-level setting values that consumers ask the context for (the text consumers
  // answer their setting queries with them); the owner of the context fills them.
  int32_t settingValues[3] = {0, 0, 0};
};

class GStateConsumerContextImpl final : public GStateConsumerContext {
 public:
  void InitGState(RenderGState& state) const override;

  Matrix baseMatrix;
  int32_t deviceClip[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
  DocumentCaches* colorContext = nullptr;
};

// `FillAndStrokeColorsEqual`: same alpha, same space and the same components on both sides.
bool FillAndStrokeColorsEqual(const GState& state);

}  // namespace velloria::pdf::render
