/*
 * Converts three equally sized planes in place through one template, instantiated for 8-bit and
 * 16-bit samples, which differ only in type and maximum.
 */
#include "jp2k/source/common/JP2KCompTransform.h"

#include <cmath>

namespace {

template <class T, int32_t kMax>
int32_t YCbCrToRGB(T* p1, T* p2, T* p3, int32_t width, int32_t height) {
  if (!p1 || !p2 || !p3) return 15;
  if (width < 1 || height < 1) return 0;
  // The chroma midpoint, 128 for a maximum of 255 and 32768 for 65535; samples at it leave grey,
  // with R, G and B equal to Y.
  constexpr float kHalf = (kMax + 1) / 2.0f;
  auto out = [](float v) -> T {
    const double r = std::trunc(static_cast<double>(v) + (v >= 0 ? 0.5 : -0.5));
    return static_cast<T>(r < 0 ? 0 : r > kMax ? kMax : r);
  };
  const int64_t n = int64_t{width} * height;
  for (int64_t i = 0; i < n; ++i) {
    const float y = p1[i], cb = p2[i] - kHalf, cr = p3[i] - kHalf;
    // All three results are computed before the first store, because the planes are both input and
    // output.
    const T r = out(y + 1.402f * cr), g = out(y - 0.34413f * cb - 0.71414f * cr), b = out(y + 1.772f * cb);
    p1[i] = r;
    p2[i] = g;
    p3[i] = b;
  }
  return 0;
}

}  // namespace

int32_t JP2KYCbCrToRGB8(uint8_t* plane1, uint8_t* plane2, uint8_t* plane3, int32_t width, int32_t height) {
  return YCbCrToRGB<uint8_t, 255>(plane1, plane2, plane3, width, height);
}

int32_t JP2KYCbCrToRGB16(uint16_t* plane1, uint16_t* plane2, uint16_t* plane3, int32_t width, int32_t height) {
  return YCbCrToRGB<uint16_t, 65535>(plane1, plane2, plane3, width, height);
}
