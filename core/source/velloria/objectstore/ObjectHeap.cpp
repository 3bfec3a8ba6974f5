/*
 * Hands out zeroed memory from blocks the heap owns: small requests are cut one after another from
 * the current chunk, large ones get a block of their own and leave that chunk untouched. Requests
 * are not given back singly.
 */
#include "velloria/objectstore/ObjectHeap.h"

#include <new>

#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

// Capping the threshold at the chunk size guarantees that a small request, with its alignment
// padding, fits a fresh chunk.
ObjectHeap::ObjectHeap(uint32_t chunkSize, uint32_t largeObjectThreshold)
    : chunkSize_(chunkSize), threshold_(largeObjectThreshold > chunkSize ? chunkSize : largeObjectThreshold) {}

uint8_t* ObjectHeap::NewBlock(size_t size) {
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]());
  if (!block) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  uint8_t* p = block.get();
  blocks_.push_back(std::move(block));
  bytes_ += size;
  return p;
}

void* ObjectHeap::Allocate(size_t size, size_t alignment) {
  if (size + alignment >= threshold_) {
    // Own block; over-allocate so the alignment holds for the absolute address.
    if (size > SIZE_MAX - alignment) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
    uint8_t* p = NewBlock(size + alignment);
    auto addr = reinterpret_cast<uintptr_t>(p);
    return p + ((alignment - addr % alignment) % alignment);
  }
  auto aligned = [&](size_t off) {
    uintptr_t addr = reinterpret_cast<uintptr_t>(chunk_) + off;
    return off + ((alignment - addr % alignment) % alignment);
  };
  size_t start = chunk_ ? aligned(offset_) : 0;
  // With a chunk at a multiple of 8, offset 13 and alignment 8 give start 16.
  if (chunk_ == nullptr || start > chunkSize_ || chunkSize_ - start < size) {
    chunk_ = NewBlock(chunkSize_);
    offset_ = 0;
    start = aligned(0);
  }
  offset_ = start + size;
  return chunk_ + start;
}

}  // namespace velloria::pdf::store
