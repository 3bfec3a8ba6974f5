/*
 * Serves the requests that the inline Allocate cannot: it moves to another chunk, zero-fills more
 * of the current one, or gives a big request a block of its own. Chunks and large blocks sit in
 * two lists ordered by age, with current_ and offset_ as the cursor into the first. A release runs
 * clean-ups before it frees anything, because their records and objects lie in the memory being
 * freed.
 */
#include "velloria/runtime/TransientHeap.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "velloria/runtime/CheckedArithmetic.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria {
namespace {

constexpr size_t kAlign = TransientHeap::kMaxAlignment;

// Offset of the storage behind a header placed at the start of a tracked block.
inline unsigned char* AlignedStorage(void* block, size_t header_size) {
  // For a block at 0x1010 and a 32-byte header, 0x1030 rounds up to 0x1040. Rounding skips at most
  // 63 bytes, which is why callers add kAlign to the block size.
  auto addr = reinterpret_cast<uintptr_t>(block) + header_size;
  addr = (addr + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
  return reinterpret_cast<unsigned char*>(addr);
}

}  // namespace

struct TransientHeap::Large {
  Large* prev;
  Large* next;
  unsigned char* data;
};

// With the threshold held to the chunk size, a request below it fits any empty chunk, so
// AllocateSlow moves on at most once.
TransientHeap::TransientHeap(uint32_t chunk_size, uint32_t large_threshold)
    : chunk_size_(chunk_size), large_threshold_(large_threshold <= chunk_size ? large_threshold : chunk_size) {}

TransientHeap::~TransientHeap() {
  RunCleanupsTo(nullptr);
  FreeLargeTo(0);
  for (Chunk* c = first_; c;) {
    Chunk* next = c->next;
    kz4::tracked_free_kept(c);
    c = next;
  }
}

size_t TransientHeap::chunk_count() const noexcept { return chunk_count_; }

const void* TransientHeap::current_chunk_start() const noexcept { return current_ ? current_->data : nullptr; }

TransientHeap::Chunk* TransientHeap::AppendChunk() {
  const size_t total = sizeof(Chunk) + kAlign + chunk_size_;
  void* block = kz4::tracked_malloc_kept(total);
  auto* c = static_cast<Chunk*>(block);
  c->data = AlignedStorage(block, sizeof(Chunk));
  // A reused block still holds old bytes, so nothing counts as zero until ClearTo has filled it.
  c->cleared = 0;
  c->prev = last_;
  c->next = nullptr;
  if (last_) {
    last_->next = c;
  } else {
    first_ = c;
  }
  last_ = c;
  ++chunk_count_;
  return c;
}

void TransientHeap::ClearTo(Chunk& chunk, size_t end) noexcept {
  if (end <= chunk.cleared) return;
  // At least kClearStep more at a time, so that a chunk filled by small requests takes few steps.
  constexpr size_t kClearStep = 2048;
  // From cleared 0, an end of 100 clears to 2048 and an end of 5000 to 5056, the next multiple of
  // 64. A request that fills the chunk passes an end one past its size, which is cut back below.
  size_t to = std::max(end, chunk.cleared + kClearStep);
  to = (to + kAlign - 1) & ~(kAlign - 1);
  if (to > chunk_size_) to = chunk_size_;
  std::memset(chunk.data + chunk.cleared, 0, to - chunk.cleared);
  chunk.cleared = to;
}

namespace {

// Rasters of whole pages take many megabytes: on huge pages their first writes fault once per
// 2 MB instead of once per 4 KB page. Only the 2 MB pages lying wholly inside the block are asked for.
void AskForHugePages(void* block, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 4 * kHuge) return;
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Rounds inwards: a 9 MB block at address 3 MB gives first = 4 MB and end = 12 MB, so 8 MB are
  // advised.
  const uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (start + size) & ~(kHuge - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

void* TransientHeap::AllocateLarge(size_t size, bool clear) {
  const size_t total = CheckedAdd<size_t>(size, sizeof(Large) + kAlign);
  void* block = kz4::tracked_malloc_kept(total);
  AskForHugePages(block, total);
  auto* b = static_cast<Large*>(block);
  b->data = AlignedStorage(block, sizeof(Large));
  if (clear) std::memset(b->data, 0, size);
  b->prev = large_last_;
  b->next = nullptr;
  if (large_last_) {
    large_last_->next = b;
  } else {
    large_first_ = b;
  }
  large_last_ = b;
  ++large_count_;
  return b->data;
}

size_t TransientHeap::ValidAlignment(size_t alignment) noexcept {
  if (alignment == 0) alignment = 1;
  assert((alignment & (alignment - 1)) == 0 && alignment <= kAlign);
  // With asserts compiled out, a bad value is adjusted instead: 128 becomes 64 and 24 becomes 32.
  if (alignment > kAlign) alignment = kAlign;
  if (alignment & (alignment - 1)) alignment = std::bit_ceil(alignment);
  return alignment;
}

void* TransientHeap::AllocateUncleared(size_t size, size_t alignment) {
  // Large blocks start on kMaxAlignment, which satisfies any valid alignment.
  if (size >= large_threshold_) return (void)ValidAlignment(alignment), AllocateLarge(size, false);
  return Allocate(size, alignment);
}

void* TransientHeap::AllocateSlow(size_t size, size_t alignment) {
  alignment = ValidAlignment(alignment);
  if (size >= large_threshold_) return AllocateLarge(size, true);
  if (!current_) {
    // Chunks kept by a release to a mark taken before any chunk existed hold nothing live: reuse.
    current_ = first_ ? first_ : AppendChunk();
    offset_ = 0;
  }
  size_t start = (offset_ + alignment - 1) & ~(alignment - 1);
  // The first test keeps the subtraction from wrapping: with a chunk of 1000 bytes, offset 999 and
  // alignment 64, start is 1024.
  if (start > chunk_size_ || chunk_size_ - start < size) {
    current_ = current_->next ? current_->next : AppendChunk();
    start = 0;
  }
  ClearTo(*current_, start + size + 1);
  offset_ = start + size;
  return current_->data + start;
}

void TransientHeap::AddCleanup(void* object, void (*callback)(void*)) {
  auto* record = static_cast<Cleanup*>(Allocate(sizeof(Cleanup), alignof(Cleanup)));
  LinkCleanup(record, object, callback);
}

void TransientHeap::LinkCleanup(Cleanup* record, void* object, void (*callback)(void*)) noexcept {
  record->next = cleanups_;
  record->object = object;
  record->callback = callback;
  cleanups_ = record;
}

// `head` is the list head a mark saved; null runs the whole list. A clean-up registered by a
// callback goes to the front and runs in this same loop.
void TransientHeap::RunCleanupsTo(Cleanup* head) noexcept {
  while (cleanups_ && cleanups_ != head) {
    Cleanup* c = cleanups_;
    cleanups_ = c->next;  // unlink first: each clean-up runs exactly once
    c->callback(c->object);
  }
}

void TransientHeap::FreeLargeTo(size_t count) noexcept {
  while (large_count_ > count && large_last_) {
    Large* b = large_last_;
    large_last_ = b->prev;
    if (large_last_) {
      large_last_->next = nullptr;
    } else {
      large_first_ = nullptr;
    }
    --large_count_;
    kz4::tracked_free_kept(b);
  }
}

// Used by New when a constructor throws. Chunks appended since stay linked and are reached again
// through current_->next, or from first_ when the saved chunk is null.
void TransientHeap::RestoreState(const State& s) noexcept {
  current_ = s.chunk;
  offset_ = s.offset;
  FreeLargeTo(s.large_count);
}

void TransientHeap::ReleaseTo(Cleanup* cleanups, Chunk* chunk, size_t offset, size_t large_count) noexcept {
  RunCleanupsTo(cleanups);
  current_ = chunk;
  offset_ = offset;
  if (chunk && chunk->next) {
    // Keep the mark's chunk and one spare after it; free the rest.
    Chunk* spare = chunk->next;
    Chunk* c = spare->next;
    // With chunks A, B, C, D and the mark in A, B stays as the spare, C and D are freed and
    // chunk_count_ drops from 4 to 2. last_ must move to B, since AppendChunk links through it.
    spare->next = nullptr;
    last_ = spare;
    while (c) {
      Chunk* next = c->next;
      kz4::tracked_free_kept(c);
      --chunk_count_;
      c = next;
    }
  }
  FreeLargeTo(large_count);
}

void TransientFloatArray::Resize(uint64_t n) {
  const uint32_t bytes = CheckedAllocationSize32(n, sizeof(float));
  // If this throws, the array keeps its old storage and counts. On success the old storage stays
  // occupied until the heap is released.
  data_ = static_cast<float*>(heap_->Allocate(bytes, 32));
  count_ = static_cast<uint32_t>(n);
  byte_length_ = bytes;
}

}  // namespace velloria
