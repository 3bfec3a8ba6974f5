// The device families (gray, RGB, CMYK) and Lab: spaces without colour management.
#pragma once

#include <mutex>

#include "velloria/color/ColorSpace.h"

namespace velloria::color {

class UnmanagedColorSpace final : public ColorSpace {
 public:
  // Component counts: gray 1, RGB 3, CMYK 4, Lab 3.
  UnmanagedColorSpace(int32_t family, int32_t components) : ColorSpace(components), family_(family) {}

  int32_t family() const { return family_; }
  bool IsEqual(const ColorSpace& other) const override;
  bool IsSubtractive() const override { return family_ == kFamilyCMYK; }
  std::unique_ptr<ByteConverter> MakeByteConverter(const ColorSpace& destination, int32_t, int32_t,
                                                   bool linear) const override;
  std::unique_ptr<FloatConverter> MakeFloatConverter(const ColorSpace& destination, int32_t, int32_t,
                                                     bool linear) const override;
  uint32_t MemorySize() const override;

 private:
  int32_t family_;
};

// The three device spaces of one application context, each made on first use.
struct DeviceColorSpaceCache {
  std::mutex mutex;  // threads drawing bands of one page share the cache
  ColorSpaceRef slots[3];
};

// Families 0, 1 and 2: the cached device space; any other family a fresh space (3 components for
// Lab, otherwise 0) that is not cached.
ColorSpaceRef GetUnmanagedColorSpace(DeviceColorSpaceCache& cache, int32_t family);

}  // namespace velloria::color
