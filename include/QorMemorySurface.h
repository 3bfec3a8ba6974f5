// A surface of B-G-R-X memory pixels (pixel-format code 514) for painting page areas off screen:
// rows of width x 4 bytes, white at first. A check-out outside the pixels is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vellodoc/RendererInterface.h"

namespace talvoreader {

class QorMemorySurface final : public zqdoc::Surface {
 public:
  static constexpr int kPixelLayout = 514;

  // Sizes below 0 count as 0; the stop for more than 1 GiB of pixels.
  QorMemorySurface(int32_t width, int32_t height);

  int getSurfaceKind() override { return zqdoc::kMemorySurface; }
  int getPixelLayout() override { return kPixelLayout; }
  const uint8_t* getTransferTable(int) override { return nullptr; }
  velloria::imaging_model::Encoder* getSurfaceEncoder(int) override { return nullptr; }
  int getDitherMode(int) override { return 0; }
  uint8_t* checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) override;
  void checkIn(uint8_t*) override { ++checkIns_; }
  gpu::gpuRenderContext* acquireGpuRenderContext() override { return nullptr; }
  void releaseGpuRenderContext(gpu::gpuRenderContext*) override {}
  zqdoc::Surface* createCompatibleSurface(zqdoc::SurfaceKind, bool) override { return nullptr; }
  // 0xRRGGBB over the rectangle, clipped to the pixels.
  void fill(int xMin, int yMin, int xMax, int yMax, int rgb) override;
  void flipColorsInGrayScale(uint8_t* pixels, size_t count) override;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t rowBytes() const { return static_cast<size_t>(width_) * 4; }
  uint8_t* data() { return pixels_.data(); }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  int checkOuts() const { return checkOuts_; }
  int checkIns() const { return checkIns_; }

 private:
  int32_t width_, height_;
  std::vector<uint8_t> pixels_;
  int checkOuts_ = 0;
  int checkIns_ = 0;
};

}  // namespace talvoreader
