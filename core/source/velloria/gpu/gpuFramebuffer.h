// Colour renderbuffers and framebuffers. The on-screen drawable of the original design is an RGBA8
// renderbuffer of a given size here, and presenting it is reading it back.
#pragma once

#include <cstdint>
#include <vector>

namespace gpu {

class gpuTexture2D;

class gpuRenderbuffer {
 public:
  // An RGBA8 colour renderbuffer; sizes above the GL's limit are refused with
  // GLES2UnimplementedException, GL failures raise engine errors.
  gpuRenderbuffer(int32_t width, int32_t height);
  ~gpuRenderbuffer();
  gpuRenderbuffer(const gpuRenderbuffer&) = delete;
  gpuRenderbuffer& operator=(const gpuRenderbuffer&) = delete;
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  unsigned int GetName() const { return name_; }

 private:
  unsigned int name_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class gpuFramebuffer {
 public:
  gpuFramebuffer();  // generated and bound, nothing attached
  gpuFramebuffer(gpuRenderbuffer* color, gpuRenderbuffer* stencil, gpuRenderbuffer* depth);
  gpuFramebuffer(gpuTexture2D* color, gpuRenderbuffer* stencil, gpuRenderbuffer* depth);
  ~gpuFramebuffer();
  gpuFramebuffer(const gpuFramebuffer&) = delete;
  gpuFramebuffer& operator=(const gpuFramebuffer&) = delete;

  void Bind() const;
  void Attach();
  void AttachTexture(gpuTexture2D* texture);
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) const;
  gpuTexture2D* GetTexture() const { return texture_; }
  gpuRenderbuffer* GetRenderbuffer() const { return color_; }
  unsigned int GetName() const { return name_; }

  // In place of presenting: binds the framebuffer and reads its colour renderbuffer back as RGBA
  // bytes, rows bottom-up. Throws GLES2UnimplementedException without a colour renderbuffer.
  std::vector<uint8_t> DisplayOnScreen() const;

  void ClearRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g, float b, float a) const;
  void ClearAlpha() const;

 private:
  void generate();
  unsigned int name_ = 0;
  gpuRenderbuffer* color_ = nullptr;
  gpuTexture2D* texture_ = nullptr;
  gpuRenderbuffer* stencil_ = nullptr;
  gpuRenderbuffer* depth_ = nullptr;
};

void ClearColorBuffer(float r, float g, float b, float a);

}  // namespace gpu
