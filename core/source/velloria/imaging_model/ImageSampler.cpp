#include "velloria/imaging_model/ImageSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

int32_t SaturatedFloor(double v) { return static_cast<int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)); }
int32_t SaturatedCeil(double v) { return static_cast<int32_t>(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0)); }

// sums[k] += wa x a[k] + wb x b[k]: two source rows of one-byte samples into 32-bit column sums,
// eight columns at a time as pairs of 16-bit products.
void AddWeightedRows(int32_t* sums, const uint8_t* a, const uint8_t* b, int16_t wa, int16_t wb, int32_t count) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i w = _mm_set1_epi32(static_cast<int32_t>((uint32_t(uint16_t(wb)) << 16) | uint16_t(wa)));
  const __m128i zero = _mm_setzero_si128();
  for (; k + 8 <= count; k += 8) {
    const __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + k)), zero);
    const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + k)), zero);
    __m128i* out = reinterpret_cast<__m128i*>(sums + k);
    _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), w)));
    _mm_storeu_si128(out + 1,
                     _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), w)));
  }
#endif
  for (; k < count; ++k) sums[k] += int32_t(wa) * a[k] + int32_t(wb) * b[k];
}

// The weighted windows of TX column sums across a span: pixel k's window starts at column
// starts[2k] (relative to `lo`) and takes the weight row of phase starts[2k + 1]; a window past
// the columns gives 0.
template <int32_t TX, class Column>
void WeighWindows(const Column* columns, const int32_t* starts, int32_t lo, int32_t count, int32_t pixels,
                  const FilterWeightTable& table, uint8_t* out, int32_t step) {
  // The table's fields in locals: the output bytes written below may alias them.
  const int16_t* const centre = table.Row(0);
  const ptrdiff_t padded = table.padded_taps;
  for (int32_t k = 0; k < pixels; ++k, out += step) {
    const int32_t sx = starts[2 * k];
    if (sx < lo || sx + TX > lo + count) {
      *out = 0;
      continue;
    }
    const Column* col = columns + (sx - lo);
    const int16_t* wx = centre + starts[2 * k + 1] * padded;
    int64_t acc = 0;
    for (int32_t i = 0; i < TX; ++i) acc += int64_t(wx[i]) * col[i];
    *out = static_cast<uint8_t>(std::clamp<int64_t>((acc + (1 << 21)) >> 22, 0, 255));
  }
}

}  // namespace

float ImageScaleFactor(const Matrix& m) {
  const double e = double(m.a) * m.a + double(m.b) * m.b, g = double(m.c) * m.c + double(m.d) * m.d;
  const double f = double(m.a) * m.c + double(m.b) * m.d;
  const double r = std::sqrt(4 * f * f + (e - g) * (e - g));
  const double smax = std::sqrt((e + g + r) / 2), smin = e + g > r ? std::sqrt((e + g - r) / 2) : 0.0;
  if (smax < 1 && smin < 1) return static_cast<float>(smin);
  return static_cast<float>((smax + smin) / 2);
}

void ImageAxisScales(const Matrix& m, float& sx, float& sy) {
  const double lu = std::hypot(double(m.a), double(m.b)), lv = std::hypot(double(m.c), double(m.d));
  if (lu < 1 && lv < 1) {
    // Never below the matrix's smaller singular value, so that no axis is filtered wider than
    // a single scale for both would filter it.
    const float smin = ImageScaleFactor(m);
    sx = std::max(static_cast<float>(lu), smin);
    sy = std::max(static_cast<float>(lv), smin);
    return;
  }
  sx = sy = ImageScaleFactor(m);
}

void ExpandRectForFilter(IntRect& out, const IntRect& rect, bool offset, int32_t kind, float scale) {
  const ResamplingFilterRequest fr{kind, 2, scale, scale};
  ResamplingFilterDescriptor d;
  ChooseResamplingFilter(fr, d);
  ComputeFilterMargins(fr, d);
  const int64_t w = int64_t(d.taps) + 1;
  const int64_t left = offset ? d.left : -w, top = offset ? d.top : -w;
  const int64_t right = offset ? d.right : w, bottom = offset ? d.bottom : w;
  auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  out = IntRect{sat(rect.x0 + left), sat(rect.y0 + top), sat(rect.x1 + right), sat(rect.y1 + bottom)};
}

BaseSamplingData::BaseSamplingData(TransientHeap& heap, const ImageSamplingRequest& r) : request_(r) {
  scale = ImageScaleFactor(r.matrix);
  Matrix linear = r.matrix;
  linear.e = linear.f = 0;
  if (!InvertMatrix(inverse, linear)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: singular matrix");
  tx = r.matrix.e, ty = r.matrix.f;
  width_ = r.source_rect.x1 - r.source_rect.x0;
  height_ = r.source_rect.y1 - r.source_rect.y0;
  if (width_ <= 0 || height_ <= 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: empty source");
  IntRect bounds = r.device_bounds;
  if (!r.has_device_bounds) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    const double xs[2] = {double(r.source_rect.x0), double(r.source_rect.x1)};
    const double ys[2] = {double(r.source_rect.y0), double(r.source_rect.y1)};
    for (double x : xs)
      for (double y : ys) {
        const double dx = r.matrix.a * x + r.matrix.c * y + r.matrix.e, dy = r.matrix.b * x + r.matrix.d * y + r.matrix.f;
        x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
      }
    bounds = IntRect{SaturatedFloor(x0), SaturatedFloor(y0), SaturatedCeil(x1), SaturatedCeil(y1)};
  }
  wrap = r.has_periods && r.period_x > 0 && r.period_y > 0 && std::isfinite(r.period_x) && std::isfinite(r.period_y);
  // A wrapped cell repeats over the whole clip.
  span_bounds = wrap ? OverlapClamped(r.clip, r.clip) : OverlapClamped(r.clip, bounds);
  const int64_t clip_width = std::max<int64_t>(0, int64_t(r.clip.x1) - r.clip.x0);
  const int64_t widest = (clip_width + 15) / 16 * 16;
  bytes_per_pixel = r.source.plane_count < 0 ? std::max(1, r.source.sample_step) : 1;
  planes = r.source.plane_count < 0 ? 1 : std::max(1, r.source.plane_count);
  const uint64_t line = uint64_t(widest) * uint64_t(bytes_per_pixel) * uint64_t(planes);
  if (widest > INT32_MAX || line > UINT32_MAX - 4224) ThrowOverflowError();
  widest_span = static_cast<int32_t>(widest);
  line_bytes = static_cast<uint32_t>(line);
  line_ = static_cast<uint8_t*>(heap.AllocateUncleared(line_bytes + 16, 32));
  std::memset(line_, 0, line_bytes + 16);
  // The span bounds are addressed from the clip's left end.
  span_bounds.x0 = std::max(span_bounds.x0, r.clip.x0);
}

void BaseSamplingData::Position(int32_t x, int32_t y, double& u, double& v) const {
  const double dx = x + 0.5 - tx, dy = y + 0.5 - ty;
  u = inverse.a * dx + inverse.c * dy - request_.source_rect.x0;
  v = inverse.b * dx + inverse.d * dy - request_.source_rect.y0;
}

const uint8_t* BaseSamplingData::Sample(int32_t px, int32_t py, int32_t plane) const {
  const ImageSourceRaster& s = request_.source;
  // Indices are relative to the source rectangle; every read stays inside the data rectangle.
  const int32_t ix = std::clamp(px + request_.source_rect.x0, s.data_rect.x0, s.data_rect.x1 - 1);
  const int32_t iy = std::clamp(py + request_.source_rect.y0, s.data_rect.y0, s.data_rect.y1 - 1);
  return s.data + s.first_offset + static_cast<ptrdiff_t>(plane) * s.plane_stride +
         static_cast<ptrdiff_t>(ix - s.data_rect.x0) * s.sample_step +
         static_cast<ptrdiff_t>(iy - s.data_rect.y0) * s.row_stride;
}

void base_image_sampler::CopyFirstPlane(int32_t x0, int32_t x1) const {
  if (SampledPlanes() == planes || x1 <= x0) return;
  const size_t bytes = static_cast<size_t>(x1 - x0) * bytes_per_pixel;
  for (int32_t p = 1; p < planes; ++p) std::memcpy(Output(x0, p), Output(x0, 0), bytes);
}

nn_image_sampler::nn_image_sampler(TransientHeap& heap, const ImageSamplingRequest& r) : base_image_sampler(heap, r) {
  const IntRect& d = r.source.data_rect;
  edge_extended = r.source_rect.x0 <= d.x0 || r.source_rect.x1 >= d.x1 || r.source_rect.y0 <= d.y0 ||
                  r.source_rect.y1 >= d.y1;
  if (bytes_per_pixel == 1 && widest_span > 0) columns_ = NewArray<ptrdiff_t>(heap, static_cast<size_t>(widest_span));
}

void nn_image_sampler::SampleSpan(int32_t y, int32_t, int32_t) {
  const bool inside = request_.stay_inside || edge_extended;
  const int32_t lo_x = inside ? 0 : -1, hi_x = inside ? width_ - 1 : width_;
  const int32_t lo_y = inside ? 0 : -1, hi_y = inside ? height_ - 1 : height_;
  double u, v;
  Position(span_bounds.x0, y, u, v);
  const int32_t count = span_bounds.x1 - span_bounds.x0;
  if (columns_ && !wrap && inverse.b == 0 && count > 0 && count <= widest_span) {
    // Rows of an upright image: v, and so the source row, is the same for the whole span; the
    // source columns are found once for all planes and one-byte samples copied as bytes.
    const ImageSourceRaster& s = request_.source;
    const int32_t j = std::clamp(SaturatedFloor(v), lo_y, hi_y);
    auto column = [&](int32_t i) {
      const int32_t ix = std::clamp(i + request_.source_rect.x0, s.data_rect.x0, s.data_rect.x1 - 1);
      return static_cast<ptrdiff_t>(ix - s.data_rect.x0) * s.sample_step;
    };
    // Without shear the span starts at the same u on every row, and so meets the same columns:
    // they are found again only when the start or the width changes.
    if (!columns_valid_ || u != columns_u_ || count != columns_count_) {
      columns_u_ = u;
      columns_count_ = count;
      columns_valid_ = true;
      for (int32_t k = 0; k < count; ++k) {
        columns_[k] = column(std::clamp(SaturatedFloor(u), lo_x, hi_x));
        u += inverse.a;
      }
    }
    const ptrdiff_t first = column(0);
    for (int32_t p = 0; p < SampledPlanes(); ++p) {
      const uint8_t* row = Sample(0, j, p) - first;  // the row's column 0 of the data rectangle
      uint8_t* out = Output(span_bounds.x0, p);
      for (int32_t k = 0; k < count; ++k) out[k] = row[columns_[k]];
    }
    CopyFirstPlane(span_bounds.x0, span_bounds.x1);
    return;
  }
  for (int32_t x = span_bounds.x0; x < span_bounds.x1; ++x) {
    int32_t i = SaturatedFloor(u), j = SaturatedFloor(v);
    if (wrap && (i < lo_x || i > hi_x)) i = SaturatedFloor(Fold(u, request_.period_x));
    if (wrap && (j < lo_y || j > hi_y)) j = SaturatedFloor(Fold(v, request_.period_y));
    i = std::clamp(i, lo_x, hi_x);
    j = std::clamp(j, lo_y, hi_y);
    for (int32_t p = 0; p < SampledPlanes(); ++p)
      std::memcpy(Output(x, p), Sample(i, j, p), static_cast<size_t>(bytes_per_pixel));
    u += inverse.a;
    v += inverse.b;
  }
  CopyFirstPlane(span_bounds.x0, span_bounds.x1);
}

filtering_image_sampler::filtering_image_sampler(TransientHeap& heap, const ImageSamplingRequest& r, int32_t kind,
                                                 int32_t cubic_subkind, float second_scale)
    : base_image_sampler(heap, r) {
  float sx = scale, sy = scale;
  ImageAxisScales(r.matrix, sx, sy);
  const ResamplingFilterRequest fx{kind, cubic_subkind, sx, second_scale}, fy{kind, cubic_subkind, sy, second_scale};
  ChooseResamplingFilter(fx, descriptor_);
  ComputeFilterMargins(fx, descriptor_);
  ChooseResamplingFilter(fy, descriptor_y_);
  ComputeFilterMargins(fy, descriptor_y_);
  // Widen the source rectangle by what the filter reads; unusable when the data does not hold it.
  IntRect wide = r.source_rect;
  if (r.stay_inside) {
    wide.x0 += descriptor_.left, wide.y0 += descriptor_y_.top, wide.x1 += descriptor_.right,
        wide.y1 += descriptor_y_.bottom;
  } else {
    const int32_t wx = descriptor_.taps + 1, wy = descriptor_y_.taps + 1;
    wide.x0 -= wx, wide.y0 -= wy, wide.x1 += wx, wide.y1 += wy;
  }
  const IntRect& d = r.source.data_rect;
  if (!wide.Empty() && (wide.x0 < d.x0 || wide.y0 < d.y0 || wide.x1 > d.x1 || wide.y1 > d.y1)) {
    edge_extended = true;
    usable = false;
    return;
  }
  BuildFilterWeightTable(table_, heap, descriptor_, descriptor_.format);
  BuildFilterWeightTable(table_y_, heap, descriptor_y_, descriptor_y_.format);
  auto box = [&](const ResamplingFilterDescriptor& f) { return f.kernel == FilterKernel::kBox && f.step < 1; };
  box_average_ = kind <= 1 || (box(descriptor_) && box(descriptor_y_));
  // Column sums for the separable path of axis-aligned images: every column a row can reach.
  const int64_t reach = int64_t(width_) + std::abs(descriptor_.left) + std::abs(descriptor_.right) +
                        2 * int64_t(std::max(descriptor_.taps, 1)) + 8;
  if (reach < (int64_t(1) << 28)) {
    columns_capacity_ = static_cast<int32_t>(reach);
    columns_ = NewArray<int64_t>(heap, static_cast<size_t>(reach));
    offsets_ = NewArray<int32_t>(heap, static_cast<size_t>(reach));
    column_sums_ = NewArray<int32_t>(heap, static_cast<size_t>(reach));
    cached_.offsets = NewArray<int32_t>(heap, static_cast<size_t>(reach));
    cached_.starts = NewArray<int32_t>(heap, static_cast<size_t>(widest_span) * 2 + 2);
    span_starts_ = NewArray<int32_t>(heap, static_cast<size_t>(widest_span) * 2 + 2);
  }
}

// The same sums as the general loop, taken vertically once per source column and then across:
// taps + taps products per pixel instead of taps x taps, with the same integer results.
bool filtering_image_sampler::SampleAxisAlignedSpan(int32_t, int32_t x0, int32_t x1, double u, double v) {
  const int32_t dx = table_.phases, tx = descriptor_.taps, fx = descriptor_.first;
  const int32_t dy = table_y_.phases, ty = descriptor_y_.taps, fy = descriptor_y_.first;
  const bool even_x = box_average_ && tx % 2 == 0, even_y = box_average_ && ty % 2 == 0;
  double pv;
  const int32_t by = Base(v, height_, descriptor_y_.top, descriptor_y_.bottom, request_.period_y, pv);
  const int32_t qy = std::clamp(SaturatedFloor(dy * (by + 0.5 - pv)), -dy / 2, dy / 2);
  const int32_t sy = by + fy + ((descriptor_y_.y_shift || even_y) && qy < 0 ? 1 : 0);
  const int16_t* wy = table_y_.Row(qy);
  // The source columns the span reads.
  auto start = [&](double pu0, int32_t& qx) {
    double pu;
    const int32_t bx = Base(pu0, width_, descriptor_.left, descriptor_.right, request_.period_x, pu);
    qx = std::clamp(SaturatedFloor(dx * (bx + 0.5 - pu)), -dx / 2, dx / 2);
    return bx + fx + ((descriptor_.x_shift || even_x) && qx < 0 ? 1 : 0);
  };
  // An upright image's rows repeat the same spans at the same source columns: the columns and
  // phases of the widest span seen are kept and reused while (x0, x1, u) are the same.
  const bool hit = cached_.valid && cached_.x0 == x0 && cached_.x1 == x1 && cached_.u == u;
  SpanColumns fresh{x0, x1, u, 0, 0, offsets_, span_starts_, true};
  if (!hit) {
    int32_t q;
    const int32_t sa = start(u, q), sb = start(u + inverse.a * (x1 - 1 - x0), q);
    const int32_t lo = std::min(sa, sb), hi = std::max(sa, sb) + tx;
    // The capacity covers every reachable column; anything else goes to the general loop.
    if (hi - lo > columns_capacity_) return false;
    fresh.lo = lo;
    fresh.count = hi - lo;
    // Byte offsets of the columns within a row, clamped to the data as Sample does.
    const ImageSourceRaster& src = request_.source;
    for (int32_t k = 0; k < fresh.count; ++k) {
      const int32_t ix = std::clamp(lo + k + request_.source_rect.x0, src.data_rect.x0, src.data_rect.x1 - 1);
      fresh.offsets[k] = (ix - src.data_rect.x0) * src.sample_step;
    }
    // First column and phase of every pixel of the span, shared by the planes.
    if (x1 - x0 > widest_span) return false;
    double pu0 = u;
    for (int32_t x = x0; x < x1; ++x, pu0 += inverse.a) {
      int32_t qx;
      fresh.starts[2 * (x - x0)] = start(pu0, qx);
      fresh.starts[2 * (x - x0) + 1] = qx;
    }
    if (!cached_.valid || x1 - x0 >= cached_.x1 - cached_.x0) {
      // The fresh arrays become the kept ones; the old kept ones the next working arrays.
      offsets_ = cached_.offsets;
      span_starts_ = cached_.starts;
      cached_ = fresh;
    }
  }
  const SpanColumns& columns = hit || cached_.offsets == fresh.offsets ? cached_ : fresh;
  const int32_t lo = columns.lo, count = columns.count;
  const int32_t* offsets = columns.offsets;
  const int32_t* span_starts = columns.starts;
  const uint32_t n2 = uint32_t(tx) * uint32_t(ty);
  const ImageSourceRaster& src = request_.source;
  // Across: each pixel's window of column sums (32 or 64-bit), weighted by its phase's row.
  auto horizontal = [&](const auto* cols, int32_t p, int32_t c) {
    if (!box_average_) {
      // The common tap counts unrolled.
      uint8_t* out = Output(x0, p) + c;
      switch (tx) {
        case 4: return WeighWindows<4>(cols, span_starts, lo, count, x1 - x0, table_, out, bytes_per_pixel);
        case 6: return WeighWindows<6>(cols, span_starts, lo, count, x1 - x0, table_, out, bytes_per_pixel);
        case 8: return WeighWindows<8>(cols, span_starts, lo, count, x1 - x0, table_, out, bytes_per_pixel);
        default: break;
      }
    }
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sx = span_starts[2 * (x - x0)], qx = span_starts[2 * (x - x0) + 1];
      const auto* col = cols + (sx - lo);
      uint8_t* out = Output(x, p) + c;
      if (sx < lo || sx + tx > lo + count) {
        *out = 0;
        continue;
      }
      if (box_average_) {
        int64_t sum = 0;
        for (int32_t i = 0; i < tx; ++i) sum += col[i];
        *out = static_cast<uint8_t>((uint64_t(sum) + n2 / 2) / n2);
        continue;
      }
      const int16_t* wx = table_.Row(qx);
      int64_t acc = 0;
      for (int32_t i = 0; i < tx; ++i) acc += int64_t(wx[i]) * col[i];
      *out = static_cast<uint8_t>(std::clamp<int64_t>((acc + (1 << 21)) >> 22, 0, 255));
    }
  };
  // The columns are adjacent bytes of each row unless the data's edge clamps them; the sums of a
  // column then fit 32 bits (at most 256 rows of 16-bit weights times 255), and the loop vectorises.
  const bool adjacent = count > 0 && src.sample_step == 1 && offsets[count - 1] - offsets[0] == count - 1 && ty <= 256;
  const int32_t ix0 = std::clamp(request_.source_rect.x0, src.data_rect.x0, src.data_rect.x1 - 1);
  for (int32_t p = 0; p < SampledPlanes(); ++p) {
    for (int32_t c = 0; c < bytes_per_pixel; ++c) {
      if (adjacent) {
        int32_t* sums = column_sums_;
        std::fill(sums, sums + count, 0);
        auto row = [&](int32_t j) { return Sample(0, sy + j, p) - (ix0 - src.data_rect.x0) + c + offsets[0]; };
        auto weight = [&](int32_t j) { return static_cast<int16_t>(box_average_ ? 1 : wy[j]); };
        int32_t j = 0;
        for (; j + 2 <= ty; j += 2) AddWeightedRows(sums, row(j), row(j + 1), weight(j), weight(j + 1), count);
        if (j < ty) AddWeightedRows(sums, row(j), row(j), weight(j), 0, count);
        horizontal(sums, p, c);
        continue;
      }
      std::fill(columns_, columns_ + count, int64_t(0));
      for (int32_t j = 0; j < ty; ++j) {
        // Sample gives the row's pixel at the source rectangle's first column (clamped); step back
        // to the data's first column.
        const uint8_t* row = Sample(0, sy + j, p) - (ix0 - src.data_rect.x0) * src.sample_step + c;
        const int64_t w = box_average_ ? 1 : wy[j];
        for (int32_t k = 0; k < count; ++k) columns_[k] += w * row[offsets[k]];
      }
      horizontal(columns_, p, c);
    }
  }
  CopyFirstPlane(x0, x1);
  return true;
}

int32_t filtering_image_sampler::Base(double pos, int32_t size, int32_t lo_margin, int32_t hi_margin,
                                      float period, double& p) const {
  int32_t lo, hi;
  if (edge_extended) lo = -lo_margin, hi = size - 1 - hi_margin;
  else if (request_.stay_inside) lo = 0, hi = size - 1;
  else lo = -hi_margin - 1, hi = size - lo_margin;
  if (wrap && (SaturatedFloor(pos) < lo || SaturatedFloor(pos) > hi)) pos = Fold(pos, period);
  p = pos;
  const int32_t b = SaturatedFloor(pos);
  if (b < lo) {
    p = lo;
    return lo;
  }
  if (b > hi) {
    p = hi + 1.0;
    return hi;
  }
  return b;
}

void filtering_image_sampler::SampleSpan(int32_t y, int32_t x0, int32_t x1) {
  x0 = std::max(x0, span_bounds.x0);
  x1 = std::min(x1, span_bounds.x1);
  if (x1 <= x0 || !usable) return;
  const int32_t dx = table_.phases, tx = descriptor_.taps, fx = descriptor_.first;
  const int32_t dy = table_y_.phases, ty = descriptor_y_.taps, fy = descriptor_y_.first;
  const int32_t channels = bytes_per_pixel;
  double u, v;
  Position(x0, y, u, v);
  if (columns_ && inverse.b == 0 && inverse.c == 0 && !wrap && SampleAxisAlignedSpan(y, x0, x1, u, v)) return;
  for (int32_t x = x0; x < x1; ++x, u += inverse.a, v += inverse.b) {
    double pu, pv;
    const int32_t bx = Base(u, width_, descriptor_.left, descriptor_.right, request_.period_x, pu);
    const int32_t by = Base(v, height_, descriptor_y_.top, descriptor_y_.bottom, request_.period_y, pv);
    const int32_t qx = std::clamp(SaturatedFloor(dx * (bx + 0.5 - pu)), -dx / 2, dx / 2);
    const int32_t qy = std::clamp(SaturatedFloor(dy * (by + 0.5 - pv)), -dy / 2, dy / 2);
    // An even window is centred by starting one sample later when the point lies past its pixel's
    // centre; the box average needs that as much as the weighted windows that have the shift flags.
    const bool even_x = box_average_ && tx % 2 == 0, even_y = box_average_ && ty % 2 == 0;
    const int32_t sx = bx + fx + ((descriptor_.x_shift || even_x) && qx < 0 ? 1 : 0);
    const int32_t sy = by + fy + ((descriptor_y_.y_shift || even_y) && qy < 0 ? 1 : 0);
    for (int32_t p = 0; p < SampledPlanes(); ++p) {
      uint8_t* out = Output(x, p);
      for (int32_t c = 0; c < channels; ++c) {
        if (box_average_) {
          uint32_t sum = 0;
          for (int32_t j = 0; j < ty; ++j)
            for (int32_t i = 0; i < tx; ++i) sum += Sample(sx + i, sy + j, p)[c];
          const uint32_t n2 = uint32_t(tx) * uint32_t(ty);
          out[c] = static_cast<uint8_t>((sum + n2 / 2) / n2);
          continue;
        }
        const int16_t* wx = table_.Row(qx);
        const int16_t* wy = table_y_.Row(qy);
        int64_t acc = 0;
        for (int32_t j = 0; j < ty; ++j) {
          int64_t row = 0;
          for (int32_t i = 0; i < tx; ++i) row += int64_t(wx[i]) * Sample(sx + i, sy + j, p)[c];
          acc += int64_t(wy[j]) * row;
        }
        out[c] = static_cast<uint8_t>(std::clamp<int64_t>((acc + (1 << 21)) >> 22, 0, 255));
      }
    }
  }
  CopyFirstPlane(x0, x1);
}

}  // namespace velloria::imaging_model
