// The pieces of painting shared by single-page and continuous painting: the paint client the page
// renderer reports progress, cancellation and failures to, and the checked-out pixels of one paint.
#pragma once

#include "vellodoc/PDFRenderer.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/pdf/render/DrawPage.h"

#include <cstdint>

namespace vellodoc {

// The renderer's six floats as the engine's matrix.
velloria::imaging_model::Matrix engineMatrix(const FloatMatrix& m);

// The bytes of one pixel of a surface layout: three colour bytes when code & 3, else two when
// code & 12, else one; and one more for an alpha or filler byte (code & 0x330).
size_t bytesPerPixel(int layout);

// The surface pixels of one paint attempt: the view pixel (xMin, yMin) at `pixels`. Destinations
// and groups keep view coordinates, so that a page is drawn through the same matrix whatever part
// of the view a paint covers: tiles give the pixels of one paint, as bands of a page do.
struct PaintTarget {
  uint8_t* pixels = nullptr;
  uint32_t rowBytes = 0;
  int layout = 0;
  int32_t xMin = 0, yMin = 0, width = 0, height = 0;
  // The render context of a GPU surface (no pixels then): its page group covers (0, 0, width,
  // height), and the view pixel (xMin, yMin) is the group's origin.
  gpu::gpuRenderContext* context = nullptr;
  velloria::imaging_model::DeviceRegion region() const {
    return velloria::imaging_model::DeviceRegion::FromRect({xMin, yMin, xMin + width, yMin + height});
  }
};

// One paint's side of the page renderer's drawing: partial results shown when the renderer's client
// asks for them (at most every 500 ms, on the monotonic clock), the document client asked whether
// to go on, and the outcome reported. A cancelled paint tells the renderer's client once.
class PDFPaintClient final : public velloria::pdf::render::PaintClient {
 public:
  PDFPaintClient(PDFDocument* document, PDFRenderer* renderer, zqdoc::Surface* surface, gpu::gpuRenderContext* context);
  // With a clock of the caller's (milliseconds), for tests.
  PDFPaintClient(PDFDocument* document, PDFRenderer* renderer, zqdoc::Surface* surface, gpu::gpuRenderContext* context,
                 ProgressClock clock);
  bool WantsPartialResult() override;
  void ShowPartialResult() override;
  bool MayContinue() override;
  void DrawingFinished(const velloria::error* error) override;

  // Where a GPU failure of this paint belongs: the page being drawn, and whether its overlay
  // stage (highlights, or the end of a frame that has highlights or overlay content) has begun.
  void setGpuStage(int32_t page, bool overlay) {
    gpuPage_ = page;
    gpuOverlayStage_ = overlay;
  }
  int32_t gpuPage() const { return gpuPage_; }
  bool gpuOverlayStage() const { return gpuOverlayStage_; }

 private:
  PDFDocument* document_;
  PDFRenderer* renderer_;
  zqdoc::Surface* surface_;
  gpu::gpuRenderContext* context_;
  bool incompleteReported_ = false;
  int32_t gpuPage_ = 0;
  bool gpuOverlayStage_ = false;
};

}  // namespace vellodoc
