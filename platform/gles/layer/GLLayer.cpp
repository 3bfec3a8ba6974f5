/*
 * Carries the view's size to the GL side and finished frames back to the view. Size and scale are
 * atomics and the last frame is under a mutex, because presents may come from a thread other than
 * the main one.
 */
#include "platform/gles/layer/GLLayer.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace mira::gles {

GLLayer::GLLayer(ui::View& view) : view_(&view) { updateSize(); }

void GLLayer::updateSize() {
  auto v = view_.lock();
  if (!v) return;
  const double s = v->contentScaleFactor();
  const ui::Size b = v->bounds().size;
  const double w = std::round(b.width * s), h = std::round(b.height * s);
  // Checked before the casts, since converting NaN or an out-of-range double to int is undefined.
  // A rejected size becomes 0 × 0, which renderbufferStorageFromDrawable() refuses.
  const bool sane = std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0 && w <= platform::Image::kMaxDimension &&
                    h <= platform::Image::kMaxDimension;
  width_ = sane ? int(w) : 0;
  height_ = sane ? int(h) : 0;
  scale_ = s;
}

void GLLayer::presentPixels(std::vector<uint8_t> rgba, int width, int height) {
  const double scale = scale_.load();
  auto image = platform::Image::fromRows(rgba, width, height, size_t(width) * 4, platform::PixelFormat::RGBA, scale);
  if (!image) return;
  {
    std::lock_guard<std::mutex> g(m_);
    frame_ = image;
  }
  // Captures no `this`, so the call may run after the layer is gone.
  auto apply = [weak = view_, image, scale] {
    if (auto v = weak.lock()) {
      v->layer()->contents = image;
      v->layer()->contentsScale = scale;
    }
  };
  if (platform::RunLoop::isMainThread()) apply();
  else platform::RunLoop::main().perform(apply);
}

platform::Ref<platform::Image> GLLayer::lastFrame() const {
  std::lock_guard<std::mutex> g(m_);
  return frame_;
}

GLView::GLView(const ui::Rect& frame) : ui::View(frame), gl_(*this) {}

void GLView::layoutSubviews() {
  ui::View::layoutSubviews();
  gl_.updateSize();
}

}  // namespace mira::gles
