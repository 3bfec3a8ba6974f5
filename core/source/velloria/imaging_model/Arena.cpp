/*
 * Hands out memory by moving an offset through a list of chunks, with a separate block for each
 * large request. GetMark records the position and the heads of the cleanup and large lists, and
 * Release goes back to them. Chunks stay linked for reuse until the arena is destroyed.
 */
#include "velloria/imaging_model/Arena.h"

#include <cstdlib>

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

struct TransientArena::Chunk {
  Chunk* next;
  size_t size;
  alignas(64) unsigned char data[1];
};

struct TransientArena::Large {
  Large* next;
  void* block;
};

struct TransientArena::Cleanup {
  Cleanup* next;
  void* object;
  void (*callback)(void*);
};

namespace {
// Needs a power of two: 13 aligned to 8 is 20 with the low three bits cleared, so 16.
inline size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }
}  // namespace

TransientArena::TransientArena(size_t chunk_size, size_t large_threshold)
    : chunk_size_(chunk_size), large_threshold_(large_threshold) {}

TransientArena::~TransientArena() {
  Release(Mark{});
  while (first_) {
    Chunk* n = first_->next;
    std::free(first_);
    first_ = n;
  }
}

void TransientArena::ThrowSizeOverflow() { ThrowOverflowError(); }

// Offsets count from data, which is aligned to 64, so align may be at most 64 for the address to
// be aligned too. A size of 0 takes one byte, which keeps pointers distinct.
void* TransientArena::Allocate(size_t size, size_t align) {
  if (size == 0) size = 1;
  if (size < large_threshold_ && current_) {
    size_t off = AlignUp(offset_, align);
    if (off + size <= current_->size) {
      offset_ = off + size;
      return current_->data + off;
    }
  }
  return AllocateSlow(size, align);
}

void* TransientArena::AllocateSlow(size_t size, size_t align) {
  if (size > (SIZE_MAX >> 2)) ThrowOverflowError();
  if (size >= large_threshold_) {
    void* block = std::aligned_alloc(64, AlignUp(size, 64));
    if (!block) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
    Large* rec;
    // The block's record lives in the arena itself. If that allocation fails, nothing else would
    // free the block.
    try {
      rec = static_cast<Large*>(Allocate(sizeof(Large), alignof(Large)));
    } catch (...) {
      std::free(block);
      throw;
    }
    rec->next = large_;
    rec->block = block;
    large_ = rec;
    return block;
  }
  // Move to the next chunk (kept from an earlier release) or add one.
  Chunk* next = current_ ? current_->next : first_;
  if (!next) {
    size_t bytes = offsetof(Chunk, data) + chunk_size_;
    next = static_cast<Chunk*>(std::aligned_alloc(64, AlignUp(bytes, 64)));
    if (!next) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
    next->next = nullptr;
    next->size = chunk_size_;
    if (current_) current_->next = next; else first_ = next;
  }
  current_ = next;
  offset_ = 0;
  size_t off = AlignUp(offset_, align);
  offset_ = off + size;
  return current_->data + off;
}

void TransientArena::PushCleanup(void* object, void (*callback)(void*)) {
  Cleanup* c = static_cast<Cleanup*>(Allocate(sizeof(Cleanup), alignof(Cleanup)));
  c->next = cleanup_;
  c->object = object;
  c->callback = callback;
  cleanup_ = c;
}

TransientArena::Mark TransientArena::GetMark() const { return Mark{current_, offset_, cleanup_, large_}; }

// Marks must be released newest first, as a mark no longer in the lists would empty them entirely.
// Callbacks run in reverse order and before any block is freed, because their objects may live
// there. An empty mark releases everything, and the next small request starts again at first_.
void TransientArena::Release(const Mark& mark) {
  while (cleanup_ && cleanup_ != mark.cleanup) {
    Cleanup* c = cleanup_;
    cleanup_ = c->next;
    c->callback(c->object);
  }
  while (large_ && large_ != mark.large) {
    Large* l = large_;
    large_ = l->next;
    std::free(l->block);
  }
  current_ = static_cast<Chunk*>(mark.chunk);
  offset_ = mark.offset;
}

TransientArena& TransientArena::ForThread() {
  thread_local TransientArena arena;
  return arena;
}

}  // namespace velloria::imaging_model
