/*
 * Keeps the list of keys and the pixel total for a tile store whose tiles live behind the Impl
 * calls. The list and the total change together under mKeysLock, while the Impl calls are made
 * without it.
 */
#include "talvoreader/QorTileCache.h"

#include <algorithm>

namespace talvoreader {

QorTileCache::~QorTileCache() {
  std::lock_guard<std::mutex> guard(mKeysLock);
  mKeys.clear();
}

QorTileObj QorTileCache::getTile(const QorTileKey& key, bool create) {
  QorTileObj tile = getTileImpl(key, create);
  // Only a freshly allocated tile is entered; a lookup without create never changes the list.
  if (create && tile.getState() == kTileStateAllocated) {
    std::lock_guard<std::mutex> guard(mKeysLock);
    if (std::find(mKeys.begin(), mKeys.end(), key) == mKeys.end()) {
      mKeys.push_back(key);
      mCacheSize += int64_t{key.mTileSize.width} * key.mTileSize.height;
    }
  }
  return tile;
}

bool QorTileCache::containsKey(const QorTileKey& key) const {
  std::lock_guard<std::mutex> guard(mKeysLock);
  return std::find(mKeys.begin(), mKeys.end(), key) != mKeys.end();
}

bool QorTileCache::removeTile(const QorTileKey& key, bool flag) {
  {
    std::lock_guard<std::mutex> guard(mKeysLock);
    if (std::find(mKeys.begin(), mKeys.end(), key) == mKeys.end()) return false;
    // Equal keys have equal sizes, so this takes off exactly what getTile() added, in pixels
    // rather than bytes.
    mCacheSize -= int64_t{key.mTileSize.width} * key.mTileSize.height;
    mKeys.remove(key);
  }
  removeTileImpl(key, flag);
  return true;
}

bool QorTileCache::hasTileInState(const QorTileKey& key, int32_t state) {
  if (!containsKey(key)) return false;
  return getTileImpl(key, false).getState() == state;
}

void QorTileCache::clear() {
  clearImpl();
  std::lock_guard<std::mutex> guard(mKeysLock);
  mKeys.clear();
  mCacheSize = 0;
}

std::vector<QorTileKey> QorTileCache::getKeys() const {
  std::lock_guard<std::mutex> guard(mKeysLock);
  // Returns a copy, so a caller can remove tiles while walking it.
  return {mKeys.begin(), mKeys.end()};
}

size_t QorTileCache::getKeyCount() const {
  std::lock_guard<std::mutex> guard(mKeysLock);
  return mKeys.size();
}

int64_t QorTileCache::getCacheSize() const {
  std::lock_guard<std::mutex> guard(mKeysLock);
  return mCacheSize;
}

}  // namespace talvoreader
