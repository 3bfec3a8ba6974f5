/*
 * Provides the gray, RGB, CMYK and Lab spaces, which convert only among themselves through
 * converters chosen by the pair of families. The three device spaces come from a cache shared
 * under a mutex, while Lab spaces are made anew on request.
 */
#include "velloria/color/UnmanagedColorSpace.h"

#include "velloria/color/DeviceConverters.h"
#include "velloria/runtime/Error.h"

namespace velloria::color {

using imaging_model::ByteSignalTraits;
using imaging_model::FloatSignalTraits;

bool UnmanagedColorSpace::IsEqual(const ColorSpace& other) const {
  const auto* o = dynamic_cast<const UnmanagedColorSpace*>(&other);
  return o && o->family_ == family_ && o->components() == components();
}

uint32_t UnmanagedColorSpace::MemorySize() const {
  return static_cast<uint32_t>(sizeof(*this) + extra_data().size() * sizeof(float));
}

namespace {

template <class Traits>
std::unique_ptr<ColorConverter<Traits>> Make(const UnmanagedColorSpace& self, const ColorSpace& destination,
                                             bool linear) {
  // The destination has to be one of these spaces too, since its family selects the converter;
  // another kind raises the unsupported error.
  const auto* d = dynamic_cast<const UnmanagedColorSpace*>(&destination);
  if (!d) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  std::span<const float> ranges;
  // Elements 2 to 5 of the extra data hold the a and b limits. With fewer than six elements the
  // span stays empty and LabConverter falls back to its defaults.
  if (self.family() == kFamilyLab && self.extra_data().size() >= 6) ranges = self.extra_data().subspan(2, 4);
  return color_detail::MakeUnmanagedConverter<Traits>(self.family(), d->family(), linear, ranges);
}

}  // namespace

std::unique_ptr<ByteConverter> UnmanagedColorSpace::MakeByteConverter(const ColorSpace& destination, int32_t,
                                                                      int32_t, bool linear) const {
  return Make<ByteSignalTraits>(*this, destination, linear);
}

std::unique_ptr<FloatConverter> UnmanagedColorSpace::MakeFloatConverter(const ColorSpace& destination, int32_t,
                                                                        int32_t, bool linear) const {
  return Make<FloatSignalTraits>(*this, destination, linear);
}

ColorSpaceRef GetUnmanagedColorSpace(DeviceColorSpaceCache& cache, int32_t family) {
  static constexpr int32_t kCounts[3] = {1, 3, 4};
  if (family >= kFamilyGray && family <= kFamilyCMYK) {
    // The lock covers both the test and the creation, so two threads cannot each make the space.
    // The returned reference is copied from the slot before the lock is released.
    std::lock_guard<std::mutex> lock(cache.mutex);
    ColorSpaceRef& slot = cache.slots[family];
    if (!slot) slot = MakeColorSpace<UnmanagedColorSpace>(family, kCounts[family]);
    return slot;
  }
  return MakeColorSpace<UnmanagedColorSpace>(family, family == kFamilyLab ? 3 : 0);
}

}  // namespace velloria::color
