// A tile cache: the tiles of one document under their keys, the keys in first-allocation order with
// their total pixel count, and the rule that decides whether one more tile may be added. The tile
// manager owns one for page tiles and one for overlay tiles; the thumbnail manager owns a third.
//
// Tiles are looked up on the UI thread and on the document thread; the key list is changed on the
// document thread. One lock guards the key list and the pixel count, so that the UI thread may read
// them (discarding every tile, containsKey, hasTileInState) while the document thread changes them.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "talvoreader/QorTileKey.h"
#include "talvoreader/iOS/QorTileIOS.h"
#include "zq/Geometry.h"

namespace talvoreader {

// A tile handle: valid after its tile has left the cache (it holds the platform tile).
using QorTileObj = QorTileIOS;

class QorTileCache {
 public:
  QorTileCache() = default;
  QorTileCache(const QorTileCache&) = delete;
  QorTileCache& operator=(const QorTileCache&) = delete;
  virtual ~QorTileCache();

  // The tile size for a screen of the given pixel size.
  virtual zq::IntegralSize getTileSize(zq::IntegralSize screenSize) = 0;
  // Whether one more tile of this key may be allocated with `currentMB` megabytes in use.
  virtual bool canAddTile(const QorTileKey& key, double currentMB) = 0;
  // Whole megabytes held, truncated.
  virtual uint32_t getCacheSizeMB() { return 0; }

  // The tile for the key; with `create` a missing tile is made. A newly allocated tile (state 2)
  // enters the key list; one whose buffer could not be allocated (state 1) does not.
  QorTileObj getTile(const QorTileKey& key, bool create);
  bool containsKey(const QorTileKey& key) const;
  // When an equal key is held: drops its tile and every equal key and answers true; else false,
  // touching nothing.
  bool removeTile(const QorTileKey& key, bool flag = false);
  bool hasTileInState(const QorTileKey& key, int32_t state);
  void clear();

  // A copy of the key list, in first-allocation order.
  std::vector<QorTileKey> getKeys() const;
  size_t getKeyCount() const;
  // Pixels held: the sum of width x height over the keys held.
  int64_t getCacheSize() const;

 protected:
  virtual QorTileObj getTileImpl(const QorTileKey& key, bool create) = 0;
  virtual void removeTileImpl(const QorTileKey& key, bool flag) = 0;
  virtual void clearImpl() = 0;

 private:
  mutable std::mutex mKeysLock;
  std::list<QorTileKey> mKeys;
  int64_t mCacheSize = 0;
};

// Made by the platform files (reader_ios): the platform's memory or texture cache, owned by the caller.
QorTileCache* createPlatformTileCache();

}  // namespace talvoreader
