#include "talvoreader/iOS/QorTileIOS.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/MiraTileProtocol.h"

namespace talvoreader {

namespace {
QorTileKey keyOf(const mira::platform::Ref<MiraTileProtocol>& tile) { return tile ? tile->key() : QorTileKey{}; }
}  // namespace

QorTileIOS::QorTileIOS() : QorTile(zqdoc::kMemorySurface, QorTileKey{}) {}

QorTileIOS::QorTileIOS(mira::platform::Ref<MiraTileProtocol> tile)
    : QorTile(tile ? tile->surfaceKind() : zqdoc::kMemorySurface, keyOf(tile)), mTile(std::move(tile)) {}

QorTileIOS::QorTileIOS(const QorTileIOS& other) = default;
QorTileIOS& QorTileIOS::operator=(const QorTileIOS& other) = default;
QorTileIOS::~QorTileIOS() = default;

int QorTileIOS::getSurfaceKind() {
  if (!mTile) MIRA_CONSISTENCY_FAILURE();
  return mTile->surfaceKind();
}

uint8_t* QorTileIOS::checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) {
  return mTile ? mTile->checkOut(xMin, yMin, xMax, yMax, rowBytes) : nullptr;
}

void QorTileIOS::checkIn(uint8_t* pixels) {
  if (mTile) mTile->checkIn(pixels);
}

// The GPU operations need a texture tile; a memory tile asked for them is our own bug.
gpu::gpuRenderContext* QorTileIOS::acquireGpuRenderContext() {
  if (!mTile) return nullptr;
  if (mTile->surfaceKind() != zqdoc::kGpuSurface) MIRA_CONSISTENCY_FAILURE();
  return nullptr;
}

void QorTileIOS::releaseGpuRenderContext(gpu::gpuRenderContext*) {
  if (!mTile || mTile->surfaceKind() != zqdoc::kGpuSurface) MIRA_CONSISTENCY_FAILURE();
}

zqdoc::Surface* QorTileIOS::createCompatibleSurface(zqdoc::SurfaceKind kind, bool copyContents) {
  if (!mTile || mTile->surfaceKind() != zqdoc::kGpuSurface || kind != zqdoc::kMemorySurface) return nullptr;
  auto* bitmap = new QorBitmap(mTileSize.width, mTileSize.height, 34, mKey);
  if (copyContents) MIRA_CONSISTENCY_FAILURE();  // texture reads come with the texture tiles
  bitmap->fill(0, 0, mTileSize.width, mTileSize.height, 0xC0C0C0);
  return bitmap;
}

void QorTileIOS::fill(int xMin, int yMin, int xMax, int yMax, int rgb) {
  if (mTile) mTile->fill(xMin, yMin, xMax, yMax, rgb);
}

void QorTileIOS::prepareForCopy() {
  if (mTile) mTile->prepareForCopy();
}

void QorTileIOS::copyPixels(const QorTile& source) {
  const auto* other = dynamic_cast<const QorTileIOS*>(&source);
  if (!mTile || !other || !other->mTile) MIRA_CONSISTENCY_FAILURE();
  mTile->copyPixels(other->mTile.get());
}

void QorTileIOS::copyPixels(const unsigned char* source, size_t numBytes, size_t sourceWidth, bool flipToGray) {
  if (!mTile) return;
  // Texture tiles take their pixels through their own copy, which comes with them.
  if (mTile->surfaceKind() != zqdoc::kMemorySurface) MIRA_CONSISTENCY_FAILURE();
  QorTile::copyPixels(source, numBytes, sourceWidth, flipToGray);
}

int32_t QorTileIOS::getState() { return mTile ? mTile->state() : kTileStateUnallocated; }

void QorTileIOS::lock() {
  if (mTile) mTile->lock().lock();
}

void QorTileIOS::unlock() {
  if (mTile) mTile->lock().unlock();
}

int32_t QorTileIOS::getOverlayRequirement() {
  return mTile ? mTile->overlayRequirement() : kOverlayRequirementUnknown;
}

void QorTileIOS::setOverlayRequirement(int32_t requirement) {
  if (mTile) mTile->setOverlayRequirement(requirement);
}

void QorTileIOS::flipTileColorsInGrayScale() {
  if (!mTile || mTile->surfaceKind() == zqdoc::kGpuSurface) return;
  QorTile::flipTileColorsInGrayScale();
}

void QorTileIOS::setTileState(int32_t state) {
  if (mTile) mTile->setTileState(state);
}

mira::platform::Ref<QorCGImageContainer> QorTileIOS::getImageContainer() const {
  return mTile ? mTile->imageContainer() : nullptr;
}

uint32_t QorTileIOS::getTexture() const { return mTile ? mTile->texture() : 0; }

bool compareTiles(const QorTileIOS& a, const QorTileIOS& b) {
  const QorTileKey& x = a.getKey();
  const QorTileKey& y = b.getKey();
  if (x.mZoomLevel != y.mZoomLevel) return x.mZoomLevel < y.mZoomLevel;
  if (x.mPageNum != y.mPageNum) return x.mPageNum < y.mPageNum;
  if (x.mPos.x != y.mPos.x) return x.mPos.x < y.mPos.x;
  if (x.mPos.y != y.mPos.y) return x.mPos.y < y.mPos.y;
  return x.mTileType < y.mTileType;
}

}  // namespace talvoreader
