/*
 * Wraps GL renderbuffer and framebuffer objects, turning GL errors met while they are set up into
 * exceptions. A framebuffer draws into either a colour renderbuffer or a texture, held by plain
 * pointers it never deletes, so attachments must outlive their use here. Binding is shared GL
 * state: constructing, attaching, setting the viewport and reading back leave this framebuffer
 * bound, while the clears act on whatever is bound already.
 */
#include "velloria/gpu/gpuFramebuffer.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "platform/gles/EglContext.h"
#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/runtime/Error.h"

namespace gpu {

gpuRenderbuffer::gpuRenderbuffer(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "empty renderbuffer");
  }
  CheckRenderbufferSize(width, height, "renderbuffer");
  glGenRenderbuffers(1, &name_);
  if (!name_) CheckGLError();
  glBindRenderbuffer(GL_RENDERBUFFER, name_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
  // The destructor does not run when a constructor throws, so the name has to be deleted here or
  // it would leak.
  try {
    CheckGLError();
  } catch (...) {
    glDeleteRenderbuffers(1, &name_);
    throw;
  }
  // The stored size is the one GL reports for the allocated storage, not the one requested.
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  width_ = w;
  height_ = h;
}

gpuRenderbuffer::~gpuRenderbuffer() {
  if (name_) glDeleteRenderbuffers(1, &name_);
}

// A generated name becomes a framebuffer object only on its first bind, so the bind here is part
// of creation.
void gpuFramebuffer::generate() {
  glGenFramebuffers(1, &name_);
  if (!name_) CheckGLError();
  glBindFramebuffer(GL_FRAMEBUFFER, name_);
}

gpuFramebuffer::gpuFramebuffer() { generate(); }

gpuFramebuffer::gpuFramebuffer(gpuRenderbuffer* color, gpuRenderbuffer* stencil, gpuRenderbuffer* depth)
    : color_(color), stencil_(stencil), depth_(depth) {
  generate();
  try {
    Attach();
  } catch (...) {
    glDeleteFramebuffers(1, &name_);
    throw;
  }
  glDisable(GL_DEPTH_TEST);
}

gpuFramebuffer::gpuFramebuffer(gpuTexture2D* color, gpuRenderbuffer* stencil, gpuRenderbuffer* depth)
    : texture_(color), stencil_(stencil), depth_(depth) {
  // Checked before a name is generated, so a refused size leaves nothing to delete.
  if (color) CheckTextureSize(color->GetWidth(), color->GetHeight(), "framebuffer");
  generate();
  try {
    Attach();
  } catch (...) {
    glDeleteFramebuffers(1, &name_);
    throw;
  }
}

gpuFramebuffer::~gpuFramebuffer() {
  if (name_) glDeleteFramebuffers(1, &name_);
}

void gpuFramebuffer::Bind() const { glBindFramebuffer(GL_FRAMEBUFFER, name_); }

void gpuFramebuffer::Attach() {
  Bind();
  // The renderbuffer takes precedence: a texture is attached only when there is no colour
  // renderbuffer.
  if (color_) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_->GetName());
  } else if (texture_) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_->GetTextureName(), 0);
  }
  if (stencil_) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_->GetName());
  }
  if (depth_) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_->GetName());
  CheckFramebufferComplete();
}

// Swaps the colour target without a completeness check; null passes name 0, which detaches the
// current one.
void gpuFramebuffer::AttachTexture(gpuTexture2D* texture) {
  texture_ = texture;
  Bind();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->GetTextureName() : 0,
                         0);
}

void gpuFramebuffer::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) const {
  Bind();
  glViewport(x, y, width, height);
}

std::vector<uint8_t> gpuFramebuffer::DisplayOnScreen() const {
  if (!color_) throw GLES2UnimplementedException("DisplayOnScreen - failed to present render buffer");
  Bind();
  glBindRenderbuffer(GL_RENDERBUFFER, color_->GetName());
  return gles::ReadPixelsRGBA(0, 0, color_->GetWidth(), color_->GetHeight());
}

void ClearColorBuffer(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Takes corners, while glScissor wants an origin and a size: (10, 20)-(110, 70) becomes 100 by 50
// at (10, 20). The scissor test ends up disabled even if it was enabled before.
void gpuFramebuffer::ClearRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g, float b,
                               float a) const {
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, y0, x1 - x0, y1 - y0);
  ClearColorBuffer(r, g, b, a);
  glDisable(GL_SCISSOR_TEST);
}

// Makes the bound framebuffer opaque without touching its colours: glClear obeys the colour mask,
// so only alpha is written. The caller's mask is read first and put back afterwards.
void gpuFramebuffer::ClearAlpha() const {
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  ClearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
}

}  // namespace gpu
