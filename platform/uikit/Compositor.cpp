#include "platform/uikit/Compositor.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

using platform::BezierPath;
using platform::GraphicsContext;

namespace {

BezierPath Shape(const Rect& r, double radius) {
  return radius > 0 ? BezierPath::bezierPathWithRoundedRect(r, radius) : BezierPath::bezierPathWithRect(r);
}

// Where an image of `size` points goes in `b` under `gravity`.
Rect PlaceContents(const Rect& b, Size size, ContentsGravity gravity) {
  if (size.width <= 0 || size.height <= 0) return b;
  switch (gravity) {
    case ContentsGravity::Resize: return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
      const double sx = b.size.width / size.width, sy = b.size.height / size.height;
      const double s = gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
      const double w = size.width * s, h = size.height * s;
      return Rect::make(b.midX() - w / 2, b.midY() - h / 2, w, h);
    }
    default: break;
  }
  double x = b.midX() - size.width / 2, y = b.midY() - size.height / 2;
  switch (gravity) {
    case ContentsGravity::Top: case ContentsGravity::TopLeft: case ContentsGravity::TopRight: y = b.minY(); break;
    case ContentsGravity::Bottom: case ContentsGravity::BottomLeft: case ContentsGravity::BottomRight:
      y = b.maxY() - size.height;
      break;
    default: break;
  }
  switch (gravity) {
    case ContentsGravity::Left: case ContentsGravity::TopLeft: case ContentsGravity::BottomLeft: x = b.minX(); break;
    case ContentsGravity::Right: case ContentsGravity::TopRight: case ContentsGravity::BottomRight:
      x = b.maxX() - size.width;
      break;
    default: break;
  }
  return Rect::make(x, y, size.width, size.height);
}

}  // namespace

Rect Compositor::drawnExtent(const View& view, const LayerState& state, double now) {
  const Layer& layer = *view.layer();
  const Rect b = state.bounds;
  // A border is stroked inside the bounds; widened by its width, the extent holds the stroke of
  // bounds too small for it.
  const double border = layer.borderWidth > 0 && layer.borderColor.alpha > 0 ? layer.borderWidth : 0;
  Rect extent = b.insetBy(-border, -border);
  if (layer.shadowOpacity > 0 && !state.backgroundColor.isClear()) {
    const double grow = std::abs(layer.shadowRadius);
    extent = extent.unionWith(b.insetBy(-grow, -grow).offsetBy(layer.shadowOffset.width, layer.shadowOffset.height));
  }
  // What the bounds clip when the layer masks to them.
  Rect inner;
  if (layer.contents) {
    const Image& img = *layer.contents;
    const double cs = layer.contentsScale > 0 ? layer.contentsScale : img.scale();
    if (cs > 0) inner = PlaceContents(b, {img.pixelWidth() / cs, img.pixelHeight() / cs}, layer.contentsGravity);
  }
  for (const Ref<View>& sub : view.subviews()) {
    const LayerState s = sub->layer()->presentationAt(now);
    if (s.hidden || s.opacity <= 0 || s.bounds.size.width < 0 || s.bounds.size.height < 0) continue;
    // As drawView places it: its bounds' centre at its position, under its transform.
    const AffineTransform toSuper =
        AffineTransform::translation(-(s.bounds.origin.x + s.bounds.size.width / 2),
                                     -(s.bounds.origin.y + s.bounds.size.height / 2))
            .concat(s.transform)
            .concat(AffineTransform::translation(s.position.x, s.position.y));
    inner = inner.unionWith(toSuper.apply(drawnExtent(*sub, s, now)));
  }
  if (layer.masksToBounds) inner = inner.intersection(b);
  return extent.unionWith(inner);
}

Ref<Image> Compositor::snapshotView(View& view, double scale) {
  view.layoutIfNeeded();
  view.displayIfNeeded();
  const Rect b = view.bounds();
  auto ctx = GraphicsContext::imageContext(b.size, false, scale);
  if (!ctx) return nullptr;
  const double now = platform::Clock::shared().now();
  LayerState state = view.layer()->presentationAt(now);
  state.bounds.origin = b.origin;  // the snapshot frames the model bounds
  ctx->translateCTM(-b.origin.x, -b.origin.y);
  if (!state.hidden) {
    ctx->setAlpha(state.opacity);
    ctx->beginTransparencyLayer();
    drawContents(*ctx, view, state, now);
    ctx->endTransparencyLayer();
  }
  return ctx->takeImage();
}

Ref<Image> Compositor::snapshotScreen(const Rect& screenBounds, double scale) {
  // A new opaque context starts black, the screen's colour where no window covers it.
  auto ctx = GraphicsContext::imageContext(screenBounds.size, true, scale);
  if (!ctx) return nullptr;
  drawScreen(*ctx);
  return ctx->takeImage();
}

void Compositor::drawScreen(GraphicsContext& ctx) {
  const double now = platform::Clock::shared().now();
  for (Window* w : Window::windows()) {
    w->layoutIfNeeded();
    w->displayIfNeeded();
    drawView(ctx, *w, now);
  }
}

void Compositor::drawView(GraphicsContext& ctx, const View& view, double now) {
  const LayerState state = view.layer()->presentationAt(now);
  if (state.hidden || state.opacity <= 0 || state.bounds.size.width < 0 || state.bounds.size.height < 0) return;
  ctx.saveGState();
  const double bx = state.bounds.origin.x + state.bounds.size.width / 2;
  const double by = state.bounds.origin.y + state.bounds.size.height / 2;
  ctx.translateCTM(state.position.x, state.position.y);
  ctx.concatCTM(state.transform);
  ctx.translateCTM(-bx, -by);
  const bool group = state.opacity < 1;
  if (group) {
    ctx.setAlpha(state.opacity);
    ctx.beginTransparencyLayerWithRect(drawnExtent(view, state, now));
  }
  drawContents(ctx, view, state, now);
  if (group) ctx.endTransparencyLayer();
  ctx.restoreGState();
}

void Compositor::drawContents(GraphicsContext& ctx, const View& view, const LayerState& state, double now) {
  const Layer& layer = *view.layer();
  const Rect b = state.bounds;
  const BezierPath shape = Shape(b, state.cornerRadius);

  if (layer.shadowOpacity > 0 && !state.backgroundColor.isClear()) {
    // The shadow of the layer's shape, softened with a few widening passes.
    ctx.saveGState();
    ctx.translateCTM(layer.shadowOffset.width, layer.shadowOffset.height);
    const int passes = std::clamp(int(std::ceil(layer.shadowRadius)), 1, 6);
    const Color sc = layer.shadowColor.withAlphaComponent(layer.shadowColor.alpha * layer.shadowOpacity / passes);
    ctx.setFillColor(sc);
    for (int i = 0; i < passes; ++i) {
      const double grow = layer.shadowRadius * (double(i) / passes);
      ctx.addPath(Shape(b.insetBy(-grow, -grow), state.cornerRadius + grow));
      ctx.fillPath();
    }
    ctx.restoreGState();
  }

  ctx.saveGState();
  if (layer.masksToBounds) {
    ctx.addPath(shape);
    ctx.clip();
  }
  if (!state.backgroundColor.isClear()) {
    ctx.setFillColor(state.backgroundColor);
    ctx.addPath(shape);
    ctx.fillPath();
  }
  if (layer.contents) {
    Ref<Image> img = layer.contents;
    if (layer.contentsTint && img->renderingMode() == platform::ImageRenderingMode::AlwaysTemplate)
      img = img->tintedWithColor(*layer.contentsTint);
    const double cs = layer.contentsScale > 0 ? layer.contentsScale : img->scale();
    const Size points{img->pixelWidth() / cs, img->pixelHeight() / cs};
    ctx.saveGState();
    if (state.cornerRadius > 0 && !layer.masksToBounds) {
      ctx.addPath(shape);
      ctx.clip();
    }
    ctx.drawImageInRect(PlaceContents(b, points, layer.contentsGravity), *img);
    ctx.restoreGState();
  }
  for (const Ref<View>& sub : view.subviews()) drawView(ctx, *sub, now);
  ctx.restoreGState();

  if (layer.transition && layer.transition->from) {
    const Layer::Transition& t = *layer.transition;
    const double p = t.duration > 0 ? std::clamp((now - t.begin) / t.duration, 0.0, 1.0) : 1;
    ctx.saveGState();
    if (t.kind == 3 || t.kind == 4) {
      // Curls drawn as a wipe: the old content leaves towards the top (up) or the bottom (down).
      const double h = b.size.height * (1 - p);
      ctx.clipToRect(t.kind == 3 ? Rect::make(b.minX(), b.minY(), b.size.width, h)
                                 : Rect::make(b.minX(), b.maxY() - h, b.size.width, h));
      ctx.drawImageInRect(b, *t.from);
    } else {
      ctx.drawImageInRect(b, *t.from, 1 - p);
    }
    ctx.restoreGState();
  }

  if (layer.borderWidth > 0 && layer.borderColor.alpha > 0) {
    const double w = layer.borderWidth;
    ctx.saveGState();
    ctx.setStrokeColor(layer.borderColor);
    ctx.setLineWidth(w);
    ctx.addPath(Shape(b.insetBy(w / 2, w / 2), std::max(0.0, state.cornerRadius - w / 2)));
    ctx.strokePath();
    ctx.restoreGState();
  }
}

}  // namespace mira::ui
