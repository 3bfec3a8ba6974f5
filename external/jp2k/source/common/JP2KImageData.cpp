/*
 * Turns decoded planes of samples into the byte layouts a caller asks for. Conversion shifts
 * level-centred values back to unsigned, maps them onto an output range and writes 8-bit,
 * little-endian 16-bit or bit-packed rows into a buffer of the size JP2KConvertedSize gives.
 * Subsampled planes are enlarged on their own record, and separate planes are merged into one
 * pixel-ordered buffer; both of these allocate a new library handle for the result.
 */
#include "jp2k/source/common/JP2KImageData.h"

#include <algorithm>
#include <cmath>

namespace {

// The cast truncates toward zero, so the half is added with the value's own sign: 2.5 gives 3 and
// -2.5 gives -3.
inline int64_t RoundHalfAway(double v) { return static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5); }

inline int64_t RowBytes(int32_t width, int32_t bits) { return (int64_t{width} * bits + 7) / 8; }

}  // namespace

void JP2KImageData::Release() {
  if (data) {
    JP2KMemUnlockHandle(data);
    if (!borrowed) JP2KMemDisposeHandle(data);
  }
  data = nullptr;
  borrowed = 0;
}

int64_t JP2KConvertedSize(int32_t width, int32_t height, int32_t bitDepth) {
  if (bitDepth == 8) return JP2KCheckedMul(width, height);
  if (bitDepth == 16) return JP2KCheckedMul(JP2KCheckedMul(width, height), 2);
  // Packed depths pad every row: width 10 and height 3 at 1 bit take 2 * 3 = 6 bytes, although 30
  // bits would fit in 4.
  return JP2KCheckedMul(RowBytes(width, bitDepth), height);
}

void JP2KConvertSamples(const int32_t* ints, const float* floats, int32_t width, int32_t height, int32_t p,
                        int32_t b, int32_t maxValue, int32_t minValue, uint8_t* dst) {
  // For p = 8, L is 255 and S is 128, so level() maps -128..127 to 0..255 and clamps what lies
  // outside.
  const int64_t L = (int64_t{1} << p) - 1, S = int64_t{1} << (p - 1);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto level = [&](size_t i) -> int64_t {
    int64_t s = ints ? ints[i] : RoundHalfAway(floats[i]);
    return std::clamp<int64_t>(s + S, 0, L);
  };
  // Full-range 8-bit output needs no scaling. Floats are rounded after the offset here: -0.5
  // becomes 127.5 and then 128, while level() rounds it to -1 first and gives 127.
  if (b == 8 && p == 8 && minValue == 0 && maxValue == 255) {
    if (ints) {
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp(ints[i] + 128, 0, 255));
    } else {
      for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfAway(double{floats[i]} + 128.0), 0, 255));
    }
    return;
  }
  // Maps 0..L onto minValue..maxValue: for p = 8 and a range of 0..15 the factor is 15 / 255, so
  // level 255 becomes 15.
  float scale = static_cast<float>(maxValue - minValue) * (1.0f / static_cast<float>(L));
  if (b == 8) {
    for (size_t i = 0; i < n; ++i) {
      float v = static_cast<float>(minValue) + scale * static_cast<float>(level(i));
      dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfAway(v), 0, 255));
    }
    return;
  }
  if (b == 16) {
    int32_t maxV = maxValue;
    // A maximum that does not fit in p bits is replaced by L, since the shift below does the
    // widening: p = 12 with the range 0..65535 gives maxV 4095, no scaling, and 4095 << 4 = 65520.
    if (p <= 15 && maxV >= (1 << p)) maxV = static_cast<int32_t>(L);
    scale = static_cast<float>(maxV - minValue) * (1.0f / static_cast<float>(L));
    const bool scaled = minValue != 0 || maxV != L;
    for (size_t i = 0; i < n; ++i) {
      int64_t v = level(i);
      if (scaled) v = RoundHalfAway(static_cast<float>(minValue) + scale * static_cast<float>(v));
      if (p <= 15) v <<= (16 - p);
      const uint16_t o = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
      dst[2 * i] = static_cast<uint8_t>(o & 0xFF);
      dst[2 * i + 1] = static_cast<uint8_t>(o >> 8);
    }
    return;
  }
  const int64_t row = RowBytes(width, b);
  const int64_t maxOut = (int64_t{1} << b) - 1;
  // The loop below only sets bits, so the rows, padding included, must start at zero.
  std::fill(dst, dst + row * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = dst + row * y;
    for (int32_t x = 0; x < width; ++x) {
      int64_t v = RoundHalfAway(static_cast<float>(minValue) +
                                scale * static_cast<float>(level(static_cast<size_t>(y) * width + x)));
      v = std::clamp<int64_t>(v, 0, maxOut);
      for (int k = 0; k < b; ++k) {
        // Most significant bit first: with b = 4, the top bit of sample 1 has index 4 and lands in
        // byte 0 under mask 0x08.
        int64_t bit = int64_t{b} * x + k;
        if ((v >> (b - 1 - k)) & 1) out[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
      }
    }
  }
}

// The factors divide the output coordinates, so they must be non-zero when there are samples to
// interpolate. Unsupported sample formats return before the record changes.
int32_t JP2KImageData::Upsample(int32_t W, int32_t H, int32_t fx, int32_t fy) {
  if (!(bytesPerSample == 1 || bytesPerSample == 2 || bytesPerSample == 4) || sampleType != 0) return 0;
  const int64_t size = JP2KCheckedMul(JP2KCheckedMul(W, H), bytesPerSample);
  // Allocated before the old buffer is given up, so a raise here leaves the record intact.
  JP2KHandle result = JP2KMemNewHandle(size);
  uint8_t* dst = static_cast<uint8_t*>(JP2KMemLockHandle(result));
  const int32_t w = width, h = height;
  if (w == 0 || h == 0 || W == 0 || H == 0 || !data) {
    if (size > 0) JP2KTable()->Memset(dst, 0x80, static_cast<int32_t>(size));
  } else {
    const uint8_t* src = static_cast<const uint8_t*>(JP2KMemLockHandle(data));
    auto get = [&](int32_t x, int32_t y) -> float {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (bytesPerSample == 1) return src[i];
      if (bytesPerSample == 2) return static_cast<float>(src[2 * i] | (src[2 * i + 1] << 8));
      return static_cast<float>(reinterpret_cast<const int32_t*>(src)[i]);
    };
    for (int32_t y = 0; y < H; ++y) {
      const int32_t r = y / fy, k = y - r * fy;
      // Past the last source row both neighbours are that row, so the edge is repeated and nothing
      // beyond it is read.
      const int32_t r0 = std::min(r, h - 1), r1 = std::min(r0 + 1, h - 1);
      const float wy1 = static_cast<float>(k) / static_cast<float>(fy), wy0 = 1.0f - wy1;
      for (int32_t x = 0; x < W; ++x) {
        // With fx = 2, x = 3 gives c = 1 and m = 1, so columns 1 and 2 weigh 0.5 each.
        const int32_t c = x / fx, m = x - c * fx;
        const int32_t c0 = std::min(c, w - 1), c1 = std::min(c0 + 1, w - 1);
        const float wx1 = static_cast<float>(m) / static_cast<float>(fx), wx0 = 1.0f - wx1;
        const float v = get(c0, r0) * wx0 * wy0 + get(c1, r0) * wx1 * wy0 + get(c0, r1) * wx0 * wy1 +
                        get(c1, r1) * wx1 * wy1;
        const int64_t o = RoundHalfAway(v);
        const size_t i = static_cast<size_t>(y) * W + x;
        if (bytesPerSample == 1) dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(o, 0, 255));
        else if (bytesPerSample == 2) {
          const uint16_t u = static_cast<uint16_t>(std::clamp<int64_t>(o, 0, 65535));
          dst[2 * i] = static_cast<uint8_t>(u & 0xFF);
          dst[2 * i + 1] = static_cast<uint8_t>(u >> 8);
        } else {
          reinterpret_cast<int32_t*>(dst)[i] = static_cast<int32_t>(o);
        }
      }
    }
    JP2KMemUnlockHandle(data);
  }
  JP2KMemUnlockHandle(result);
  if (data) JP2KMemDisposeHandle(data);
  data = result;
  width = W;
  height = H;
  return 0;
}

// Each plane must have byte-padded rows, as JP2KConvertSamples writes them. A zero depth or a
// failed allocation returns null with the code in *error.
JP2KHandle JP2KInterleave(const uint8_t* const* planes, int32_t n, const uint8_t* depths, int32_t width,
                          int32_t height, int32_t* error) {
  *error = 0;
  if (n < 0 || !depths) {
    *error = kJP2KInvalidArgument;
    return nullptr;
  }
  int64_t rowBits = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (depths[i] == 0) {
      *error = kJP2KInvalidArgument;
      return nullptr;
    }
    rowBits += depths[i];
  }
  int64_t total = 0;
  // The sum of the padded plane sizes is never less than the bit packer needs: three 1-bit planes
  // of width 3 give 3 bytes per row, while the packed row takes 9 bits, so 2 bytes.
  for (int32_t i = 0; i < n; ++i) total += JP2KCheckedMul(RowBytes(width, depths[i]), height);
  JP2KHandle h;
  try {
    // Totals beyond the int32 range are refused here, which keeps the casts below exact.
    h = JP2KMemNewHandle(total);
  } catch (const IJP2KException&) {
    *error = JP2KNotAllocSpaceErr;
    return nullptr;
  }
  uint8_t* dst = static_cast<uint8_t*>(JP2KMemLockHandle(h));
  bool all8 = true, all16 = true;
  for (int32_t i = 0; i < n; ++i) {
    all8 = all8 && depths[i] == 8;
    all16 = all16 && depths[i] == 16;
  }
  // Whole-byte samples fill every byte; the bit packer below only sets bits.
  if (total > 0 && n != 1 && !all8 && !all16) JP2KTable()->Memset(dst, 0, static_cast<int32_t>(total));
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (n == 1) {
    if (total > 0) JP2KTable()->Memcpy(dst, planes[0], static_cast<int32_t>(total));
  } else if (all8 && n == 3) {
    const uint8_t *a = planes[0], *b = planes[1], *c = planes[2];
    uint8_t* o = dst;
    for (size_t p = 0; p < pixels; ++p, o += 3) {
      o[0] = a[p];
      o[1] = b[p];
      o[2] = c[p];
    }
  } else if (all8 || all16) {
    const size_t bps = all8 ? 1 : 2;
    for (size_t p = 0; p < pixels; ++p)
      for (int32_t i = 0; i < n; ++i)
        for (size_t k = 0; k < bps; ++k) dst[(p * n + i) * bps + k] = planes[i][p * bps + k];
  } else {
    // Generic bit packer, most significant bit first, rows padded to bytes.
    const int64_t outRow = (rowBits * width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
      int64_t bit = 0;
      uint8_t* out = dst + outRow * y;
      for (int32_t x = 0; x < width; ++x)
        for (int32_t i = 0; i < n; ++i) {
          const uint8_t* in = planes[i] + RowBytes(width, depths[i]) * y;
          for (int k = 0; k < depths[i]; ++k, ++bit) {
            const int64_t sb = int64_t{depths[i]} * x + k;
            if ((in[sb >> 3] >> (7 - (sb & 7))) & 1) out[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
          }
        }
    }
  }
  JP2KMemUnlockHandle(h);
  return h;
}
