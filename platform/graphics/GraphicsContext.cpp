/*
 * Draws through cairo into 32-bit pixels held by an image of the context's own, by the caller's
 * memory, or by a converted copy that flush writes back. The factories check sizes and memory
 * before cairo sees them, then set up the coordinate system. Transform, clip, line settings and
 * blend mode live in cairo's state, while colours and alpha live in states_, so saving and
 * restoring must move both together. Path calls add to cairo's current path, which filling,
 * stroking or clipping then consumes. A per-thread stack of contexts tells BezierPath where to
 * draw.
 */
#include "platform/graphics/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mira::platform {

namespace {

// The stack doesn't own its contexts: whoever pushes one keeps it alive until it is popped.
thread_local std::vector<GraphicsContext*> tContextStack;

// Copies the lowest-addressed byte of a 16-bit 1, which is 1 only when the low byte comes first.
// Cairo's pixels are native 32-bit words, so their bytes lie in B, G, R, A order only on such a
// host.
bool LittleEndianHost() {
  const uint16_t one = 1;
  uint8_t b;
  std::memcpy(&b, &one, 1);
  return b == 1;
}

cairo_matrix_t ToCairo(const AffineTransform& t) { return cairo_matrix_t{t.a, t.b, t.c, t.d, t.tx, t.ty}; }

// An image surface over the image's pixels, drawn from only.
cairo_surface_t* SurfaceFor(const Image& image) {
  // The surface borrows the pixels without copying them, so the image must outlive it; both users
  // destroy it before they return.
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels())), CAIRO_FORMAT_ARGB32,
      image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4);
}

}  // namespace

std::unique_ptr<GraphicsContext> GraphicsContext::imageContext(Size size, bool opaque, double scale) {
  return imageContext(size, opaque, scale, false);
}

std::unique_ptr<GraphicsContext> GraphicsContext::untouchedImageContext(Size size, bool opaque, double scale) {
  return imageContext(size, opaque, scale, true);
}

std::unique_ptr<GraphicsContext> GraphicsContext::imageContext(Size size, bool opaque, double scale, bool untouched) {
  // Written as a negation so that NaN is caught along with zero and negative scales.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // Rounded up so a partly covered pixel is still there: 10.3 points at scale 2 make 21 pixels.
  const double pw = std::ceil(size.width * scale), ph = std::ceil(size.height * scale);
  // Tested as doubles, before the casts to int, where an out-of-range value would be undefined.
  // NaN fails the comparisons and is refused too.
  if (!(pw >= 1 && ph >= 1 && pw <= Image::kMaxDimension && ph <= Image::kMaxDimension) ||
      uint64_t(pw) * uint64_t(ph) > Image::kMaxPixels)
    return nullptr;
  // The context draws into a cleared image of its own (black without alpha, transparent with), which
  // takeImage hands out without copying it.
  Ref<Image> image = untouched ? Image::blankUntouched(int(pw), int(ph), scale) : Image::blank(int(pw), int(ph), scale);
  if (!image) return nullptr;
  // Both formats use four bytes a pixel, so either fits the image's rows; RGB24 leaves the top
  // byte without meaning, which takeImage later fills in.
  const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  std::unique_ptr<GraphicsContext> ctx = overSurface(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image->mutablePixels()), format, int(pw),
                                          int(ph), int(pw) * 4),
      scale, opaque);
  // Holding the image keeps the memory under the surface alive, and marks the context as one whose
  // pixels takeImage can hand over.
  if (ctx) ctx->image_ = std::move(image);
  return ctx;
}

// Takes over the caller's reference to the surface, on failure as well as success.
std::unique_ptr<GraphicsContext> GraphicsContext::overSurface(cairo_surface_t* s, double scale, bool opaque) {
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  std::unique_ptr<GraphicsContext> ctx(new GraphicsContext);
  ctx->cr_ = cairo_create(s);
  // cairo_create holds its own reference, so from here destroying cr_ also releases the surface.
  cairo_surface_destroy(s);
  cairo_set_line_width(ctx->cr_, 1);  // the platform's default, where cairo's is 2
  ctx->scale_ = scale;
  ctx->opaque_ = opaque;
  // User space is in points with the origin at the top left: at scale 2 a line of width 1 covers
  // two pixels.
  cairo_scale(ctx->cr_, scale, scale);
  return ctx;
}

std::unique_ptr<GraphicsContext> GraphicsContext::opaqueContextOver(std::span<uint8_t> memory, int width, int height,
                                                                    size_t bytesPerRow, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // This context has no converting path, so a host whose words don't match the byte order is
  // refused.
  if (!LittleEndianHost() || width <= 0 || height <= 0 || width > Image::kMaxDimension ||
      height > Image::kMaxDimension || uint64_t(width) * uint64_t(height) > Image::kMaxPixels)
    return nullptr;
  size_t need = 0;
  // Cairo needs whole-word alignment and a stride that fits an int. The last row needs only its
  // pixels, not its padding: 10 by 3 pixels with 64 bytes per row need 2 * 64 + 40 = 168 bytes.
  // The builtins return true on overflow, which also refuses the memory.
  if (bytesPerRow < size_t(width) * 4 || bytesPerRow % 4 != 0 || bytesPerRow > size_t(INT32_MAX) ||
      reinterpret_cast<uintptr_t>(memory.data()) % 4 != 0 ||
      __builtin_mul_overflow(size_t(height - 1), bytesPerRow, &need) ||
      __builtin_add_overflow(need, size_t(width) * 4, &need) || memory.size() < need)
    return nullptr;
  return overSurface(
      cairo_image_surface_create_for_data(memory.data(), CAIRO_FORMAT_RGB24, width, height, int(bytesPerRow)), scale,
      true);
}

// Draws straight into the caller's memory where its layout matches cairo's, else into a private
// copy. Either way the memory must outlive the context, because the destructor flushes.
std::unique_ptr<GraphicsContext> GraphicsContext::bitmapContext(std::span<uint8_t> memory, int width, int height,
                                                                size_t bytesPerRow, PixelFormat format) {
  if (width <= 0 || height <= 0 || width > Image::kMaxDimension || height > Image::kMaxDimension ||
      uint64_t(width) * uint64_t(height) > Image::kMaxPixels)
    return nullptr;
  const size_t rowBytes = size_t(width) * 4;
  size_t need = 0;
  if (bytesPerRow < rowBytes || __builtin_mul_overflow(size_t(height - 1), bytesPerRow, &need) ||
      __builtin_add_overflow(need, rowBytes, &need) || memory.size() < need)
    return nullptr;
  const bool opaque = format == PixelFormat::BGRX || format == PixelFormat::RGBX;
  const cairo_format_t cf = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  // Red-first orders, unaligned memory, odd strides and big-endian hosts aren't errors here: they
  // take the converting branch.
  const bool direct = LittleEndianHost() && (format == PixelFormat::BGRX || format == PixelFormat::BGRA) &&
                      bytesPerRow % 4 == 0 && bytesPerRow <= size_t(INT32_MAX) &&
                      reinterpret_cast<uintptr_t>(memory.data()) % 4 == 0;
  std::unique_ptr<GraphicsContext> ctx(new GraphicsContext);
  cairo_surface_t* s = nullptr;
  if (direct) {
    s = cairo_image_surface_create_for_data(memory.data(), cf, width, height, int(bytesPerRow));
  } else {
    s = cairo_image_surface_create(cf, width, height);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards,
      // or it may work from stale contents.
      cairo_surface_flush(s);
      uint8_t* dst = cairo_image_surface_get_data(s);
      const int ds = cairo_image_surface_get_stride(s);
      for (int y = 0; y < height; ++y) {
        const uint8_t* p = memory.data() + size_t(y) * bytesPerRow;
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * ds);
        for (int x = 0; x < width; ++x, p += 4) {
          switch (format) {
            case PixelFormat::BGRX: d[x] = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]; break;
            // Bytes 10 20 30 (hex) become the word FF102030. The fourth byte is ignored in the X
            // formats and alpha is set to full.
            case PixelFormat::RGBX: d[x] = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]; break;
            // The cast comes before the shift because a byte of 128 or more shifted by 24 would
            // overflow a signed int.
            case PixelFormat::BGRA: d[x] = uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]; break;
            case PixelFormat::RGBA: d[x] = uint32_t(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2]; break;
          }
        }
      }
      cairo_surface_mark_dirty(s);
    }
    // flush needs these to carry the drawing back; without them it would stay in the private copy.
    ctx->converted_ = true;
    ctx->callerMemory_ = memory.data();
    ctx->callerStride_ = bytesPerRow;
    ctx->callerFormat_ = format;
  }
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  ctx->cr_ = cairo_create(s);
  cairo_surface_destroy(s);
  cairo_set_line_width(ctx->cr_, 1);
  ctx->opaque_ = opaque;
  // Origin at the bottom left, y up.
  cairo_translate(ctx->cr_, 0, height);
  // The flip must follow the translation: with height 100, user (0, 0) lands at device (0, 100)
  // and (0, 100) at the top. In the other order everything would fall outside the surface.
  cairo_scale(ctx->cr_, 1, -1);
  return ctx;
}

GraphicsContext::~GraphicsContext() {
  // A factory may drop a context before cr_ is set, when its surface failed.
  if (!cr_) return;
  flush();
  cairo_destroy(cr_);
}

// Finishes pending drawing and, for a converted context, rewrites each of the caller's pixels,
// drawn on or not. Drawing inside a transparency layer that is still open isn't included, since
// cairo_get_target names the surface beneath the layer.
void GraphicsContext::flush() {
  cairo_surface_t* s = cairo_get_target(cr_);
  cairo_surface_flush(s);
  if (!converted_) return;
  const uint8_t* src = cairo_image_surface_get_data(s);
  const int ss = cairo_image_surface_get_stride(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  for (int y = 0; y < h; ++y) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(src + size_t(y) * ss);
    uint8_t* d = callerMemory_ + size_t(y) * callerStride_;
    for (int x = 0; x < w; ++x, d += 4) {
      const uint32_t v = p[x];
      const uint8_t a = uint8_t(v >> 24), r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v);
      // The X formats leave the caller's fourth byte as it was, and padding after each row is
      // never written.
      switch (callerFormat_) {
        case PixelFormat::BGRX: d[0] = b, d[1] = g, d[2] = r; break;
        case PixelFormat::RGBX: d[0] = r, d[1] = g, d[2] = b; break;
        case PixelFormat::BGRA: d[0] = b, d[1] = g, d[2] = r, d[3] = a; break;
        case PixelFormat::RGBA: d[0] = r, d[1] = g, d[2] = b, d[3] = a; break;
      }
    }
  }
}

int GraphicsContext::pixelWidth() const { return cairo_image_surface_get_width(cairo_get_target(cr_)); }
int GraphicsContext::pixelHeight() const { return cairo_image_surface_get_height(cairo_get_target(cr_)); }

void GraphicsContext::saveGState() {
  cairo_save(cr_);
  // Starts the new level as a copy, so colours and alpha carry on until changed.
  states_.push_back(states_.back());
}

void GraphicsContext::restoreGState() {
  // The bottom entry must stay, as drawing reads states_.back(), and a cairo_restore without its
  // save would put cr_ into an error state that stops further drawing.
  if (states_.size() <= 1) return;  // unbalanced restore: ignored, as the platform does
  cairo_restore(cr_);
  states_.pop_back();
}

void GraphicsContext::translateCTM(double tx, double ty) { cairo_translate(cr_, tx, ty); }
void GraphicsContext::scaleCTM(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotateCTM(double radians) { cairo_rotate(cr_, radians); }
void GraphicsContext::concatCTM(const AffineTransform& t) {
  const cairo_matrix_t m = ToCairo(t);
  cairo_transform(cr_, &m);
}

// Includes the factory's own scale or flip: in an image context at scale 2, user (3, 4) maps to
// (6, 8) before other transforms.
AffineTransform GraphicsContext::userSpaceToDeviceSpace() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Kept here rather than given to cairo, which has one source for both fills and strokes; fillPath
// and strokePath pick theirs when they draw.
void GraphicsContext::setFillColor(const Color& c) { states_.back().fill = c; }
void GraphicsContext::setStrokeColor(const Color& c) { states_.back().stroke = c; }
void GraphicsContext::setLineWidth(double w) { cairo_set_line_width(cr_, w); }
void GraphicsContext::setLineCap(LineCap cap) {
  cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}
void GraphicsContext::setLineJoin(LineJoin join) {
  cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
}
void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
  bool usable = !lengths.empty();
  // A negative or non-finite length, or lengths that are all zero, would put cairo into an error
  // state. Such a list, like an empty one, gives a solid line.
  for (double l : lengths) usable = usable && l >= 0 && std::isfinite(l);
  double total = 0;
  for (double l : lengths) total += l;
  if (!usable || total <= 0) {
    cairo_set_dash(cr_, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}
// Replaces the earlier alpha rather than multiplying with it.
void GraphicsContext::setAlpha(double alpha) { states_.back().alpha = std::clamp(alpha, 0.0, 1.0); }
void GraphicsContext::setBlendMode(BlendMode mode) {
  cairo_set_operator(cr_, mode == BlendMode::Copy       ? CAIRO_OPERATOR_SOURCE
                          : mode == BlendMode::Clear    ? CAIRO_OPERATOR_CLEAR
                          : mode == BlendMode::Multiply ? CAIRO_OPERATOR_MULTIPLY
                                                        : CAIRO_OPERATOR_OVER);
}

void GraphicsContext::fillRect(const Rect& r) {
  // Drops any path begun earlier, which would otherwise be filled along with the rectangle.
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  fillPath();
}

void GraphicsContext::strokeRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  strokePath();
}

// Ignores fill colour, alpha and blend mode but respects the clip. The save and restore bring the
// caller's blend mode back.
void GraphicsContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void GraphicsContext::fillEllipseInRect(const Rect& r) {
  cairo_new_path(cr_);
  addPath(BezierPath::bezierPathWithOvalInRect(r));
  fillPath();
}

// Appends to the current path without starting a new one, so several paths can be filled or
// clipped together.
void GraphicsContext::addPath(const BezierPath& path) {
  for (const BezierPath::Element& e : path.elements()) {
    switch (e.kind) {
      case BezierPath::Element::Move: cairo_move_to(cr_, e.p[0].x, e.p[0].y); break;
      case BezierPath::Element::Line: cairo_line_to(cr_, e.p[0].x, e.p[0].y); break;
      case BezierPath::Element::Curve:
        cairo_curve_to(cr_, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
        break;
      // Cairo adds full turns until the end lies in the sweep's direction: from 0 to -π/2,
      // clockwise covers three quarters of a circle and the other way one quarter. A skipped arc
      // leaves the current point where it was.
      case BezierPath::Element::Arc:
        if (!(e.radius > 0) || !std::isfinite(e.radius)) break;
        // Clockwise on a y-down screen is increasing angle in a y-down user space.
        if (e.clockwise)
          cairo_arc(cr_, e.p[0].x, e.p[0].y, e.radius, e.start, e.end);
        else
          cairo_arc_negative(cr_, e.p[0].x, e.p[0].y, e.radius, e.start, e.end);
        break;
      case BezierPath::Element::Close: cairo_close_path(cr_); break;
    }
  }
}

void GraphicsContext::fillPath(bool evenOdd) {
  const State& st = states_.back();
  // Set on each fill, because clip changes the same cairo setting.
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // The two alphas multiply: a colour at 0.5 under a context alpha of 0.5 is painted at 0.25.
  cairo_set_source_rgba(cr_, st.fill.red, st.fill.green, st.fill.blue, st.fill.alpha * st.alpha);
  cairo_fill(cr_);
}

void GraphicsContext::strokePath() {
  const State& st = states_.back();
  cairo_set_source_rgba(cr_, st.stroke.red, st.stroke.green, st.stroke.blue, st.stroke.alpha * st.alpha);
  cairo_stroke(cr_);
}

void GraphicsContext::clip(bool evenOdd) {
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // A clip can only shrink the drawable area; widening it again takes a restoreGState to a state
  // saved earlier.
  cairo_clip(cr_);
}

void GraphicsContext::clipToRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_clip(cr_);
}

void GraphicsContext::clipToDevicePixels(int x, int y, int width, int height) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // With the identity matrix the numbers are device pixels, whatever the transform. The matrix is
  // put back by hand because a cairo_restore would undo the clip as well.
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x, y, width, height);
  cairo_clip(cr_);
  cairo_set_matrix(cr_, &m);
}

// The result is in user space, as cairo reports it. nullopt means the clip can't be listed as
// rectangles, whereas a clip that lets nothing through gives an empty Rect.
std::optional<Rect> GraphicsContext::wholePixelClipBounds() const {
  // cairo lists a clip as rectangles only when it is a region of whole device pixels (the surface's
  // extents when nothing clips).
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
  std::optional<Rect> bounds;
  if (list->status == CAIRO_STATUS_SUCCESS) {
    bounds = Rect{};
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      // An L-shaped clip comes as several rectangles, so the bounds may cover more than the clip
      // does.
      bounds = bounds->unionWith(Rect::make(r.x, r.y, r.width, r.height));
    }
  }
  cairo_rectangle_list_destroy(list);
  return bounds;
}

// True when a fill with an alpha of 1 replaces what lies beneath it; other blend modes answer
// false, even Copy.
bool GraphicsContext::fillsOpaqueColoursOpaque() const {
  return states_.back().alpha >= 1 && cairo_get_operator(cr_) == CAIRO_OPERATOR_OVER;
}

void GraphicsContext::beginTransparencyLayer() {
  const double alpha = states_.back().alpha;
  saveGState();
  groupAlphas_.push_back(alpha);
  // The saved alpha is applied once, to the finished layer. Leaving it in force would fade each
  // shape inside as well, and overlaps would show through.
  states_.back().alpha = 1;
  cairo_push_group(cr_);
}

void GraphicsContext::beginTransparencyLayerWithRect(const Rect& rect) {
  const double alpha = states_.back().alpha;
  saveGState();
  groupAlphas_.push_back(alpha);
  states_.back().alpha = 1;
  // The rectangle's device bounds, widened to whole pixels and by a pixel's margin. A clip on whole
  // device pixels keeps every pixel inside it as drawn without it, and cairo sizes the group to
  // the clip's extents.
  const Rect r = rect.standardized();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const double corners[4][2] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
  // All four corners are mapped, since under a rotation any of them can be the outermost; the
  // first one seeds the bounds.
  for (int i = 0; i < 4; ++i) {
    double x = corners[i][0], y = corners[i][1];
    cairo_user_to_device(cr_, &x, &y);
    x0 = i ? std::min(x0, x) : x, x1 = i ? std::max(x1, x) : x;
    y0 = i ? std::min(y0, y) : y, y1 = i ? std::max(y1, y) : y;
  }
  // Beyond what cairo's fixed-point coordinates hold, the clip would be wrong: the whole clip then.
  constexpr double kLimit = 1 << 22;
  if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) && x0 > -kLimit &&
      y0 > -kLimit && x1 < kLimit && y1 < kLimit) {
    // A span from 10.3 to 20.6 becomes 9 to 22.
    x0 = std::floor(x0) - 1, y0 = std::floor(y0) - 1, x1 = std::ceil(x1) + 1, y1 = std::ceil(y1) + 1;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr_);
    // Drawing inside the layer goes on in the caller's coordinates; the clip itself lasts until
    // endTransparencyLayer restores the state.
    cairo_set_matrix(cr_, &m);
  }
  cairo_push_group(cr_);
}

void GraphicsContext::endTransparencyLayer() {
  // An end without a beginning is ignored.
  if (groupAlphas_.empty()) return;
  const double alpha = groupAlphas_.back();
  groupAlphas_.pop_back();
  // Undoes the steps of the beginning in reverse: the group is popped, painted with the outer
  // alpha, and then the state is restored. Saves and restores made inside the layer must balance,
  // or cairo refuses to pop the group.
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, alpha);
  restoreGState();
}

void GraphicsContext::drawImage(const Rect& rect, const Image& image) {
  if (rect.isEmpty() || image.pixelWidth() <= 0) return;
  cairo_surface_t* s = SurfaceFor(image);
  cairo_save(cr_);
  cairo_new_path(cr_);
  // First row at maxY: the image's rows run towards decreasing y.
  cairo_translate(cr_, rect.origin.x, rect.origin.y + rect.size.height);
  // A 100-pixel square image in a 50-point rectangle is scaled by 0.5 and -0.5, so row 0 touches
  // maxY and the last row ends at minY.
  cairo_scale(cr_, rect.size.width / image.pixelWidth(), -rect.size.height / image.pixelHeight());
  cairo_set_source_surface(cr_, s, 0, 0);
  // Padding repeats the edge pixels, so smoothing doesn't blend them with transparency. The clip
  // that follows stops the padding at the image's edge.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, states_.back().alpha);
  cairo_restore(cr_);
  cairo_surface_destroy(s);
}

// Unlike drawImage, puts the image's first row at minY and honours its cap insets. The alpha given
// multiplies with the context's.
void GraphicsContext::drawImageInRect(const Rect& rect, const Image& image, double alpha) {
  if (rect.isEmpty() || image.pixelWidth() <= 0) return;
  cairo_surface_t* s = SurfaceFor(image);
  const double a = std::clamp(alpha, 0.0, 1.0) * states_.back().alpha;
  // Draws the source pixels `src` of the image into `dst` (user space).
  auto piece = [&](Rect src, Rect dst) {
    // A cap of zero gives an empty row or column, and caps wider than the target give negative
    // sizes. Such pieces are skipped, which also avoids dividing by zero in the scale below.
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr_);
    cairo_translate(cr_, dst.origin.x, dst.origin.y);
    cairo_scale(cr_, dst.size.width / src.size.width, dst.size.height / src.size.height);
    // A surface of the piece alone, so that filtering at its edges repeats its own pixels.
    cairo_surface_t* sub =
        cairo_surface_create_for_rectangle(s, src.origin.x, src.origin.y, src.size.width, src.size.height);
    cairo_set_source_surface(cr_, sub, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, a);
    cairo_restore(cr_);
    cairo_surface_destroy(sub);
  };
  const EdgeInsets caps = image.capInsets();
  if (caps == EdgeInsets{}) {
    piece(Rect::make(0, 0, image.pixelWidth(), image.pixelHeight()), rect);
  } else {
    // Nine pieces: corners kept at their size (in points), edges and centre stretched.
    const double sc = image.scale();
    // Source edges are in pixels, target edges in points. A 40-pixel-wide image at scale 2 with
    // side caps of 5 splits at 0, 10, 30, 40; drawn 100 points wide it splits at 0, 5, 95, 100, so
    // the middle 20 pixels stretch over 90 points.
    const double sx[4] = {0, caps.left * sc, image.pixelWidth() - caps.right * sc, double(image.pixelWidth())};
    const double sy[4] = {0, caps.top * sc, image.pixelHeight() - caps.bottom * sc, double(image.pixelHeight())};
    const double dx[4] = {rect.minX(), rect.minX() + caps.left, rect.maxX() - caps.right, rect.maxX()};
    const double dy[4] = {rect.minY(), rect.minY() + caps.top, rect.maxY() - caps.bottom, rect.maxY()};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        piece(Rect::make(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]),
              Rect::make(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]));
  }
  cairo_surface_destroy(s);
}

// Copies the pixels, so the context can go on drawing without changing the image.
Ref<Image> GraphicsContext::makeImage() {
  cairo_surface_t* s = cairo_get_target(cr_);
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  Ref<Image> img = Image::unset(w, h, scale_);
  if (!img) return nullptr;
  const bool noAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
  for (int y = 0; y < h; ++y) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    uint32_t* d = img->mutablePixels() + size_t(y) * w;
    // In the format without alpha the top byte is undefined, so it is set to opaque.
    for (int x = 0; x < w; ++x) d[x] = noAlpha ? (p[x] | 0xFF000000u) : p[x];
  }
  return img;
}

Ref<Image> GraphicsContext::takeImage() {
  // A context over the caller's memory has no image to give away, so its pixels are copied.
  if (!image_ || !cr_) return makeImage();
  cairo_surface_t* s = cairo_get_target(cr_);
  cairo_surface_flush(s);
  // Nothing draws into the pixels once they are handed out: the context goes on over a pixel of
  // its own.
  cairo_destroy(cr_);
  // The old surface borrowed the image's memory, so cr_ has to move to another one before the
  // image leaves.
  cairo_surface_t* spare = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cr_ = cairo_create(spare);
  cairo_surface_destroy(spare);
  cairo_scale(cr_, scale_, scale_);
  // Leaves image_ empty, so a second call copies the one-pixel spare surface instead.
  Ref<Image> img = std::move(image_);
  if (opaque_) {
    uint32_t* p = img->mutablePixels();
    const size_t n = size_t(img->pixelWidth()) * size_t(img->pixelHeight());
    for (size_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
  }
  return img;
}

// Gives null when the stack is empty or a null was pushed; BezierPath then draws nothing.
GraphicsContext* GraphicsContext::current() { return tContextStack.empty() ? nullptr : tContextStack.back(); }
void GraphicsContext::push(GraphicsContext* ctx) { tContextStack.push_back(ctx); }
void GraphicsContext::pop() {
  // A pop without a push is ignored.
  if (!tContextStack.empty()) tContextStack.pop_back();
}

}  // namespace mira::platform
