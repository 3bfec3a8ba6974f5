/*
 * Keeps rendered tiles in a map under the raw bytes of their key and decides whether one more
 * fits. The factory picks the kind of cache: Core Video textures, GL textures or plain memory
 * tiles; the texture caches swap in their own way of making tiles and their own limits. Lookup,
 * creation and removal share the map under mLock, which is held briefly: tiles are made and
 * released outside it.
 */
#include "talvoreader/iOS/QorTileCacheIOS.h"

#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "talvoreader/iOS/MiraTile.h"

BB_DEFINE_CONSTANTS_CLASS(QorTileCacheConstants)
#define BB_CONSTANTS_CLASS QorTileCacheConstants
QOR_TILE_CACHE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

using mira::platform::Ref;

namespace {
constexpr double kMB = 1024.0 * 1024.0;

double tileMB(const QorTileKey& key) {
  return double(key.mTileSize.width) * double(key.mTileSize.height) * QorTileCacheIOS::kBytesPerPixel / kMB;
}

// A float outside the int range cannot be cast with a defined result, so both ends are cut first.
// The negated test also sends NaN to 0, and 2147483520 is the largest float below 2^31.
int32_t truncated(float v) {
  if (!(v > 0)) return 0;
  return v >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(v);
}
}  // namespace

// The readings are functions, not stored numbers, so each check sees the memory and screen as they
// are then.
QorTileCacheResources QorTileCacheResources::device() {
  QorTileCacheResources r;
  r.freeMemoryMB = [] { return UIDevice_BuildingBlocks::currentFreeMemory(); };
  r.minFreeMemoryMB = [] { return UIDevice_BuildingBlocks::minFreeMemory(); };
  r.freeSpaceMB = [] { return UIDevice_BuildingBlocks::currentFreeSpace(); };
  r.screenPixels = [] {
    const auto& p = mira::ui::Screen::mainScreen().profile();
    const double pixels = (p.screenPoints.width * p.scale) * (p.screenPoints.height * p.scale);
    return pixels > 0 ? static_cast<uint64_t>(pixels) : uint64_t{0};
  };
  return r;
}

QorTileCache* QorTileCacheIOS::create() {
  // Core Video textures win when enabled; GL textures need both the app's support and a shared
  // context, and memory tiles are the fallback.
  if (MiraApp::isCVTextureRenderingEnabled())
    return new QorEGLTileCacheIOS(true, [](const QorTileKey& key) -> Ref<MiraTileProtocol> {
      return Ref<MiraTileProtocol>(MiraCVTextureBasedTile::initWithKey(key, kBytesPerPixel));
    });
  if (QorApp::Get().isGPURenderingSupported() && MiraGLES2Context::sharedInstance())
    return new QorEGLTileCacheIOS(false, [](const QorTileKey& key) -> Ref<MiraTileProtocol> {
      return Ref<MiraTileProtocol>(MiraTextureBasedTile::initWithKey(key, kBytesPerPixel));
    });
  return new QorTileCacheIOS();
}

QorTileCache* createPlatformTileCache() { return QorTileCacheIOS::create(); }

QorTileCacheIOS::QorTileCacheIOS(QorTileCacheResources resources) : mResources(std::move(resources)) {}

QorTileCacheIOS::~QorTileCacheIOS() {
  std::lock_guard<std::mutex> g(mLock);
  mTiles.clear();
}

zq::IntegralSize QorTileCacheIOS::getTileSize(zq::IntegralSize screen) {
  const auto wf = static_cast<float>(QorTileCacheConstants::tileWidthFractionOfScreen());
  const auto hf = static_cast<float>(QorTileCacheConstants::tileHeightFractionOfScreen());
  return zq::IntegralSize(truncated(static_cast<float>(screen.width) * wf), truncated(static_cast<float>(screen.height) * hf));
}

// Whole megabytes, the fraction dropped. A limit that is not positive or does not fit 32 bits
// becomes 0, and canAddTile then refuses every page tile.
uint32_t QorTileCacheIOS::getLimitMB() const {
  const double pixels = static_cast<double>(mResources.screenPixels());
  const double limit = kBytesPerPixel * pixels * (1.0 + QorTileCacheConstants::tileHeightFractionOfScreen()) *
                       QorTileCacheConstants::pageTileScreens() / kMB;
  return limit > 0 && limit < 4294967295.0 ? static_cast<uint32_t>(limit) : 0;
}

double QorTileCacheIOS::getThumbnailLimitMB() const {
  const double limit = kBytesPerPixel * static_cast<double>(mResources.screenPixels()) *
                       QorTileCacheConstants::thumbnailScreens() / kMB;
  return limit > 0 ? limit : 0;
}

bool QorTileCacheIOS::canAddTile(const QorTileKey& key, double currentMB) {
  const double mb = tileMB(key);
  if (key.mTileType == kTileTypeThumbnail) {
    // The number of thumbnails is inferred by taking the cached megabytes as tiles of this size:
    // at 0.5 MB each, 11.5 MB counts as 23 and admits one more, 12 MB counts as 24 and refuses.
    if (currentMB / mb + 1 >= 25 || currentMB + mb > getThumbnailLimitMB()) return false;
    return static_cast<double>(mResources.freeMemoryMB()) - mb >= static_cast<double>(mResources.minFreeMemoryMB());
  }
  if (mb + currentMB >= getLimitMB()) return false;
  // At least 200 MB must stay free after the tile: with 230 MB free, a 40 MB tile is refused.
  return static_cast<double>(mResources.freeSpaceMB()) - mb >= 200;
}

uint32_t QorTileCacheIOS::getCacheSizeMB() {
  const double mb = static_cast<double>(getCacheSize()) * kBytesPerPixel / kMB;
  return mb > 0 ? static_cast<uint32_t>(mb) : 0;
}

size_t QorTileCacheIOS::getTileCount() const {
  std::lock_guard<std::mutex> g(mLock);
  return mTiles.size();
}

Ref<MiraTileProtocol> QorTileCacheIOS::makeTile(const QorTileKey& key) {
  return Ref<MiraTileProtocol>(MiraTile::initWithKey(key, kBytesPerPixel));
}

bool QorTileCacheIOS::acceptsTile(MiraTileProtocol* tile) { return dynamic_cast<MiraTile*>(tile) != nullptr; }

QorTileObj QorTileCacheIOS::getTileImpl(const QorTileKey& key, bool create) {
  const QorTileKey::RawBytes raw = key.rawBytes();
  Ref<MiraTileProtocol> tile;
  {
    // The lock covers the lookup alone, so making a tile below does not hold up other threads.
    std::lock_guard<std::mutex> g(mLock);
    auto it = mTiles.find(raw);
    if (it != mTiles.end()) tile = it->second;
  }
  if (tile) {
    // A tile of a kind this cache does not make means the map is corrupt for its users, so it is a
    // failure and not a miss.
    if (!acceptsTile(tile.get())) MIRA_CONSISTENCY_FAILURE();
    return QorTileObj(tile);
  }
  if (!create) return QorTileObj();
  tile = makeTile(key);
  if (!tile) return QorTileObj();
  {
    std::lock_guard<std::mutex> g(mLock);
    // Another thread may have made the tile meanwhile: the first one stays.
    auto [it, inserted] = mTiles.emplace(raw, tile);
    // The caller gets the stored tile and its own is dropped, so both threads end up drawing into
    // the same one.
    if (!inserted) tile = it->second;
  }
  return QorTileObj(tile);
}

void QorTileCacheIOS::removeTileImpl(const QorTileKey& key, bool) {
  Ref<MiraTileProtocol> dropped;  // released after the lock
  std::lock_guard<std::mutex> g(mLock);
  auto it = mTiles.find(key.rawBytes());
  if (it == mTiles.end()) return;
  // This runs with mLock held, and the mutex is not recursive: removedFromCache must not call back
  // into this cache.
  if (notifiesRemoval())
    if (auto* tile = dynamic_cast<MiraTile*>(it->second.get())) tile->removedFromCache();
  dropped = std::move(it->second);
  mTiles.erase(it);
}

void QorTileCacheIOS::clearImpl() {
  std::map<QorTileKey::RawBytes, Ref<MiraTileProtocol>> dropped;
  {
    std::lock_guard<std::mutex> g(mLock);
    // The swap empties the map in one step; the tiles are released when the local map goes, after
    // the lock is free.
    dropped.swap(mTiles);
  }
}

QorEGLTileCacheIOS::QorEGLTileCacheIOS(bool coreVideoTextures, TileFactory factory)
    : mCoreVideo(coreVideoTextures), mFactory(std::move(factory)) {}

Ref<MiraTileProtocol> QorEGLTileCacheIOS::makeTile(const QorTileKey& key) { return mFactory ? mFactory(key) : nullptr; }

bool QorEGLTileCacheIOS::canAddTile(const QorTileKey& key, double currentMB) {
  // Every cached entry counts here, page tiles included: with five a thumbnail is admitted, with
  // six it is refused. The count takes mLock, so the caller must not hold it.
  if (key.mTileType == kTileTypeThumbnail) return getTileCount() < 6;
  const double tileBytes = double(key.mTileSize.width) * double(key.mTileSize.height) * kBytesPerPixel;
  // The tile's size stands on both sides, so this is really a limit on the number of tiles of that
  // size. Were the constant 5, four cached tiles would admit a fifth and five would refuse a
  // sixth.
  return currentMB * kMB + tileBytes <= QorTileCacheConstants::textureTileScreens() * tileBytes;
}

}  // namespace talvoreader
