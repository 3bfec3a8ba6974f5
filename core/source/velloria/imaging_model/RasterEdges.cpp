/*
 * Fills the pixels of a raster that lie outside its valid rectangle, either by wrapping the
 * content round at a fractional period or by repeating the edge pixels. Both functions first cut
 * the valid and the wanted rectangle to the raster's data rectangle, and return without writing
 * when the storage is null or either result is empty. They work in place and the order of their
 * passes matters: later copies read pixels that earlier ones wrote, which is how the corners get
 * their values.
 */
#include "velloria/imaging_model/RasterEdges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velloria::imaging_model {
namespace {

// (v + (v >> 8)) >> 8: v / 255 rounded, for v up to 255 x 255 + 128.
uint8_t Div255(uint32_t v) { return static_cast<uint8_t>((v + (v >> 8)) >> 8); }

// The value one period away from a band pixel: source position `pos` lies between samples c0 and
// c0 + 1 (read through `at`); `inside` tells which samples belong to the cell.
template <class Read, class Inside>
uint8_t WrappedValue(double pos, Read at, Inside inside) {
  const double c = std::floor(pos);
  // The negated test also catches NaN, and it has to come before the cast, which is undefined for
  // values an int32_t cannot hold.
  if (!(c > -1e9 && c < 1e9)) return 0;
  const int32_t c0 = static_cast<int32_t>(c);
  const uint32_t f = static_cast<uint32_t>(std::floor((pos - c) * 255));
  // With a fraction of 0 the second sample is neither tested nor read, so a whole-number period
  // copies single pixels unchanged.
  const bool in0 = inside(c0), in1 = f != 0 && inside(c0 + 1);
  if (in0 && in1) {
    const int32_t s0 = at(c0), s1 = at(c0 + 1);
    // For pos = 10.5, f is 127; samples 100 and 200 then give 25500 + 12700 + 128 = 38328, which
    // Div255 turns into 150.
    return Div255(static_cast<uint32_t>(s0 * 255 + (s1 - s0) * static_cast<int32_t>(f) + 128));
  }
  uint32_t out = 0;
  // With one neighbour outside the cell, only the inside one's share is kept: 200 at f = 127 gives
  // 100.
  if (in0) out += Div255((255 - f) * static_cast<uint32_t>(at(c0)) + 128);
  if (in1) out += Div255(f * static_cast<uint32_t>(at(c0 + 1)) + 128);
  return static_cast<uint8_t>(std::min<uint32_t>(out, 255));
}

}  // namespace

void WrapPatternCellEdges(uint8_t* data, const ImageSourceRaster& r, const IntRect& valid, const IntRect& wanted,
                          float period_x, float period_y) {
  const IntRect v = Overlap(valid, r.data_rect);
  const IntRect w = Overlap(wanted, r.data_rect);
  if (!data || v.Empty() || w.Empty()) return;
  // A negative plane count means interleaved samples: one plane whose sample_step bytes are
  // blended one by one.
  const int32_t bytes = r.plane_count < 0 ? std::max(1, r.sample_step) : 1;
  const int32_t planes = r.plane_count < 0 ? 1 : r.plane_count;
  auto at = [&](int32_t plane, int32_t x, int32_t y, int32_t b) {
    return data + r.first_offset + static_cast<intptr_t>(plane) * r.plane_stride +
           (static_cast<intptr_t>(x) - r.data_rect.x0) * r.sample_step +
           (static_cast<intptr_t>(y) - r.data_rect.y0) * r.row_stride + b;
  };
  const double px = period_x, py = period_y;
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t b = 0; b < bytes; ++b) {
      // Left and right bands over the valid rows.
      for (int32_t y = v.y0; y < v.y1; ++y) {
        auto read = [&](int32_t x) { return static_cast<int32_t>(*at(p, x, y, b)); };
        auto inside = [&](int32_t x) { return x >= v.x0 && x < v.x1; };
        // Sources must be valid columns, so a band pixel never feeds on another band pixel. With
        // valid columns 0 to 9 and a period of 10.5, x = -1 reads position 9.5 and gets about half
        // of column 9.
        for (int32_t x = w.x0; x < v.x0; ++x) *at(p, x, y, b) = px > 0 ? WrappedValue(x + px, read, inside) : 0;
        for (int32_t x = v.x1; x < w.x1; ++x) *at(p, x, y, b) = px > 0 ? WrappedValue(x - px, read, inside) : 0;
      }
      // Top and bottom bands over the whole wanted width (the side bands included).
      for (int32_t x = w.x0; x < w.x1; ++x) {
        auto read = [&](int32_t y) { return static_cast<int32_t>(*at(p, x, y, b)); };
        // Only y is tested here, so columns in the side bands filled above serve as sources too
        // and the corners wrap in both directions.
        auto inside = [&](int32_t y) { return y >= v.y0 && y < v.y1; };
        for (int32_t y = w.y0; y < v.y0; ++y) *at(p, x, y, b) = py > 0 ? WrappedValue(y + py, read, inside) : 0;
        for (int32_t y = v.y1; y < w.y1; ++y) *at(p, x, y, b) = py > 0 ? WrappedValue(y - py, read, inside) : 0;
      }
    }
}

void ExtendRasterEdges(uint8_t* data, const ImageSourceRaster& r, const IntRect& valid, const IntRect& wanted) {
  const IntRect v = Overlap(valid, r.data_rect);
  const IntRect w = Overlap(wanted, r.data_rect);
  if (!data || v.Empty() || w.Empty()) return;
  const size_t bpp = static_cast<size_t>(std::max(1, r.sample_step));
  const int32_t planes = r.plane_count < 0 ? 1 : r.plane_count;
  auto at = [&](int32_t plane, int32_t x, int32_t y) {
    return data + r.first_offset + static_cast<intptr_t>(plane) * r.plane_stride +
           (static_cast<intptr_t>(x) - r.data_rect.x0) * r.sample_step +
           (static_cast<intptr_t>(y) - r.data_rect.y0) * r.row_stride;
  };
  for (int32_t p = 0; p < planes; ++p) {
    for (int32_t y = w.y0; y < w.y1; ++y) {
      // With valid rows 4 to 9, row 2 copies row 4 and row 12 copies row 9. The clamp needs a
      // non-empty valid rectangle, which the early return ensures.
      const int32_t from = std::clamp(y, v.y0, v.y1 - 1);
      if (from != y)
        for (int32_t x = v.x0; x < v.x1; ++x) std::memmove(at(p, x, y), at(p, x, from), bpp);
      // The side fills read the end pixels of row y itself, so the copy from the valid row has to
      // come first.
      for (int32_t x = w.x0; x < v.x0; ++x) std::memmove(at(p, x, y), at(p, v.x0, y), bpp);
      for (int32_t x = v.x1; x < w.x1; ++x) std::memmove(at(p, x, y), at(p, v.x1 - 1, y), bpp);
    }
  }
}

}  // namespace velloria::imaging_model
