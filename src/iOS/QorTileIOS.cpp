/*
 * Presents a platform tile to the engine, passing drawing, state and locking through to it; copies
 * of the wrapper share that one tile. Memory tiles are written between checkOut and checkIn,
 * texture tiles between acquiring and releasing a GPU render context. A wrapper without a tile
 * answers most calls with nothing or a neutral value, but asking for its surface kind or copying
 * from another tile is a consistency failure.
 */
#include "talvoreader/iOS/QorTileIOS.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraGLES2RenderContext.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/MiraTileProtocol.h"

namespace talvoreader {

namespace {
QorTileKey keyOf(const mira::platform::Ref<MiraTileProtocol>& tile) { return tile ? tile->key() : QorTileKey{}; }
}  // namespace

QorTileIOS::QorTileIOS() : QorTile(zqdoc::kMemorySurface, QorTileKey{}) {}

// The base reads the tile before the member takes it over; bases are initialised first, so the
// move cannot empty it too early.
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

namespace {

// The texture tile behind a GPU operation; anything else asked for one is our own bug.
MiraTextureBasedTile* textureTileOf(const mira::platform::Ref<MiraTileProtocol>& tile) {
  if (!tile || tile->surfaceKind() != zqdoc::kGpuSurface) MIRA_CONSISTENCY_FAILURE();
  auto* texture = dynamic_cast<MiraTextureBasedTile*>(tile.get());
  if (!texture) MIRA_CONSISTENCY_FAILURE();
  return texture;
}

}  // namespace

// Lends out the shared GL context set up to paint into this tile's texture. A null answer leaves
// nothing to release; any other must be matched by releaseGpuRenderContext, which detaches the
// texture again.
gpu::gpuRenderContext* QorTileIOS::acquireGpuRenderContext() {
  if (!mTile) return nullptr;
  MiraTextureBasedTile* tile = textureTileOf(mTile);
  MiraGLES2Context* gl = tile->gles2Context();
  if (!gl) return nullptr;
  MiraGLES2RenderContext* context = gl->acquireRenderContext();
  if (!context) return nullptr;
  const int32_t w = mTileSize.width, h = mTileSize.height;
  context->setBounds({0, 0, w, h});
  // A Core Video tile is set up before its texture is asked for just below.
  if (auto* cv = dynamic_cast<MiraCVTextureBasedTile*>(tile)) cv->setupTexture();
  gpu::gpuFramebuffer* output = gl->outputFrameBuffer();
  if (!tile->gpuTexture() || !output) {
    // No texture to paint into: the engine reports the paint as failed.
    gl->releaseRenderContext(context);
    return nullptr;
  }
  output->AttachTexture(tile->gpuTexture());
  output->SetViewport(0, 0, w, h);
  context->setInitializedTarget(tile->initialized());
  // A page tile with no content yet starts as flat grey, so unpainted parts do not show stale
  // pixels: 192/255 (about 0.75) by day, 63/255 (about 0.25) in night mode. Thumbnails are not
  // cleared.
  if (!tile->initialized() && mKey.mTileType != kTileTypeThumbnail) {
    const float grey = context->isNightMode() ? 63.0f / 255 : 192.0f / 255;
    gpu::ClearColorBuffer(grey, grey, grey, 1);
  }
  return context;
}

void QorTileIOS::releaseGpuRenderContext(gpu::gpuRenderContext* context) {
  MiraTextureBasedTile* tile = textureTileOf(mTile);
  MiraGLES2Context* gl = tile->gles2Context();
  if (!gl) return;
  // The framebuffer belongs to the GL context and outlives this paint, so the texture is taken off
  // it before the context can go to another tile.
  if (gpu::gpuFramebuffer* output = gl->outputFrameBuffer()) output->AttachTexture(nullptr);
  // The UI thread's context draws the texture next.
  glFinish();
  gl->releaseRenderContext(context);
  // The image is taken after glFinish, when the painting is complete.
  if (auto* cv = dynamic_cast<MiraCVTextureBasedTile*>(tile)) cv->textureToImage();
}

// Makes a memory copy of a texture tile, owned by the caller; any other pairing of kinds gives
// null. Without copyContents the bitmap is only filled with grey, 192 in each channel.
zqdoc::Surface* QorTileIOS::createCompatibleSurface(zqdoc::SurfaceKind kind, bool copyContents) {
  if (!mTile || mTile->surfaceKind() != zqdoc::kGpuSurface || kind != zqdoc::kMemorySurface) return nullptr;
  auto bitmap = std::make_unique<QorBitmap>(mTileSize.width, mTileSize.height, 34, mKey);
  if (!copyContents) {
    bitmap->fill(0, 0, mTileSize.width, mTileSize.height, 0xC0C0C0);
    return bitmap.release();
  }
  MiraTextureBasedTile* tile = textureTileOf(mTile);
  const size_t bpp = static_cast<size_t>(getBytesPerPixel(getPixelLayout()));
  const size_t count = static_cast<size_t>(mTileSize.width) * bpp * static_cast<size_t>(mTileSize.height);
  size_t rowBytes = 0;
  uint8_t* rows = bitmap->checkOut(0, 0, mTileSize.width, mTileSize.height, &rowBytes);
  // The texture is read as one block, which fits only rows without padding: at 256 pixels of 4
  // bytes, rowBytes must be 1024.
  if (rows && rowBytes == static_cast<size_t>(mTileSize.width) * bpp) {
    tile->copyPixelsTo(rows, count, static_cast<size_t>(mTileSize.width));
    // The night flip touches the copied pixels alone; the texture keeps its own.
    if (QorApp::Get().getNightMode())
      bitmap->flipColorsInGrayScale(rows, static_cast<size_t>(mTileSize.width) * static_cast<size_t>(mTileSize.height));
  }
  bitmap->checkIn(rows);
  return bitmap.release();
}

void QorTileIOS::fill(int xMin, int yMin, int xMax, int yMax, int rgb) {
  if (mTile) mTile->fill(xMin, yMin, xMax, yMax, rgb);
}

void QorTileIOS::prepareForCopy() {
  if (mTile) mTile->prepareForCopy();
}

void QorTileIOS::copyPixels(const QorTile& source) {
  const auto* other = dynamic_cast<const QorTileIOS*>(&source);
  // Both sides must be platform tiles that hold something; a mismatch is a failure, not a skipped
  // copy.
  if (!mTile || !other || !other->mTile) MIRA_CONSISTENCY_FAILURE();
  mTile->copyPixels(other->mTile.get());
}

void QorTileIOS::copyPixels(const unsigned char* source, size_t numBytes, size_t sourceWidth, bool flipToGray) {
  if (!mTile) return;
  if (mTile->surfaceKind() == zqdoc::kMemorySurface) {
    QorTile::copyPixels(source, numBytes, sourceWidth, flipToGray);
    return;
  }
  // A texture tile takes whole rows of its own width; wider rows are cut to it first.
  MiraTextureBasedTile* tile = textureTileOf(mTile);
  // Negative sizes are cut to 0 first, since as size_t they would turn into huge counts.
  const size_t w = static_cast<size_t>(std::max(mTileSize.width, 0)), h = static_cast<size_t>(std::max(mTileSize.height, 0));
  const size_t bpp = static_cast<size_t>(tile->bytesPerPixel());
  // A source narrower than the tile is ignored, as it cannot fill a row.
  if (!source || sourceWidth < w) return;
  if (sourceWidth == w) {
    tile->copyPixels(source, numBytes, sourceWidth);
    return;
  }
  // Only complete source rows are taken, and no more than the tile has. For a tile 100 wide and at
  // least 9 high, 5000 bytes of rows 128 wide at 4 bytes per pixel give 5000 / 512 = 9 rows,
  // packed into 3600 bytes.
  const size_t rows = std::min(h, numBytes / (sourceWidth * bpp));
  std::vector<unsigned char> packed(w * bpp * rows);
  for (size_t y = 0; y < rows; ++y) std::memcpy(packed.data() + y * w * bpp, source + y * sourceWidth * bpp, w * bpp);
  tile->copyPixels(packed.data(), packed.size(), w);
}

int32_t QorTileIOS::getState() { return mTile ? mTile->state() : kTileStateUnallocated; }

void QorTileIOS::lock() {
  // The mutex belongs to the platform tile, so copies of this wrapper exclude each other.
  // Assigning another tile between lock and unlock would unlock the wrong mutex.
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
  // Texture tiles are left untouched; the base's flip is used for memory tiles alone.
  if (!mTile || mTile->surfaceKind() == zqdoc::kGpuSurface) return;
  QorTile::flipTileColorsInGrayScale();
}

void QorTileIOS::setTileState(int32_t state) {
  if (mTile) mTile->setTileState(state);
}

void QorTileIOS::keepUntilShown() {
  if (mTile) mTile->keepUntilShown();
}

mira::platform::Ref<QorCGImageContainer> QorTileIOS::getImageContainer() const {
  return mTile ? mTile->imageContainer() : nullptr;
}

uint32_t QorTileIOS::getTexture() const { return mTile ? mTile->texture() : 0; }

// Orders tiles field by field, the first difference deciding: zoom 1, page 9 comes before zoom 2,
// page 1. Equal keys give false both ways, as sorting needs, and tiles differing only in size
// count as equivalent.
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
