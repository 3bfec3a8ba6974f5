// A chunked stack of fixed-size elements; elements never move once stored. The arena variant takes
// its chunks from a transient heap, the tracked variant from the tracked heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "velloria/runtime/CheckedArithmetic.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TrackedHeap.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria {

template <class T>
class const_StackIterator;

template <class T>
class Stack {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "Stack holds plain elements");

 public:
  struct Chunk {
    Chunk* prev;
    Chunk* next;
    T* start;
    T* end;
  };

  // Arena variant: chunks come from `heap` on demand and live as long as the heap allows.
  Stack(TransientHeap& heap, uint32_t per_chunk) : heap_(&heap), per_chunk_(per_chunk ? per_chunk : 1) {
    ChunkBytes();  // a chunk size that does not fit in 32 bits fails at once (code 6)
  }
  // Tracked variant: the first chunk is allocated at once.
  explicit Stack(uint32_t per_chunk) : per_chunk_(per_chunk ? per_chunk : 1) { NewChunk(); }

  Stack(const Stack& o) : heap_(o.heap_), per_chunk_(o.per_chunk_) {
    NewChunk();
    for (const T& v : o) push(v);
    count_ = o.count_;
  }
  Stack& operator=(const Stack&) = delete;

  ~Stack() {
    if (heap_) return;  // the heap owns arena chunks
    for (Chunk* c = first_; c;) {
      Chunk* next = c->next;
      kz4::tracked_free(c->start);
      kz4::tracked_free(c);
      c = next;
    }
  }

  void push(const T& v) {
    if (!current_ || top_ == current_->end) {
      if (current_ && current_->next) {
        current_ = current_->next;
        top_ = current_->start;
      } else {
        NewChunk();
      }
    }
    std::memcpy(static_cast<void*>(top_), &v, sizeof(T));
    ++top_;
    ++count_;
  }

  size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  const_StackIterator<T> begin() const noexcept { return const_StackIterator<T>(first_, first_ ? first_->start : nullptr, 0); }
  const_StackIterator<T> end() const noexcept { return const_StackIterator<T>(nullptr, nullptr, count_); }

 private:
  uint32_t ChunkBytes() const {
    uint32_t bytes;
    if (!CheckedMultiply(per_chunk_, static_cast<uint32_t>(sizeof(T)), &bytes)) ThrowOverflowError();
    return bytes;
  }

  void NewChunk() {
    const uint32_t bytes = ChunkBytes();
    Chunk* c;
    if (heap_) {
      c = static_cast<Chunk*>(heap_->Allocate(sizeof(Chunk), alignof(Chunk)));
      c->start = static_cast<T*>(heap_->Allocate(bytes, alignof(T) > 32 ? alignof(T) : 32));
    } else {
      c = static_cast<Chunk*>(kz4::tracked_malloc_nothrow(sizeof(Chunk)));
      if (!c) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
      c->start = static_cast<T*>(kz4::tracked_malloc_nothrow(bytes));
      if (!c->start) {
        kz4::tracked_free(c);
        ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
      }
    }
    c->end = c->start + per_chunk_;
    c->next = nullptr;
    c->prev = last_;
    if (last_) {
      last_->next = c;
    } else {
      first_ = c;
    }
    last_ = c;
    current_ = c;
    top_ = c->start;
  }

  TransientHeap* heap_ = nullptr;
  uint32_t per_chunk_;
  Chunk* first_ = nullptr;
  Chunk* last_ = nullptr;
  T* top_ = nullptr;
  Chunk* current_ = nullptr;
  size_t count_ = 0;
};

// Walks a Stack from the first element to the last.
template <class T>
class const_StackIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  const_StackIterator(const typename Stack<T>::Chunk* chunk, const T* at, size_t index) noexcept
      : chunk_(chunk), at_(at), index_(index) {}

  reference operator*() const noexcept { return *at_; }
  pointer operator->() const noexcept { return at_; }
  const_StackIterator& operator++() noexcept {
    ++index_;
    ++at_;
    if (at_ == chunk_->end && chunk_->next) {
      chunk_ = chunk_->next;
      at_ = chunk_->start;
    }
    return *this;
  }
  const_StackIterator operator++(int) noexcept {
    auto t = *this;
    ++*this;
    return t;
  }
  bool operator==(const const_StackIterator& o) const noexcept { return index_ == o.index_; }
  bool operator!=(const const_StackIterator& o) const noexcept { return index_ != o.index_; }

 private:
  const typename Stack<T>::Chunk* chunk_;
  const T* at_;
  size_t index_;
};

}  // namespace velloria
