/*
 * Answers the UI thread's questions about a comment from its property dictionary, without reaching
 * into the engine object. The getters go through lookup and number, which turn an absent entry
 * into a default or false instead of an error. The engine reference is only carried, and leaves
 * through releaseOnDocumentThread on destruction. The free functions at the end whiten colours and
 * bring values into range.
 */
#include "RODEdurav/source/PVComment.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/PDFComment.h"

namespace talvoreader {

namespace {

vqt::Value lookup(const vqt::Dict& d, int id) {
  if (d.isNull()) return {};
  return d.get(vqt::Value::fromInt(id));
}

// A number of the dictionary; false when absent or not a number.
bool number(const vqt::Dict& d, int id, float& out) {
  const vqt::Value v = lookup(d, id);
  if (v.isNull()) return false;
  return vellodoc::propertyNumber(v, out);
}

bool colorOf(const vqt::Dict& d, float& red, float& green, float& blue) {
  // Read into locals first, so a dictionary with only two components leaves the caller's values
  // untouched.
  float r = 0, g = 0, b = 0;
  if (!number(d, zqdoc::kPropRed, r) || !number(d, zqdoc::kPropGreen, g) || !number(d, zqdoc::kPropBlue, b))
    return false;
  red = r;
  green = g;
  blue = b;
  return true;
}

}  // namespace

// The parameter itself is the reference: an early return drops it on the calling thread, and the
// move into the lambda leaves none behind on the UI thread.
void releaseOnDocumentThread(PVEngineComment comment) {
  if (!comment) return;
  if (!QorThreadManager::exists() || !QorThreadManager::isUIThread()) return;  // dropped here
  // Posted for no document, so it runs (and drops the reference) even once the document closed.
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [c = std::move(comment)]() mutable { c.reset(); });
}

PVComment::PVComment(PVEngineComment comment, const vqt::Dict& properties)
    : comment_(std::move(comment)), properties_(properties) {}

PVComment::~PVComment() { releaseOnDocumentThread(std::move(comment_)); }

int32_t PVComment::getType() const {
  const vqt::Value v = lookup(properties_, zqdoc::kPropKind);
  return v.isInt() ? v.toInt() : kTypeNone;
}

QorPageNum PVComment::getPageNum() const {
  const vqt::Value v = lookup(properties_, zqdoc::kPropPage);
  return v.isInt() ? v.toInt() : -1;
}

bool PVComment::getRect(QorRealRect& out) const {
  const vqt::Dict rect = vqt::Dict::cast(lookup(properties_, zqdoc::kPropRect));
  if (rect.isNull()) return false;
  float a = 0, b = 0, c = 0, d = 0;
  // An absent edge stays 0. The swaps below order the corners: left 50 and right 20 come out as x0
  // 20 and x1 50.
  number(rect, zqdoc::kPropLeft, a);
  number(rect, zqdoc::kPropBottom, b);
  number(rect, zqdoc::kPropRight, c);
  number(rect, zqdoc::kPropTop, d);
  out = {a, b, c, d};
  if (a > c) std::swap(out.x0, out.x1);
  if (b > d) std::swap(out.y0, out.y1);
  return true;
}

bool PVComment::getColor(float& red, float& green, float& blue) const {
  if (colorOf(properties_, red, green, blue)) return true;
  return getTextColor(red, green, blue);
}

bool PVComment::getTextColor(float& red, float& green, float& blue) const {
  const vqt::Dict text = vqt::Dict::cast(lookup(properties_, zqdoc::kPropTextColor));
  if (text.isNull()) return false;
  return colorOf(text, red, green, blue);
}

float PVComment::getFontSize() const {
  float size = 0;
  return number(properties_, zqdoc::kPropFontSize, size) ? size : -1.0f;
}

void PVComment::getTextPosition(double& x, double& y) const {
  x = 0;
  y = 0;
  float a = 0, b = 0;
  if (number(properties_, zqdoc::kPropTextInsetX, a) && number(properties_, zqdoc::kPropTextInsetY, b)) {
    x = a;
    y = b;
  }
}

bool PVComment::isZoomable() const {
  const vqt::Value v = lookup(properties_, zqdoc::kPropFlags);
  constexpr int32_t kNoZoom = 8;
  // Absent flags count as zoomable. Flags 12 give 12 & 8 = 8, so false; flags 4 give 0, so true.
  return !(v.isInt() && (v.toInt() & kNoZoom));
}

void blendColorWithWhite(float color[3], float factor) {
  // Factor 1 keeps the colour and 0 gives white; 0.25 on 0.2 gives 0.05 + 0.75 = 0.8.
  for (int i = 0; i < 3; ++i) color[i] = factor * color[i] + (1 - factor);
}

// NaN is caught first because it compares false with both bounds, so std::clamp would hand it
// back.
float clampUnit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }
float clampWidth(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 100.0f); }

}  // namespace talvoreader
