// The base of the application-layer object model: an intrusive, thread-safe reference count, zeroing
// weak references, associated objects and key-value observing.
//
// Objects are made with make<T>(...), which adopts the count of 1 every object starts with. A weak
// reference may be taken at any time, also inside the constructor (callers register `this` while
// initialising); it answers nullptr once the object has begun to die, on every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace mira::platform {

class Value;
class Object;

namespace detail {
// Shared between an object and its weak references; outlives the object while weak references exist.
struct WeakControl;
WeakControl* AcquireControl(const Object* o);
void RetainControl(WeakControl* c) noexcept;
void ReleaseControl(WeakControl* c) noexcept;
// A strong reference from a weak one (count + 1), or nullptr when the object is dying.
Object* LockControl(WeakControl* c) noexcept;
}  // namespace detail

class Object {
 public:
  Object() noexcept = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  void retain() const noexcept { strong_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept;
  uint32_t retainCount() const noexcept { return strong_.load(std::memory_order_relaxed); }

  // Associated objects: a strong reference per key, released with the owner (or by storing nullptr).
  void setAssociatedObject(const void* key, Object* value);
  Object* associatedObject(const void* key) const;

  // Key-value observing. `fn` gets the old and the new value of `keyPath` around every
  // willChangeValueForKey/didChangeValueForKey pair. Answers a token for removeObservation.
  using Observation = std::function<void(const Value& oldValue, const Value& newValue)>;
  uint64_t observe(const std::string& keyPath, Observation fn);
  void removeObservation(uint64_t token);
  void willChangeValueForKey(const std::string& key);
  void didChangeValueForKey(const std::string& key);
  // The value KVO reports for `key`; subclasses answer for the keys they announce (null by default).
  virtual Value valueForKey(const std::string& key) const;

 private:
  friend detail::WeakControl* detail::AcquireControl(const Object*);
  friend Object* detail::LockControl(detail::WeakControl*) noexcept;
  struct Extras;
  Extras* extras() const;

  mutable std::atomic<uint32_t> strong_{1};
  mutable std::atomic<detail::WeakControl*> control_{nullptr};
  mutable std::atomic<Extras*> extras_{nullptr};
};

// A strong reference.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes a new reference on `p`.
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->retain();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(o.get()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(o.leak()) {}
  ~Ref() {
    if (p_) p_->release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Takes over a reference the caller already owns (the count is not raised).
  static Ref adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  T* leak() noexcept { return std::exchange(p_, nullptr); }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// A checked down-cast of a strong reference (nullptr when the object is not a T).
template <class T, class U>
Ref<T> cast(const Ref<U>& r) {
  return Ref<T>(dynamic_cast<T*>(r.get()));
}

// A zeroing weak reference.
template <class T>
class Weak {
 public:
  Weak() noexcept = default;
  Weak(std::nullptr_t) noexcept {}
  Weak(const T* p) : p_(const_cast<T*>(p)), c_(p ? detail::AcquireControl(p) : nullptr) {}
  Weak(const Ref<T>& r) : Weak(r.get()) {}
  Weak(const Weak& o) noexcept : p_(o.p_), c_(o.c_) {
    if (c_) detail::RetainControl(c_);
  }
  Weak(Weak&& o) noexcept : p_(std::exchange(o.p_, nullptr)), c_(std::exchange(o.c_, nullptr)) {}
  ~Weak() {
    if (c_) detail::ReleaseControl(c_);
  }
  Weak& operator=(Weak o) noexcept {
    std::swap(p_, o.p_);
    std::swap(c_, o.c_);
    return *this;
  }
  // A strong reference, or nullptr once the object has begun to die.
  Ref<T> lock() const noexcept {
    if (!c_ || !detail::LockControl(c_)) return nullptr;
    return Ref<T>::adopt(p_);
  }
  // The address the reference was made from, for identity comparisons only (never dereferenced).
  const void* address() const noexcept { return p_; }
  bool expired() const noexcept { return !lock(); }

 private:
  T* p_ = nullptr;
  detail::WeakControl* c_ = nullptr;
};

}  // namespace mira::platform
