// Bump arena for the rasterizer's per-call records: nothing is freed one by one; a mark taken by a
// scope releases everything allocated after it, running registered clean-ups newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace velloria::imaging_model {

class TransientArena {
 public:
  struct Mark {
    void* chunk = nullptr;
    size_t offset = 0;
    void* cleanup = nullptr;
    void* large = nullptr;
  };

  explicit TransientArena(size_t chunk_size = 16384, size_t large_threshold = 4096);
  ~TransientArena();
  TransientArena(const TransientArena&) = delete;
  TransientArena& operator=(const TransientArena&) = delete;

  // Memory at `align` (a power of two, at most 64), valid until the arena is released to an earlier
  // mark. Chunk memory is not cleared. Exhausted memory raises code 0, an impossible size code 6.
  void* Allocate(size_t size, size_t align = 8);

  template <class T, class... A>
  T* New(A&&... args) {
    void* p = Allocate(sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
    T* obj = new (p) T(std::forward<A>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      PushCleanup(obj, [](void* o) { static_cast<T*>(o)->~T(); });
    }
    return obj;
  }

  // An uninitialised array of `count` T (trivial types only), overflow-checked.
  template <class T>
  T* NewArray(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (count > SIZE_MAX / sizeof(T)) ThrowSizeOverflow();
    return static_cast<T*>(Allocate(count * sizeof(T), alignof(T) < 4 ? 4 : alignof(T)));
  }

  void PushCleanup(void* object, void (*callback)(void*));

  Mark GetMark() const;
  void Release(const Mark& mark);

  // The calling thread's arena, created on first use.
  static TransientArena& ForThread();

 private:
  struct Chunk;
  struct Large;
  struct Cleanup;
  [[noreturn]] static void ThrowSizeOverflow();
  void* AllocateSlow(size_t size, size_t align);

  size_t chunk_size_;
  size_t large_threshold_;
  Chunk* first_ = nullptr;
  Chunk* current_ = nullptr;
  size_t offset_ = 0;
  Large* large_ = nullptr;
  Cleanup* cleanup_ = nullptr;
};

// Takes a mark on construction and releases the arena to it on destruction (also when unwinding).
class ArenaScope {
 public:
  explicit ArenaScope(TransientArena& arena) : arena_(arena), mark_(arena.GetMark()) {}
  ~ArenaScope() { arena_.Release(mark_); }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;
  TransientArena& arena() const { return arena_; }

 private:
  TransientArena& arena_;
  TransientArena::Mark mark_;
};

// A growable array of trivially copyable values in an arena: when full it takes a larger block
// (the old one stays in the arena until released).
template <class T>
class ArenaVector {
 public:
  ArenaVector() = default;
  ArenaVector(TransientArena* arena, size_t reserve) : arena_(arena) { Reserve(reserve); }
  void Init(TransientArena* arena, size_t reserve) {
    arena_ = arena;
    data_ = nullptr;
    size_ = capacity_ = 0;
    Reserve(reserve);
  }
  void Reserve(size_t n) {
    if (n <= capacity_) return;
    T* d = arena_->NewArray<T>(n);
    for (size_t i = 0; i < size_; ++i) d[i] = data_[i];
    data_ = d;
    capacity_ = n;
  }
  void PushBack(const T& v) {
    if (size_ == capacity_) Reserve(capacity_ + capacity_ / 2 + 11);
    data_[size_++] = v;
  }
  void Clear() { size_ = 0; }
  void Resize(size_t n) {
    Reserve(n);
    size_ = n;
  }
  void PopBack() { --size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

 private:
  TransientArena* arena_ = nullptr;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace velloria::imaging_model
