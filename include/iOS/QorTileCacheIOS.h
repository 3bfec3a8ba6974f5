// The platform tile caches: memory tiles in a dictionary under the cache's lock, matched on the
// keys' bytes, with the admission rules of free memory, free space and the screen; and the cache of
// texture tiles, one screen per tile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/iOS/MiraTileProtocol.h"

#define QOR_TILE_CACHE_CONSTANTS(X)        \
  X(double, tileWidthFractionOfScreen, 1.0)  \
  X(double, tileHeightFractionOfScreen, 0.25) \
  X(double, pageTileScreens, 4.0)            \
  X(double, textureTileScreens, 4.0)         \
  X(double, thumbnailScreens, 0.5)
BB_DECLARE_CONSTANTS(QorTileCacheConstants, QOR_TILE_CACHE_CONSTANTS);

namespace talvoreader {

// What the admission rules read: megabytes of free memory, of the memory floor and of free space
// where the caches folder is, and the main screen's pixels. The device's answers unless replaced.
struct QorTileCacheResources {
  std::function<uint64_t()> freeMemoryMB;
  std::function<uint64_t()> minFreeMemoryMB;
  std::function<uint64_t()> freeSpaceMB;
  std::function<uint64_t()> screenPixels;
  static QorTileCacheResources device();
};

class QorTileCacheIOS : public QorTileCache {
 public:
  // A texture cache of texture-cache tiles when those are on, else of texture tiles when GPU
  // rendering is on (and its context exists), else a memory cache.
  static QorTileCache* create();

  explicit QorTileCacheIOS(QorTileCacheResources resources = QorTileCacheResources::device());
  ~QorTileCacheIOS() override;

  // Screen width x the width fraction, height x the height fraction, in single precision, truncated.
  zq::IntegralSize getTileSize(zq::IntegralSize screenSize) override;
  bool canAddTile(const QorTileKey& key, double currentMB) override;
  uint32_t getCacheSizeMB() override;
  // Tile objects in the dictionary.
  size_t getTileCount() const;
  static constexpr int32_t kBytesPerPixel = 4;
  // The pixel budget of page tiles: `pageTileScreens` screens and their extra quarter, in megabytes.
  // The screen and the tiles painted ahead of it around it fit in it; tiles that go past it are
  // painted again when they come back (a painted tile in its file costs no memory, one painted
  // ahead is on the heap until it is shown).
  uint32_t getLimitMB() const;
  // The pixel budget of thumbnails: `thumbnailScreens` screens, in megabytes. Thumbnails are sized
  // after the screen (a quarter of its longer side), so that a count of them alone would let a
  // large screen's stand-ins grow past the pages they stand in for.
  double getThumbnailLimitMB() const;

 protected:
  QorTileObj getTileImpl(const QorTileKey& key, bool create) override;
  void removeTileImpl(const QorTileKey& key, bool flag) override;
  void clearImpl() override;
  // A new platform tile for the key, or null.
  virtual mira::platform::Ref<MiraTileProtocol> makeTile(const QorTileKey& key);
  // Whether an object found under a key may stand as this cache's tile.
  virtual bool acceptsTile(MiraTileProtocol* tile);
  virtual bool notifiesRemoval() const { return true; }

  QorTileCacheResources mResources;
  mutable std::mutex mLock;
  std::map<QorTileKey::RawBytes, mira::platform::Ref<MiraTileProtocol>> mTiles;
};

// Texture tiles: one per screen, at most 6 thumbnails and `textureTileScreens` tiles' worth of page
// pixels (the screen and the ones painted ahead of it, each a whole screen of texture memory).
class QorEGLTileCacheIOS : public QorTileCacheIOS {
 public:
  using TileFactory = std::function<mira::platform::Ref<MiraTileProtocol>(const QorTileKey&)>;
  // `factory` makes the texture tiles (CoreVideo-backed or plain ones).
  QorEGLTileCacheIOS(bool coreVideoTextures, TileFactory factory);

  zq::IntegralSize getTileSize(zq::IntegralSize screenSize) override { return screenSize; }
  bool canAddTile(const QorTileKey& key, double currentMB) override;
  bool usesCoreVideoTextures() const { return mCoreVideo; }

 protected:
  mira::platform::Ref<MiraTileProtocol> makeTile(const QorTileKey& key) override;
  bool acceptsTile(MiraTileProtocol*) override { return true; }
  bool notifiesRemoval() const override { return false; }

 private:
  bool mCoreVideo;
  TileFactory mFactory;
};

}  // namespace talvoreader
