// The rasterizer's records live in a transient heap (the calling thread's, as a rule): nothing is
// freed one by one, a mark releases everything allocated after it. Helpers for arrays, growable
// arrays and marks that release only when construction fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::imaging_model {

using velloria::TransientHeap;
using velloria::TransientHeapMark;

// An uninitialised array of `count` T (trivial types only) in `heap`, overflow-checked.
template <class T>
T* NewArray(TransientHeap& heap, size_t count) {
  static_assert(std::is_trivially_destructible_v<T>);
  if (count > SIZE_MAX / sizeof(T) / 2) ThrowOverflowError();
  return static_cast<T*>(heap.Allocate(count ? count * sizeof(T) : 1, alignof(T) < 4 ? 4 : alignof(T)));
}

// As NewArray, for arrays the caller writes before reading: a large one is not zero-filled.
template <class T>
T* NewUnclearedArray(TransientHeap& heap, size_t count) {
  static_assert(std::is_trivially_destructible_v<T>);
  if (count > SIZE_MAX / sizeof(T) / 2) ThrowOverflowError();
  return static_cast<T*>(heap.AllocateUncleared(count ? count * sizeof(T) : 1, alignof(T) < 4 ? 4 : alignof(T)));
}

// A trivially destructible record in `heap`, with no clean-up entry.
template <class T, class... A>
T* NewRecord(TransientHeap& heap, A&&... args) {
  static_assert(std::is_trivially_destructible_v<T>);
  return new (heap.Allocate(sizeof(T), alignof(T))) T(static_cast<A&&>(args)...);
}

// A mark that returns the heap to where it was only when the scope is left by an exception
// (Keep() not reached), so that a failed constructor leaves nothing behind.
class RollbackMark {
 public:
  explicit RollbackMark(TransientHeap& heap) noexcept { new (storage_) TransientHeapMark(heap); }
  ~RollbackMark() {
    if (!kept_) std::launder(reinterpret_cast<TransientHeapMark*>(storage_))->~TransientHeapMark();
  }
  RollbackMark(const RollbackMark&) = delete;
  RollbackMark& operator=(const RollbackMark&) = delete;
  void Keep() noexcept { kept_ = true; }

 private:
  alignas(TransientHeapMark) unsigned char storage_[sizeof(TransientHeapMark)];
  bool kept_ = false;
};

// A growable array of trivially copyable values in a heap: when full it takes a larger block (the
// old one stays in the heap until released).
template <class T>
class ArenaVector {
 public:
  ArenaVector() = default;
  ArenaVector(TransientHeap* heap, size_t reserve) : heap_(heap) { Reserve(reserve); }
  void Init(TransientHeap* heap, size_t reserve) {
    heap_ = heap;
    data_ = nullptr;
    size_ = capacity_ = 0;
    Reserve(reserve);
  }
  void Reserve(size_t n) {
    if (n <= capacity_) return;
    T* d = NewArray<T>(*heap_, n);
    for (size_t i = 0; i < size_; ++i) d[i] = data_[i];
    data_ = d;
    capacity_ = n;
  }
  void PushBack(const T& v) {
    if (size_ == capacity_) Reserve(capacity_ + capacity_ / 2 + 11);
    data_[size_++] = v;
  }
  // Appends, growing by exactly `step` entries when full (the lists that the painters share).
  void PushBackGrowBy(const T& v, size_t step) {
    if (size_ == capacity_) Reserve(capacity_ + step);
    data_[size_++] = v;
  }
  void Clear() { size_ = 0; }
  void Resize(size_t n) {
    Reserve(n);
    size_ = n;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

 private:
  TransientHeap* heap_ = nullptr;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace velloria::imaging_model
