// The colour-space and colour-converter interfaces every colour user sees.
#pragma once

#include <atomic>

#include "velloria/color/SignalTraits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "velloria/runtime/TrackedHeap.h"

namespace velloria::color {

// Family codes of unmanaged spaces.
enum : int32_t {
  kFamilyGray = 0,
  kFamilyRGB = 1,
  kFamilyCMYK = 2,
  kFamilyCalGray = 3,
  kFamilyCalRGB = 4,
  kFamilyLab = 6,
};

// Tables of spaces and converters live on the tracked heap, under the engine's memory accounting.
template <class T>
using ColorTable = std::vector<T, kz4::allocator<T>>;

template <class Traits>
class ColorConverter;
using ByteConverter = ColorConverter<imaging_model::ByteSignalTraits>;
using FloatConverter = ColorConverter<imaging_model::FloatSignalTraits>;

class ColorSpace {
 public:
  ColorSpace(const ColorSpace&) = delete;
  ColorSpace& operator=(const ColorSpace&) = delete;
  virtual ~ColorSpace();

  virtual bool IsEqual(const ColorSpace& other) const = 0;
  virtual bool IsIndexed() const { return false; }
  virtual bool IsDeviceN() const { return false; }
  virtual bool IsSubtractive() const { return false; }
  // A converter of this space's colours into `destination` (an unmanaged space). The two hints are
  // handed through to base and alternate spaces; `linear` asks for gamma-decoded output.
  virtual std::unique_ptr<ByteConverter> MakeByteConverter(const ColorSpace& destination, int32_t hint1,
                                                           int32_t hint2, bool linear) const = 0;
  virtual std::unique_ptr<FloatConverter> MakeFloatConverter(const ColorSpace& destination, int32_t hint1,
                                                             int32_t hint2, bool linear) const = 0;
  // Bytes charged to caches: the object's own size plus its tables.
  virtual uint32_t MemorySize() const;

  int32_t components() const { return components_; }
  // The mark may be set on a cached device space while other threads (bands of one page) read it.
  bool icc_origin() const { return icc_origin_.load(std::memory_order_relaxed); }
  void set_icc_origin(bool v) { icc_origin_.store(v, std::memory_order_relaxed); }
  std::span<const float> extra_data() const { return extra_; }
  void set_extra_data(const std::vector<float>& v) { extra_.assign(v.begin(), v.end()); }

 protected:
  explicit ColorSpace(int32_t components) : components_(components) {}

 private:
  int32_t components_;
  std::atomic<bool> icc_origin_{false};
  ColorTable<float> extra_;
};

using ColorSpaceRef = std::shared_ptr<ColorSpace>;

// Spaces live on the tracked heap, under the engine's memory accounting.
template <class T, class... A>
std::shared_ptr<T> MakeColorSpace(A&&... args) {
  return std::allocate_shared<T>(kz4::allocator<T>(), std::forward<A>(args)...);
}

// Picks MakeByteConverter or MakeFloatConverter by signal type.
template <class Traits>
std::unique_ptr<ColorConverter<Traits>> MakeConverter(const ColorSpace& source, const ColorSpace& destination,
                                                      int32_t hint1, int32_t hint2, bool linear) {
  if constexpr (std::is_same_v<Traits, imaging_model::ByteSignalTraits>) {
    return source.MakeByteConverter(destination, hint1, hint2, linear);
  } else {
    return source.MakeFloatConverter(destination, hint1, hint2, linear);
  }
}

// Strided sample access; steps are in bytes for both signal types.
template <class T>
inline T LoadSample(const void* p, ptrdiff_t step, int32_t i) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + step * i, sizeof(T));
  return v;
}
template <class T>
inline void StoreSample(void* p, ptrdiff_t step, int32_t i, T v) {
  std::memcpy(static_cast<uint8_t*>(p) + step * i, &v, sizeof(T));
}

// Float clamp to 0..1; NaN becomes 0.
inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
// v to the power 2.2 (double precision, single-precision exponent), clamped.
float Linearise(float v);
// v to the power 1/2.2, clamped.
float GammaEncode(float v);
// floor(255 * (b / 255) ^ 2.2) and floor(255 * (b / 255) ^ (1 / 2.2)), from tables.
uint8_t LineariseByte(uint8_t b);
uint8_t GammaEncodeByte(uint8_t b);

// Converts one colour of the source space into the destination space.
// Colours laid out in memory (a raster's colour plane seen from the colour layer): pixel (x, y) at
// data + (x - x0) * x_step + (y - y0) * y_step, component c a further c * component_step (bytes).
struct ColorPlaneView {
  uint8_t* data = nullptr;
  int32_t x0 = 0, y0 = 0;
  ptrdiff_t x_step = 0, y_step = 0, component_step = 1;
  uint8_t* At(int32_t x, int32_t y) const {
    return data + (static_cast<ptrdiff_t>(x) - x0) * x_step + (static_cast<ptrdiff_t>(y) - y0) * y_step;
  }
};

template <class Traits>
class ColorConverter {
 public:
  using Sample = typename Traits::Sample;
  ColorConverter(int32_t destination_components, bool linear)
      : components_(destination_components), linear_(linear) {}
  virtual ~ColorConverter() = default;

  // Reads the source components at src, src + src_step, ...; writes the destination components at
  // dst, dst + dst_step, ... Steps are in bytes.
  virtual void Convert(void* dst, ptrdiff_t dst_step, const void* src, ptrdiff_t src_step) = 0;
  // Each of the destination-count values raised to 1/2.2 (encode) or 2.2 (decode), clamped.
  virtual void GammaEncodeRun(void* dst, ptrdiff_t dst_step, const void* src, ptrdiff_t src_step);
  virtual void GammaDecodeRun(void* dst, ptrdiff_t dst_step, const void* src, ptrdiff_t src_step);
  // Every pixel of the rectangle [x0, x1) x [y0, y1), as Convert does one.
  virtual void ConvertRegion(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0, int32_t y0,
                             int32_t x1, int32_t y1);
  // The pixels x0 <= x < x1 of the views' current row (the row at their y0), as the run forms.
  virtual void GammaEncodeRegion(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0, int32_t x1);
  virtual void GammaDecodeRegion(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0, int32_t x1);

  // Packed pixels: `count` colours, source and destination components adjacent.
  virtual void ConvertPixels(Sample* dst, const Sample* src, size_t count, int32_t source_components);

  int32_t components() const { return components_; }
  bool linear() const { return linear_; }

 protected:
  // ConvertRegion through the final class's own Convert, without a virtual call per pixel.
  template <class Final>
  void ConvertRegionOf(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0, int32_t y0, int32_t x1,
                       int32_t y1) {
    Final& self = static_cast<Final&>(*this);
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* d = dst.At(x0, y);
      const uint8_t* s = src.At(x0, y);
      for (int32_t x = x0; x < x1; ++x, d += dst.x_step, s += src.x_step)
        self.Final::Convert(d, dst.component_step, s, src.component_step);
    }
  }

  // ConvertPixels through the final class's own Convert, without a virtual call per pixel.
  template <class Final>
  void ConvertPixelsOf(Sample* dst, const Sample* src, size_t count, int32_t source_components) {
    Final& self = static_cast<Final&>(*this);
    for (size_t i = 0; i < count; ++i, dst += components_, src += source_components)
      self.Final::Convert(dst, sizeof(Sample), src, sizeof(Sample));
  }

 private:
  int32_t components_;
  bool linear_;
};

extern template class ColorConverter<imaging_model::ByteSignalTraits>;
extern template class ColorConverter<imaging_model::FloatSignalTraits>;

}  // namespace velloria::color
