#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

#include <algorithm>
#include <cstring>

#include "velloria/imaging_model/EdgeAdder.h"
#include "velloria/imaging_model/OverscanBezierSampler.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

template <class D, int N>
SuperSamplingBezierRasterPainter<D, N>::SuperSamplingBezierRasterPainter(TransientHeap& heap,
                                                                         gpu::gpuRenderContext* gpu,
                                                                         const DeviceRegion& region, PathRange path,
                                                                         const Matrix& matrix, const Matrix* inverse,
                                                                         bool even_odd)
    : heap_(heap), region_(region), rect_(region.rect), matrix_(matrix), even_odd_(even_odd) {
  if (gpu) ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "GPU painting is not available");
  bounds = region.rect;
  flags = 0;
  full_shape = full_alpha = 0;

  // Output plane sets: 0 constant zero, 1 constant one, 2 the one-row coverage buffer.
  const int32_t width = rect_.x1 > rect_.x0 ? rect_.x1 - rect_.x0 : 0;
  coverage_ = NewArray<uint8_t>(heap, width > 0 ? static_cast<size_t>(width) : 1);
  coverage_geo_ = PlaneGeometry{-1, 0, 0, 1, 0, 1};
  coverage_origin_ = IntRect{rect_.x0, 0, rect_.x1, 1};
  walkers_[0] = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
  walkers_[1] = GenericRasterXWalker::FromPlane(ConstantOnePlane());
  walkers_[2] = GenericRasterXWalker::FromPlane(PlaneRef{&coverage_origin_, &coverage_geo_, coverage_, 0});
  for (int i = 0; i < 3; ++i) sets_[i] = GraphicXWalker{&walkers_[i], nullptr, nullptr};
  plane_sets = sets_;
  plane_set_count = 3;

  bool any = false;
  const bool path_empty = path.empty() || path[0].kind == kPathLine || path[0].kind == kPathCubic;
  if (!rect_.Empty() && !path_empty) {
    EdgeAdderParams params{matrix, inverse, 1.0f, D::kThin};
    FilteringBezierSamplerEdgeAdder adder(heap, params, N, rect_);
    adder.AddPath(path);
    any = adder.Finish();
    origin_x_ = adder.origin_x();
    origin_y_ = adder.origin_y();
    if (any) {
      sampler_ = heap.New<Sampler>(heap, adder.chain_heads(), adder.head_count());
      const int64_t weight = D::kThin ? 2 * static_cast<int64_t>(adder.edge_count()) + 1
                                      : static_cast<int64_t>(adder.edge_weight()) + 1;
      const size_t reserve = static_cast<size_t>(std::min<int64_t>(weight, 1024));
      for (int k = 0; k < N; ++k) lists_[k].Init(&heap, reserve);
      counts_ = NewArray<int32_t>(heap, static_cast<size_t>(width) + 2);
      std::memset(counts_, 0, (static_cast<size_t>(width) + 2) * sizeof(int32_t));
    }
  }
  if (!any) rect_ = IntRect{0, 0, 0, 0};
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::SetYImpl(int32_t y) {
  row_ = y;
  prepared_ = false;
  in_range_ = rect_.y0 <= y && y < rect_.y1;
  current_set = 0;
  run_end_ = in_range_ ? INT32_MIN : INT32_MAX;
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::IncrementYImpl() {
  SetYImpl(row_ + 1);
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::PrepareRow() {
  const int32_t base = (row_ - origin_y_) * N;
  const int32_t left = (rect_.x0 - origin_x_) * N;
  const int32_t right = (rect_.x1 - origin_x_) * N;
  for (int k = 0; k < N; ++k) {
    sampler_->AdvanceTo(base + k);
    sampler_->BuildSpans(base + k, lists_[k], even_odd_, right);
  }
  prepared_ = true;

  // The previous row's counts go back to zero, then every inside run of every list adds its
  // samples to the pixels it crosses through a difference array: a pixel's count is the prefix
  // sum, so a run costs O(1) however many pixels it covers.
  if (count_x1_ > count_x0_) {
    std::memset(counts_ + (count_x0_ - rect_.x0), 0,
                static_cast<size_t>(count_x1_ - count_x0_ + 1) * sizeof(int32_t));
  }
  int32_t lo = INT32_MAX, hi = INT32_MIN;  // pixel indices (from rect x0) the runs reach
  int32_t* diff = counts_;
  for (int k = 0; k < N; ++k) {
    const int32_t* list = lists_[k].data();
    for (size_t i = 0; list[i] != INT32_MAX; i += 2) {
      const int32_t s = std::max(list[i], left);
      const int32_t e = std::min(list[i + 1], right);
      if (s >= e) {
        if (list[i] >= right) break;
        continue;
      }
      const uint32_t so = static_cast<uint32_t>(s - left), eo = static_cast<uint32_t>(e - left);
      const uint32_t ps = so / N, pe = (eo - 1) / N;  // first and last pixel touched
      const int32_t head = static_cast<int32_t>(N - so % N);
      if (ps == pe) {
        const int32_t v = static_cast<int32_t>(eo - so);
        diff[ps] += v;
        diff[ps + 1] -= v;
      } else {
        const int32_t tail = static_cast<int32_t>(eo - pe * N);
        diff[ps] += head;
        diff[ps + 1] += N - head;  // full pixels ps + 1 .. pe - 1
        diff[pe] += tail - N;
        diff[pe + 1] -= tail;
      }
      lo = std::min(lo, static_cast<int32_t>(ps));
      hi = std::max(hi, static_cast<int32_t>(pe));
    }
  }
  if (lo > hi) {
    count_x0_ = count_x1_ = rect_.x0;
    return;
  }
  int32_t sum = 0;
  for (int32_t i = lo; i <= hi; ++i) {
    sum += diff[i];
    diff[i] = sum;
  }
  diff[hi + 1] = 0;
  count_x0_ = rect_.x0 + lo;
  count_x1_ = rect_.x0 + hi + 1;
}

template <class D, int N>
int32_t SuperSamplingBezierRasterPainter<D, N>::CountAt(int32_t x) {
  if (!in_range_ || x < rect_.x0 || x >= rect_.x1) return 0;
  if (!prepared_) PrepareRow();
  return Count(x);
}

template <class D, int N>
int32_t SuperSamplingBezierRasterPainter<D, N>::SetXImpl(int32_t x, int32_t limit) {
  if (x < run_end_) return std::min(limit, run_end_);  // the last run continues
  if (!in_range_) {
    current_set = 0;
    return limit;
  }
  if (x < rect_.x0) {
    current_set = 0;
    run_end_ = rect_.x0;
    return std::min(limit, rect_.x0);
  }
  if (x >= rect_.x1) {
    current_set = 0;
    run_end_ = INT32_MAX;
    return limit;
  }
  if (!prepared_) PrepareRow();

  constexpr int32_t kFull = N * N;
  const int32_t count = Count(x);
  if (count == 0 || count == kFull) {
    // The run lasts to the first column whose count differs (or the rectangle's right edge).
    current_set = count ? 1 : 0;
    int32_t end;
    if (x < count_x0_) {
      end = count_x0_;
    } else if (x >= count_x1_) {
      end = rect_.x1;
    } else {
      const int32_t* c = counts_ - rect_.x0;
      end = x + 1;
      while (end < count_x1_ && c[end] == count) ++end;
      if (end == count_x1_ && count == 0) end = rect_.x1;
    }
    run_end_ = end;
    return std::min(limit, run_end_);
  }

  // A run of partly covered pixels, written into the coverage buffer.
  current_set = 2;
  uint8_t* buf = coverage_ - rect_.x0;
  const int32_t* c = counts_ - rect_.x0;
  auto byte = [](int32_t v) -> uint8_t {
    if constexpr (N == 4) return static_cast<uint8_t>(v * 16);
    else return static_cast<uint8_t>(v);
  };
  buf[x] = byte(count);
  int32_t px = x + 1;
  const int32_t stop = std::min(std::min(limit, rect_.x1), count_x1_);
  while (px < stop) {
    const int32_t v = c[px];
    if (v == 0 || v == kFull) break;
    buf[px] = byte(v);
    ++px;
  }
  run_end_ = px;
  return px;
}

template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 4>;
template class SuperSamplingBezierRasterPainter<ThinStrokeBezierSamplerDef, 4>;
template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 16>;

}  // namespace velloria::imaging_model
