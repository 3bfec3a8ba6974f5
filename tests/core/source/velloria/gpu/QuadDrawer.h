// The two small programs the GPU tests draw with: textured quads taking coverage (the texture's
// alpha, written to every channel) or colour (the texture's RGBA) into an RGBA framebuffer, placed
// in device pixels with identity scale and nearest sampling. Vertices go through gpuVertexBatch.
#pragma once

#include <GLES2/gl2.h>

#include <deque>
#include <memory>
#include <vector>

#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/gpu/gpuVertexBatch.h"

namespace gpu_test {

class QuadDrawer {
 public:
  enum Kind { kCoverage, kColor };

  QuadDrawer(Kind kind, int width, int height) : width_(width), height_(height) {
    static const char* kVertex =
        "attribute vec2 position;\n"
        "attribute vec2 colorTexturePosition;\n"
        "uniform vec2 viewport;\n"
        "varying highp vec2 uv;\n"
        "void main() {\n"
        "  uv = colorTexturePosition;\n"
        "  gl_Position = vec4(position / viewport * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    const char* fragment = kind == kCoverage ? "precision mediump float;\nuniform sampler2D tex;\n"
                                               "varying highp vec2 uv;\n"
                                               "void main() { gl_FragColor = vec4(texture2D(tex, uv).a); }\n"
                                             : "precision mediump float;\nuniform sampler2D tex;\n"
                                               "varying highp vec2 uv;\n"
                                               "void main() { gl_FragColor = texture2D(tex, uv); }\n";
    vertex_ = std::make_unique<gpu::gpuShader>(GL_VERTEX_SHADER, kVertex);
    fragment_ = std::make_unique<gpu::gpuShader>(GL_FRAGMENT_SHADER, fragment);
    pair_ = std::make_unique<gpu::gpuShaderPair>(vertex_.get(), fragment_.get());
    program_ = std::make_unique<gpu::gpuProgram>(pair_.get(), std::vector<std::string>{"position", "colorTexturePosition"});
    target_ = std::make_unique<gpu::gpuRenderbuffer>(width, height);
    framebuffer_ = std::make_unique<gpu::gpuFramebuffer>(target_.get(), nullptr, nullptr);
    glGenBuffers(3, buffers_);
    const auto indices = gpu::MakeQuadIndices();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    framebuffer_->SetViewport(0, 0, width, height);
    gpu::ClearColorBuffer(0, 0, 0, 0);
    batch_.SetLayout(gpu::kAttrPosition | gpu::kAttrColorTexturePosition);
  }
  ~QuadDrawer() {
    glDeleteBuffers(3, buffers_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Queues a quad covering device pixels [x0, x1) × [y0, y1) sampled from the rectangle `uv`.
  void Add(float x0, float y0, float x1, float y1, const gpu::gpuRect& uv, gpu::gpuTexture2D* texture) {
    gpu::gpuQuad quad;
    quad.SetCorners(x0, y0, x1, y1);
    quad.SetColorTexRect(uv);
    quad.SetTexture(texture);
    quads_.push_back(quad);
    batch_.BeginQuadElement(&quads_.back(), gpu::kElementText, &paint_, nullptr);
    batch_.EndElement();
  }

  // Draws what was queued with `texture` bound, then starts a new batch.
  void Draw(gpu::gpuTexture2D* texture) {
    framebuffer_->Bind();
    program_->Use();
    texture->Bind(0);
    program_->SetUniform1i("tex", 0);
    const GLint location = program_->GetUniformLocation("viewport");
    glUniform2f(location, static_cast<float>(width_), static_cast<float>(height_));
    batch_.Draw({buffers_[0], buffers_[1], buffers_[2]}, *program_);
    program_->Unuse();
    batch_.SetLayout(gpu::kAttrPosition | gpu::kAttrColorTexturePosition);
    quads_.clear();
  }

  // RGBA bytes, rows bottom-up (row y is device y).
  std::vector<uint8_t> Read() { return framebuffer_->DisplayOnScreen(); }

 private:
  int width_, height_;
  std::unique_ptr<gpu::gpuShader> vertex_, fragment_;
  std::unique_ptr<gpu::gpuShaderPair> pair_;
  std::unique_ptr<gpu::gpuProgram> program_;
  std::unique_ptr<gpu::gpuRenderbuffer> target_;
  std::unique_ptr<gpu::gpuFramebuffer> framebuffer_;
  GLuint buffers_[3] = {0, 0, 0};
  gpu::gpuVertexBatch batch_;
  gpu::gpuPaint paint_;
  std::deque<gpu::gpuQuad> quads_;
};

}  // namespace gpu_test
