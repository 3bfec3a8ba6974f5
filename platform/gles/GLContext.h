// The rendering context the page views use: an OpenGL ES 2 context on the surfaceless display, in a
// share group of its own or in another context's, current on one thread at a time. A context gives
// a Drawable (a GL-backed layer) the storage of its renderbuffer and presents it by reading it back
// and handing the pixels to the drawable, which shows them like any other layer content.
//
// When no display or context can be made, create() answers null and gpuRenderingSupported() false.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gles/EglContext.h"

namespace mira::gles {

// What a renderbuffer is made for and presented to.
class Drawable {
 public:
  virtual ~Drawable() = default;
  // The renderbuffer size in pixels (bounds × content scale).
  virtual int drawablePixelWidth() const = 0;
  virtual int drawablePixelHeight() const = 0;
  // The presented pixels: RGBA8, premultiplied, rows from the top.
  virtual void presentPixels(std::vector<uint8_t> rgba, int width, int height) = 0;
};

class GLContext {
 public:
  // A new context; with `shareWith`, in that context's share group. Null when GPU rendering is
  // unsupported here.
  static std::unique_ptr<GLContext> create(const GLContext* shareWith = nullptr);
  static bool gpuRenderingSupported();
  ~GLContext();

  // Current on the calling thread; false when refused (current on another thread).
  bool setCurrent();
  static void clearCurrent();
  static GLContext* currentContext();
  uint64_t shareGroup() const { return context_->shareGroup()->id(); }

  // Gives the bound renderbuffer RGBA8 storage of the drawable's size. False when nothing is bound,
  // the size is empty or past the GL limit, or this context is not current.
  bool renderbufferStorageFromDrawable(Drawable& drawable);
  // Reads back the bound renderbuffer and hands its pixels to the drawable it was made for.
  bool presentRenderbuffer();

  ::gles::Context& eglContext() { return *context_; }

 private:
  GLContext() = default;
  std::unique_ptr<::gles::Context> context_;
  struct Storage {
    unsigned renderbuffer;
    Drawable* drawable;
    int width, height;
  };
  std::vector<Storage> storages_;
};

// Whether a context of share group `group` is current on the calling thread: the rule every GL
// object of that group is used under.
bool ShareGroupIsCurrent(uint64_t group);

}  // namespace mira::gles
