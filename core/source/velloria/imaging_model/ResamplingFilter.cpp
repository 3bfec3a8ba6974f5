/*
 * Picks a resampling kernel from the requested kind and scale, works out how many source samples
 * it spans, and turns it into fixed-point weight rows. ChooseResamplingFilter fills the descriptor
 * and finishes with ComputeFilterMargins; BuildFilterWeightTable then evaluates FilterKernelValue
 * at each tap for every sub-pixel phase. The descriptor must be complete before the table is
 * built, since its taps, first index and step decide the table's size and contents. Scales below 1
 * widen the support up to a cap, and at small enough scales every kind ends up with the box.
 */
#include "velloria/imaging_model/ResamplingFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Round1(double x) { return std::floor(10 * x + 0.5) * 0.1; }

double Sinc(double u) { return u == 0 ? 1.0 : std::sin(kPi * u) / (kPi * u); }

void SetBox(ResamplingFilterDescriptor& d) {
  d.kernel = FilterKernel::kBox;
  d.radius = 0.5f;
}

// The subkind's value a shifts the cubic parameter, while r.scale alone selects the kernel and the
// cap. The second scale only affects the parameter, and only for scales below 0.95.
void ChooseCubic(const ResamplingFilterRequest& r, ResamplingFilterDescriptor& d, int32_t fallback_cap) {
  const float s = r.scale;
  double a = 0;
  bool bspline = false;
  switch (r.cubic_subkind) {
    case 0: a = 0.25; break;
    case 1: a = 0.5; break;
    case 3: a = -0.6; break;
    case 4: a = -0.8; break;
    case 5: bspline = true; break;
    default: break;
  }
  d.radius = 2;
  if (s > 4) {
    if (bspline) {
      d.kernel = FilterKernel::kCubicBSpline;
    } else {
      d.kernel = FilterKernel::kMitchellNetravali;
      d.param0 = d.param1 = 1.0f / 3;
    }
    d.cap = 4;
  } else if (s >= 0.95f) {
    if (bspline) {
      d.kernel = FilterKernel::kCubicBSpline;
    } else {
      d.kernel = FilterKernel::kCubicConvolution;
      // Runs linearly from a - 0.8 at scale 0.95 to -0.4 at scale 4, in steps of 0.1. With a = 0
      // and s = 2.475 the result is -0.6.
      d.param0 = static_cast<float>(Round1((a - 0.8) + (s - 0.95) / 3.05 * (-0.4 - (a - 0.8))));
    }
    d.cap = 4;
  } else {
    const double c = r.second_scale != 0 ? r.second_scale : s;
    // t is 0 up to a scale of 1/32 and reaches 1 at 0.67, moving the parameter from a - 2 to -0.8
    // and on beyond that. With a = 0 and c = 0.5, t is about 0.734 and p rounds to -1.1.
    const double t = c < 1.0 / 32 ? 0 : (c - 1.0 / 32) / 0.63875;
    const float p = static_cast<float>(Round1((a - 2) + (-0.8 - (a - 2)) * t));
    if (s >= 0.45f) {
      d.cap = s >= 0.67f ? 6 : 8;
      d.kernel = bspline ? FilterKernel::kCubicBSpline : FilterKernel::kCubicConvolution;
      // The B-spline gets the parameter as well, but FilterKernelValue does not use it for that
      // kernel.
      d.param0 = p;
    } else {
      SetBox(d);
      d.cap = fallback_cap;
    }
  }
}

}  // namespace

float FilterKernelValue(FilterKernel kernel, float p0, float p1, float xf) {
  const double x = std::fabs(double(xf));
  switch (kernel) {
    case FilterKernel::kBox:
      // The signed distance is used so that the interval is half open: of two samples exactly half
      // a pixel away on either side, just one counts.
      return (xf > -0.5f && xf <= 0.5f) ? 1.0f : 0.0f;
    case FilterKernel::kTriangle:
      return x < 1 ? static_cast<float>(1 - x) : 0.0f;
    case FilterKernel::kCubicConvolution: {
      const double p = p0;
      // For any p this is 1 at distance 0 and 0 at distance 1, where the next piece also starts at
      // 0, so samples at whole distances are reproduced unchanged.
      if (x < 1) return static_cast<float>((p + 2) * x * x * x - (p + 3) * x * x + 1);
      if (x < 2) return static_cast<float>(p * x * x * x - 5 * p * x * x + 8 * p * x - 4 * p);
      return 0;
    }
    case FilterKernel::kMitchellNetravali: {
      const double b = p0, c = p1;
      if (x < 1) return static_cast<float>(((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6);
      if (x < 2)
        return static_cast<float>(((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6);
      return 0;
    }
    case FilterKernel::kCubicBSpline:
      if (x < 1) return static_cast<float>(x * x * x / 2 - x * x + 2.0 / 3);
      if (x < 2) return static_cast<float>((2 - x) * (2 - x) * (2 - x) / 6);
      return 0;
    case FilterKernel::kLanczos3:
      // The constant factor cancels out in BuildFilterWeightTable, which divides by the sum of the
      // weights.
      return x < 3 ? static_cast<float>(Sinc(x) * Sinc(x / 3) * 1.0030091) : 0.0f;
    case FilterKernel::kLanczos4:
      return x < 4 ? static_cast<float>(Sinc(x) * Sinc(x / 4)) : 0.0f;
  }
  return 0;
}

void ChooseResamplingFilter(const ResamplingFilterRequest& r, ResamplingFilterDescriptor& d, bool) {
  d = ResamplingFilterDescriptor{};
  const float s = r.scale;
  d.cap = 66;
  if (r.kind <= 1) {
    SetBox(d);
  } else if (r.kind == 2 || r.kind > 9) {
    static constexpr struct {
      float min_scale;
      int32_t cap;
    } kSteps[] = {{0.95f, 2}, {0.67f, 3}, {0.45f, 4}, {0.3f, 6}, {0.22f, 8}};
    bool chosen = false;
    // The steps are in descending order and the first match wins: a scale of 0.5 gives a triangle
    // with a cap of 4. A scale below 0.22, or NaN, matches none and gets the box.
    for (const auto& st : kSteps)
      if (s >= st.min_scale) {
        d.kernel = FilterKernel::kTriangle;
        d.radius = 1;
        d.cap = st.cap;
        chosen = true;
        break;
      }
    if (!chosen) {
      SetBox(d);
      d.cap = 16;
    }
  } else if (r.kind >= 3 && r.kind <= 6) {
    static constexpr int32_t kFallback[4] = {16, 20, 24, 32};
    ChooseCubic(r, d, kFallback[r.kind - 3]);
  } else if (r.kind == 7 || r.kind == 8) {
    if (s >= 0.95f) d.kernel = FilterKernel::kLanczos3, d.radius = 3;
    else if (s >= 0.67f) d.kernel = FilterKernel::kLanczos4, d.radius = 4;
    else SetBox(d);
  } else {  // 9
    if (s >= 0.67f) d.kernel = FilterKernel::kLanczos4, d.radius = 4;
    else SetBox(d);
  }

  // Support and taps.
  d.window = 2 * d.radius;
  if (s < 1) {
    if (d.window > float(d.cap)) d.cap = static_cast<int32_t>(std::floor(d.window));
    // A scale of 0 (or NaN) gives the widest support the cap allows.
    d.support = std::min(float(d.cap) / 2, s > 0 ? d.radius / s : float(d.cap) / 2);
    // A support of 33 gives first = -33 and last = 32, which is 66 taps, the most that
    // BuildFilterWeightTable accepts.
    d.capped_support = std::min(d.support, 33.0f);
    if (d.capped_support >= 33.0f) d.cap = 66;
  } else {
    d.support = d.capped_support = d.radius;
  }
  // A triangle at scale 0.5 has support 2, so first = -2, last = 1, taps = 4 and step = 2 / 4 =
  // 0.5. At scale 1 it has two taps, -1 and 0, and a step of 1.
  d.first = static_cast<int32_t>(std::floor(0.5f - d.capped_support));
  d.last = static_cast<int32_t>(std::floor(d.capped_support + 0.5f)) - 1;
  d.taps = d.last - d.first + 1;
  d.step = d.window / float(d.taps);
  d.align = 0;
  d.format = FilterWeightFormat{4, 2, d.taps};
  ComputeFilterMargins(r, d);
}

void ComputeFilterMargins(const ResamplingFilterRequest&, ResamplingFilterDescriptor& d) {
  const bool box = d.kernel == FilterKernel::kBox;
  // Uses first, last and taps, so these must be set before the call. The four-tap triangle with
  // first = -2 and last = 1 gets left = -2, right = 3 and a shift of 1; a one-tap box gets margins
  // of 0.
  d.left = d.top = -d.last;
  d.right = d.bottom = box ? -d.first : 1 - d.first;
  d.x_shift = d.y_shift = 0;
  if (!box && d.taps % 2 == 0) {
    d.left = d.top = -d.last - 1;
    d.x_shift = d.y_shift = 1;
  }
  d.format.padded_taps = d.taps;
}

void BuildFilterWeightTable(FilterWeightTable& t, TransientHeap& heap, const ResamplingFilterDescriptor& d,
                            const FilterWeightFormat& format) {
  t.kernel = d.kernel;
  t.param0 = d.param0;
  t.param1 = d.param1;
  t.element_size = format.element_size;
  t.alignment = format.tap_alignment;
  t.taps = d.taps;
  t.step = d.step;
  t.left = d.left, t.top = d.top, t.right = d.right, t.bottom = d.bottom;
  int32_t phases = 32;
  if (d.step < 1) {
    // A stretched kernel changes more slowly from phase to phase, so fewer rows do: a step of 0.5
    // gives 16. The count is kept even so that Row's offset of phases / 2 puts phase 0 in the
    // middle.
    phases = std::max(2, static_cast<int32_t>(std::floor(32 * d.step + 0.5f)));
    phases += phases & 1;
  }
  t.phases = phases;
  t.padded_taps = std::max(format.padded_taps, d.taps);
  // Has to come before the loops below, which index the fixed array w by tap.
  if (t.taps <= 0 || t.taps > 66) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "filter: bad tap count");
  const uint64_t row_bytes = uint64_t(t.padded_taps) * 2;
  const uint64_t size = row_bytes * uint64_t(phases + 1);
  if (size > UINT32_MAX) ThrowOverflowError();
  t.row_bytes = static_cast<uint32_t>(row_bytes);
  t.size = static_cast<uint32_t>(size);
  t.rows = static_cast<int16_t*>(heap.Allocate(t.size, 16));
  // Clearing the block leaves weight 0 in the padding beyond the real taps.
  std::memset(t.rows, 0, t.size);
  const double sigma = std::min(double(d.step), 1.0);
  double w[66];
  for (int32_t q = 0; q <= phases / 2; ++q) {
    double sum = 0;
    for (int32_t i = 0; i < t.taps; ++i) {
      const double delta = (d.first + i) + double(q) / phases;
      // sigma converts source distances to kernel units. For the triangle with step 0.5 and first
      // = -2, phase 0 yields 0, 0.25, 0.5 and 0.25, stored as 0, 512, 1024 and 512.
      w[i] = FilterKernelValue(d.kernel, d.param0, d.param1, static_cast<float>(sigma * delta)) * sigma;
      sum += w[i];
    }
    int16_t* row = const_cast<int16_t*>(t.Row(q));
    int16_t* mirror = const_cast<int16_t*>(t.Row(-q));
    for (int32_t i = 0; i < t.taps; ++i) {
      // Dividing by the sum keeps flat areas at their level; each weight is then rounded by
      // itself, so a row need not add up to exactly 2048.
      const double v = sum != 0 ? w[i] / sum : w[i];
      row[i] = static_cast<int16_t>(std::floor(v * 2048 + 0.5));
    }
    // A negative phase is the positive one read backwards. Phase 0 is skipped because both
    // pointers name the same row, and reversing it in place would read weights already
    // overwritten.
    if (q != 0)
      for (int32_t i = 0; i < t.taps; ++i) mirror[i] = row[t.taps - 1 - i];
  }
}

}  // namespace velloria::imaging_model
