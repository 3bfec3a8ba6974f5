// Drawing into bitmaps through cairo, with the coordinate conventions of the platform's graphics
// contexts:
//  - an image context (imageContext) has its origin at the top left, y down, and one user unit per
//    point at the context's scale, like the contexts the screens draw their views in;
//  - a bitmap context over caller memory (bitmapContext) has its origin at the bottom left, y up,
//    one user unit per pixel.
// drawImage(rect, image) puts the image's first row at the rectangle's maximum y in user space, so
// an image lands upright in a bitmap context and upside down in an image context unless the caller
// flips the context first; drawImageInRect draws upright in an image context as views expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace mira::platform {

enum class BlendMode : uint8_t { Normal, Copy, Clear, Multiply };

class GraphicsContext {
 public:
  // A context over a new transparent bitmap (without alpha, starting black, when `opaque`) of
  // ceil(size × scale) pixels; nullptr when the size is empty or too large.
  static std::unique_ptr<GraphicsContext> imageContext(Size size, bool opaque, double scale);
  // The same over a bitmap of pages untouched until drawn on (Image::blankUntouched): for a drawing
  // that may draw little or nothing.
  static std::unique_ptr<GraphicsContext> untouchedImageContext(Size size, bool opaque, double scale);
  // A context over caller memory of `height` rows `bytesPerRow` apart. nullptr when the memory is
  // shorter than the rows or the sizes are out of bounds. BGRX/BGRA are drawn in place; RGBX/RGBA
  // are converted in now and written back by flush() and on destruction.
  static std::unique_ptr<GraphicsContext> bitmapContext(std::span<uint8_t> memory, int width, int height,
                                                        size_t bytesPerRow, PixelFormat format);
  // The coordinates of an opaque image context (top left, y down, points at `scale`) over caller
  // memory of BGRX words, `bytesPerRow` apart (a multiple of 4), drawn in place and left as it is
  // (the caller clears it). nullptr when the memory is shorter than the rows, misaligned, or the
  // sizes are out of bounds.
  static std::unique_ptr<GraphicsContext> opaqueContextOver(std::span<uint8_t> memory, int width, int height,
                                                            size_t bytesPerRow, double scale);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  int pixelWidth() const;
  int pixelHeight() const;
  double scale() const { return scale_; }

  void saveGState();
  void restoreGState();
  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double radians);
  void concatCTM(const AffineTransform& t);
  // User space to device pixels (top-left origin).
  AffineTransform userSpaceToDeviceSpace() const;

  void setFillColor(const Color& c);
  void setStrokeColor(const Color& c);
  void setLineWidth(double w);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  // An empty pattern draws solid lines.
  void setLineDash(double phase, const std::vector<double>& lengths);
  // Multiplies every later drawing's alpha (kept with the graphics state).
  void setAlpha(double alpha);
  void setBlendMode(BlendMode mode);

  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  // Makes the rectangle transparent (black in a context without alpha).
  void clearRect(const Rect& r);
  void fillEllipseInRect(const Rect& r);

  // Path building: the current path is used up by fill, stroke and clip.
  void addPath(const BezierPath& path);
  void fillPath(bool evenOdd = false);
  void strokePath();
  void clip(bool evenOdd = false);
  void clipToRect(const Rect& r);
  // Clips to device pixels [x, x + width) x [y, y + height), whatever the transform.
  void clipToDevicePixels(int x, int y, int width, int height);
  // The clip's bounds in user space when it is made of whole device pixels, each wholly inside or
  // wholly outside it (no edge drawn in part); nullopt for any other clip.
  std::optional<Rect> wholePixelClipBounds() const;
  // Whether a fill of an opaque colour leaves exactly that colour on each pixel it covers wholly:
  // normal blending at full alpha.
  bool fillsOpaqueColoursOpaque() const;

  // Draws what follows into a group composited with the alpha in effect at the begin (the
  // alpha inside the group starts at 1).
  void beginTransparencyLayer();
  // The same, the group holding only the device pixels that meet `rect` (user space) and the
  // clip, for a caller that draws nothing outside `rect`: a small view fading in or out is
  // composited through a buffer of its own size instead of one of the whole clip's.
  void beginTransparencyLayerWithRect(const Rect& rect);
  void endTransparencyLayer();

  void drawImage(const Rect& rect, const Image& image);
  // Upright in a top-left context, with cap insets stretched only between the caps.
  void drawImageInRect(const Rect& rect, const Image& image, double alpha = 1);

  // The pixels drawn so far.
  Ref<Image> makeImage();
  // The pixels drawn so far, without a copy for a context made by imageContext (whose pixels are
  // the image's own): the context's last use, after which it draws nothing more.
  Ref<Image> takeImage();
  // Writes converted pixels back to caller memory.
  void flush();

  cairo_t* cairo() const { return cr_; }

  // The context UIKit-style drawing code draws into (a per-thread stack).
  static GraphicsContext* current();
  static void push(GraphicsContext* ctx);
  static void pop();

 private:
  GraphicsContext() = default;
  static std::unique_ptr<GraphicsContext> imageContext(Size size, bool opaque, double scale, bool untouched);
  // A context drawing into `s` (which it takes over) at `scale`; nullptr, with `s` released, when
  // the surface could not be made.
  static std::unique_ptr<GraphicsContext> overSurface(cairo_surface_t* s, double scale, bool opaque);
  struct State {
    Color fill = Color::blackColor(), stroke = Color::blackColor();
    double alpha = 1;
  };
  cairo_t* cr_ = nullptr;
  // The image whose pixels an image context draws into.
  Ref<Image> image_;
  double scale_ = 1;
  bool opaque_ = false;
  std::vector<State> states_{State{}};
  std::vector<double> groupAlphas_;
  // Caller memory and its format when converted on the way in and out.
  uint8_t* callerMemory_ = nullptr;
  size_t callerStride_ = 0;
  PixelFormat callerFormat_ = PixelFormat::BGRA;
  bool converted_ = false;
};

// Pushes a context for the scope (UIGraphicsPushContext/PopContext).
class GraphicsContextScope {
 public:
  explicit GraphicsContextScope(GraphicsContext& ctx) { GraphicsContext::push(&ctx); }
  ~GraphicsContextScope() { GraphicsContext::pop(); }
  GraphicsContextScope(const GraphicsContextScope&) = delete;
  GraphicsContextScope& operator=(const GraphicsContextScope&) = delete;
};

}  // namespace mira::platform
