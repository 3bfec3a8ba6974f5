// The block allocator: aligned zero-filled blocks, chunks added for large requests, rewinding only
// after every block came back from three or more chunks, and the pool-or-heap routing.
#include <gtest/gtest.h>

#include <cstring>

#include "JP2KTestHost.h"
#include "jp2k/source/common/JP2KBlkAllocator.h"

namespace {

bool Aligned(const void* p, uintptr_t a) { return (reinterpret_cast<uintptr_t>(p) & (a - 1)) == 0; }

struct Fresh {
  JP2KBlkAllocator a;
  Fresh(uint32_t size, uint32_t align) {
    jp2ktest::InstallHost();
    a.Clear();
    EXPECT_EQ(a.Init(size, align), 0);
  }
  ~Fresh() { a.Release(); }
};

TEST(JP2KBlkAllocatorTest, BlocksAreAlignedZeroFilledAndLargeOnesGetAChunk) {
  Fresh f(1024, 32);
  EXPECT_EQ(f.a.chunkCount(), 1);
  EXPECT_EQ(f.a.totalBytes(), 1024u + 32u);
  void* zero = f.a.Alloc(0);  // counts as a block inside the current chunk
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(Aligned(zero, 32));
  auto* p = static_cast<uint8_t*>(f.a.Alloc(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned(p, 32));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  auto* big = static_cast<uint8_t*>(f.a.Alloc(5000));  // larger than the default: its own chunk
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(Aligned(big, 32));
  EXPECT_EQ(f.a.chunkCount(), 2);
  EXPECT_EQ(f.a.totalBytes(), 1056u + 5032u);
  EXPECT_EQ(f.a.currentIndex(), 1);
  std::memset(big, 0xAB, 5000);
  EXPECT_THROW(f.a.Alloc(-1), IJP2KException);
}

TEST(JP2KBlkAllocatorTest, RewindsOnlyAfterEveryBlockCameBackFromThreeChunks) {
  for (int chunks : {2, 3}) {
    SCOPED_TRACE(chunks);
    Fresh f(256, 32);
    std::vector<void*> blocks;
    while (f.a.chunkCount() < chunks) blocks.push_back(f.a.Alloc(200));
    auto* last = static_cast<uint8_t*>(blocks.back());
    std::memset(last, 0x55, 200);
    for (void* b : blocks) EXPECT_EQ(f.a.Free(b), 0);
    EXPECT_EQ(f.a.Free(nullptr), 0);  // ignored
    auto* next = static_cast<uint8_t*>(f.a.Alloc(16));
    if (chunks == 3) {
      EXPECT_EQ(f.a.currentIndex(), 0);  // back at the head chunk, zeroed
      EXPECT_EQ(next, static_cast<uint8_t*>(blocks.front()));
      EXPECT_EQ(last[0], 0);
    } else {
      EXPECT_NE(next, static_cast<uint8_t*>(blocks.front()));  // no rewind: continues after the last block
      EXPECT_EQ(last[0], 0x55);
    }
  }
}

TEST(JP2KBlkAllocatorTest, PoolFunctionsRouteToTheAllocatorOrTheHeap) {
  Fresh f(4096, 32);
  void* pooled = JP2KMemPoolCalloc(4, 16, &f.a);
  EXPECT_TRUE(Aligned(pooled, 32));
  EXPECT_EQ(f.a.bytesInUse(), 64u);
  JP2KMemPoolFree(pooled, &f.a);
  void* heap = JP2KMemPoolCalloc(4, 16, nullptr);
  ASSERT_NE(heap, nullptr);
  JP2KMemPoolFree(heap, nullptr);
  EXPECT_THROW(JP2KMemPoolCalloc(1 << 20, 1 << 20, &f.a), IJP2KException);  // the product overflows
}

// Containers over the pool keep it when they are moved or assigned, as the tile decoder's code-block
// records are; every block they took comes back when they go.
TEST(JP2KBlkAllocatorTest, PoolVectorsTakeTheirStorageFromThePool) {
  Fresh f(4096, 32);
  {
    JP2KPoolVector<JP2KPoolVector<int32_t>> blocks;
    blocks = JP2KPoolVector<JP2KPoolVector<int32_t>>(JP2KPoolAllocator<JP2KPoolVector<int32_t>>(&f.a));
    blocks.resize(8);
    const uint32_t records = f.a.bytesInUse();
    EXPECT_GE(records, 8 * sizeof(JP2KPoolVector<int32_t>));
    for (auto& b : blocks) {
      b = JP2KPoolVector<int32_t>(JP2KPoolAllocator<int32_t>(&f.a));
      for (int i = 0; i < 100; ++i) b.push_back(i);
      EXPECT_EQ(b.get_allocator().pool, &f.a);
    }
    EXPECT_GE(f.a.bytesInUse(), records + 8 * 100 * sizeof(int32_t));
    EXPECT_EQ(blocks[7][99], 99);
  }
  void* a = f.a.Alloc(16);  // every block came back; the allocator still works
  EXPECT_NE(a, nullptr);
  JP2KPoolVector<int32_t> heap;  // no pool: the library's heap
  heap.push_back(1);
  EXPECT_EQ(heap.get_allocator().pool, nullptr);
}

}  // namespace
