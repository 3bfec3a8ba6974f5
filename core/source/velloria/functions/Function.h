// PDF functions: the common base, counted references and the evaluator.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria::pdf::content {

// Function kinds: the FunctionType of the standard types, or an internal kind.
enum : int32_t {
  kFunctionSampled = 0,
  kFunctionExponential = 2,
  kFunctionStitching = 3,
  kFunctionCalculator = 4,
  kFunctionIdentity = -3787,
  kFunctionChannelMap = -2787,
};

// Float signal to byte: floor(v * 255) clamped to 0..255; NaN gives 0.
inline uint8_t FunctionFloatToByte(float v) {
  float p = v * 255.0f;
  if (!(p > 0.0f)) return 0;  // negative, zero or NaN
  if (p >= 255.0f) return 255;
  return static_cast<uint8_t>(std::floor(p));
}
inline float FunctionByteToFloat(uint8_t b) { return static_cast<float>(b) / 255.0f; }

class FunctionRef;

// Tables of a function live on the tracked heap, so that the engine's memory accounting and ceiling
// cover them.
template <class T>
using FunctionTable = std::vector<T, kz4::allocator<T>>;

// The base of every function kind. Objects are created through the kinds' Create functions and held
// by FunctionRef; the count is plain because functions are touched only under the engine lock.
class Function {
 public:
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  virtual ~Function();
  // Size of the object's own record, which colour spaces add to their cache charge.
  virtual size_t MemorySize() const;

  int32_t kind() const { return kind_; }
  uint32_t inputs() const { return m_; }   // m
  uint32_t outputs() const { return n_; }  // n
  // m pairs (min, max), empty for the kinds without a Domain table.
  std::span<const float> domain() const { return domain_; }
  // Pairs (min, max) of the Range entry; empty when the function has no Range table.
  std::span<const float> range() const { return range_; }
  int32_t use_count() const { return refs_.load(std::memory_order_relaxed); }

 protected:
  explicit Function(int32_t kind) : kind_(kind) {}
  // Common initialisation of Types 0, 2 and 3: fills m, n and the Domain and Range tables.
  // `domain` must have an even count; `range`, when given, an even count and ordered pairs.
  void InitDomainRange(std::span<const float> domain, const std::optional<std::vector<float>>& range);
  // Clips an output vector (at a byte stride) to the Range table, NaN passing unchanged.
  void ClipToRange(float* out, ptrdiff_t out_stride) const;

  uint32_t m_ = 0;
  uint32_t n_ = 0;
  FunctionTable<float> domain_;
  FunctionTable<float> range_;

 private:
  friend class FunctionRef;
  // Shared by the bands of a page drawn on several threads.
  std::atomic<int32_t> refs_{0};
  int32_t kind_;
};

// A counted reference to a function. Copying adds a count; the last release destroys the function.
class FunctionRef {
 public:
  FunctionRef() = default;
  // Takes a count on `f` (which may be freshly constructed with a count of 0).
  explicit FunctionRef(Function* f) : f_(f) { Retain(); }
  FunctionRef(const FunctionRef& o) : f_(o.f_) { Retain(); }
  FunctionRef(FunctionRef&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
  FunctionRef& operator=(const FunctionRef& o) {
    FunctionRef copy(o);
    swap(copy);
    return *this;
  }
  FunctionRef& operator=(FunctionRef&& o) noexcept {
    FunctionRef moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~FunctionRef() { Release(); }

  void swap(FunctionRef& o) noexcept { std::swap(f_, o.f_); }
  void reset() { FunctionRef().swap(*this); }
  Function* get() const { return f_; }
  Function* operator->() const { return f_; }
  Function& operator*() const { return *f_; }
  explicit operator bool() const { return f_ != nullptr; }

 private:
  void Retain() {
    if (f_) f_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() {
    if (f_ && f_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) kz4::tracked_delete(f_);
    f_ = nullptr;
  }
  Function* f_ = nullptr;
};

// Sample kinds an evaluator reads and writes: 32-bit floats, or bytes where b stands for b / 255.
enum class FunctionSignal { kFloat, kByte };

class FunctionEvaluator;
// An evaluation routine: reads m inputs and writes n outputs, each pointer advancing by its own
// stride in bytes.
using FunctionRoutine = void (*)(const FunctionEvaluator& ev, void* out, ptrdiff_t out_stride, const void* in,
                                 ptrdiff_t in_stride);

// A function reference plus the routine chosen once from its kind; evaluating is one indirect call.
class FunctionEvaluator {
 public:
  FunctionEvaluator() = default;
  FunctionEvaluator(FunctionRef ref, FunctionRoutine routine) : ref_(std::move(ref)), routine_(routine) {}

  void Evaluate(void* out, ptrdiff_t out_stride, const void* in, ptrdiff_t in_stride) const {
    routine_(*this, out, out_stride, in, in_stride);
  }
  // Contiguous float samples.
  void operator()(float* out, const float* in) const { Evaluate(out, sizeof(float), in, sizeof(float)); }
  // Contiguous byte samples.
  void operator()(uint8_t* out, const uint8_t* in) const { Evaluate(out, 1, in, 1); }

  Function& function() const { return *ref_; }
  const FunctionRef& ref() const { return ref_; }
  FunctionRoutine routine() const { return routine_; }
  explicit operator bool() const { return routine_ != nullptr; }

 private:
  FunctionRef ref_;
  FunctionRoutine routine_ = nullptr;
};

// Picks the routine for the function's kind; a kind without a routine fails with error 2.
FunctionEvaluator MakeFunctionEvaluator(const FunctionRef& ref, FunctionSignal signal);
// The routine for a kind and signal, or null when the kind has none.
FunctionRoutine FunctionRoutineFor(int32_t kind, FunctionSignal signal);

// m = n copies inputs to outputs. The DeviceN space makes it for the tint transform "Identity".
class IdentityFunction final : public Function {
 public:
  static FunctionRef Create(uint32_t count);
  size_t MemorySize() const override { return sizeof(*this); }
  static void EvaluateFloat(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);
  static void EvaluateByte(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);

 private:
  template <class T>
  friend T* NewTrackedFunction();
  IdentityFunction() : Function(kFunctionIdentity) {}
};

// Output j takes input map[j], or 0 when map[j] is negative; at most 4 inputs and 4 outputs.
class NChannelFunction final : public Function {
 public:
  // `map` holds n entries (n <= 4), each below m or negative; m <= 4. Anything else is error 2.
  static FunctionRef Create(uint32_t inputs, std::span<const int32_t> map);
  static void EvaluateFloat(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);
  static void EvaluateByte(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);

 private:
  template <class T>
  friend T* NewTrackedFunction();
  NChannelFunction() : Function(kFunctionChannelMap) {}
  int32_t map_[4] = {-1, -1, -1, -1};
};

// Builds a function object on the tracked heap (for the kinds' Create functions).
template <class T>
T* NewTrackedFunction() {
  return ::new (kz4::tracked_malloc_or_error(sizeof(T))) T();
}

// Makes a function of kind T and builds it from `data`; whatever Build made before it threw is
// released with the function, and an allocation failure becomes error 0.
template <class T, class Data>
FunctionRef CreateTrackedFunction(const Data& data) {
  T* f = NewTrackedFunction<T>();
  FunctionRef ref(f);
  try {
    f->Build(data);
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
  return ref;
}

// Reads the i-th sample of a strided run.
template <typename T>
inline T FunctionLoad(const void* base, ptrdiff_t stride, size_t i) {
  T v;
  __builtin_memcpy(&v, static_cast<const uint8_t*>(base) + static_cast<ptrdiff_t>(i) * stride, sizeof(T));
  return v;
}
template <typename T>
inline void FunctionStore(void* base, ptrdiff_t stride, size_t i, T v) {
  __builtin_memcpy(static_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(i) * stride, &v, sizeof(T));
}

}  // namespace velloria::pdf::content
