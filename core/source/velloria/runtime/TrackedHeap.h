// The process-wide tracked heap: every long-lived engine block carries a size header so the engine
// always knows how much it holds; past the reclaim threshold unused cache entries are evicted first,
// and a configurable ceiling bounds the total so hostile input fails cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "velloria/runtime/AppTraits.h"

namespace kz4 {

// Header in front of every block: the requested size in the first word, the rest left as is.
// Sixteen bytes keep the caller's address aligned as the system allocator's own (16 on x86-64).
inline constexpr size_t kTrackedHeaderSize = 16;
// Largest single request; anything above fails without asking the system allocator.
inline constexpr size_t kTrackedLargestRequest = 0x12C00000;  // 300 MiB

// Returns a block of `size` bytes or throws std::bad_alloc.
void* tracked_malloc(size_t size);
// Same checks and reclaim; returns null instead of throwing. Engine callers turn null into code 0.
void* tracked_malloc_nothrow(size_t size) noexcept;
// Allocates and counts without the reclaim check (used by the purge machinery itself).
void* tracked_malloc_unchecked(size_t size);
// Null is ignored.
void tracked_free(void* block) noexcept;
// The size requested for a live block.
size_t tracked_block_size(const void* block) noexcept;

// Blocks of a few recurring sizes (transient-heap chunks and blocks) come and go once per page: a
// thread keeps some freed ones for its next request of the same size instead of giving them back to
// the system allocator. tracked_malloc_kept checks and counts as tracked_malloc does and throws
// std::bad_alloc; the contents of a reused block are left as they are. tracked_free_kept uncounts the
// block as tracked_free does; a kept block counts as free. A thread's kept blocks are freed when it
// ends and by release_kept_blocks (the calling thread's only).
void* tracked_malloc_kept(size_t size);
void tracked_free_kept(void* block) noexcept;
void release_kept_blocks() noexcept;
// Bytes the calling thread keeps (headers included).
size_t kept_block_bytes() noexcept;

// Like tracked_malloc_nothrow, but a failure throws velloria::error code 0.
void* tracked_malloc_or_error(size_t size);

// Builds a T on the tracked heap; allocation failure throws velloria::error code 0.
template <class T, class... A>
T* tracked_new(A&&... args) {
  static_assert(alignof(T) <= kTrackedHeaderSize, "over-aligned type on the tracked heap");
  void* p = tracked_malloc_or_error(sizeof(T));
  try {
    return ::new (p) T(std::forward<A>(args)...);
  } catch (...) {
    tracked_free(p);
    throw;
  }
}

// Destroys an object built with tracked_new and frees its block.
template <class T>
struct deleter {
  void operator()(T* p) const noexcept {
    if (!p) return;
    p->~T();
    tracked_free(const_cast<std::remove_const_t<T>*>(p));
  }
};

template <class T>
void tracked_delete(T* p) noexcept {
  deleter<T>{}(p);
}

namespace detail {
[[noreturn]] void throw_overflow();
[[noreturn]] void throw_out_of_memory();
}  // namespace detail

// Standard allocator over the tracked heap: n * sizeof(T) is overflow-checked (code 6, and the
// product must fit in 32 bits), null throws code 0.
template <class T>
struct allocator {
  using value_type = T;
  allocator() noexcept = default;
  template <class U>
  allocator(const allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > 0xFFFFFFFFull / sizeof(T)) detail::throw_overflow();
    void* p = tracked_malloc_nothrow(n * sizeof(T));
    if (!p) detail::throw_out_of_memory();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { tracked_free(p); }
  template <class U>
  bool operator==(const allocator<U>&) const noexcept { return true; }
};

// Standard allocator over the unchecked variant; for bookkeeping that must never start a purge.
template <class T>
struct unchecked_allocator {
  using value_type = T;
  unchecked_allocator() noexcept = default;
  template <class U>
  unchecked_allocator(const unchecked_allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(tracked_malloc_unchecked(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { tracked_free(p); }
  template <class U>
  bool operator==(const unchecked_allocator<U>&) const noexcept { return true; }
};

namespace memory_detail {

// Usage counters of the tracked heap, in bytes (headers included).
struct usage {
  uint64_t small_bytes;
  uint64_t large_bytes;
  uint64_t peak;
  uint64_t split_size;
};
usage get_usage() noexcept;

}  // namespace memory_detail
}  // namespace kz4

namespace velloria {

// Allocation entry points over the tracked heap for the application traits.
template <class Traits>
struct HeapAllocator {
  static void* Allocate(size_t size) { return kz4::tracked_malloc_or_error(size); }
  static void Free(void* p) noexcept { kz4::tracked_free(p); }
};

// A byte buffer on the tracked heap. Contents are not kept across Reallocate/ResizeDiscarding.
class HeapBuffer {
 public:
  HeapBuffer() noexcept = default;
  // size = capacity = length; null from the heap throws code 0.
  explicit HeapBuffer(size_t length);
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  HeapBuffer(HeapBuffer&& o) noexcept;
  HeapBuffer& operator=(HeapBuffer&& o) noexcept;
  ~HeapBuffer();

  // New storage of `length` bytes; allocates first, so a failure (code 0) keeps the old storage.
  void Reallocate(size_t length);
  void ResizeDiscarding(size_t length) { Reallocate(length); }
  void Free() noexcept;

  uint8_t* data() noexcept { return data_; }
  const uint8_t* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }

 private:
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint8_t* data_ = nullptr;
};

}  // namespace velloria
