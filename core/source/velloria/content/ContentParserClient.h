// The interface a content-stream parser calls: one operation per operator, operands already
// checked for count and type. Every operation returns nonzero to let the parse go on, zero to stop
// it after this operator (a later Parse call resumes at the next byte).
#pragma once

#include <cstdint>

#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ParserInput.h"
#include "velloria/objectstore/ValueVector.h"

namespace velloria::pdf::content {

using store::Object;
using store::ValueVector;

// Handles passed to the client are valid only during the call.
class ContentParserClient {
 public:
  virtual int32_t SaveGState() = 0;
  virtual int32_t RestoreGState() = 0;
  virtual int32_t ConcatMatrix(const float m[6]) = 0;
  virtual int32_t SetLineWidth(float width) = 0;
  virtual int32_t SetLineCap(int32_t cap) = 0;
  virtual int32_t SetLineJoin(int32_t join) = 0;
  virtual int32_t SetMiterLimit(float limit) = 0;
  virtual int32_t SetDash(const Object& array, float phase) = 0;
  virtual int32_t SetRenderingIntent(const Object& name) = 0;
  virtual int32_t SetFlatness(float flatness) = 0;
  virtual int32_t SetExtGState(const Object& name) = 0;
  virtual int32_t MoveTo(float x, float y) = 0;
  virtual int32_t LineTo(float x, float y) = 0;
  virtual int32_t CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) = 0;
  virtual int32_t CurveToV(float x2, float y2, float x3, float y3) = 0;
  virtual int32_t CurveToY(float x1, float y1, float x3, float y3) = 0;
  virtual int32_t ClosePath() = 0;
  virtual int32_t Rectangle(float x, float y, float w, float h) = 0;
  virtual int32_t DoXObject(const Object& name) = 0;
  // The reader is positioned at the first data byte.
  virtual int32_t InlineImage(const Object& dictionary, store::ParserInput& reader) = 0;
  virtual int32_t PaintShading(const Object& name) = 0;
  // 0 nonzero winding, 1 even-odd.
  virtual int32_t Clip(int32_t evenOdd) = 0;
  // Fill rule: 0 nonzero winding, 1 even-odd, 2 no fill.
  virtual int32_t PaintPath(int32_t stroke, int32_t fillRule) = 0;
  virtual int32_t SetColorSpace(int32_t stroke, const Object& name) = 0;
  // Family 0 gray, 1 RGB, 2 CMYK; the components are the top operands of `stack`.
  virtual int32_t SetDeviceColor(ValueVector& stack, int32_t family, int32_t stroke) = 0;
  virtual int32_t SetColor(ValueVector& stack, int32_t stroke, int32_t pattern) = 0;
  virtual int32_t BeginText() = 0;
  virtual int32_t EndText() = 0;
  virtual int32_t SetCharSpacing(float spacing) = 0;
  virtual int32_t SetWordSpacing(float spacing) = 0;
  virtual int32_t SetHorizontalScaling(float fraction) = 0;
  virtual int32_t SetLeading(float leading) = 0;
  virtual int32_t SetFont(float size, const Object& name) = 0;
  virtual int32_t SetTextRenderMode(int32_t mode) = 0;
  virtual int32_t SetTextRise(float rise) = 0;
  virtual int32_t MoveTextPosition(float tx, float ty) = 0;
  virtual int32_t MoveTextPositionSetLeading(float tx, float ty) = 0;
  virtual int32_t SetTextMatrix(const float m[6]) = 0;
  virtual int32_t NextLine() = 0;
  virtual int32_t ShowText(const Object& string) = 0;
  virtual int32_t ShowTextArray(const Object& array) = 0;
  virtual int32_t NextLineShowText(const Object& string) = 0;
  virtual int32_t SetSpacingNextLineShowText(const Object& string, float wordSpacing, float charSpacing) = 0;
  // `tag` and `properties` may be null handles.
  virtual int32_t BeginMarkedContent(const Object& tag, const Object& properties) = 0;
  virtual int32_t EndMarkedContent() = 0;

 protected:
  ~ContentParserClient() = default;
};

}  // namespace velloria::pdf::content
