/*
 * Shapes are recorded here as a list of elements, and nothing reaches a surface until fill, stroke
 * or addClip hands the list to the current context's addPath. The factories build on the same
 * primitives callers use, so their results can be extended or appended. Stroke settings travel in
 * the path, while colours and alpha come from the context.
 */
#include "platform/graphics/BezierPath.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"

namespace mira::platform {

BezierPath BezierPath::bezierPathWithRect(const Rect& r) {
  BezierPath p;
  p.moveToPoint({r.minX(), r.minY()});
  p.addLineToPoint({r.maxX(), r.minY()});
  p.addLineToPoint({r.maxX(), r.maxY()});
  p.addLineToPoint({r.minX(), r.maxY()});
  p.closePath();
  return p;
}

BezierPath BezierPath::bezierPathWithOvalInRect(const Rect& r) {
  // Four cubic quarters (kappa = 4/3·(√2 − 1)).
  constexpr double k = 0.5522847498307936;
  // For a 100 by 50 rectangle at the origin the first quarter runs from (100, 25) to (50, 50),
  // with controls near (100, 38.8) and (77.6, 50).
  const double cx = r.midX(), cy = r.midY(), rx = (r.maxX() - r.minX()) / 2, ry = (r.maxY() - r.minY()) / 2;
  BezierPath p;
  p.moveToPoint({cx + rx, cy});
  p.addCurveToPoint({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
  p.addCurveToPoint({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
  p.addCurveToPoint({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
  p.addCurveToPoint({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
  p.closePath();
  return p;
}

BezierPath BezierPath::bezierPathWithRoundedRect(const Rect& rect, double cornerRadius) {
  const Rect r = rect.standardized();
  // At most half the shorter side, so neighbouring arcs can't overlap: radius 30 on a 100 by 40
  // rectangle becomes 20.
  const double rad = std::clamp(cornerRadius, 0.0, std::min(r.size.width, r.size.height) / 2);
  if (rad <= 0) return bezierPathWithRect(r);
  BezierPath p;
  p.moveToPoint({r.minX() + rad, r.minY()});
  // No lines are added between corners, because cairo joins the current point to the start of each
  // arc.
  p.addArcWithCenter({r.maxX() - rad, r.minY() + rad}, rad, -M_PI / 2, 0, true);
  p.addArcWithCenter({r.maxX() - rad, r.maxY() - rad}, rad, 0, M_PI / 2, true);
  p.addArcWithCenter({r.minX() + rad, r.maxY() - rad}, rad, M_PI / 2, M_PI, true);
  p.addArcWithCenter({r.minX() + rad, r.minY() + rad}, rad, M_PI, 3 * M_PI / 2, true);
  p.closePath();
  return p;
}

BezierPath BezierPath::bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle,
                                               bool clockwise) {
  BezierPath p;
  p.addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
  return p;
}

void BezierPath::addArcWithCenter(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  Element e{Element::Arc, {center}};
  e.radius = radius, e.start = startAngle, e.end = endAngle, e.clockwise = clockwise;
  elements_.push_back(e);
}

void BezierPath::appendPath(const BezierPath& other) {
  // Only the elements are copied; this path keeps its own line width, dashes and fill rule.
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

namespace {
void ApplyStroke(GraphicsContext& ctx, const BezierPath& p) {
  ctx.setLineWidth(p.lineWidth);
  ctx.setLineCap(p.lineCapStyle);
  ctx.setLineJoin(p.lineJoinStyle);
  ctx.setLineDash(p.dashPhase, p.dashPattern);
}
}  // namespace

void BezierPath::fill() const {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  ctx->addPath(*this);
  ctx->fillPath(usesEvenOddFillRule);
}

void BezierPath::stroke() const {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  // The save keeps this path's stroke settings from leaking into later drawing.
  ctx->saveGState();
  ApplyStroke(*ctx, *this);
  ctx->addPath(*this);
  ctx->strokePath();
  ctx->restoreGState();
}

void BezierPath::addClip() const {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  ctx->addPath(*this);
  // No save surrounds the clip: it must outlast this call, so the caller brackets it with
  // saveGState and restoreGState.
  ctx->clip(usesEvenOddFillRule);
}

}  // namespace mira::platform
