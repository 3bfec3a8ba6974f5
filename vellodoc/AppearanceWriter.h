// The writer of generated appearances: content stream text written operator by operator, a tracked
// copy of the graphics state so that operators that change nothing are left out, the box of
// everything drawn, and the form XObject the text finally becomes in the object store.
#pragma once

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellodoc {

struct AppearanceColor {
  enum Kind : int32_t { kGray = 0, kRGB = 1, kCMYK = 2, kNone = 4 };
  int32_t kind = kGray;
  float components[4] = {0, 0, 0, 0};
  bool operator==(const AppearanceColor& o) const;
};

struct AppearanceDash {
  float values[10] = {};
  int32_t count = 0;
  float phase = 0;
};

struct AppearanceGState {
  float lineWidth = 1;
  AppearanceDash dash;
  float ctm[6] = {1, 0, 0, 1, 0, 0};
  float pointX = 0, pointY = 0, startX = 0, startY = 0;
  int32_t lineCap = 0;
  AppearanceColor fill, stroke;
  float fillAlpha = 1, strokeAlpha = 1;
  uint32_t blendMode = 0;
  float textMatrix[6] = {1, 0, 0, 1, 0, 0};
};

struct AppearanceResource {
  std::string category, name;
  std::optional<std::string> alias;
  velloria::pdf::store::Reference ref;
};

struct ExtGStateEntry {
  float fillAlpha, strokeAlpha;  // negative: left unchanged
  uint32_t blendMode;
};

class AppearanceWriter {
 public:
  AppearanceWriter();

  // The tracked state; kVellorRuntimeCorruptDataErr when the stack is empty.
  AppearanceGState& state();
  void addResource(std::string_view category, std::string_view name, std::optional<std::string_view> alias,
                   velloria::pdf::store::Reference ref);
  // The reference of the first resource of `category` named `name`.
  std::optional<velloria::pdf::store::Reference> resourceReference(std::string_view category, std::string_view name) const;
  void addBoundsPoint(float x, float y, bool stroke);
  const std::string& content() const { return content_; }
  void markContent() { saved_ = content_; }
  void rollBackContent() { content_ = std::move(saved_); saved_.clear(); }
  // Whether anything drawn reached the box.
  bool boundsTouched() const { return boundsTouched_; }
  // [min x, min y, max x, max y], grown by half the widest stroke.
  velloria::pdf::store::Rect finalBox() const;
  // The text as a form XObject in `store`, turned by `rotation` degrees about the box's centre.
  velloria::pdf::store::Reference finishFormXObject(velloria::pdf::store::Store& store, int16_t rotation);

  // Raw appending, used by the operator writers.
  void put(std::string_view text) { content_.append(text); }
  void putNumber(double value);

  std::vector<AppearanceGState> stack;
  std::vector<ExtGStateEntry> extGStates;
  float strokeMargin = 0;
  bool isTransparencyGroup = false, groupIsolated = false, groupKnockout = false;
  bool inTextObject = false;
  float textLineX = 0, textLineY = 0;

 private:
  std::string content_, saved_;
  float bounds_[4] = {32767, -32768, -32768, 32767};  // min x, max y, max x, min y
  bool boundsTouched_ = false;
  std::vector<AppearanceResource> resources_;
};

// A number as content stream text: the shortest decimal that reads back as the same float, never
// with an exponent; integral values without a fraction.
std::string formatContentNumber(double value);

void writeSaveState(AppearanceWriter& w);
void writeRestoreState(AppearanceWriter& w);
void writeMatrix(AppearanceWriter& w, const float m[6]);
void writeRectangle(AppearanceWriter& w, float x0, float y0, float x1, float y1);
void writeRectangleXYWH(AppearanceWriter& w, float x, float y, float width, float height);
void writeClip(AppearanceWriter& w);
void writeEndPath(AppearanceWriter& w);
void writeMoveTo(AppearanceWriter& w, float x, float y);
void writeLineTo(AppearanceWriter& w, float x, float y);
void writeCurveTo(AppearanceWriter& w, float x1, float y1, float x2, float y2, float x3, float y3);
// A curve from the current point to (x, y) whose control points leave each end at `factor` of the
// chord's length, turned by `angle` to the left of the chord.
void writeBulgeCurveTo(AppearanceWriter& w, float x, float y, double factor, double angle);
void writeLineWidth(AppearanceWriter& w, float width);
void writeLineCap(AppearanceWriter& w, int32_t cap);
void writeDash(AppearanceWriter& w, const AppearanceDash& dash);
void writeFillColor(AppearanceWriter& w, const AppearanceColor& color);
void writeStrokeColor(AppearanceWriter& w, const AppearanceColor& color);
// "/Rn gs" with a new graphics-state entry when an alpha (or, unless ignoreBlend, the blend mode)
// changes.
void writeGraphicsStateParams(AppearanceWriter& w, float fillAlpha, float strokeAlpha, uint32_t blend, bool ignoreBlend);
void writeFill(AppearanceWriter& w);
void writeStroke(AppearanceWriter& w);
void writeName(AppearanceWriter& w, std::string_view name);
void writeString(AppearanceWriter& w, std::string_view bytes, bool hex);
void writeBeginText(AppearanceWriter& w);
void writeEndText(AppearanceWriter& w);
void writeTextMove(AppearanceWriter& w, float tx, float ty);
void writeShowText(AppearanceWriter& w, std::string_view bytes, bool hex);
void writeMarkedContent(AppearanceWriter& w, std::optional<std::string_view> tag);
void writeXObject(AppearanceWriter& w, std::string_view name, velloria::pdf::store::Store& store, bool includeInBounds);

// `inner` drawn at `opacity` with the blend mode `blend` through two wrapping forms; `inner`
// itself when neither changes anything.
velloria::pdf::store::Reference wrapFormInTransparencyGroup(velloria::pdf::store::Store& store,
                                                            velloria::pdf::store::Reference inner, float opacity,
                                                            uint32_t blend);

}  // namespace vellodoc
