// A content parser client that passes over every operator; a test client derives from it and
// overrides only the operators it follows.
#pragma once

#include <cstdint>

#include "velloria/content/ContentParserClient.h"

namespace velloria::pdf::text::fonttest {

using content::Object;
using content::ValueVector;

// The overrides read none of their operands, keep no state and return 1, so a derived client has
// to track whatever it needs, such as saved graphics states or the text matrix. The override
// keyword turns a changed signature in the base into a compile error. A new pure virtual operator
// there must get an override here before derived clients can be created again.
class IgnoringParserClient : public content::ContentParserClient {
 public:
  int32_t SaveGState() override { return 1; }
  int32_t RestoreGState() override { return 1; }
  int32_t ConcatMatrix(const float*) override { return 1; }
  int32_t SetLineWidth(float) override { return 1; }
  int32_t SetLineCap(int32_t) override { return 1; }
  int32_t SetLineJoin(int32_t) override { return 1; }
  int32_t SetMiterLimit(float) override { return 1; }
  int32_t SetDash(const Object&, float) override { return 1; }
  int32_t SetRenderingIntent(const Object&) override { return 1; }
  int32_t SetFlatness(float) override { return 1; }
  int32_t SetExtGState(const Object&) override { return 1; }
  int32_t MoveTo(float, float) override { return 1; }
  int32_t LineTo(float, float) override { return 1; }
  int32_t CurveTo(float, float, float, float, float, float) override { return 1; }
  int32_t CurveToV(float, float, float, float) override { return 1; }
  int32_t CurveToY(float, float, float, float) override { return 1; }
  int32_t ClosePath() override { return 1; }
  int32_t Rectangle(float, float, float, float) override { return 1; }
  // The object is not opened here, so a client that wants the content of a form has to override
  // this and follow it itself.
  int32_t DoXObject(const Object&) override { return 1; }
  // Nothing is read from the input, which stays where it was when the call came in.
  int32_t InlineImage(const Object&, store::ParserInput&) override { return 1; }
  int32_t PaintShading(const Object&) override { return 1; }
  int32_t Clip(int32_t) override { return 1; }
  int32_t PaintPath(int32_t, int32_t) override { return 1; }
  int32_t SetColorSpace(int32_t, const Object&) override { return 1; }
  int32_t SetDeviceColor(ValueVector&, int32_t, int32_t) override { return 1; }
  int32_t SetColor(ValueVector&, int32_t, int32_t) override { return 1; }
  int32_t BeginText() override { return 1; }
  int32_t EndText() override { return 1; }
  int32_t SetCharSpacing(float) override { return 1; }
  int32_t SetWordSpacing(float) override { return 1; }
  int32_t SetHorizontalScaling(float) override { return 1; }
  int32_t SetLeading(float) override { return 1; }
  int32_t SetFont(float, const Object&) override { return 1; }
  int32_t SetTextRenderMode(int32_t) override { return 1; }
  int32_t SetTextRise(float) override { return 1; }
  int32_t MoveTextPosition(float, float) override { return 1; }
  // The combined operators do not call their simpler parts: this one does not reach SetLeading.
  int32_t MoveTextPositionSetLeading(float, float) override { return 1; }
  int32_t SetTextMatrix(const float*) override { return 1; }
  int32_t NextLine() override { return 1; }
  // A client that collects text has to override all four show operators, since NextLineShowText
  // and SetSpacingNextLineShowText do not forward to this one, nor does ShowTextArray.
  int32_t ShowText(const Object&) override { return 1; }
  int32_t ShowTextArray(const Object&) override { return 1; }
  int32_t NextLineShowText(const Object&) override { return 1; }
  int32_t SetSpacingNextLineShowText(const Object&, float, float) override { return 1; }
  int32_t BeginMarkedContent(const Object&, const Object&) override { return 1; }
  int32_t EndMarkedContent() override { return 1; }
};

}  // namespace velloria::pdf::text::fonttest
