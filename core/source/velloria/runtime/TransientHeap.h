// A bump allocator over fixed-size chunks for short-lived engine data. Memory is never given back
// block by block: a TransientHeapMark releases everything allocated after it (running clean-ups of
// objects with destructors, newest first), and destroying the heap frees everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "velloria/runtime/AppTraits.h"

namespace velloria {

class TransientHeap {
 public:
  // Largest alignment Allocate honours. Chunk and large-block storage start on this boundary, so
  // an alignment applied to the offset inside a chunk holds for the absolute address as well.
  static constexpr size_t kMaxAlignment = 64;

  // Requests of `large_threshold` bytes or more get a block of their own; the threshold never
  // exceeds the chunk size.
  TransientHeap(uint32_t chunk_size, uint32_t large_threshold);
  TransientHeap(const TransientHeap&) = delete;
  TransientHeap& operator=(const TransientHeap&) = delete;
  // Runs every clean-up newest first, then frees all large blocks and all chunks.
  ~TransientHeap();

  // `size` bytes aligned to `alignment` (a power of two, at most kMaxAlignment); never null.
  // Chunk and block storage is zero-filled when first handed out, not when reused after a release.
  // The system allocator's failure propagates as std::bad_alloc.
  void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t)) {
    // The common case inline: a valid alignment and a small request that fits the part of the
    // current chunk already cleared, with a cleared byte after it (as when the whole chunk was
    // cleared at once: a reader running one byte past what it was given meets a zero).
    if (current_ && size < large_threshold_ && alignment != 0 && alignment <= kMaxAlignment &&
        (alignment & (alignment - 1)) == 0) {
      const size_t start = (offset_ + alignment - 1) & ~(alignment - 1);
      if (start <= current_->cleared && current_->cleared - start > size) {
        offset_ = start + size;
        return current_->data + start;
      }
    }
    return AllocateSlow(size, alignment);
  }
  // As Allocate, for storage the caller writes in full before reading it: a large block is not
  // zero-filled (chunk storage still is when first created).
  void* AllocateUncleared(size_t size, size_t alignment = alignof(std::max_align_t));

  // Builds a T in the heap and registers its destructor as a clean-up. When the constructor
  // throws, both allocations are given back and nothing is registered. The constructor sets what
  // the object holds: a T large enough for a block of its own gets that block uncleared.
  template <class T, class... A>
  T* New(A&&... args);

  // Registers callback(object) to run when the heap is released past this point.
  void AddCleanup(void* object, void (*callback)(void*));

  uint32_t chunk_size() const noexcept { return chunk_size_; }
  uint32_t large_threshold() const noexcept { return large_threshold_; }

  // Introspection (tests, statistics).
  size_t chunk_count() const noexcept;
  size_t large_block_count() const noexcept { return large_count_; }
  size_t offset() const noexcept { return offset_; }
  const void* current_chunk_start() const noexcept;

  struct Cleanup {
    Cleanup* next;
    void* object;
    void (*callback)(void*);
  };

 private:
  friend class TransientHeapMark;
  // A chunk's storage is cleared from its start in steps as it is handed out, so that a heap that
  // uses a little of a large chunk (a short page's display list) does not clear all of it.
  struct Chunk {
    Chunk* prev;
    Chunk* next;
    unsigned char* data;
    size_t cleared;  // bytes from `data` zero-filled so far
  };
  struct Large;

  struct State {
    Chunk* chunk;
    size_t offset;
    size_t large_count;
  };
  State SaveState() const noexcept { return State{current_, offset_, large_count_}; }
  void RestoreState(const State& s) noexcept;
  void LinkCleanup(Cleanup* record, void* object, void (*callback)(void*)) noexcept;
  void RunCleanupsTo(Cleanup* head) noexcept;
  void ReleaseTo(Cleanup* cleanups, Chunk* chunk, size_t offset, size_t large_count) noexcept;
  Chunk* AppendChunk();
  // Clears `chunk` up to at least `end` (at most the chunk size).
  void ClearTo(Chunk& chunk, size_t end) noexcept;
  void* AllocateSlow(size_t size, size_t alignment);
  void* AllocateLarge(size_t size, bool clear);
  static size_t ValidAlignment(size_t alignment) noexcept;
  void FreeLargeTo(size_t count) noexcept;

  uint32_t chunk_size_;
  uint32_t large_threshold_;
  Chunk* first_ = nullptr;
  Chunk* last_ = nullptr;
  size_t chunk_count_ = 0;  // chunks in the list from first_ to last_
  Large* large_first_ = nullptr;
  Large* large_last_ = nullptr;
  size_t large_count_ = 0;
  Chunk* current_ = nullptr;
  size_t offset_ = 0;
  Cleanup* cleanups_ = nullptr;
};

template <class T, class... A>
T* TransientHeap::New(A&&... args) {
  static_assert(alignof(T) <= kMaxAlignment, "over-aligned type in a transient heap");
  const State saved = SaveState();
  auto* record = static_cast<Cleanup*>(Allocate(sizeof(Cleanup), alignof(Cleanup)));
  void* memory = AllocateUncleared(sizeof(T), alignof(T));
  T* object;
  try {
    object = ::new (memory) T(std::forward<A>(args)...);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  LinkCleanup(record, object, [](void* p) { static_cast<T*>(p)->~T(); });
  return object;
}

// Records the heap's state; its destruction releases the heap to it: clean-ups registered since run
// newest first, the current chunk and offset are restored, the mark's chunk and one spare after it
// are kept and later chunks freed, and large blocks appended since are freed. Marks nest and must
// be released in reverse order of taking.
class TransientHeapMark {
 public:
  explicit TransientHeapMark(TransientHeap& heap) noexcept
      : heap_(&heap),
        cleanups_(heap.cleanups_),
        chunk_(heap.current_),
        large_count_(heap.large_count_),
        offset_(heap.offset_) {}
  TransientHeapMark(const TransientHeapMark&) = delete;
  TransientHeapMark& operator=(const TransientHeapMark&) = delete;
  ~TransientHeapMark() { heap_->ReleaseTo(cleanups_, chunk_, offset_, large_count_); }

 private:
  TransientHeap* heap_;
  TransientHeap::Cleanup* cleanups_;
  TransientHeap::Chunk* chunk_;
  size_t large_count_;
  size_t offset_;
};

// Places storage in a transient heap; the storage is given back only by a release or the heap's
// destruction.
template <class Traits>
class TransientAllocator {
 public:
  explicit TransientAllocator(TransientHeap& heap) noexcept : heap_(&heap) {}
  void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t)) { return heap_->Allocate(size, alignment); }
  void Free(void*) noexcept {}
  TransientHeap& heap() const noexcept { return *heap_; }

 private:
  TransientHeap* heap_;
};

// A float array whose storage lives in a transient heap.
class TransientFloatArray {
 public:
  explicit TransientFloatArray(TransientHeap& heap) noexcept : heap_(&heap) {}
  // New storage for n floats (alignment 32); old contents are not kept. n * 4 must fit in 32 bits,
  // else code 6.
  void Resize(uint64_t n);
  uint32_t count() const noexcept { return count_; }
  uint32_t byte_length() const noexcept { return byte_length_; }
  float* data() noexcept { return data_; }
  const float* data() const noexcept { return data_; }
  float& operator[](size_t i) noexcept { return data_[i]; }
  const float& operator[](size_t i) const noexcept { return data_[i]; }

 private:
  TransientHeap* heap_;
  uint32_t count_ = 0;
  uint32_t byte_length_ = 0;
  float* data_ = nullptr;
};

}  // namespace velloria
