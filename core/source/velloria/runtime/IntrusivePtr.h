// A pointer to an object that carries its own plain (not atomic) reference count, touched only
// under the engine lock.
#pragma once

#include <cstdint>
#include <utility>

namespace velloria {

// Base of intrusively counted engine objects.
class IntrusiveCounted {
 public:
  IntrusiveCounted() noexcept = default;
  IntrusiveCounted(const IntrusiveCounted&) = delete;
  IntrusiveCounted& operator=(const IntrusiveCounted&) = delete;
  virtual ~IntrusiveCounted() = default;

  void AddRef() const noexcept { ++count_; }
  // Destroys the object when the last reference goes.
  void Release() const noexcept {
    if (--count_ == 0) delete this;
  }
  uint32_t ref_count() const noexcept { return count_; }

 private:
  mutable uint32_t count_ = 0;
};

template <class T>
class IntrusivePtr {
 public:
  IntrusivePtr() noexcept = default;
  IntrusivePtr(T* p) noexcept : p_(p) {  // NOLINT: adopts like a raw pointer
    if (p_) p_->AddRef();
  }
  IntrusivePtr(const IntrusivePtr& o) noexcept : IntrusivePtr(o.p_) {}
  IntrusivePtr(IntrusivePtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  IntrusivePtr& operator=(IntrusivePtr o) noexcept {
    swap(*this, o);
    return *this;
  }
  ~IntrusivePtr() {
    if (p_) p_->Release();
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Exchanges the two pointers; counts end unchanged.
  friend void swap(IntrusivePtr& a, IntrusivePtr& b) noexcept { std::swap(a.p_, b.p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace velloria
