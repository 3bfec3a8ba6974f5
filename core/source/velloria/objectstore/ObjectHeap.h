// The arena that holds the records and containers of one object (or of a parser target).
// Memory is bump-allocated from chunks and given back only when the heap dies. This stands in for
// the runtime's transient heap and keeps its Allocate(size, alignment) shape so the two can be
// swapped without touching callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velloria::pdf::store {

class ObjectHeap {
 public:
  ObjectHeap(uint32_t chunkSize, uint32_t largeObjectThreshold);
  ObjectHeap(const ObjectHeap&) = delete;
  ObjectHeap& operator=(const ObjectHeap&) = delete;

  // `size` zero-filled bytes aligned to `alignment` (a power of two); never null. Allocation
  // failure raises kVellorRuntimeOutOfMemoryErr.
  void* Allocate(size_t size, size_t alignment);

  // Bytes held in chunks and large blocks.
  size_t MemorySize() const { return bytes_; }

 private:
  uint8_t* NewBlock(size_t size);

  uint32_t chunkSize_;
  uint32_t threshold_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint8_t* chunk_ = nullptr;
  size_t offset_ = 0;
  size_t bytes_ = 0;
};

}  // namespace velloria::pdf::store
