/*
 * Checks stores that serve a block from any requested offset, and the streams built on them. A
 * block starts exactly at the offset, may hold less than the rest of the data, and is empty at or
 * past the end. DataStoreFromStream gets the most attention: it offers random access over a
 * forward-only stream by caching ranges and rewinding, and the counters of ChunkedStream show when
 * it reads the source. The other tests cover memory, sub-range, transient and file stores, joined
 * streams and RangeSet.
 */
#include "velloria/io/DataStore.h"

#include "velloria/io/DataStoreFromStream.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/io/RangeSet.h"
#include "velloria/io/UnionDataBlockStream.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/TransientHeap.h"

#include "IoTestUtil.h"
#include "testkit/EngineError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velloria::data_io {
namespace {

using testing::ChunkedStream;
using testing::ReadAll;
using testing::Str;

// The byte at offset i is the digit i % 10, so the text of a block shows where it came from: a
// block from offset 15 starts with "5".
std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
  return s;
}

TEST(MemoryStores, BlockAtEndIsEmptyAndAtLastByteHasOneByte) {
  std::string bytes = Digits(100);
  RawDataStore raw(reinterpret_cast<const uint8_t*>(bytes.data()), 100);
  MemoryBufferDataStore heap(bytes);
  // The casts give the list one element type, so both stores pass the same checks through the base
  // class.
  for (DataStore* s : {static_cast<DataStore*>(&raw), static_cast<DataStore*>(&heap)}) {
    EXPECT_EQ(s->GetLength(), 100u);
    EXPECT_EQ(s->GetBlock(100)->size, 0u);
    EXPECT_EQ(s->GetBlock(1000)->size, 0u);
    EXPECT_EQ(Str(s->GetBlock(99)->bytes()), "9");
    EXPECT_EQ(Str(s->GetBlock(0)->bytes()), bytes);
  }
  EXPECT_FALSE(raw.shared());
  EXPECT_TRUE(heap.shared());
  EXPECT_GE(heap.GetMemorySize(), 100u);
}

TEST(SubRangeDataStore, ViewsInnerBlocksWithinItsRange) {
  auto inner = MakeMemoryStore(Digits(1000));
  // The arguments are a start and an end, not a length: 100 to 150 is 50 bytes, and offset 45 of
  // the view is offset 145 of the inner store.
  SubRangeDataStore sub(inner, 100, 150);
  EXPECT_EQ(sub.GetLength(), 50u);
  DataBlockRef b = sub.GetBlock(0);
  EXPECT_EQ(b->size, 50u);
  EXPECT_EQ(b->data, inner->GetBlock(100)->data);  // a view, not a copy
  EXPECT_EQ(sub.GetBlock(50)->size, 0u);
  EXPECT_EQ(Str(sub.GetBlock(45)->bytes()), "56789");
  // An offset that would overflow the absolute position is past the end, not a wrap-around.
  EXPECT_EQ(sub.GetBlock(UINT64_MAX - 10)->size, 0u);
}

TEST(DataStoreFromStream, ServesViewsRewindsForEarlierOffsetsAndEndsEmpty) {
  auto src = std::make_shared<ChunkedStream>(Digits(30), std::vector<size_t>{10});
  DataStoreFromStream store(src);
  // The source delivers 0-9, 10-19 and 20-29. Offset 15 lies in the second block, so the result is
  // the view of its last 5 bytes.
  DataBlockRef b = store.GetBlock(15);
  EXPECT_EQ(Str(b->bytes()), "56789");
  EXPECT_EQ(src->rewinds, 0);
  // The first block was passed over on the way to 15 and not kept, so going back to 3 costs one
  // rewind.
  b = store.GetBlock(3);
  EXPECT_EQ(Str(b->bytes()), "3456789");
  EXPECT_EQ(src->rewinds, 1);
  // Cached: no further reading for either range.
  int calls = src->calls;
  // Offset 12 comes before the 15 requested earlier, but the whole block 10-19 was cached, not
  // just the part handed out.
  EXPECT_EQ(Str(store.GetBlock(12)->bytes()), "23456789");
  EXPECT_EQ(src->calls, calls);
  EXPECT_EQ(store.GetLength(), 30u);
  EXPECT_EQ(store.GetBlock(30)->size, 0u);
  EXPECT_EQ(store.GetBlock(40)->size, 0u);
}

// A store walked to its end (as a font program is when preloaded) knows its length without
// decoding the stream a second time.
TEST(DataStoreFromStream, LengthAfterAWalkToTheEndReadsNothing) {
  auto src = std::make_shared<ChunkedStream>(Digits(30), std::vector<size_t>{10});
  DataStoreFromStream store(src);
  uint64_t at = 0;
  // The walk ends on the empty block at offset 30, and reaching it is what tells the store its
  // length.
  for (DataBlockRef b = store.GetBlock(at); b->size > 0; b = store.GetBlock(at)) at += b->size;
  EXPECT_EQ(at, 30u);
  const int calls = src->calls, rewinds = src->rewinds;
  EXPECT_EQ(store.GetLength(), 30u);
  EXPECT_EQ(src->calls, calls);
  EXPECT_EQ(src->rewinds, rewinds);
}

TEST(DataStoreFromStream, RecutSourceNeverGivesOverlappingRangesOrDifferentBytes) {
  std::string data = Digits(997);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    // With reseed the cuts differ after a rewind, so newly read blocks can partly overlap ranges
    // that are already cached.
    auto src = ChunkedStream::Random(data, seed, 37, /*reseed=*/true);
    DataStoreFromStream store(src);
    std::mt19937 rng(seed);
    for (int i = 0; i < 200; ++i) {
      // Offsets run to 1009 while the data ends at 997, so some requests fall past the end.
      uint64_t x = rng() % 1010;
      DataBlockRef b = store.GetBlock(x);
      if (x >= data.size()) {
        EXPECT_EQ(b->size, 0u);
        continue;
      }
      ASSERT_GT(b->size, 0u);
      // The block size depends on the cuts, so only its bounds and its bytes are checked, not an
      // exact size.
      ASSERT_LE(x + b->size, data.size());
      ASSERT_EQ(Str(b->bytes()), data.substr(x, b->size)) << "seed " << seed << " offset " << x;
    }
  }
}

// A source whose third block read fails once.
class FailingOnce final : public DataBlockStream {
 public:
  explicit FailingOnce(std::shared_ptr<ChunkedStream> inner) : inner_(std::move(inner)) {}
  DataBlockRef NextBlock() override {
    // reads_ counts from the last rewind. Without failed_, the third read after a restart would
    // throw again.
    if (++reads_ == 3 && !failed_) {
      failed_ = true;
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
    return inner_->NextBlock();
  }
  void Rewind() override {
    reads_ = 0;
    inner_->Rewind();
  }
  bool AtEnd() override { return inner_->AtEnd(); }
  uint32_t GetMemorySize() override { return 0; }

 private:
  std::shared_ptr<ChunkedStream> inner_;
  int reads_ = 0;
  bool failed_ = false;
};

TEST(DataStoreFromStream, FailureInTheSourceRestartsItOnTheNextRequest) {
  auto src = std::make_shared<FailingOnce>(std::make_shared<ChunkedStream>(Digits(50), std::vector<size_t>{10}));
  DataStoreFromStream store(src);
  // Offset 25 lies in the third block of 10, which is the read that fails.
  EXPECT_THROW(store.GetBlock(25), error);
  EXPECT_EQ(Str(store.GetBlock(25)->bytes()), "56789");
}

// Cached blocks are charged to the resource pool: a purge under memory pressure evicts the cache's
// entries, as does a caller letting them go, a block a reader still holds stays readable, and every
// offset reads the same bytes afterwards (the source is read again).
TEST(DataStoreFromStream, CachedBlocksAreReclaimedUnderPressureOrWhenLetGo) {
  const std::string digits = Digits(60);
  // Both ways of emptying the cache must leave the store in the same usable state.
  for (const bool purge : {true, false}) {
    SCOPED_TRACE(purge ? "purged" : "let go");
    DataStoreFromStream store(std::make_shared<ChunkedStream>(digits, std::vector<size_t>{10}));
    for (uint64_t at = 0; at < 60; at += 10) EXPECT_EQ(Str(store.GetBlock(at)->bytes()), digits.substr(at, 10));
    // Six requests at the block starts leave one cached range for each block.
    EXPECT_EQ(store.CachedRanges(), 6u);
    // This reference views the cached block 20-29 and must keep its bytes alive after the cache
    // has dropped its entry.
    DataBlockRef held = store.GetBlock(25);
    if (purge)
      kz4::PurgeCachesForMemoryWarning(0);
    else
      store.DropCachedBlocks();
    EXPECT_EQ(store.CachedRanges(), 0u);
    EXPECT_EQ(Str(held->bytes()), digits.substr(25, 5));
    // Each view runs to the end of its 10-byte block: from 25 it has 10 - 5 = 5 bytes.
    for (uint64_t at = 0; at < 60; ++at)
      EXPECT_EQ(Str(store.GetBlock(at)->bytes()), digits.substr(at, 10 - at % 10));
    EXPECT_EQ(store.GetBlock(60)->size, 0u);
    EXPECT_EQ(store.GetLength(), 60u);
  }
}

// The transient-heap store: its bytes live in the heap at 32-byte alignment and are read as views.
TEST(MemoryStores, TransientCopyIsAlignedAndReadsLikeTheOriginal) {
  velloria::TransientHeap heap(1024, 256);
  heap.Allocate(3, 1);  // so that the copy's alignment is not the chunk's by chance
  const std::string text = "transient bytes";
  TransientMemoryBufferDataStore store(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), heap);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(store.bytes().data()) % 32, 0u);
  EXPECT_EQ(store.GetLength(), text.size());
  EXPECT_EQ(Str(store.GetBlock(0)->bytes()), text);
  EXPECT_EQ(Str(store.GetBlock(10)->bytes()), "bytes");
  EXPECT_EQ(store.GetBlock(text.size())->size, 0u);
  EXPECT_TRUE(store.shared());
  // Only the object itself is counted, because the bytes live in the transient heap.
  EXPECT_EQ(store.GetMemorySize(), sizeof(TransientMemoryBufferDataStore));
  // An empty span may carry a null pointer, and the store must still answer with an empty block.
  TransientMemoryBufferDataStore empty(std::span<const uint8_t>(), heap);
  EXPECT_EQ(empty.GetBlock(0)->size, 0u);
}

TEST(UnionDataBlockStream, SeparatesMembersWithASpaceButNotAfterTheLast) {
  auto a = std::make_shared<DataStoreStream>(MakeMemoryStore(std::string_view("q 1")));
  auto b = std::make_shared<DataStoreStream>(MakeMemoryStore(std::string_view("0 g")));
  auto empty = std::make_shared<DataStoreStream>(MakeMemoryStore(std::string_view("")));
  auto joined = UnionDataBlockStream::Of({a, empty, b}, true);
  // The empty member gets its separator too, hence the two spaces between "1" and "0".
  EXPECT_EQ(ReadAll(*joined), "q 1  0 g");
  EXPECT_TRUE(joined->AtEnd());
  joined->Rewind();
  EXPECT_EQ(ReadAll(*joined), "q 1  0 g");
  auto plain = UnionDataBlockStream::Of({a, b}, false);
  // Both members were read to their end through the first union, so this one must start them
  // again. Without separators, "1" and "0" run together into "10".
  EXPECT_EQ(ReadAll(*plain), "q 10 g");
  EXPECT_EQ(ReadAll(*UnionDataBlockStream::Of({}, true)), "");
}

TEST(RangeSet, SameStartKeepsTheLaterRange) {
  RangeSet set(10, 20);
  // This has the same start as the initial range 10-20, so it replaces that range instead of
  // adding a second one.
  set.Insert({10, 30});
  set.Insert({0, 5});
  ASSERT_EQ(set.size(), 2u);
  // Ranges are ordered by start, so the one inserted last, 0-5, comes first.
  EXPECT_EQ(set.ranges().begin()->second.end, 5u);
  EXPECT_EQ(set.ranges().at(10).end, 30u);
}

TEST(FileDataStore, ReadsEveryOffsetOfAFileAcrossChunks) {
  auto path = std::filesystem::temp_directory_path() / ("mira-io-file-" + std::to_string(::getpid()));
  std::string data;
  // The product wraps in 32-bit unsigned arithmetic and its top byte is kept, so a block read from
  // a wrong offset is very unlikely to match.
  for (uint32_t i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 2654435761u) >> 24));
  { std::ofstream(path, std::ios::binary) << data; }
  // The temporary output stream has been destroyed by now, so the file is flushed and closed
  // before it is opened for reading.
  auto store = FileDataStore::Open(path.string());
  EXPECT_EQ(store->GetLength(), data.size());
  // Covers the start, both sides of 65536 and the last byte. The size of a block is left open; it
  // only must not be empty.
  for (uint64_t x : {0ull, 1ull, 65535ull, 65536ull, 65537ull, 199999ull}) {
    DataBlockRef b = store->GetBlock(x);
    ASSERT_GT(b->size, 0u);
    EXPECT_EQ(Str(b->bytes()), data.substr(x, b->size));
  }
  EXPECT_EQ(store->GetBlock(200000)->size, 0u);
  // Read the whole file through the stream interface.
  DataStoreStream s(store);
  EXPECT_EQ(ReadAll(s), data);
  std::filesystem::remove(path);
  // The path has just been removed, so nothing can exist below it and opening must fail with the
  // bad-file error.
  EXPECT_EQ(mira::testkit::ErrorCode([&] { FileDataStore::Open((path / "missing").string()); }),
            kVellorRuntimeBadFileErr);
}

}  // namespace
}  // namespace velloria::data_io
