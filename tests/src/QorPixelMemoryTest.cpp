// Large pixel buffers: the kept ones taken again by size within their budget, and the first screen's
// warm block, cut into buffers while threads are still bringing it in, never writing over what a
// painter wrote.
#include "talvoreader/QorPixelMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace talvoreader::pixelmemory {
namespace {

constexpr size_t kTile = 2048 * 384 * 4;  // a full-width tile of a 2048 x 1536 screen

TEST(PixelMemory, FreedBuffersAreTakenAgainOnlyAtTheirOwnSizeAndOnlyWhenKept) {
  releaseKept();
  unsigned char* a = acquire(kTile);
  ASSERT_NE(a, nullptr);
  std::memset(a, 7, kTile);
  release(a, kTile, true);
  unsigned char* other = acquire(kTile + 4096);
  EXPECT_NE(other, a) << "a kept buffer serves only its own size";
  release(other, kTile + 4096, false);
  unsigned char* again = acquire(kTile);
  EXPECT_EQ(again, a);
  release(again, kTile, false);
  unsigned char* fresh = acquire(kTile);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0], 0) << "a buffer given back without keeping is mapped anew";
  release(fresh, kTile, true);
  // Heap-sized buffers are the heap's own.
  unsigned char* small = acquire(4096);
  ASSERT_NE(small, nullptr);
  release(small, 4096, true);
  EXPECT_EQ(releaseKept(), kTile);
  EXPECT_EQ(releaseKept(), 0u);
}

TEST(PixelMemory, TheWarmBlockIsCutIntoBuffersWithoutWritingOverThem) {
  releaseKept();
  const size_t block = 10 * kTile;
  prepareWarmBlock(block, 4);
  ASSERT_EQ(warmBytesLeft(), block);
  // Cut at once, while the threads are still at work, and written whole: no byte a thread wrote
  // may show through. Buffers cut in turn lie one after another.
  std::vector<unsigned char*> cut;
  const size_t odd = kTile + 100;  // rounded up to whole pages
  for (int i = 0; i < 8; ++i) {
    const size_t size = i % 2 ? odd : kTile;
    unsigned char* b = acquire(size);
    ASSERT_NE(b, nullptr);
    if (!cut.empty()) {
      const size_t before = (i - 1) % 2 ? odd : kTile;
      EXPECT_EQ(b, cut.back() + (before + 4095) / 4096 * 4096);
    }
    std::memset(b, 0xA0 + i, size);
    cut.push_back(b);
  }
  EXPECT_LT(warmBytesLeft(), block - 8 * kTile);
  prepareWarmBlock(block, 4);
  EXPECT_LT(warmBytesLeft(), block - 8 * kTile) << "a process makes one warm block";
  // Given back without keeping while the block is in use (a bitmap whose tiles have their pixels),
  // a buffer goes back to the block: the next buffers are cut from it again before the rest, and
  // stretches side by side, or one ending where the rest begins, are taken as one.
  const auto pages = [](size_t size) { return (size + 4095) / 4096 * 4096; };
  const size_t free = warmBytesLeft();
  release(cut[2], kTile, false);
  EXPECT_EQ(warmBytesLeft(), free + kTile);
  EXPECT_EQ(acquire(kTile), cut[2]);
  std::memset(cut[2], 0xA2, kTile);
  release(cut[3], odd, false);
  release(cut[4], kTile, false);
  unsigned char* joined = acquire(2 * kTile);
  EXPECT_EQ(joined, cut[3]);
  std::memset(joined, 0xB0, 2 * kTile);
  release(cut[7], odd, false);
  EXPECT_EQ(warmBytesLeft(), free + pages(odd) + pages(odd) + kTile - 2 * kTile);
  EXPECT_EQ(acquire(odd), cut[7]) << "the last buffer cut went back to the rest of the block";
  std::memset(cut[7], 0xA7, odd);
  // What is left goes back on its own once the first screen is cut; the buffers cut stay whole.
  const size_t left = warmBytesLeft();
  EXPECT_EQ(releaseWarmBlock(), left);
  EXPECT_EQ(warmBytesLeft(), 0u);
  EXPECT_EQ(releaseWarmBlock(), 0u);
  for (int i = 0; i < 8; ++i) {
    if (i == 3 || i == 4) continue;
    const size_t size = i % 2 ? odd : kTile;
    size_t wrong = 0;
    for (size_t k = 0; k < size; ++k) wrong += cut[size_t(i)][k] != 0xA0 + i;
    EXPECT_EQ(wrong, 0u) << "buffer " << i;
    release(cut[size_t(i)], size, false);
  }
  size_t wrong = 0;
  for (size_t k = 0; k < 2 * kTile; ++k) wrong += joined[k] != 0xB0;
  EXPECT_EQ(wrong, 0u);
  release(joined, 2 * kTile, false);
  // Past the block, buffers are mapped on their own.
  unsigned char* after = acquire(kTile);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after[kTile - 1], 0);
  release(after, kTile, false);
  EXPECT_EQ(warmBytesLeft(), 0u);
}

// A tile of a 1600 x 1200 screen, below a huge page, is a mapping of its own too: given back, it
// leaves the process at once or is kept, rather than staying in the heap. Kept buffers stay within
// their budget of bytes, the oldest going back first, and the most recent of a size is taken again.
TEST(PixelMemory, KeptBuffersStayWithinTheirBudgetTheOldestGoingFirst) {
  releaseKept();
  constexpr size_t kSmallTile = 1600 * 300 * 4;
  std::vector<unsigned char*> tiles;
  for (int i = 0; i < 3; ++i) {
    tiles.push_back(acquire(kSmallTile));
    ASSERT_NE(tiles.back(), nullptr);
    std::memset(tiles.back(), 1 + i, kSmallTile);
  }
  keepAtMost(2 * kSmallTile);
  for (unsigned char* t : tiles) release(t, kSmallTile, true);
  EXPECT_EQ(acquire(kSmallTile), tiles[2]) << "the most recently kept";
  EXPECT_EQ(acquire(kSmallTile), tiles[1]);
  unsigned char* fresh = acquire(kSmallTile);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0], 0) << "the oldest went back past the budget: a new mapping";
  release(tiles[2], kSmallTile, true);
  release(tiles[1], kSmallTile, true);
  keepAtMost(kSmallTile);  // a lower budget gives back the oldest at once
  EXPECT_EQ(releaseKept(), kSmallTile);
  release(fresh, kSmallTile, false);
  keepAtMost(SIZE_MAX);
}

}  // namespace
}  // namespace talvoreader::pixelmemory
