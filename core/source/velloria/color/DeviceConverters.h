// Converters between the unmanaged families.
#pragma once

#include "velloria/color/ColorSpace.h"

namespace velloria::color::color_detail {

// Selects the converter for a source family into a destination family; error 5 when the table has
// none (into CMYK from anything but CMYK, into Lab or any other family). `lab_ranges` holds the
// a* and b* ranges of a Lab source (amin, amax, bmin, bmax), or is empty.
template <class Traits>
std::unique_ptr<ColorConverter<Traits>> MakeUnmanagedConverter(int32_t source_family, int32_t destination_family,
                                                               bool linear, std::span<const float> lab_ranges);

template <class Traits>
class IdentityConverter final : public ColorConverter<Traits> {
 public:
  using ColorConverter<Traits>::ColorConverter;
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void ConvertRegion(const ColorPlaneView& d, const ColorPlaneView& s, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1) override {
    this->template ConvertRegionOf<IdentityConverter>(d, s, x0, y0, x1, y1);
  }
  void ConvertPixels(typename Traits::Sample* d, const typename Traits::Sample* s, size_t count,
                     int32_t source_components) override {
    this->template ConvertPixelsOf<IdentityConverter>(d, s, count, source_components);
  }
};

template <class Traits>
class UnmanagedColorConverter : public ColorConverter<Traits> {
 public:
  using ColorConverter<Traits>::ColorConverter;
};

template <class Traits>
class DeviceRGBFromDeviceGray final : public UnmanagedColorConverter<Traits> {
 public:
  explicit DeviceRGBFromDeviceGray(bool linear) : UnmanagedColorConverter<Traits>(3, linear) {}
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void ConvertRegion(const ColorPlaneView& d, const ColorPlaneView& s, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1) override {
    this->template ConvertRegionOf<DeviceRGBFromDeviceGray>(d, s, x0, y0, x1, y1);
  }
  void ConvertPixels(typename Traits::Sample* d, const typename Traits::Sample* s, size_t count,
                     int32_t source_components) override {
    this->template ConvertPixelsOf<DeviceRGBFromDeviceGray>(d, s, count, source_components);
  }
};

template <class Traits>
class DeviceGrayFromDeviceRGB final : public UnmanagedColorConverter<Traits> {
 public:
  explicit DeviceGrayFromDeviceRGB(bool linear) : UnmanagedColorConverter<Traits>(1, linear) {}
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void ConvertRegion(const ColorPlaneView& d, const ColorPlaneView& s, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1) override {
    this->template ConvertRegionOf<DeviceGrayFromDeviceRGB>(d, s, x0, y0, x1, y1);
  }
  void ConvertPixels(typename Traits::Sample* d, const typename Traits::Sample* s, size_t count,
                     int32_t source_components) override {
    this->template ConvertPixelsOf<DeviceGrayFromDeviceRGB>(d, s, count, source_components);
  }
};

template <class Traits>
class DeviceGrayFromDeviceCMYK final : public UnmanagedColorConverter<Traits> {
 public:
  explicit DeviceGrayFromDeviceCMYK(bool linear) : UnmanagedColorConverter<Traits>(1, linear) {}
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void ConvertRegion(const ColorPlaneView& d, const ColorPlaneView& s, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1) override {
    this->template ConvertRegionOf<DeviceGrayFromDeviceCMYK>(d, s, x0, y0, x1, y1);
  }
  void ConvertPixels(typename Traits::Sample* d, const typename Traits::Sample* s, size_t count,
                     int32_t source_components) override {
    this->template ConvertPixelsOf<DeviceGrayFromDeviceCMYK>(d, s, count, source_components);
  }
};

// CMYK to RGB through the sampled press table (CMYKToRGB.h); the linear flag is not applied.
template <class Traits>
class DeviceRGBFromDeviceCMYK final : public UnmanagedColorConverter<Traits> {
 public:
  explicit DeviceRGBFromDeviceCMYK(bool linear) : UnmanagedColorConverter<Traits>(3, linear) {}
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void ConvertRegion(const ColorPlaneView& d, const ColorPlaneView& s, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1) override {
    this->template ConvertRegionOf<DeviceRGBFromDeviceCMYK>(d, s, x0, y0, x1, y1);
  }
  void ConvertPixels(typename Traits::Sample* d, const typename Traits::Sample* s, size_t count,
                     int32_t source_components) override {
    this->template ConvertPixelsOf<DeviceRGBFromDeviceCMYK>(d, s, count, source_components);
  }
};

// Lab to gray (1 component) or RGB (3) by the fixed CIE Lab to sRGB formula with a D65 white.
// The 8-bit form keeps the last result of each of 512 slots keyed by the low bits of the input.
template <class Traits>
class LabConverter : public UnmanagedColorConverter<Traits> {
 public:
  LabConverter(int32_t components, bool linear, std::span<const float> ranges);
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;

 private:
  float amin_, amax_, bmin_, bmax_;
  uint32_t keys_[512];
  uint8_t values_[512 * 3];
};
template <class Traits>
class DeviceGrayFromLab final : public LabConverter<Traits> {
 public:
  DeviceGrayFromLab(bool linear, std::span<const float> ranges) : LabConverter<Traits>(1, linear, ranges) {}
};
template <class Traits>
class DeviceRGBFromLab final : public LabConverter<Traits> {
 public:
  DeviceRGBFromLab(bool linear, std::span<const float> ranges) : LabConverter<Traits>(3, linear, ranges) {}
};

// The 8-bit gray blend shared by CMYK and Lab to gray: (127 u' + 128 r) / 255 with
// u' = (84 b + 171 g) / 255, each division by the add-and-shift rule.
inline uint8_t BlendGrayBytes(uint32_t r, uint32_t g, uint32_t b) {
  const uint32_t u = 84 * b + 171 * g + 128;
  const uint32_t u1 = (u + (u >> 8)) >> 8;
  const uint32_t s = 127 * u1 + 128 * r + 128;
  return static_cast<uint8_t>((s + s / 256) >> 8);
}
inline float BlendGray(float r, float g, float b) { return r + 0.5f * ((g + 0.333f * (b - g)) - r); }

}  // namespace velloria::color::color_detail
