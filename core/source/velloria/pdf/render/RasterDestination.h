// Raster destinations: the page renderer's view of the host pixels a page is drawn into. The base
// class turns the host's pixel-format code into plane layouts and a pixel-layout record; the CPU
// destination points them at a caller-owned pixel buffer, the accelerated one at a GPU context.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Raster.h"

namespace gpu {
class gpuRenderContext;
}

namespace velloria::pdf::render {

using imaging_model::DeviceRegion;
using imaging_model::IntRect;
using imaging_model::PixelLayout;
using imaging_model::PlaneGeometry;
using imaging_model::PlaneRef;
using imaging_model::PlaneTriple;

// Host pixel-format codes.
enum : uint32_t {
  kPixelFormatL = 0,
  kPixelFormatRGB = 1,
  kPixelFormatBGR = 2,
  kPixelFormatAL = 16,
  kPixelFormatARGB = 17,
  kPixelFormatABGR = 18,
  kPixelFormatLA = 32,
  kPixelFormatRGBA = 33,
  kPixelFormatBGRA = 34,
  kPixelFormatXRGB = 257,
  kPixelFormatXBGR = 258,
  kPixelFormatRGBX = 513,
  kPixelFormatBGRX = 514,
};

// The channel string of a format code, one letter per byte in memory order ("N" when unknown).
const char* ChannelStringForFormat(uint32_t format);

// Destinations live in the transient arena and are never deleted through the base.
class RasterDestination {
 public:
  // Analyses the format; a format that cannot be analysed raises engine error 5 in the runtime
  // domain with the reason as message.
  RasterDestination(uint32_t format, uint32_t row_bytes, const DeviceRegion& region, bool no_alpha);
  RasterDestination(const RasterDestination&) = delete;  // its descriptors point into the record
  RasterDestination& operator=(const RasterDestination&) = delete;

  virtual const PlaneTriple& GetPlanes() const = 0;
  virtual const PixelLayout& GetPixelLayout() const = 0;
  uint32_t GetRowBytes() const { return color_layout.row_stride; }
  virtual uint8_t* GetBaseAddress() const { return nullptr; }
  virtual bool IsAccelerated() const = 0;

  bool has_alpha = false;
  IntRect bounds;
  uint32_t format = 0;
  int32_t color_model = 0;  // 0 gray, 1 RGB
  int32_t bytes_per_pixel = 0;
  int32_t color_step = 0, first_color_offset = 0, color_count = 0, alpha_offset = 0;
  bool has_filler = false;
  bool has_alpha_plane = false;  // the alpha layout was filled
  PlaneGeometry color_layout;
  PlaneGeometry alpha_layout;

 protected:
  ~RasterDestination() = default;
  PixelLayout BaseLayout(bool interleaved) const;
};

class RasterDestinationCPU final : public RasterDestination {
 public:
  // `base` is the pixel at (bounds x0, bounds y0). Descriptors and any separate alpha plane are
  // allocated in the constructing thread's transient arena.
  RasterDestinationCPU(uint32_t format, uint8_t* base, uint32_t row_bytes, const DeviceRegion& region,
                       bool no_alpha);

  const PlaneTriple& GetPlanes() const override { return planes_; }
  const PixelLayout& GetPixelLayout() const override { return layout_; }
  uint8_t* GetBaseAddress() const override { return base_; }
  bool IsAccelerated() const override { return false; }

  uint8_t* separate_alpha() const { return alpha_buffer_; }
  size_t separate_alpha_size() const { return alpha_buffer_size_; }

 private:
  velloria::TransientHeap* heap_;
  uint8_t* alpha_buffer_ = nullptr;
  size_t alpha_buffer_size_ = 0;
  uint8_t* base_;
  uint8_t* alpha_base_;
  PlaneTriple planes_;
  PixelLayout layout_;
};

class RasterDestinationAccelerated final : public RasterDestination {
 public:
  RasterDestinationAccelerated(uint32_t format, gpu::gpuRenderContext** context, uint32_t row_bytes,
                               const DeviceRegion& region, bool no_alpha);

  const PlaneTriple& GetPlanes() const override { return planes_; }
  const PixelLayout& GetPixelLayout() const override { return layout_; }
  bool IsAccelerated() const override { return true; }

 private:
  gpu::gpuRenderContext** context_;
  PlaneTriple planes_;
  PixelLayout layout_;
};

}  // namespace velloria::pdf::render
