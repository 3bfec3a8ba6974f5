/*
 * Keeps a texture and a CPU buffer of the same image in step, copying only when one side has
 * changed. gpuDidWrite() marks the texture as newer, the next lock() reads it back through a
 * temporary framebuffer, and unlock() uploads after a ReadWrite lock. The caller must report GPU
 * drawing itself, or lock() hands out the old bytes.
 */
#include "platform/gles/PixelBufferTexture.h"

#include <GLES2/gl2.h>

#include <cassert>

#include "platform/gles/EglContext.h"
#include "platform/gles/GLContext.h"

namespace mira::gles {

std::unique_ptr<PixelBufferTexture> PixelBufferTexture::create(int width, int height) {
  const ::gles::Context* c = ::gles::Context::current();
  if (!c) return nullptr;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) return nullptr;
  std::unique_ptr<PixelBufferTexture> t(new PixelBufferTexture());
  t->width_ = width;
  t->height_ = height;
  t->group_ = c->shareGroup()->id();
  t->cpu_.assign(size_t(width) * size_t(height) * 4u, 0);
  glGenTextures(1, &t->texture_);
  glBindTexture(GL_TEXTURE_2D, t->texture_);
  // The default minifying filter expects mipmaps, and without them the texture would be
  // incomplete. Clamping is also what OpenGL ES 2 requires for sizes that are not powers of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->cpu_.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t->texture_);
    return nullptr;
  }
  return t;
}

PixelBufferTexture::~PixelBufferTexture() {
  if (texture_ && ShareGroupIsCurrent(group_)) glDeleteTextures(1, &texture_);
}

bool PixelBufferTexture::usable() const {
  const bool ok = ShareGroupIsCurrent(group_);
  assert(ok && "a pixel-buffer texture used without a context of its share group current");
  return ok;
}

uint8_t* PixelBufferTexture::lock(Access access) {
  if (locked_ || !usable()) return nullptr;
  if (gpuNewer_) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    bool read = false;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      auto pixels = ::gles::ReadPixelsRGBA(0, 0, width_, height_);
      // The buffer is replaced only by a read-back of the full size; otherwise gpuNewer_ stays set
      // and the next lock() tries again.
      if (pixels.size() == cpu_.size()) cpu_ = std::move(pixels), read = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fb);
    if (!read) return nullptr;
    gpuNewer_ = false;
  }
  locked_ = true;
  writing_ = access == Access::ReadWrite;
  return cpu_.data();
}

bool PixelBufferTexture::unlock() {
  // A refusal for want of a context leaves the lock held, so unlock() can be called again once one
  // of the group is current. An upload leaves this texture bound to GL_TEXTURE_2D.
  if (!locked_ || !usable()) return false;
  locked_ = false;
  if (!writing_) return true;
  writing_ = false;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, cpu_.data());
  return glGetError() == GL_NO_ERROR;
}

}  // namespace mira::gles
