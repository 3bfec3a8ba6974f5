/*
 * Undoes one wavelet step in place, on integers or floats. Rows and Columns split a caller's share
 * of lines into groups; SynthGroup copies each group into the scratch buffer in coordinate order,
 * mirrors both ends, runs the lifting steps there and writes the result back. The scratch must
 * first be reserved for the sample type in use and for the longer line of the two passes. Each
 * group overwrites it, so concurrent callers need one each.
 */
#include "jp2k/source/dec/JP2KWavelet.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// Samples of symmetric extension on each side of a line: enough for the four lifting steps of the
// 9/7 filter to reach every sample of the line with exact values.
constexpr int kPad = 6;

constexpr float kAlpha = -1.586134342059924f, kBeta = -0.052980118572961f, kGamma = 0.882911075530934f,
                kDelta = 0.443506852043971f, kK = 1.230174104914001f;
constexpr float kInvK = 1.0f / kK;

// Maps an index outside the line to its mirror image without repeating the edge sample. With n = 5
// and period 8, index -2 becomes 6 and then 2, and index 6 also becomes 2. The modulo lets lines
// shorter than the padding bounce several times; period must not be zero, so n is at least 2.
int32_t Reflect(int32_t k, int32_t n, int32_t period) {
  k %= period;
  if (k < 0) k += period;
  if (k >= n) k = period - k;
  return k;
}

// Lifting steps on N extended rows of L lanes (row j at X + j·L); rows of parity evenJ hold the
// low-pass samples. Rows 0 and N−1 are only read: the padding keeps them away from the line.
template <int L>
void Lift53(int32_t* X, int32_t N, int evenJ) {
  // Each parity starts at its first row that has a neighbour above, hence 2 instead of 0.
  const int32_t e0 = evenJ == 0 ? 2 : 1, o0 = evenJ == 0 ? 1 : 2;
  if constexpr (L % 4 == 0) {
    const __m128i two = _mm_set1_epi32(2);
    for (int32_t j = e0; j < N - 1; j += 2) {
      int32_t* r = X + static_cast<ptrdiff_t>(j) * L;
      for (int l = 0; l < L; l += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - L + l));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + L + l));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + l));
        // The shift rounds towards minus infinity, which the reversible filter relies on: for
        // neighbours -3 and 0, (-3 + 0 + 2) >> 2 is -1, where a division would give 0.
        const __m128i d = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + l), _mm_sub_epi32(x, d));
      }
    }
    // The high-pass rows must come second, because they add the average of low-pass neighbours
    // that the loop above has already restored.
    for (int32_t j = o0; j < N - 1; j += 2) {
      int32_t* r = X + static_cast<ptrdiff_t>(j) * L;
      for (int l = 0; l < L; l += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - L + l));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + L + l));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + l));
        const __m128i d = _mm_srai_epi32(_mm_add_epi32(a, b), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + l), _mm_add_epi32(x, d));
      }
    }
  } else {
    for (int32_t j = e0; j < N - 1; j += 2)
      for (int l = 0; l < L; ++l) X[j * L + l] -= (X[(j - 1) * L + l] + X[(j + 1) * L + l] + 2) >> 2;
    for (int32_t j = o0; j < N - 1; j += 2)
      for (int l = 0; l < L; ++l) X[j * L + l] += (X[(j - 1) * L + l] + X[(j + 1) * L + l]) >> 1;
  }
}

// One 9/7 lifting step on the rows from j0 on, two apart: X[j] −= c·(X[j−1] + X[j+1]).
template <int L>
void LiftStep97(float* X, int32_t N, int32_t j0, float c) {
  if constexpr (L % 4 == 0) {
    const __m128 k = _mm_set1_ps(c);
    for (int32_t j = j0; j < N - 1; j += 2) {
      float* r = X + static_cast<ptrdiff_t>(j) * L;
      for (int l = 0; l < L; l += 4) {
        const __m128 s = _mm_add_ps(_mm_loadu_ps(r - L + l), _mm_loadu_ps(r + L + l));
        _mm_storeu_ps(r + l, _mm_sub_ps(_mm_loadu_ps(r + l), _mm_mul_ps(k, s)));
      }
    }
  } else {
    for (int32_t j = j0; j < N - 1; j += 2)
      for (int l = 0; l < L; ++l) X[j * L + l] -= c * (X[(j - 1) * L + l] + X[(j + 1) * L + l]);
  }
}

template <int L>
void Lift97(float* X, int32_t N, int evenJ) {
  // Scaling includes the padding rows, since the lifting steps mix them into the line.
  for (int32_t j = 0; j < N; ++j) {
    const float k = (j & 1) == evenJ ? kK : kInvK;
    float* r = X + static_cast<ptrdiff_t>(j) * L;
    if constexpr (L % 4 == 0) {
      const __m128 kv = _mm_set1_ps(k);
      for (int l = 0; l < L; l += 4) _mm_storeu_ps(r + l, _mm_mul_ps(_mm_loadu_ps(r + l), kv));
    } else {
      for (int l = 0; l < L; ++l) r[l] *= k;
    }
  }
  const int32_t e0 = evenJ == 0 ? 2 : 1, o0 = evenJ == 0 ? 1 : 2;
  // Each step reads the rows changed by the one before, so the order is fixed: the two parities
  // alternate, low-pass first.
  LiftStep97<L>(X, N, e0, kDelta);
  LiftStep97<L>(X, N, o0, kGamma);
  LiftStep97<L>(X, N, e0, kBeta);
  LiftStep97<L>(X, N, o0, kAlpha);
}

// Synthesises L lines of n samples whose first sample has coordinate u0. Sample k of lane l lies
// at s[k·step + l·laneStep]; each line holds its low-pass samples followed by its high-pass ones.
// X has room for (n + 2·kPad)·L values.
template <class T, int L>
void SynthGroup(T* s, ptrdiff_t step, ptrdiff_t laneStep, int32_t n, int32_t u0, T* X) {
  if (n <= 0) return;
  const int par = u0 & 1;
  // A single sample has no neighbours to lift with, and its period would be 0. At an even
  // coordinate it stays as it is; at an odd one it is a high-pass sample and is halved.
  if (n == 1) {
    if (par)
      for (int l = 0; l < L; ++l) s[l * laneStep] = s[l * laneStep] / 2;
    return;
  }
  // An odd start gives the low-pass half the smaller share: coordinates 1 to 5 hold two even
  // positions, 0 to 4 hold three.
  const int32_t lowCount = par ? n / 2 : (n + 1) / 2;
  for (int32_t k = 0; k < n; ++k) {
    const bool even = ((k + par) & 1) == 0;
    // Interleaves the two halves. For n = 5 and an odd u0, k = 0 to 4 reads stored samples 2, 0,
    // 3, 1, 4. The whole line is gathered before anything is written back, which is what makes
    // working in place possible.
    const int32_t idx = even ? (k + par) / 2 - par : lowCount + (k + par - 1) / 2;
    const T* src = s + static_cast<ptrdiff_t>(idx) * step;
    T* dst = X + static_cast<ptrdiff_t>(kPad + k) * L;
    if (laneStep == 1) std::memcpy(dst, src, sizeof(T) * L);
    else
      for (int l = 0; l < L; ++l) dst[l] = src[l * laneStep];
  }
  // The period is even, so a mirrored sample keeps its parity and low-pass rows still alternate
  // with high-pass rows in the padding.
  const int32_t period = 2 * (n - 1);
  for (int32_t k = -kPad; k < 0; ++k)
    std::memcpy(X + (kPad + k) * L, X + (kPad + Reflect(k, n, period)) * L, sizeof(T) * L);
  for (int32_t k = n; k < n + kPad; ++k)
    std::memcpy(X + (kPad + k) * L, X + (kPad + Reflect(k, n, period)) * L, sizeof(T) * L);
  const int32_t N = n + 2 * kPad;
  // Extended row j has coordinate u0 + j − kPad; even coordinates are low-pass samples.
  const int evenJ = (kPad + par) & 1;
  if constexpr (std::is_same_v<T, int32_t>) Lift53<L>(X, N, evenJ);
  else Lift97<L>(X, N, evenJ);
  for (int32_t k = 0; k < n; ++k) {
    const T* src = X + static_cast<ptrdiff_t>(kPad + k) * L;
    T* dst = s + static_cast<ptrdiff_t>(k) * step;
    if (laneStep == 1) std::memcpy(dst, src, sizeof(T) * L);
    else
      for (int l = 0; l < L; ++l) dst[l * laneStep] = src[l];
  }
}

template <class T>
T* Lines(JP2KWaveletScratch& s) {
  if constexpr (std::is_same_v<T, int32_t>) return s.ints();
  else return s.floats();
}

template <class T>
void Rows(T* buf, int32_t stride, const JP2KRect& rr, int32_t y0, int32_t y1, JP2KWaveletScratch& s) {
  const int32_t w = rr.width();
  T* X = Lines<T>(s);
  int32_t y = y0;
  // Lanes are whole rows here, stride apart, so four rows are transposed into the scratch. Rows 0
  // to 9 run as two groups of four and two single rows.
  for (; y + 4 <= y1; y += 4) SynthGroup<T, 4>(buf + static_cast<ptrdiff_t>(y) * stride, 1, stride, w, rr.x0, X);
  for (; y < y1; ++y) SynthGroup<T, 1>(buf + static_cast<ptrdiff_t>(y) * stride, 1, 1, w, rr.x0, X);
}

template <class T>
void Columns(T* buf, int32_t stride, const JP2KRect& rr, int32_t x0, int32_t x1, JP2KWaveletScratch& s) {
  const int32_t h = rr.height();
  T* X = Lines<T>(s);
  int32_t x = x0;
  // Narrower groups finish what full strips leave: 15 columns run as 8, 4 and three single ones.
  for (; x + kJP2KWaveletLanes <= x1; x += kJP2KWaveletLanes)
    SynthGroup<T, kJP2KWaveletLanes>(buf + x, stride, 1, h, rr.y0, X);
  for (; x + 4 <= x1; x += 4) SynthGroup<T, 4>(buf + x, stride, 1, h, rr.y0, X);
  for (; x < x1; ++x) SynthGroup<T, 1>(buf + x, stride, 1, h, rr.y0, X);
}

}  // namespace

void JP2KWaveletScratch::Reserve(int32_t length, bool isFloat) {
  // Sized for the widest group plus padding at both ends, so length 100 needs (100 + 12) * 8 = 896
  // values. Buffers only grow, and a later, shorter request keeps the larger one.
  const size_t n = (static_cast<size_t>(std::max(0, length)) + 2 * kPad) * kJP2KWaveletLanes;
  if (isFloat && floats_.size() < n) floats_.resize(n);
  if (!isFloat && ints_.size() < n) ints_.resize(n);
}

void JP2KSynthRows(int32_t* buf, int32_t stride, const JP2KRect& rr, int32_t y0, int32_t y1, JP2KWaveletScratch& s) {
  Rows(buf, stride, rr, y0, y1, s);
}
void JP2KSynthRows(float* buf, int32_t stride, const JP2KRect& rr, int32_t y0, int32_t y1, JP2KWaveletScratch& s) {
  Rows(buf, stride, rr, y0, y1, s);
}
// A column share reads every row of rr, so all row shares must be finished first. Disjoint column
// ranges touch no common samples.
void JP2KSynthColumns(int32_t* buf, int32_t stride, const JP2KRect& rr, int32_t x0, int32_t x1,
                      JP2KWaveletScratch& s) {
  Columns(buf, stride, rr, x0, x1, s);
}
void JP2KSynthColumns(float* buf, int32_t stride, const JP2KRect& rr, int32_t x0, int32_t x1,
                      JP2KWaveletScratch& s) {
  Columns(buf, stride, rr, x0, x1, s);
}
