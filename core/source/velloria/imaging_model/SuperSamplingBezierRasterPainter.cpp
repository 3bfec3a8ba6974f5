#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

#include <algorithm>
#include <cstring>

#include "velloria/imaging_model/EdgeAdder.h"
#include "velloria/imaging_model/OverscanBezierSampler.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {
inline int32_t FloorDiv(int32_t a, int32_t n) { return a >= 0 ? a / n : -((-static_cast<int64_t>(a) + n - 1) / n); }
}  // namespace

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
    }
  }
  if (!any) rect_ = IntRect{0, 0, 0, 0};
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::SetYImpl(int32_t y) {
  row_ = y;
  prepared_ = false;
  cache_valid_ = false;
  in_range_ = rect_.y0 <= y && y < rect_.y1;
  current_set = 0;
  run_end_ = in_range_ ? INT32_MIN : INT32_MAX;
  last_x_ = INT32_MIN;
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::IncrementYImpl() {
  SetYImpl(row_ + 1);
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::ResetReaders() {
  for (int k = 0; k < N; ++k) {
    read_pos_[k] = 0;
    read_state_[k] = 0;
  }
  cache_valid_ = false;
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::PrepareRow() {
  const int32_t base = (row_ - origin_y_) * N;
  const int32_t right = (rect_.x1 - origin_x_) * N;
  for (int k = 0; k < N; ++k) {
    sampler_->AdvanceTo(base + k);
    sampler_->BuildSpans(base + k, lists_[k], even_odd_, right);
  }
  ResetReaders();
  prepared_ = true;
}

template <class D, int N>
int32_t SuperSamplingBezierRasterPainter<D, N>::ComputeCount(int32_t x, int32_t& next_crossing) {
  const int32_t px0 = (x - origin_x_) * N;
  const int32_t px1 = px0 + N;
  int32_t next = (rect_.x1 - origin_x_) * N;
  int32_t count = 0;
  for (int k = 0; k < N; ++k) {
    const int32_t* list = lists_[k].data();
    uint32_t pos = read_pos_[k];
    uint8_t st = read_state_[k];
    while (list[pos] <= px0) {
      st ^= 1;
      ++pos;
    }
    read_pos_[k] = pos;
    read_state_[k] = st;
    int32_t c = px0;
    while (list[pos] < px1) {
      if (st) count += list[pos] - c;
      c = list[pos];
      st ^= 1;
      ++pos;
    }
    if (st) count += px1 - c;
    next = std::min(next, list[pos]);
  }
  next_crossing = next;
  return count;
}

template <class D, int N>
int32_t SuperSamplingBezierRasterPainter<D, N>::CountAt(int32_t x) {
  if (!in_range_ || x < rect_.x0 || x >= rect_.x1) return 0;
  if (!prepared_) PrepareRow();
  ResetReaders();
  int32_t next;
  const int32_t c = ComputeCount(x, next);
  ResetReaders();
  return c;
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
  if (x < last_x_) ResetReaders();
  last_x_ = x;

  constexpr int32_t kFull = N * N;
  int32_t count, next;
  const int32_t px1 = (x - origin_x_) * N + N;
  if (cache_valid_ && px1 <= cache_next_) {
    count = cache_count_;
    next = cache_next_;
  } else {
    count = ComputeCount(x, next);
  }
  if (count == 0 || count == kFull) {
    current_set = count ? 1 : 0;
    cache_valid_ = false;
    run_end_ = FloorDiv(next, N) + origin_x_;
    return std::min(limit, run_end_);
  }

  // A run of partly covered pixels, written into the coverage buffer.
  current_set = 2;
  cache_valid_ = false;
  uint8_t* buf = coverage_ - rect_.x0;
  auto byte = [](int32_t c) -> uint8_t {
    if constexpr (N == 4) return static_cast<uint8_t>(c * 16);
    else return static_cast<uint8_t>(c);
  };
  buf[x] = byte(count);
  int32_t px = x + 1;
  const int32_t stop = std::min(limit, rect_.x1);
  while (px < stop) {
    const int32_t c = ComputeCount(px, next);
    if (c == 0 || c == kFull) {
      cache_valid_ = true;
      cache_count_ = c;
      cache_next_ = next;
      break;
    }
    buf[px] = byte(c);
    ++px;
  }
  last_x_ = px;
  run_end_ = px;
  return px;
}

template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 4>;
template class SuperSamplingBezierRasterPainter<ThinStrokeBezierSamplerDef, 4>;
template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 16>;

}  // namespace velloria::imaging_model
