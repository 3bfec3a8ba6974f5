/*
 * Answers coverage for a path one device row at a time, as horizontal runs that are empty, full or
 * partly covered. The fill constructor builds the edges and sampler once; SetYImpl only marks a
 * row as pending, and the first SetXImpl inside the rectangle has PrepareRow build its crossings.
 * The row is then read from summed counts or through forward-moving cursors, and both ways leave
 * the plane set in current_set and the end of the run in run_end_. Set the row first, then read
 * its columns from left to right. A painter built with stroke parameters samples nothing and only
 * hands its path to the GPU.
 */
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

#include <algorithm>
#include <cstring>

#include "velloria/imaging_model/EdgeAdder.h"
#include "velloria/imaging_model/GpuPath.h"
#include "velloria/imaging_model/OverscanBezierSampler.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {
// Rounds towards minus infinity where plain division rounds towards zero: -1 over 4 gives -1, not
// 0. The 64-bit step keeps the negation of INT32_MIN from overflowing.
inline int32_t FloorDiv(int32_t a, int32_t n) { return a >= 0 ? a / n : -((-static_cast<int64_t>(a) + n - 1) / n); }
}  // namespace

template <class D, int N>
SuperSamplingBezierRasterPainter<D, N>::SuperSamplingBezierRasterPainter(TransientHeap& heap,
                                                                         gpu::gpuRenderContext* gpu,
                                                                         const DeviceRegion& region, PathRange path,
                                                                         const Matrix& matrix, const Matrix* inverse,
                                                                         bool even_odd)
    : heap_(heap), path_(path), region_(region), rect_(region.rect), matrix_(matrix), even_odd_(even_odd) {
  if (gpu) ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "GPU painting is not available");
  // bounds keeps the whole region even when rect_ is emptied at the end.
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
  // A path that starts with a line or a cubic has no starting point, so it paints nothing, like an
  // empty one.
  const bool path_empty = path.empty() || path[0].kind == kPathLine || path[0].kind == kPathCubic;
  if (!rect_.Empty() && !path_empty) {
    EdgeAdderParams params{matrix, inverse, 1.0f, D::kThin};
    FilteringBezierSamplerEdgeAdder adder(heap, params, N, rect_);
    adder.AddPath(path);
    any = adder.Finish();
    origin_x_ = adder.origin_x();
    origin_y_ = adder.origin_y();
    if (any) {
      sampler_ = heap.New<Sampler>(heap, adder.chain_heads(), adder.head_count(), N == 4);
      const int64_t weight = D::kThin ? 2 * static_cast<int64_t>(adder.edge_count()) + 1
                                      : static_cast<int64_t>(adder.edge_weight()) + 1;
      const size_t reserve = static_cast<size_t>(std::min<int64_t>(weight, 1024));
      for (int k = 0; k < N; ++k) lists_[k].Init(&heap, reserve);
      // SumRow also writes a difference one past the last pixel, so the array must be longer than
      // the row is wide.
      counts_ = NewArray<int32_t>(heap, static_cast<size_t>(width) + 2);  // cleared per row, where used
    }
  }
  // With an empty rectangle SetYImpl finds no row in range, so the sampler, lists and counts left
  // unset here are never reached.
  if (!any) rect_ = IntRect{0, 0, 0, 0};
}

template <class D, int N>
SuperSamplingBezierRasterPainter<D, N>::SuperSamplingBezierRasterPainter(TransientHeap& heap,
                                                                         const DeviceRegion& region, PathRange path,
                                                                         const Matrix& matrix,
                                                                         const pdf::render::StrokeParams& stroke)
    : heap_(heap), path_(path), region_(region), rect_{0, 0, 0, 0}, matrix_(matrix), even_odd_(false) {
  bounds = region.rect;
  flags = 2;  // drawn on the GPU only: not stepped by the CPU blitter
  full_shape = full_alpha = 0;
  auto* copy = NewRecord<pdf::render::StrokeParams>(heap, stroke);
  // The record holds only a pointer to the dashes, so they get their own heap array; otherwise the
  // painter would depend on the caller's array staying alive. A zero count or a null pointer both
  // end up as no dashes.
  if (stroke.dash_count > 0 && stroke.dash_values) {
    float* dashes = NewArray<float>(heap, stroke.dash_count);
    std::memcpy(dashes, stroke.dash_values, sizeof(float) * stroke.dash_count);
    copy->dash_values = dashes;
  } else {
    copy->dash_count = 0;
    copy->dash_values = nullptr;
  }
  stroke_ = copy;
  // One constant-zero plane set, so that a CPU walk (which the GPU page never makes) reads no ink.
  walkers_[0] = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
  sets_[0] = GraphicXWalker{&walkers_[0], nullptr, nullptr};
  plane_sets = sets_;
  plane_set_count = 1;
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  // stroke_ is set only by the stroke constructor, so it also tells which kind of painter this is.
  if (stroke_) {
    AddPathOnGpu(state, paint, path_, matrix_, false, kGpuFillFlagsSuperSampling, false, stroke_);
    return;
  }
  AddPathOnGpu(state, paint, path_, matrix_, even_odd_, kGpuFillFlagsSuperSampling, D::kThin);
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::SetYImpl(int32_t y) {
  row_ = y;
  prepared_ = false;
  in_range_ = rect_.y0 <= y && y < rect_.y1;
  current_set = 0;
  // INT32_MIN forces the first SetXImpl of the row to work out a run; INT32_MAX makes a row
  // outside the rectangle one endless run of set 0.
  run_end_ = in_range_ ? INT32_MIN : INT32_MAX;
  cache_valid_ = false;
  last_x_ = INT32_MIN;
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::IncrementYImpl() {
  SetYImpl(row_ + 1);
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::PrepareRow() {
  // Crossings count samples from the sampler's origin: with N = 4 and origin 10, pixel 12 covers
  // samples 8 to 11.
  const int32_t base = (row_ - origin_y_) * N;
  const int32_t left = (rect_.x0 - origin_x_) * N;
  const int32_t right = (rect_.x1 - origin_x_) * N;
  sampler_->BuildRowSpans(base, N, lists_, even_odd_, right);
  prepared_ = true;
  ResetReaders();
  // This empty column range makes Count return 0 until SumRow has found a run.
  count_x0_ = count_x1_ = rect_.x0;

  // Summing a row costs its runs plus its width in pixels; reading with cursors costs N per
  // partly covered pixel and per run of empty or full pixels. Rows with at least one run per four
  // pixels of their extent (glyphs) are summed.
  int64_t runs = 0;
  int32_t first = INT32_MAX, last = INT32_MIN;
  for (int k = 0; k < N; ++k) {
    const size_t n = lists_[k].size();
    // Each list ends with an INT32_MAX entry, so fewer than three entries hold no complete run,
    // and the last real crossing is at n - 2.
    if (n < 3) continue;
    const int32_t* list = lists_[k].data();
    runs += static_cast<int64_t>(n - 1) / 2;
    first = std::min(first, list[0]);
    last = std::max(last, list[n - 2]);
  }
  first = std::max(first, left);
  last = std::min(last, right);
  // With N = 4, one run on each of the four sub-rows gives runs = 4: a shape 16 pixels wide is
  // summed, one 17 pixels wide is read with cursors.
  dense_ = first < last && (static_cast<int64_t>(last) - first) / N <= 4 * runs;
  if (dense_) SumRow(left, right, first, last);
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::SumRow(int32_t left, int32_t right, int32_t first, int32_t last) {
  // Every inside run of every list adds its samples to the pixels it crosses through a
  // difference array: a pixel's count is the prefix sum, so a run costs O(1) however many pixels
  // it covers.
  int32_t lo = INT32_MAX, hi = INT32_MIN;  // pixel indices (from rect x0) the runs reach
  int32_t* diff = counts_;
  // Every clipped run lies within samples [first, last): only those pixels and the one after are
  // touched, so only they are cleared.
  const uint32_t p0 = static_cast<uint32_t>(first - left) / N, p1 = static_cast<uint32_t>(last - 1 - left) / N;
  std::memset(diff + p0, 0, static_cast<size_t>(p1 - p0 + 2) * sizeof(int32_t));
  for (int k = 0; k < N; ++k) {
    const int32_t* list = lists_[k].data();
    for (size_t i = 0; list[i] != INT32_MAX; i += 2) {
      const int32_t s = std::max(list[i], left);
      const int32_t e = std::min(list[i + 1], right);
      if (s >= e) {
        // Crossings ascend, so once a run starts at or past the right edge the rest of the list
        // can be skipped; a run left of the rectangle is only passed over.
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
        // Example with N = 4, so = 2, eo = 13: ps = 0, pe = 3, head = 2, tail = 1. The differences
        // 2, 2, 0, -3, -1 sum to counts 2, 4, 4, 1, 0, which are the run's 11 samples. When pe is
        // ps + 1, both middle updates land on the same entry and still give tail.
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
  if (lo > hi) return;
  int32_t sum = 0;
  for (int32_t i = lo; i <= hi; ++i) {
    sum += diff[i];
    diff[i] = sum;
  }
  // This entry still holds the closing differences of the last runs, not a count.
  diff[hi + 1] = 0;
  count_x0_ = rect_.x0 + lo;
  count_x1_ = rect_.x0 + hi + 1;
}

template <class D, int N>
int32_t SuperSamplingBezierRasterPainter<D, N>::CountAt(int32_t x) {
  if (!in_range_ || x < rect_.x0 || x >= rect_.x1) return 0;
  if (!prepared_) PrepareRow();
  if (dense_) return Count(x);
  // Cursors only move forward, so they restart before reading an arbitrary pixel, and again
  // afterwards so that the next read does not begin too far right.
  ResetReaders();
  int32_t next;
  const int32_t c = ComputeCount(x, next);
  ResetReaders();
  return c;
}

template <class D, int N>
void SuperSamplingBezierRasterPainter<D, N>::ResetReaders() {
  for (int k = 0; k < N; ++k) {
    read_pos_[k] = 0;
    read_state_[k] = 0;
  }
  cache_valid_ = false;
}

// Reads the crossings of one pixel from each list. Calls must go left to right between resets;
// asking for the same pixel again gives the same count. The INT32_MAX at the end of each list
// stops both loops.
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
    // The cursor is saved as it stands at the pixel's left side; crossings inside the pixel are
    // walked with local copies only, and the next pixel's call passes them for good.
    read_pos_[k] = pos;
    read_state_[k] = st;
    int32_t c = px0;
    while (list[pos] < px1) {
      // With N = 4, px0 = 8 and crossings at 9 and 11, the sub-row adds 11 - 9 = 2 samples.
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
int32_t SuperSamplingBezierRasterPainter<D, N>::SetXSparse(int32_t x, int32_t limit) {
  if (x < last_x_) ResetReaders();
  last_x_ = x;

  constexpr int32_t kFull = N * N;
  int32_t count, next;
  const int32_t px1 = (x - origin_x_) * N + N;
  // No crossing lies before this pixel's right side, so the remembered count still holds.
  if (cache_valid_ && px1 <= cache_next_) {
    count = cache_count_;
    next = cache_next_;
  } else {
    count = ComputeCount(x, next);
  }
  if (count == 0 || count == kFull) {
    current_set = count ? 1 : 0;
    cache_valid_ = false;
    // The pixel containing the next crossing ends the run: with N = 4 and origin 0, a crossing at
    // 21 lies in pixel 5, so the run stops before 5.
    run_end_ = FloorDiv(next, N) + origin_x_;
    return std::min(limit, run_end_);
  }

  // A run of partly covered pixels, written into the coverage buffer.
  current_set = 2;
  cache_valid_ = false;
  uint8_t* buf = coverage_ - rect_.x0;
  auto byte = [](int32_t c) -> uint8_t {
    // Only partial counts get here: for N = 4 the largest is 15, giving 240, while a full 16 would
    // wrap to 0. For N = 16 the counts 1 to 255 fit as they are.
    if constexpr (N == 4) return static_cast<uint8_t>(c * 16);
    else return static_cast<uint8_t>(c);
  };
  buf[x] = byte(count);
  int32_t px = x + 1;
  const int32_t stop = std::min(limit, rect_.x1);
  while (px < stop) {
    const int32_t c = ComputeCount(px, next);
    if (c == 0 || c == kFull) {
      // The next call starts at this pixel, so its count and next crossing are kept instead of
      // being read again.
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

// Picks the plane set for pixel x and returns where its run ends, cut off at limit. run_end_ keeps
// the uncut end for empty and full runs, so a later call inside such a run returns at once.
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
  if (!dense_) return SetXSparse(x, limit);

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
      // Shifted so that it is indexed by device x, like the coverage buffer.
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
  // Counts from count_x1_ on were not computed for this row, so the loop must not read them.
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

// The member definitions are in this file, so a new sampler and grid size needs an instantiation
// here to link.
template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 4>;
template class SuperSamplingBezierRasterPainter<ThinStrokeBezierSamplerDef, 4>;
template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 16>;

}  // namespace velloria::imaging_model
