/*
 * Turns packed CMYK words into packed RGB words by interpolating in a four-dimensional colour
 * table. ConvertCMYKPixelsToRGB walks the pixels and calls ConvertOne when the word changes. The
 * device converter packs one byte or float colour into such a word, sends it through the same
 * function and unpacks the result, so both routes give the same colours.
 */
#include "velloria/color/CMYKToRGB.h"

#include "velloria/color/DeviceConverters.h"

#include <utility>

namespace velloria::color {

namespace {

// Table offsets (in entries) of one grid step along cyan, magenta, yellow and black.
constexpr uint32_t kStep[4] = {729, 81, 9, 1};

uint32_t ConvertOne(uint32_t word) {
  uint32_t cell[4], frac[4], order[4] = {0, 1, 2, 3};
  for (int ch = 0; ch < 4; ++ch) {
    const uint32_t v = (word >> (8 * ch)) & 0xFF;
    cell[ch] = v >> 5;
    // Together cell and frac are v * 1028 / 32768, the position on a grid of eight steps: 255
    // gives cell 7 and fraction 32764. As cell stops at 7, one step further along each ink stays
    // within the table.
    frac[ch] = (v * 1028) & 0x7FFC;
  }
  // Channels by fraction, largest first (a fixed network of compare-exchanges).
  auto order_pair = [&](int a, int b) {
    if (frac[order[a]] < frac[order[b]]) std::swap(order[a], order[b]);
  };
  order_pair(0, 1), order_pair(2, 3), order_pair(0, 2), order_pair(1, 3), order_pair(1, 2);
  const uint32_t f1 = frac[order[0]], f2 = frac[order[1]], f3 = frac[order[2]], f4 = frac[order[3]];
  uint32_t v0 = 0;
  for (int ch = 0; ch < 4; ++ch) v0 += cell[ch] * kStep[ch];
  const uint32_t v1 = v0 + kStep[order[0]];
  const uint32_t v2 = v1 + kStep[order[1]];
  const uint32_t v3 = v2 + kStep[order[2]];
  const uint32_t v4 = v3 + kStep[order[3]];
  // The descending order keeps each difference from going below zero, and the five weights add up
  // to 32768, so the rounded sum below cannot exceed 255.
  const uint32_t w0 = 32768 - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3 - f4, w4 = f4;
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const uint32_t value = (w0 * kCMYKToRGBTable[v0 * 4 + c] + w1 * kCMYKToRGBTable[v1 * 4 + c] +
                            w2 * kCMYKToRGBTable[v2 * 4 + c] + w3 * kCMYKToRGBTable[v3 * 4 + c] +
                            w4 * kCMYKToRGBTable[v4 * 4 + c] + 16384) >> 15;
    out |= value << (8 * (c + 1));
  }
  return out;
}

}  // namespace

int32_t ConvertCMYKPixelsToRGB(const uint32_t* in, uint32_t* out, size_t count) {
  if (!in || !out || count == 0) return kCMYKToRGBParamErr;
  // The complement differs from the first word, so the first pixel is always converted rather than
  // given the initial zero.
  uint32_t previous = ~in[0], result = 0;
  for (size_t i = 0; i < count; ++i) {
    if (in[i] != previous) {
      previous = in[i];
      result = ConvertOne(previous);
    }
    out[i] = result;
  }
  return 0;
}

namespace color_detail {

template <class Traits>
void DeviceRGBFromDeviceCMYK<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  using S = typename Traits::Sample;
  uint32_t word = 0;
  for (int32_t c = 0; c < 4; ++c) {
    uint32_t b;
    if constexpr (std::is_same_v<S, uint8_t>) {
      b = LoadSample<S>(src, ss, c);
    } else {
      // Fractions are dropped, so 0.5 becomes 127, and NaN becomes 0 through the clamp.
      b = static_cast<uint32_t>(std::floor(255.0f * Clamp01(LoadSample<S>(src, ss, c))));
    }
    word |= b << (8 * c);
  }
  uint32_t rgb = 0;
  ConvertCMYKPixelsToRGB(&word, &rgb, 1);
  for (int32_t c = 0; c < 3; ++c) {
    const uint8_t b = static_cast<uint8_t>(rgb >> (8 * (c + 1)));
    if constexpr (std::is_same_v<S, uint8_t>) {
      StoreSample<S>(dst, ds, c, b);
    } else {
      StoreSample<S>(dst, ds, c, b / 255.0f);
    }
  }
}

template class DeviceRGBFromDeviceCMYK<imaging_model::ByteSignalTraits>;
template class DeviceRGBFromDeviceCMYK<imaging_model::FloatSignalTraits>;

}  // namespace color_detail
}  // namespace velloria::color
