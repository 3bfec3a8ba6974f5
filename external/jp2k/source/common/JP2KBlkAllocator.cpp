/*
 * Hands out blocks by advancing a free pointer through a doubly linked list of chunks, with one
 * chunk as the current one. A request tries the current chunk and those after it, then the earlier
 * ones, and adds a chunk when none has room. A single returned block is only counted; its space
 * comes back when all chunks are rewound together or released. The pool functions at the end
 * choose between such an allocator and the plain heap.
 */
#include "jp2k/source/common/JP2KBlkAllocator.h"

#include <algorithm>
#include <cstring>

void JP2KBlkAllocator::Clear() {
  totalBytes_ = bytesInUse_ = 0;
  blocksHandedOut_ = blocksReturned_ = 0;
  head_ = current_ = nullptr;
  chunkCount_ = 0;
  currentIndex_ = -1;
  alignment_ = defaultChunkSize_ = 0;
}

// Starts by walking the chunk list to free it, so an allocator in raw memory must go through Clear
// first.
int JP2KBlkAllocator::Init(uint32_t defaultChunkSize, uint32_t alignment) {
  Release();
  defaultChunkSize_ = defaultChunkSize;
  alignment_ = std::max<uint32_t>(1, alignment);
  try {
    if (AddChunk(defaultChunkSize) != 0) return JP2KNotAllocSpaceErr;
  } catch (const IJP2KException&) {
    return JP2KNotAllocSpaceErr;
  }
  current_ = head_;
  currentIndex_ = 0;
  return 0;
}

int JP2KBlkAllocator::AddChunk(uint32_t request) {
  // The extra alignment bytes cover the worst padding and the strict bound in Fit: with a default
  // of 1000, alignment 16 and a request of 1000, the chunk gets 1016 bytes.
  const uint64_t bytes = std::max<uint64_t>(defaultChunkSize_, uint64_t{request} + alignment_);
  if (bytes > 0x7FFFFFFF || uint64_t{totalBytes_} + bytes > 0xFFFFFFFFu) JP2K_THROW(JP2KNotAllocSpaceErr);
  auto* chunk = static_cast<Chunk*>(JP2KMemCalloc(1, sizeof(Chunk)));
  uint8_t* base = nullptr;
  try {
    base = static_cast<uint8_t*>(JP2KMemCalloc(1, static_cast<int64_t>(bytes)));
  } catch (...) {
    JP2KMemFree(chunk);
    throw;
  }
  chunk->base = chunk->next = base;
  chunk->size = static_cast<uint32_t>(bytes);
  if (current_) {
    chunk->prevChunk = current_;
    chunk->nextChunk = current_->nextChunk;
    if (current_->nextChunk) current_->nextChunk->prevChunk = chunk;
    current_->nextChunk = chunk;
  } else {
    chunk->nextChunk = head_;
    if (head_) head_->prevChunk = chunk;
    head_ = chunk;
  }
  ++chunkCount_;
  totalBytes_ += static_cast<uint32_t>(bytes);
  return 0;
}

uint8_t* JP2KBlkAllocator::Fit(Chunk* c, uint32_t size) const {
  const uintptr_t next = reinterpret_cast<uintptr_t>(c->next);
  // Rounds up to the alignment: address 0x1003 with alignment 16 becomes 0x1010. The mask works
  // only for a power of two.
  const uintptr_t aligned = (next + alignment_ - 1) & ~uintptr_t{alignment_ - 1};
  const uintptr_t end = reinterpret_cast<uintptr_t>(c->base) + c->size;
  return aligned + size < end ? reinterpret_cast<uint8_t*>(aligned) : nullptr;
}

void* JP2KBlkAllocator::Alloc(int64_t size) {
  if (size < 0) JP2K_THROW(JP2KNotAllocSpaceErr);
  if (size > 0x7FFFFFFF - static_cast<int64_t>(alignment_)) return nullptr;
  const uint32_t n = static_cast<uint32_t>(size);
  Chunk* found = nullptr;
  int32_t index = currentIndex_;
  for (Chunk* c = current_; c && !found; c = c->nextChunk, ++index)
    if (Fit(c, n)) found = c;
  if (found) {
    // The loop's step also runs after the hit, so a fit in chunk 2 leaves index at 3; this takes
    // it back to 2.
    --index;
  } else if (currentIndex_ > 0) {
    index = 0;
    for (Chunk* c = head_; c && c != current_; c = c->nextChunk, ++index)
      if (Fit(c, n)) {
        found = c;
        break;
      }
  }
  if (found) {
    current_ = found;
    currentIndex_ = index;
  } else {
    try {
      AddChunk(std::max(defaultChunkSize_, n));
    } catch (const IJP2KException&) {
      return nullptr;
    }
    // AddChunk links the new chunk right behind the current one without moving to it, so one step
    // forward lands on it and the index grows by one.
    current_ = current_ ? current_->nextChunk : head_;
    ++currentIndex_;
  }
  uint8_t* block = Fit(current_, n);
  if (!block) return nullptr;
  current_->next = block + n;
  bytesInUse_ += n;
  ++blocksHandedOut_;
  return block;
}

int JP2KBlkAllocator::Free(void* block) {
  if (!block) return 0;
  ++blocksReturned_;
  if (blocksReturned_ == blocksHandedOut_ && currentIndex_ >= 2) {
    for (Chunk* c = head_; c; c = c->nextChunk) {
      // Later blocks must read as zero again, since JP2KMemPoolCalloc relies on that and does no
      // clearing itself.
      std::memset(c->base, 0, c->size);
      c->next = c->base;
    }
    bytesInUse_ = 0;
    current_ = head_;
    currentIndex_ = 0;
  }
  return 0;
}

void JP2KBlkAllocator::Release() {
  for (Chunk* c = head_; c;) {
    Chunk* next = c->nextChunk;
    JP2KMemFree(c->base);
    JP2KMemFree(c);
    c = next;
  }
  Clear();
}

void* JP2KMemPoolMalloc(int64_t size, JP2KBlkAllocator* allocator) {
  if (!allocator) return JP2KMemMalloc(size);
  void* p = allocator->Alloc(size);
  if (!p) JP2K_THROW(JP2KNotAllocSpaceErr);
  return p;
}

void* JP2KMemPoolCalloc(int64_t count, int64_t size, JP2KBlkAllocator* allocator) {
  if (!allocator) return JP2KMemCalloc(count, size);
  if (count < 0 || size < 0 || (size != 0 && count > 0x7FFFFFFF / size)) JP2K_THROW(JP2KNotAllocSpaceErr);
  return JP2KMemPoolMalloc(count * size, allocator);  // the allocator's blocks are zero-filled
}

void JP2KMemPoolFree(void* block, JP2KBlkAllocator* allocator) {
  if (allocator) allocator->Free(block);
  else JP2KMemFree(block);
}
