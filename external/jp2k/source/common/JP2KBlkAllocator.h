// The block allocator: carves the many small records of tile decoding out of large zero-filled
// chunks, so a tile costs a few allocations and everything can be dropped at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "jp2k/source/common/JP2KMemFuncDefs.h"

class JP2KBlkAllocator {
 public:
  struct Chunk {
    uint8_t* base;
    uint8_t* next;  // next free address
    uint32_t size;
    Chunk* nextChunk;
    Chunk* prevChunk;
  };

  // Resets every field without freeing anything (a fresh allocator before Init).
  void Clear();
  // Stores the sizes and adds the first chunk (defaultChunkSize + alignment bytes); 8 when it
  // cannot be had. alignment is a power of two.
  int Init(uint32_t defaultChunkSize, uint32_t alignment);
  // A chunk of max(defaultChunkSize, request + alignment) bytes after the current one.
  int AddChunk(uint32_t request);
  // A zero-filled block of size bytes at a multiple of the alignment, or null when no chunk can be
  // had; a negative size raises code 8.
  void* Alloc(int64_t size);
  // Counts the block as returned; when every block has come back and at least three chunks have
  // been in use, every chunk is zeroed and reused from its start. Always 0.
  int Free(void* block);
  // Frees every chunk and clears the allocator.
  void Release();

  uint32_t totalBytes() const { return totalBytes_; }
  uint32_t bytesInUse() const { return bytesInUse_; }
  int32_t chunkCount() const { return chunkCount_; }
  int32_t currentIndex() const { return currentIndex_; }
  const Chunk* head() const { return head_; }

 private:
  uint8_t* Fit(Chunk* c, uint32_t size) const;

  uint32_t totalBytes_ = 0, bytesInUse_ = 0;
  int32_t blocksHandedOut_ = 0, blocksReturned_ = 0;
  Chunk* head_ = nullptr;
  int32_t chunkCount_ = 0;
  int32_t currentIndex_ = -1;
  Chunk* current_ = nullptr;
  uint32_t alignment_ = 0, defaultChunkSize_ = 0;
};

// Pool-or-heap routing: with an allocator its blocks, without one the library's plain memory.
void* JP2KMemPoolMalloc(int64_t size, JP2KBlkAllocator* allocator);
void* JP2KMemPoolCalloc(int64_t count, int64_t size, JP2KBlkAllocator* allocator);
void JP2KMemPoolFree(void* block, JP2KBlkAllocator* allocator);

// A std allocator over a block allocator (the library's heap when none): containers of tile-decoding
// records take their storage from the image's pool. The pool travels with a container that is moved,
// copied over or swapped.
template <class T>
struct JP2KPoolAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  JP2KPoolAllocator() = default;
  explicit JP2KPoolAllocator(JP2KBlkAllocator* p) noexcept : pool(p) {}
  template <class U>
  JP2KPoolAllocator(const JP2KPoolAllocator<U>& o) noexcept : pool(o.pool) {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(0x7FFFFFFF) / sizeof(T)) JP2K_THROW(JP2KNotAllocSpaceErr);
    return static_cast<T*>(JP2KMemPoolMalloc(static_cast<int64_t>(n * sizeof(T)), pool));
  }
  void deallocate(T* p, size_t) noexcept { JP2KMemPoolFree(p, pool); }
  template <class U>
  bool operator==(const JP2KPoolAllocator<U>& o) const noexcept {
    return pool == o.pool;
  }
  JP2KBlkAllocator* pool = nullptr;
};

template <class T>
using JP2KPoolVector = std::vector<T, JP2KPoolAllocator<T>>;
