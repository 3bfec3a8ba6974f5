/*
 * Wraps the lower-level context with a current pointer of its own and a table linking
 * renderbuffers to drawables. renderbufferStorageFromDrawable() sizes the bound renderbuffer and
 * records the pair, and presentRenderbuffer() later finds the drawable by the renderbuffer bound
 * at that moment, so storage must come first and through the same GLContext. Both refuse to run
 * unless currentContext() is this object, which it checks against the lower layer's pointer.
 */
#include "platform/gles/GLContext.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>

namespace mira::gles {

namespace {
thread_local GLContext* t_current = nullptr;
}  // namespace

bool GLContext::gpuRenderingSupported() {
  // A display alone is not enough: a context must be made on it too. Asked once.
  static const bool supported = [] {
    auto display = ::gles::Display::shared();
    return display && ::gles::Context::create(display) != nullptr;
  }();
  return supported;
}

std::unique_ptr<GLContext> GLContext::create(const GLContext* shareWith) {
  auto display = ::gles::Display::shared();
  if (!display) return nullptr;
  auto context = ::gles::Context::create(display, shareWith ? shareWith->context_.get() : nullptr);
  if (!context) return nullptr;
  std::unique_ptr<GLContext> result(new GLContext());
  result->context_ = std::move(context);
  return result;
}

// The body runs before context_ is destroyed, so the lower context is released while it still
// exists and t_current does not outlive this object.
GLContext::~GLContext() {
  if (t_current == this) clearCurrent();
}

bool GLContext::setCurrent() {
  if (!context_->makeCurrent()) return false;
  t_current = this;
  return true;
}

void GLContext::clearCurrent() {
  ::gles::Context::releaseCurrent();
  t_current = nullptr;
}

GLContext* GLContext::currentContext() {
  // A context released through the lower layer is no longer current.
  if (t_current && ::gles::Context::current() != t_current->context_.get()) t_current = nullptr;
  return t_current;
}

bool ShareGroupIsCurrent(uint64_t group) {
  const ::gles::Context* c = ::gles::Context::current();
  return c && c->shareGroup()->id() == group;
}

bool GLContext::renderbufferStorageFromDrawable(Drawable& drawable) {
  if (currentContext() != this) return false;
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  if (bound == 0) return false;
  const int w = drawable.drawablePixelWidth(), h = drawable.drawablePixelHeight();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  if (w <= 0 || h <= 0 || w > maxSize || h > maxSize) return false;
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
  if (glGetError() != GL_NO_ERROR) return false;
  // Keeps the table one to one by dropping entries for either side of the new pair. If
  // renderbuffer 3 was made for a drawable and 5 is now made for the same one, the entry for 3
  // goes, and presenting with 3 bound returns false.
  std::erase_if(storages_, [&](const Storage& s) { return s.renderbuffer == unsigned(bound) || s.drawable == &drawable; });
  storages_.push_back({unsigned(bound), &drawable, w, h});
  return true;
}

bool GLContext::presentRenderbuffer() {
  if (currentContext() != this) return false;
  GLint bound = 0, framebuffer = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  auto it = std::find_if(storages_.begin(), storages_.end(), [&](const Storage& s) { return s.renderbuffer == unsigned(bound); });
  if (bound == 0 || it == storages_.end()) return false;
  if (!glIsRenderbuffer(GLuint(bound))) {
    storages_.erase(it);
    return false;
  }
  const Storage s = *it;
  // Reading back needs a framebuffer around the renderbuffer, so a temporary one is bound; the
  // caller's binding is saved here and restored before any return.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, GLuint(bound));
  std::vector<uint8_t> pixels;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) pixels = ::gles::ReadPixelsRGBA(0, 0, s.width, s.height);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  glDeleteFramebuffers(1, &fb);
  if (pixels.empty()) return false;
  // GL keeps rows from the bottom; the layer wants them from the top.
  const size_t row = size_t(s.width) * 4;
  std::vector<uint8_t> tmp(row);
  // Swaps rows in place from both ends towards the middle. With height 5, rows 0 and 4 and then 1
  // and 3 change places, and row 2 stays; with height 1 the loop does not run.
  for (int y = 0; y < s.height / 2; ++y) {
    uint8_t* a = pixels.data() + size_t(y) * row;
    uint8_t* b = pixels.data() + size_t(s.height - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  s.drawable->presentPixels(std::move(pixels), s.width, s.height);
  return true;
}

}  // namespace mira::gles
