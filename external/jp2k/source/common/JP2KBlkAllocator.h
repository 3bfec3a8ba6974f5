// The block allocator: carves the many small records of tile decoding out of large zero-filled
// chunks, so a tile costs a few allocations and everything can be dropped at once.
#pragma once

#include <cstdint>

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
