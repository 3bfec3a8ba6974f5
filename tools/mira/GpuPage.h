// `mira render --gpu`: pages drawn through OpenGL ES 2 on a surfaceless display, with the page
// display's programs and render context over an offscreen target of the page's pixel size, and read
// back. What the GPU path cannot draw leaves as gpu::GLES2UnimplementedException, for the caller to
// draw the page on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velloria/pdf/render/DrawPage.h"

namespace mira {

class GpuPageRenderer {
 public:
  // Null, with the reason in `why`, when no OpenGL ES 2 context or program can be made.
  static std::unique_ptr<GpuPageRenderer> Create(std::string& why);
  ~GpuPageRenderer();
  GpuPageRenderer(const GpuPageRenderer&) = delete;
  GpuPageRenderer& operator=(const GpuPageRenderer&) = delete;

  // Draws page `pageIndex` over white paper into `bgrx` (B, G, R, X bytes, rows from the top), with
  // `annotations` its annotations too.
  void Draw(velloria::pdf::render::PaintClient* client, velloria::pdf::render::DocumentRecord& record,
            int32_t pageIndex, const velloria::pdf::render::Matrix& matrix, int32_t width, int32_t height,
            uint8_t* bgrx, size_t rowBytes, bool annotations = false);

 private:
  struct State;
  explicit GpuPageRenderer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mira
