// GL-backed views. A GLLayer is the drawable of a view: its renderbuffer is the view's bounds times
// its content scale, and each present puts the read-back pixels into the view's layer contents, so
// the CPU compositor shows a GL view like any other. Presents from another thread reach the layer
// on the main loop's next turn.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/gles/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/View.h"

namespace mira::gles {

class GLLayer : public Drawable {
 public:
  // `view` shows the frames; it is held weakly.
  explicit GLLayer(ui::View& view);

  // Takes the view's current size (main thread); the next renderbuffer storage uses it.
  void updateSize();
  int drawablePixelWidth() const override { return width_.load(); }
  int drawablePixelHeight() const override { return height_.load(); }
  void presentPixels(std::vector<uint8_t> rgba, int width, int height) override;

  // The last frame presented, or nullptr.
  platform::Ref<platform::Image> lastFrame() const;

 private:
  platform::Weak<ui::View> view_;
  std::atomic<int> width_{0}, height_{0};
  std::atomic<double> scale_{1};
  mutable std::mutex m_;
  platform::Ref<platform::Image> frame_;
};

// A view whose content is drawn with OpenGL ES through its GLLayer.
class GLView : public ui::View {
 public:
  explicit GLView(const ui::Rect& frame);
  GLLayer& glLayer() { return gl_; }
  void layoutSubviews() override;

 private:
  GLLayer gl_;
};

}  // namespace mira::gles
