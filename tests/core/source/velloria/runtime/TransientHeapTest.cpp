#include "velloria/runtime/TransientHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "velloria/runtime/Stack.h"
#include "velloria/runtime/TrackedHeap.h"
#include "testkit/EngineError.h"

namespace velloria {
namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(TransientHeapTest, ThresholdAndChunkBoundaries) {
  TransientHeap heap(4096, 1024);
  void* small = heap.Allocate(1023, 1);
  EXPECT_EQ(heap.large_block_count(), 0u);
  EXPECT_EQ(heap.chunk_count(), 1u);
  EXPECT_EQ(small, heap.current_chunk_start());
  heap.Allocate(1024, 1);
  EXPECT_EQ(heap.large_block_count(), 1u);
  EXPECT_EQ(heap.offset(), 1023u);

  // 3500 bytes used: a 1000-byte request does not fit the remaining 596 and starts a new chunk.
  heap.Allocate(1000, 1);
  heap.Allocate(1000, 1);
  heap.Allocate(477, 1);
  ASSERT_EQ(heap.offset(), 3500u);
  const void* first = heap.current_chunk_start();
  void* p = heap.Allocate(1000, 1);
  EXPECT_EQ(heap.chunk_count(), 2u);
  EXPECT_NE(heap.current_chunk_start(), first);
  EXPECT_EQ(p, heap.current_chunk_start());
  EXPECT_EQ(heap.offset(), 1000u);
}

TEST(TransientHeapTest, AlignmentHoldsForAbsoluteAddresses) {
  TransientHeap heap(4096, 1024);
  heap.Allocate(13, 1);
  char* p = static_cast<char*>(heap.Allocate(5, 8));
  EXPECT_EQ(p - static_cast<const char*>(heap.current_chunk_start()), 16);
  EXPECT_EQ(heap.offset(), 21u);
  for (size_t align : {2u, 4u, 8u, 16u, 32u, 64u}) {
    heap.Allocate(3, 1);
    EXPECT_EQ(Addr(heap.Allocate(7, align)) % align, 0u) << align;
  }
  EXPECT_EQ(Addr(heap.Allocate(2000, 64)) % 64, 0u);  // a large block
  // Fresh storage is zero-filled.
  auto* z = static_cast<unsigned char*>(heap.Allocate(100, 1));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(z[i], 0);
}

// Chunks and blocks freed by one heap are handed to the next heap of the thread that asks for the
// same size: they come zero-filled all the same, and uncleared large blocks are still not cleared.
TEST(TransientHeapTest, ReusedChunksAndBlocksAreZeroFilledAsNewOnes) {
  kz4::release_kept_blocks();
  const void* oldChunk;
  const void* oldBlock;
  {
    TransientHeap first(12288, 3072);
    auto* small = static_cast<unsigned char*>(first.Allocate(12288, 1));
    std::memset(small, 0xA5, 12288);
    oldChunk = small;
    auto* large = static_cast<unsigned char*>(first.Allocate(5000, 1));
    std::memset(large, 0x5A, 5000);
    oldBlock = large;
  }
  TransientHeap second(12288, 3072);
  auto* small = static_cast<unsigned char*>(second.Allocate(12288, 1));
  EXPECT_EQ(small, oldChunk);
  for (size_t i = 0; i < 12288; ++i) ASSERT_EQ(small[i], 0) << i;
  auto* large = static_cast<unsigned char*>(second.Allocate(5000, 1));
  EXPECT_EQ(large, oldBlock);
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(large[i], 0) << i;
  {
    // A block given back to a mark is reused by the next request of its size.
    TransientHeapMark mark(second);
    std::memset(second.Allocate(4000, 1), 0x77, 4000);
  }
  auto* again = static_cast<unsigned char*>(second.Allocate(4000, 1));
  for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(again[i], 0) << i;
  kz4::release_kept_blocks();
}

// A chunk is cleared in steps as it is handed out: many small requests over a reused (dirty)
// chunk, with a release to a mark between them, each get zeroed storage the first time they reach
// it, whichever step it falls in and whatever alignment gap lies before it.
TEST(TransientHeapTest, StorageHandedOutPieceByPieceIsZeroWhenFirstReached) {
  kz4::release_kept_blocks();
  {
    TransientHeap dirty(16384, 4096);
    std::memset(dirty.Allocate(4000, 1), 0xC3, 4000);
    for (int i = 0; i < 3; ++i) std::memset(dirty.Allocate(4000, 1), 0xC3, 4000);
  }
  TransientHeap heap(16384, 4096);
  auto check = [&](size_t size, size_t align) {
    auto* p = static_cast<unsigned char*>(heap.Allocate(size, align));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << " at " << i << " offset " << heap.offset();
    std::memset(p, 0xE7, size);
  };
  for (int i = 0; i < 40; ++i) check(37, 1);
  {
    TransientHeapMark mark(heap);
    for (int i = 0; i < 30; ++i) check(301, 64);
  }
  // Below the mark's offset the storage is reused as it was left; past what was handed out before
  // the release it is fresh.
  for (int i = 0; i < 30; ++i) heap.Allocate(301, 64);
  for (int i = 0; i < 12; ++i) check(1000, 8);
  kz4::release_kept_blocks();
}

// A kept block counts as free: the tracked usage returns to where it was once a heap is gone, and
// the thread keeps at most a few MiB whatever it frees.
TEST(TransientHeapTest, KeptBlocksCountAsFreeAndStayBounded) {
  kz4::release_kept_blocks();
  const auto before = kz4::memory_detail::get_usage();
  {
    std::vector<std::unique_ptr<TransientHeap>> heaps;
    for (int i = 0; i < 1000; ++i) {
      heaps.push_back(std::make_unique<TransientHeap>(16384, 4096));
      heaps.back()->Allocate(100);
      heaps.back()->Allocate(10000);
    }
    EXPECT_GE(kz4::memory_detail::get_usage().small_bytes, before.small_bytes + 1000 * 26384);
  }
  EXPECT_EQ(kz4::memory_detail::get_usage().small_bytes, before.small_bytes);
  EXPECT_GT(kz4::kept_block_bytes(), 0u);
  EXPECT_LE(kz4::kept_block_bytes(), size_t{4} << 20);
  kz4::release_kept_blocks();
  EXPECT_EQ(kz4::kept_block_bytes(), 0u);
  EXPECT_EQ(kz4::memory_detail::get_usage().small_bytes, before.small_bytes);
}

// Storage the caller overwrites: small requests come from the chunk as usual, large ones get an
// aligned block of their own that a mark gives back like any other.
TEST(TransientHeapTest, UnclearedStorageFollowsTheSameChunkAndBlockRules) {
  TransientHeap heap(4096, 1024);
  void* small = heap.AllocateUncleared(100, 16);
  EXPECT_EQ(small, heap.current_chunk_start());
  EXPECT_EQ(heap.offset(), 100u);
  {
    TransientHeapMark mark(heap);
    auto* big = static_cast<unsigned char*>(heap.AllocateUncleared(5000, 32));
    EXPECT_EQ(Addr(big) % 64, 0u);
    EXPECT_EQ(heap.large_block_count(), 1u);
    std::memset(big, 0xAB, 5000);  // the whole block is writable
    EXPECT_EQ(heap.offset(), 100u);
  }
  EXPECT_EQ(heap.large_block_count(), 0u);
}

struct Recorder {
  std::vector<int>* log;
  int id;
  Recorder(std::vector<int>* l, int i) : log(l), id(i) {}
  ~Recorder() { log->push_back(id); }
};

TEST(TransientHeapTest, MarksRunOnlyLaterCleanupsNewestFirstAndFreeLaterBlocks) {
  std::vector<int> log;
  {
    TransientHeap heap(4096, 1024);
    heap.New<Recorder>(&log, 1);
    heap.Allocate(2000);
    {
      TransientHeapMark outer(heap);
      heap.New<Recorder>(&log, 2);
      heap.Allocate(3000);
      {
        TransientHeapMark inner(heap);
        heap.New<Recorder>(&log, 3);
        heap.New<Recorder>(&log, 4);
        heap.Allocate(5000);
        EXPECT_EQ(heap.large_block_count(), 3u);
      }
      EXPECT_EQ(log, (std::vector<int>{4, 3}));
      EXPECT_EQ(heap.large_block_count(), 2u);
    }
    EXPECT_EQ(log, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(heap.large_block_count(), 1u);
  }
  EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1}));
}

TEST(TransientHeapTest, ReleaseKeepsTheMarkChunkAndOneSpare) {
  TransientHeap heap(1024, 256);
  heap.Allocate(10);
  const size_t offset = heap.offset();
  const void* chunk = heap.current_chunk_start();
  {
    TransientHeapMark mark(heap);
    for (int i = 0; i < 44; ++i) heap.Allocate(250, 1);  // 4 per chunk
    EXPECT_EQ(heap.chunk_count(), 11u);
  }
  EXPECT_EQ(heap.chunk_count(), 2u);
  EXPECT_EQ(heap.offset(), offset);
  EXPECT_EQ(heap.current_chunk_start(), chunk);
  // Released memory is handed out again.
  void* again = heap.Allocate(10, 1);
  EXPECT_EQ(static_cast<char*>(again), static_cast<const char*>(chunk) + offset);
}

struct Throws {
  explicit Throws(int) { throw std::runtime_error("no"); }
};

TEST(TransientHeapTest, ThrowingConstructorLeavesTheHeapAsItWas) {
  std::vector<int> log;
  TransientHeap heap(512, 510);
  heap.Allocate(500);
  const void* chunk = heap.current_chunk_start();
  const size_t offset = heap.offset();
  EXPECT_THROW(heap.New<Throws>(1), std::runtime_error);
  EXPECT_EQ(heap.current_chunk_start(), chunk);
  EXPECT_EQ(heap.offset(), offset);
  EXPECT_EQ(heap.chunk_count(), 2u);  // the appended chunk stays for reuse
  {
    TransientHeapMark mark(heap);
    heap.New<Recorder>(&log, 7);
  }
  EXPECT_EQ(log, (std::vector<int>{7}));  // only the real object's clean-up ran
}

TEST(TransientHeapTest, ReleaseToAMarkTakenBeforeAnyChunkReusesTheKeptChunks) {
  TransientHeap heap(1024, 512);
  {
    TransientHeapMark mark(heap);
    heap.Allocate(400);
    heap.Allocate(400);
    heap.Allocate(400);
  }
  EXPECT_EQ(heap.chunk_count(), 2u);
  heap.Allocate(10);
  EXPECT_EQ(heap.chunk_count(), 2u);
}

TEST(TransientHeapTest, FloatArrayIsAlignedAndSizeChecked) {
  TransientHeap heap(4096, 1024);
  TransientFloatArray a(heap);
  a.Resize(10);
  EXPECT_EQ(a.count(), 10u);
  EXPECT_EQ(a.byte_length(), 40u);
  EXPECT_EQ(Addr(a.data()) % 32, 0u);
  EXPECT_EQ(mira::testkit::ErrorCode([&] { a.Resize(0x40000000ull); }), kVellorRuntimeLimitErr);
}

struct PathPoint {
  float x, y;
  int32_t kind;
};

TEST(StackTest, ElementsStayInOrderAcrossChunksAndCopies) {
  TransientHeap heap(4096, 1024);
  Stack<PathPoint> arena(heap, 3);
  Stack<PathPoint> tracked(5);
  for (int i = 0; i < 20; ++i) {
    arena.push({float(i), float(-i), i % 3});
    tracked.push({float(i), float(-i), i % 3});
  }
  Stack<PathPoint> copy(tracked);
  Stack<PathPoint> arena_copy(arena);
  for (const Stack<PathPoint>* s : {&arena, &tracked, &copy, &arena_copy}) {
    ASSERT_EQ(s->size(), 20u);
    int i = 0;
    for (const PathPoint& p : *s) {
      EXPECT_EQ(p.x, float(i));
      EXPECT_EQ(p.kind, i % 3);
      ++i;
    }
    EXPECT_EQ(i, 20);
  }
}

TEST(StackTest, ChunkSizeOverflowThrowsCode6) {
  TransientHeap heap(4096, 1024);
  for (bool arena : {false, true}) {
    try {
      if (arena) {
        Stack<PathPoint> s(heap, 0x20000000);
      } else {
        Stack<PathPoint> s(0x20000000);
      }
      ADD_FAILURE();
    } catch (const error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeLimitErr);
    }
  }
}

}  // namespace
}  // namespace velloria
