#include "platform/uikit/Compositor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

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

// Device pixels [x0, x1) × [y0, y1).
struct PixelBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static PixelBox everywhere() { return {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL}; }
  bool isEmpty() const { return !(x0 < x1 && y0 < y1); }
  PixelBox intersection(const PixelBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // Within what cairo's fixed-point device coordinates hold (false for a NaN).
  bool isDrawable() const {
    constexpr double kLimit = 1 << 22;
    return x0 > -kLimit && y0 > -kLimit && x1 < kLimit && y1 < kLimit;
  }
};

// cairo rounds device coordinates to 1/256 of a pixel: a coordinate less than half a step from a
// pixel edge lies on it.
double OnPixelEdge(double v) {
  const double r = std::round(v);
  return std::abs(v - r) < 1e-3 ? r : v;
}

// The pixels a fill of `r` (user space, under the axis-aligned `ctm`) touches at all, and those it
// covers wholly.
PixelBox TouchedPixels(const AffineTransform& ctm, const Rect& r) {
  const Rect d = ctm.apply(r);
  return {std::floor(OnPixelEdge(d.minX())), std::floor(OnPixelEdge(d.minY())), std::ceil(OnPixelEdge(d.maxX())),
          std::ceil(OnPixelEdge(d.maxY()))};
}
PixelBox CoveredPixels(const AffineTransform& ctm, const Rect& r) {
  const Rect d = ctm.apply(r);
  return {std::ceil(OnPixelEdge(d.minX())), std::ceil(OnPixelEdge(d.minY())), std::floor(OnPixelEdge(d.maxX())),
          std::floor(OnPixelEdge(d.maxY()))};
}

bool AxisAligned(const AffineTransform& t) { return t.b == 0 && t.c == 0; }
bool MovedOnly(const AffineTransform& t) { return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1; }

// Bounds coordinates to the superview's, as drawView places a view: its bounds' centre at its
// position, under its transform.
AffineTransform ToSuperview(const LayerState& s) {
  return AffineTransform::translation(-(s.bounds.origin.x + s.bounds.size.width / 2),
                                      -(s.bounds.origin.y + s.bounds.size.height / 2))
      .concat(s.transform)
      .concat(AffineTransform::translation(s.position.x, s.position.y));
}

// The pixels of `r` that none of the boxes holds, as boxes in `left`; false when they take more than
// `most` boxes on the way (or `r` is not drawable).
bool Uncovered(const PixelBox& r, std::span<const PixelBox> covers, size_t most, std::vector<PixelBox>& left) {
  left.clear();
  if (!r.isDrawable()) return false;
  if (r.isEmpty()) return true;
  left.push_back(r);
  std::vector<PixelBox> next;
  for (const PixelBox& c : covers) {
    next.clear();
    for (const PixelBox& u : left) {
      const PixelBox i = u.intersection(c);
      if (i.isEmpty()) {
        next.push_back(u);
        continue;
      }
      // What of `u` lies outside `c`: the rows above and below, the columns left and right.
      if (u.y0 < i.y0) next.push_back({u.x0, u.y0, u.x1, i.y0});
      if (i.y1 < u.y1) next.push_back({u.x0, i.y1, u.x1, u.y1});
      if (u.x0 < i.x0) next.push_back({u.x0, i.y0, i.x0, i.y1});
      if (i.x1 < u.x1) next.push_back({i.x1, i.y0, u.x1, i.y1});
    }
    left.swap(next);
    if (left.empty()) return true;
    if (left.size() > most) return false;
  }
  return true;
}

// Whether the boxes together hold every pixel of `r`.
bool CoveredByUnion(const PixelBox& r, std::span<const PixelBox> covers) {
  std::vector<PixelBox> left;
  return Uncovered(r, covers, 64, left) && left.empty();
}

double Area(const PixelBox& b) { return b.isEmpty() ? 0 : (b.x1 - b.x0) * (b.y1 - b.y0); }

// A background whose pixels later views cover in part is filled only where they leave it: in at
// most this many boxes of whole pixels, and when those hold at most this share of its pixels.
constexpr size_t kMostUncoveredPieces = 16;
constexpr double kMostUncoveredShare = 0.75;

// Bounds on the search for covers: how many it keeps, how deep and how many views it looks at.
constexpr size_t kMaxCovers = 64;
constexpr int kMaxCoverDepth = 6;
constexpr int kCoverSearchViews = 256;

// Adds the pixels that `view` (at its presentation `s`), drawn under `superToDevice` in a context
// that blends normally at full alpha, fills wholly with an opaque colour, within `within`: the
// view's own when it is shown at full opacity, moved only (no turn, no scale), with an opaque
// background and square corners; otherwise those of the views inside a clear one (no opacity group,
// and a clip of square corners when it masks to its bounds). What is drawn over them afterwards
// does not matter: they are filled opaque after anything drawn before the view.
void AddCovers(const View& view, const LayerState& s, const AffineTransform& superToDevice, const PixelBox& within,
               int depth, double now, int& budget, std::vector<PixelBox>& out) {
  if (--budget < 0 || s.hidden || !(s.opacity >= 1) || !MovedOnly(s.transform) || s.bounds.size.width < 0 ||
      s.bounds.size.height < 0 || out.size() >= kMaxCovers)
    return;
  const AffineTransform toDevice = ToSuperview(s).concat(superToDevice);
  const PixelBox box = CoveredPixels(toDevice, s.bounds);
  if (s.backgroundColor.alpha >= 1 && !(s.cornerRadius > 0)) {
    const PixelBox cover = box.intersection(within);
    if (box.isDrawable() && !cover.isEmpty()) out.push_back(cover);
    return;
  }
  const bool masks = view.layer()->masksToBounds;
  if (depth >= kMaxCoverDepth || (masks && (s.cornerRadius > 0 || !box.isDrawable()))) return;
  const PixelBox inside = masks ? box.intersection(within) : within;
  if (inside.isEmpty()) return;
  for (const Ref<View>& sub : view.subviews())
    AddCovers(*sub, sub->layer()->presentationAt(now), toDevice, inside, depth + 1, now, budget, out);
}

std::atomic<uint64_t> gCoveredDrawingsSkipped{0};
std::atomic<uint64_t> gBackgroundsFilledInPart{0};

void DrawView(GraphicsContext& ctx, const View& view, double now, std::vector<PixelBox>& covers);

// drawContents, told `covers`: pixels that views drawn after this one fill wholly with an opaque
// colour, where the clip in effect as they are drawn holds whole pixels. A background or contents
// image all of whose pixels lie in them is left out: no pixel changes. The covers of the view's
// subviews are added for its own drawing and, those of the later ones, for each subview.
void DrawContents(GraphicsContext& ctx, const View& view, const LayerState& state, double now,
                  std::vector<PixelBox>& covers) {
  const Layer& layer = *view.layer();
  const Rect b = state.bounds;
  const BezierPath shape = Shape(b, state.cornerRadius);
  const size_t base = covers.size();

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
  const AffineTransform ctm = ctx.userSpaceToDeviceSpace();
  const bool aligned = AxisAligned(ctm);
  // The clip's pixels, asked for once when needed (nullopt: not whole pixels).
  bool clipAsked = false;
  std::optional<PixelBox> clip;
  const auto wholePixelClip = [&] {
    if (!clipAsked) {
      clipAsked = true;
      if (const std::optional<Rect> c = ctx.wholePixelClipBounds()) clip = TouchedPixels(ctm, *c);
    }
    return clip;
  };
  // Where each subview's covers begin: those of the subviews after it come before.
  const std::vector<Ref<View>>& subviews = view.subviews();
  std::vector<size_t> start;
  if (aligned && !subviews.empty() && ctx.fillsOpaqueColoursOpaque()) {
    start.resize(subviews.size());
    int budget = kCoverSearchViews;
    for (size_t j = subviews.size(); j-- > 0;) {
      start[j] = covers.size();
      AddCovers(*subviews[j], subviews[j]->layer()->presentationAt(now), ctm, PixelBox::everywhere(), 0, now, budget,
                covers);
    }
    if (covers.size() > base) {
      if (const std::optional<PixelBox> c = wholePixelClip()) {
        for (size_t i = base; i < covers.size(); ++i) covers[i] = covers[i].intersection(*c);
      } else {
        covers.resize(base);
        start.assign(subviews.size(), base);
      }
    }
  }
  // Whether the pixels a fill of `r` touches, within the clip, all lie in the covers.
  const auto hidden = [&](const Rect& r) {
    if (!aligned || covers.empty()) return false;
    const PixelBox touched = TouchedPixels(ctm, r);
    if (CoveredByUnion(touched, covers)) return true;
    const std::optional<PixelBox> c = wholePixelClip();
    return c && CoveredByUnion(touched.intersection(*c), covers);
  };

  if (!state.backgroundColor.isClear()) {
    if (!hidden(b)) {
      // Filled whole, or only in the boxes of whole pixels that the covers leave: the pixels in
      // the covers take the later views' colour whatever is under them, and a clip of whole
      // pixels leaves the fill's other pixels as they were.
      std::vector<PixelBox> pieces;
      bool inPieces = false;
      if (aligned && !covers.empty()) {
        PixelBox region = TouchedPixels(ctm, b);
        if (const std::optional<PixelBox> c = wholePixelClip()) region = region.intersection(*c);
        double area = 0;
        if (Uncovered(region, covers, kMostUncoveredPieces, pieces)) {
          for (const PixelBox& p : pieces) area += Area(p);
          inPieces = area <= kMostUncoveredShare * Area(region);
        }
      }
      ctx.setFillColor(state.backgroundColor);
      if (inPieces) {
        gBackgroundsFilledInPart.fetch_add(1, std::memory_order_relaxed);
        for (const PixelBox& p : pieces) {
          ctx.saveGState();
          ctx.clipToDevicePixels(int(p.x0), int(p.y0), int(p.x1 - p.x0), int(p.y1 - p.y0));
          ctx.addPath(shape);
          ctx.fillPath();
          ctx.restoreGState();
        }
      } else {
        ctx.addPath(shape);
        ctx.fillPath();
      }
    } else {
      gCoveredDrawingsSkipped.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (layer.contents) {
    Ref<Image> img = layer.contents;
    const double cs = layer.contentsScale > 0 ? layer.contentsScale : img->scale();
    const Rect placed = PlaceContents(b, {img->pixelWidth() / cs, img->pixelHeight() / cs}, layer.contentsGravity);
    // The image stays within its rectangle when it has no caps to stretch.
    if (img->capInsets() == EdgeInsets{} && hidden(placed)) {
      gCoveredDrawingsSkipped.fetch_add(1, std::memory_order_relaxed);
    } else {
      if (layer.contentsTint && img->renderingMode() == platform::ImageRenderingMode::AlwaysTemplate)
        img = img->tintedWithColor(*layer.contentsTint);
      ctx.saveGState();
      if (state.cornerRadius > 0 && !layer.masksToBounds) {
        ctx.addPath(shape);
        ctx.clip();
      }
      ctx.drawImageInRect(placed, *img);
      ctx.restoreGState();
    }
  }
  for (size_t i = 0; i < subviews.size(); ++i) {
    covers.resize(start.empty() ? base : start[i]);
    DrawView(ctx, *subviews[i], now, covers);
  }
  covers.resize(base);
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

void DrawView(GraphicsContext& ctx, const View& view, double now, std::vector<PixelBox>& covers) {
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
    ctx.beginTransparencyLayerWithRect(Compositor::drawnExtent(view, state, now));
  }
  DrawContents(ctx, view, state, now, covers);
  if (group) ctx.endTransparencyLayer();
  ctx.restoreGState();
}

}  // namespace

namespace detail {
uint64_t CoveredDrawingsSkipped() { return gCoveredDrawingsSkipped.load(std::memory_order_relaxed); }
uint64_t BackgroundsFilledInPart() { return gBackgroundsFilledInPart.load(std::memory_order_relaxed); }
}  // namespace detail

Rect Compositor::drawnExtent(const View& view, const LayerState& state, double now) {
  const Layer& layer = *view.layer();
  const Rect b = state.bounds;
  // A border is stroked inside the bounds; widened by its width, the extent holds the stroke of
  // bounds too small for it.
  const double border = layer.borderWidth > 0 && layer.borderColor.alpha > 0 ? layer.borderWidth : 0;
  // A view that draws nothing of its own (no background, contents, border or transition: a clear
  // container, such as a popover's screen-wide view around its bubble) adds no pixels: its extent
  // is its subviews', so that fading it in takes a group of the bubble's size, not of the screen.
  const bool drawsItself = !state.backgroundColor.isClear() || layer.contents || border > 0 ||
                           (layer.transition && layer.transition->from);
  Rect extent = drawsItself ? b.insetBy(-border, -border) : Rect{};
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
  std::vector<PixelBox> covers;
  DrawView(ctx, view, now, covers);
}

void Compositor::drawContents(GraphicsContext& ctx, const View& view, const LayerState& state, double now) {
  std::vector<PixelBox> covers;
  DrawContents(ctx, view, state, now, covers);
}

}  // namespace mira::ui
