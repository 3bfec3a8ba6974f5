// The tile caches: tile sizes, the key list and pixel count beside the dictionary, handles that
// outlive their entries, the admission rules, and lookups from many threads while the document
// thread changes the cache.
#include "talvoreader/iOS/QorTileCacheIOS.h"

#include <atomic>
#include <thread>
#include <vector>

#include "../ReaderTestSupport.h"
#include "TileKeySupport.h"
#include "platform/defaults/UserDefaults.h"
#include "talvoreader/QorTileUtils.h"
#include "talvoreader/iOS/MiraTile.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Ref;


struct Device {
  uint64_t freeMemory = 1000, minFreeMemory = 100, freeSpace = 10000, screenPixels = 1536 * 2048;
  QorTileCacheResources resources() {
    return {[this] { return freeMemory; }, [this] { return minFreeMemory; }, [this] { return freeSpace; },
            [this] { return screenPixels; }};
  }
};

class QorTileCacheIOSTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    // Painted tiles stay on the heap here: mapping waits for a display image.
    MiraTile::setUseMemoryMappedBuffersForTesting(true);
  }
  void TearDown() override {
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
  Device device;
};

TEST_F(QorTileCacheIOSTest, TileSizesForAScreen) {
  QorTileCacheIOS memory(device.resources());
  QorEGLTileCacheIOS textures(false, nullptr);
  struct Case {
    const char* override;  // of the height fraction; null for none
    mira::platform::Value value;
    int w, h;
  } cases[] = {{nullptr, {}, 1536, 512}, {"number", mira::platform::Value(0.5), 1536, 1024},
               {"text", mira::platform::Value(std::string("0.5")), 1536, 512}};
  const std::string key = "QorTileCacheConstantstileHeightFractionOfScreen";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override ? c.override : "default");
    if (c.override) bb::ConstantsDefaults().setObject(key, c.value);
    const zq::IntegralSize size = memory.getTileSize(zq::IntegralSize(1536, 2048));
    bb::ConstantsDefaults().removeObjectForKey(key);
    EXPECT_EQ(size.width, c.w);
    EXPECT_EQ(size.height, c.h);
  }
  const zq::IntegralSize screen = textures.getTileSize(zq::IntegralSize(1536, 2048));
  EXPECT_EQ(screen.width, 1536);
  EXPECT_EQ(screen.height, 2048);
  EXPECT_EQ(memory.getLimitMB(), 60u);  // 4 bytes x 1536 x 2048 x 1.25 x 4
  EXPECT_DOUBLE_EQ(memory.getThumbnailLimitMB(), 6.0);  // 4 bytes x 1536 x 2048 x 0.5
}

TEST_F(QorTileCacheIOSTest, KeyListPixelCountAndHandles) {
  QorTileCacheIOS cache(device.resources());
  const QorTileKey a = TileKey(0, 1000, 498), b = TileKey(1000, 1000, 1), empty = TileKey(2000, 0, 4);
  // Nothing held: an empty handle, not listed.
  QorTileObj missing = cache.getTile(a, false);
  EXPECT_FALSE(missing.hasTile());
  EXPECT_EQ(missing.getState(), kTileStateUnallocated);
  EXPECT_FALSE(cache.containsKey(a));
  // Made once, listed once, counted once: 498,000 pixels are 1.9 MB, reported as 1.
  QorTileObj tile = cache.getTile(a, true);
  EXPECT_EQ(tile.getState(), kTileStateAllocated);
  cache.getTile(a, true);
  EXPECT_EQ(cache.getKeyCount(), 1u);
  EXPECT_EQ(cache.getCacheSize(), 498000);
  EXPECT_EQ(cache.getCacheSizeMB(), 1u);
  cache.getTile(b, true);
  EXPECT_EQ(cache.getKeys().size(), 2u);
  EXPECT_TRUE(cache.getKeys()[0] == a);
  // A tile without a buffer stays in the dictionary but not in the list; removing it is refused
  // and leaves the dictionary alone.
  EXPECT_EQ(cache.getTile(empty, true).getState(), kTileStateUnallocated);
  EXPECT_EQ(cache.getTileCount(), 3u);
  EXPECT_FALSE(cache.removeTile(empty));
  EXPECT_EQ(cache.getTileCount(), 3u);
  EXPECT_FALSE(cache.hasTileInState(empty, kTileStateUnallocated));
  // The handle outlives its entry.
  tile.fill(0, 0, 1000, 498, 0x123456);
  tile.setTileState(kTileStatePainted);
  EXPECT_TRUE(cache.hasTileInState(a, kTileStatePainted));
  EXPECT_TRUE(cache.removeTile(a));
  EXPECT_FALSE(cache.removeTile(a));
  EXPECT_EQ(cache.getCacheSize(), 1000);
  EXPECT_EQ(cache.getTile(a, false).getState(), kTileStateUnallocated);
  EXPECT_EQ(tile.getState(), kTileStatePainted);
  size_t stride = 0;
  uint8_t* p = tile.checkOut(999, 497, 1000, 498, &stride);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x56);
  tile.checkIn(p);
  cache.clear();
  EXPECT_EQ(cache.getKeyCount(), 0u);
  EXPECT_EQ(cache.getTileCount(), 0u);
  EXPECT_EQ(cache.getCacheSize(), 0);
  EXPECT_EQ(tile.getState(), kTileStatePainted);
}

TEST_F(QorTileCacheIOSTest, AdmissionRules) {
  const QorTileKey page = TileKey(0, 1536, 512);                     // 3 MB
  const QorTileKey thumb = TileKey(0, 125, 162, kTileTypeThumbnail);  // 0.077 MB
  const QorTileKey large = TileKey(0, 396, 512, kTileTypeThumbnail);  // 0.77 MB
  struct Case {
    const char* what;
    QorTileKey key;
    double currentMB;
    uint64_t freeMemory, minFreeMemory, freeSpace;
    bool admitted;
  } cases[] = {
      {"page tile within the screen limit", page, 56, 0, 0, 1000, true},
      {"page tile reaching the limit", page, 57, 1000, 0, 100000, false},
      {"page tile leaving 200 MB of space", page, 0, 0, 0, 203, true},
      {"page tile leaving less", page, 0, 1000, 0, 202, false},
      {"thumbnail with memory to spare", thumb, 1, 101, 100, 0, true},
      {"thumbnail dipping under the floor", thumb, 1, 100, 100, 100000, false},
      {"thumbnails filling 24 of their own size", thumb, 2, 100000, 0, 100000, false},
      // Thumbnails of a quarter of the screen's longer side, in half a screen of pixels (6 MB).
      {"screen-sized thumbnail within half a screen", large, 5, 1000, 0, 0, true},
      {"screen-sized thumbnail past half a screen", large, 5.3, 1000, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device.freeMemory = c.freeMemory;
    device.minFreeMemory = c.minFreeMemory;
    device.freeSpace = c.freeSpace;
    QorTileCacheIOS cache(device.resources());
    EXPECT_EQ(cache.canAddTile(c.key, c.currentMB), c.admitted);
  }
  // Texture tiles: six thumbnails at most; four tiles' worth of page pixels.
  QorEGLTileCacheIOS textures(true, [](const QorTileKey& k) {
    return Ref<MiraTileProtocol>(MiraTile::initWithKey(k, QorTileCacheIOS::kBytesPerPixel));
  });
  EXPECT_TRUE(textures.usesCoreVideoTextures());
  for (int i = 0; i < 5; ++i) textures.getTile(TileKey(0, 125, 162, kTileTypeThumbnail, i), true);
  EXPECT_TRUE(textures.canAddTile(thumb, 0));
  textures.getTile(TileKey(0, 125, 162, kTileTypeThumbnail, 5), true);
  EXPECT_FALSE(textures.canAddTile(thumb, 0));
  EXPECT_TRUE(textures.canAddTile(page, 9));
  EXPECT_FALSE(textures.canAddTile(page, 9.01));
}

// Eight threads look tiles up while the document thread allocates, discards, removes and clears.
TEST_F(QorTileCacheIOSTest, LookupsWhileTheDocumentThreadChangesTheCache) {
  QorTileCacheIOS cache(device.resources());
  constexpr int kKeys = 24;
  std::atomic<bool> done{false};
  std::atomic<long> lookups{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      while (!done.load(std::memory_order_acquire)) {
        const QorTileKey key = TileKey((t * 7 + static_cast<int>(lookups % kKeys)) % kKeys * 16, 16, 16);
        QorTileObj tile = cache.getTile(key, false);
        if (tile.hasTile()) {
          tile.lock();
          (void)tile.getState();
          tile.unlock();
          (void)tile.getImageContainer();
        }
        (void)cache.containsKey(key);
        (void)cache.hasTileInState(key, kTileStatePainted);
        (void)cache.getKeys();
        (void)cache.getCacheSizeMB();
        ++lookups;
      }
    });
  }
  std::thread writer([&] {
    for (int round = 0; round < 60; ++round) {
      for (int i = 0; i < kKeys; ++i) {
        QorTileObj tile = cache.getTile(TileKey(i * 16, 16, 16), true);
        tile.fill(0, 0, 16, 16, round);
        tile.setTileState(kTileStatePainted);
      }
      if (round % 3 == 0) QorTileUtils::removeAllTiles(&cache, nullptr);
      for (int i = 0; i < kKeys; i += 2) cache.removeTile(TileKey(i * 16, 16, 16));
      if (round % 2 == 0) cache.clear();
    }
  });
  writer.join();
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_GT(lookups.load(), 0);
  cache.clear();
  EXPECT_EQ(cache.getCacheSize(), 0);
}

}  // namespace
}  // namespace talvoreader::testing
