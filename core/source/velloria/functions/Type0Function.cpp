#include "velloria/functions/Type0Function.h"

#include <vector>

#include "velloria/runtime/Error.h"

#include <bit>
#include <new>

namespace velloria::pdf::content {
namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

bool ValidBitsPerSample(int32_t b) {
  switch (b) {
    case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32:
      return true;
    default:
      return false;
  }
}

// Reads `bits` (at most 32) bits, most significant first, from `pos`.
uint32_t ReadBits(const uint8_t* data, uint64_t pos, int bits) {
  uint64_t v = 0;
  int got = 0;
  while (got < bits) {
    const uint8_t byte = data[pos >> 3];
    const int offset = static_cast<int>(pos & 7);
    const int avail = 8 - offset;
    const int take = avail < bits - got ? avail : bits - got;
    const uint32_t chunk = (static_cast<uint32_t>(byte) >> (avail - take)) & ((1u << take) - 1);
    v = (v << take) | chunk;
    got += take;
    pos += static_cast<uint64_t>(take);
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

FunctionRef Type0Function::Create(const SampledFunctionData& data) { return CreateTrackedFunction<Type0Function>(data); }

void Type0Function::Build(const SampledFunctionData& data) {
  InitDomainRange(data.domain, data.range);
  if (!data.range || n_ == 0) Corrupt();
  const uint32_t m = m_, n = n_;
  if (m > kMaxInputs) ThrowOverflowError();
  if (data.size.size() < m) Corrupt();

  // Sample count, bounded; a negative Size entry is a limit error as an overflowing one is.
  uint64_t count = n;
  bool zero = false;
  for (uint32_t i = 0; i < m; ++i) {
    const int64_t s = data.size[i];
    if (s < 0) ThrowOverflowError();
    if (s == 0) {
      zero = true;
      continue;
    }
    if (static_cast<uint64_t>(s) > kMaxSampleValues) ThrowOverflowError();
    count *= static_cast<uint64_t>(s);
    if (count > kMaxSampleValues) ThrowOverflowError();
  }
  if (zero) Corrupt();
  if (!ValidBitsPerSample(data.bits_per_sample)) Corrupt();
  const int bps = data.bits_per_sample;
  const uint64_t bytes = (count * static_cast<uint64_t>(bps) + 7) / 8;
  if (data.samples.size() < bytes) Corrupt();
  if ((uint64_t{n} << m) > kMaxCornerValues) ThrowOverflowError();

  size_.resize(m);
  stride_.resize(m);
  size_t stride = n;
  for (uint32_t i = 0; i < m; ++i) {
    size_[i] = static_cast<int32_t>(data.size[i]);
    stride_[i] = stride;
    stride *= static_cast<size_t>(size_[i]);
  }

  if (data.decode) {
    if (data.decode->size() < 2 * size_t{n}) Corrupt();
    decode_.assign(data.decode->begin(), data.decode->begin() + 2 * n);
  } else {
    decode_ = range_;
  }
  byte_decode_ = decode_;
  for (uint32_t j = 0; j < n; ++j) {
    const float d0 = decode_[2 * j], d1 = decode_[2 * j + 1];
    if (!(d0 >= 0.0f && d0 <= 1.0f && d1 >= 0.0f && d1 <= 1.0f)) {
      byte_decode_[2 * j] = 0.0f;
      byte_decode_[2 * j + 1] = 1.0f;
    }
  }
  if (data.encode) {
    if (data.encode->size() < 2 * size_t{m}) Corrupt();
    encode_.assign(data.encode->begin(), data.encode->begin() + 2 * m);
  } else {
    encode_.resize(2 * size_t{m});
    for (uint32_t i = 0; i < m; ++i) {
      encode_[2 * i] = 0.0f;
      encode_[2 * i + 1] = static_cast<float>(size_[i] - 1);
    }
  }

  samples_.resize(count);
  const double scale = static_cast<double>((uint64_t{1} << bps) - 1);
  const uint8_t* p = data.samples.data();
  if (bps == 8) {
    for (uint64_t k = 0; k < count; ++k) samples_[k] = static_cast<float>(p[k] / scale);
  } else {
    uint64_t pos = 0;
    for (uint64_t k = 0; k < count; ++k, pos += static_cast<uint64_t>(bps)) {
      samples_[k] = static_cast<float>(ReadBits(p, pos, bps) / scale);
    }
  }
  // The evaluation scratch (n x 2^m values and 2^m indices) is tried once here, so that a size the
  // memory cannot hold fails when the function is built.
  FunctionTable<float> corners;
  corners.resize(size_t{n} << m);
  FunctionTable<size_t> offsets;
  offsets.resize(size_t{1} << m);
}

namespace {
// Each thread's evaluation scratch: one function may be evaluated by several threads at once (the
// bands of one page). It grows to the largest function the thread evaluates.
struct Type0Scratch {
  std::vector<float> corners;
  std::vector<size_t> offsets;
};
thread_local Type0Scratch t_scratch;
}  // namespace

template <bool kByte>
void Type0Function::Evaluate(void* out, ptrdiff_t os, const void* in, ptrdiff_t is) {
  const uint32_t m = m_, n = n_;
  float frac[kMaxInputs];
  size_t base = 0;  // sample index of the lower corner
  size_t index[kMaxInputs];
  for (uint32_t i = 0; i < m; ++i) {
    float x = kByte ? FunctionByteToFloat(FunctionLoad<uint8_t>(in, is, i)) : FunctionLoad<float>(in, is, i);
    const float d0 = domain_[2 * i], d1 = domain_[2 * i + 1];
    if (x < d0) x = d0;
    if (x > d1) x = d1;
    float e = x;
    if (d0 != d1) e = encode_[2 * i] + (x - d0) * (encode_[2 * i + 1] - encode_[2 * i]) / (d1 - d0);
    if (!(e > 0.0f)) e = 0.0f;
    const float top = static_cast<float>(size_[i] - 1);
    if (e > top) e = top;
    const float fl = std::floor(e);
    index[i] = static_cast<size_t>(fl);
    frac[i] = e - fl;
    base += index[i] * stride_[i];
  }

  // Gather the 2^m surrounding grid points; at the upper edge the upper neighbour is the last point.
  // Corner k lies at the offset of corner k without its lowest set bit, plus that input's step.
  const size_t corners = size_t{1} << m;
  size_t step[kMaxInputs];
  for (uint32_t i = 0; i < m; ++i) step[i] = index[i] + 1 < static_cast<size_t>(size_[i]) ? stride_[i] : 0;
  Type0Scratch& scratch = t_scratch;
  if (scratch.offsets.size() < corners) scratch.offsets.resize(corners);
  if (scratch.corners.size() < corners * n) scratch.corners.resize(corners * n);
  float* c = scratch.corners.data();
  size_t* at = scratch.offsets.data();
  at[0] = base;
  for (size_t k = 1; k < corners; ++k) at[k] = at[k & (k - 1)] + step[std::countr_zero(k)];
  for (size_t k = 0; k < corners; ++k) {
    const float* s = samples_.data() + at[k];
    for (uint32_t j = 0; j < n; ++j) c[k * n + j] = s[j];
  }
  // Interpolate along input 0 first, halving the corner set each time.
  for (uint32_t i = 0; i < m; ++i) {
    const float f = frac[i];
    const size_t pairs = corners >> (i + 1);
    for (size_t k = 0; k < pairs; ++k) {
      const float* a = c + 2 * k * n;
      const float* b = a + n;
      float* o = c + k * n;
      for (uint32_t j = 0; j < n; ++j) o[j] = a[j] + f * (b[j] - a[j]);
    }
  }

  const float* dec = kByte ? byte_decode_.data() : decode_.data();
  for (uint32_t j = 0; j < n; ++j) {
    float v = dec[2 * j] + c[j] * (dec[2 * j + 1] - dec[2 * j]);
    if (v < range_[2 * j]) {
      v = range_[2 * j];
    } else if (v > range_[2 * j + 1]) {
      v = range_[2 * j + 1];
    }
    if constexpr (kByte) {
      FunctionStore(out, os, j, FunctionFloatToByte(v));
    } else {
      FunctionStore(out, os, j, v);
    }
  }
}

void Type0Function::EvaluateFloat(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                  ptrdiff_t is) {
  static_cast<Type0Function&>(ev.function()).Evaluate<false>(out, os, in, is);
}

void Type0Function::EvaluateByte(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                 ptrdiff_t is) {
  static_cast<Type0Function&>(ev.function()).Evaluate<true>(out, os, in, is);
}

}  // namespace velloria::pdf::content
