/*
 * Keeps a tile's pixels in a GL texture and converts them to and from surface rows and images. The
 * plain tile takes its texture from the context when it is made and gives it back when it is
 * destroyed. The CV tile lives mostly as a kept image: setupTexture borrows a texture and draws
 * the image into it, painting follows, and textureToImage reads the result back and returns the
 * texture. Each tile's texture, image and state are guarded by its recursive lock, and GL work is
 * skipped when no context is current on the calling thread.
 */
#include "talvoreader/iOS/MiraTextureBasedTile.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/gles/GLContext.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraTile.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace talvoreader {

using mira::platform::Image;
using mira::platform::PixelFormat;
using mira::platform::Ref;

namespace {

// Compares sizes only, so tiles whose keys differ otherwise can still be copied into one another.
bool sameSize(const QorTileKey& a, const QorTileKey& b) {
  return a.mTileSize.width == b.mTileSize.width && a.mTileSize.height == b.mTileSize.height;
}

// GL work needs a context of the tile's share group current on the calling thread.
bool glCurrent() { return mira::gles::GLContext::currentContext() != nullptr; }

// Restores the framebuffer binding it found.
class FramebufferBinding {
 public:
  FramebufferBinding() { glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_); }
  ~FramebufferBinding() { glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_)); }
  FramebufferBinding(const FramebufferBinding&) = delete;
  FramebufferBinding& operator=(const FramebufferBinding&) = delete;

 private:
  GLint previous_ = 0;
};

// The texture's rows as GL keeps them (the tile's top row first), red, green, blue, alpha; empty
// when the texture cannot be read.
std::vector<uint8_t> readBack(gpu::gpuTexture2D& texture, int32_t w, int32_t h) {
  // An empty vector is the failure signal the callers test for: a size of zero or less, no current
  // context, and a framebuffer that throws all end in it.
  std::vector<uint8_t> rgba;
  if (w <= 0 || h <= 0 || !glCurrent()) return rgba;
  try {
    // Declared before the framebuffer, so it is destroyed after it: the caller's binding comes
    // back last, also when an exception leaves the block.
    FramebufferBinding keep;
    gpu::gpuFramebuffer framebuffer(&texture, nullptr, nullptr);
    rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    // Rows must be packed without padding, as the buffer has room for the pixels alone. With an
    // alignment of 8, a row 3 pixels wide would take 16 bytes instead of 12 and GL would write
    // past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  } catch (const std::exception&) {
    rgba.clear();
  }
  return rgba;
}

// Surface rows (blue, green, red, unused) into texture rows (red, green, blue, opaque): the rows
// `numBytes` holds in full, the rest black.
std::vector<uint8_t> surfaceRowsToTexture(const unsigned char* bytes, size_t numBytes, int32_t w, int32_t h,
                                          int32_t bytesPerPixel) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  if (!bytes || bytesPerPixel < 4) return rgba;
  const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(bytesPerPixel);
  // Counts whole rows only, and a row of zero bytes is kept out of the division. For w = 2, h = 3,
  // 4 bytes per pixel and numBytes = 20, rowBytes is 8 and rows is 2; the last 4 bytes are left
  // out.
  const size_t rows = std::min<size_t>(static_cast<size_t>(h), rowBytes ? numBytes / rowBytes : 0);
  for (size_t y = 0; y < rows; ++y) {
    const unsigned char* s = bytes + y * rowBytes;
    uint8_t* d = rgba.data() + y * static_cast<size_t>(w) * 4;
    for (int32_t x = 0; x < w; ++x, s += bytesPerPixel, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  // Makes the rows that were not filled opaque, starting at the alpha byte of the first of them.
  // In the example of 2 filled rows out of 3, 2 pixels wide, it sets bytes 19 and 23 of 24.
  for (size_t i = rows * static_cast<size_t>(w) * 4 + 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// Texture rows (red, green, blue, any) into surface rows (blue, green, red, unused), at most
// `numBytes` (whole pixels only).
void textureRowsToSurface(const uint8_t* rgba, int32_t w, int32_t h, int32_t bytesPerPixel, unsigned char* dest,
                          size_t numBytes) {
  if (!dest || bytesPerPixel < 4) return;
  const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(bytesPerPixel);
  const size_t total = std::min(numBytes, rowBytes * static_cast<size_t>(h));
  // The bound is tested for the whole pixel before it is written, so a destination that ends
  // inside a pixel keeps its last bytes untouched: with numBytes = 10 and 4 bytes per pixel,
  // offsets 0 and 4 are written and 8 is not.
  for (size_t off = 0; off + static_cast<size_t>(bytesPerPixel) <= total; off += static_cast<size_t>(bytesPerPixel)) {
    // Row and column are derived from the surface offset because a surface pixel may be wider than
    // the 4 bytes of a texture pixel. For w = 2 and 4 bytes per pixel, offset 12 gives y = 1, x =
    // 1 and so source byte 12.
    const size_t y = off / rowBytes, x = (off % rowBytes) / static_cast<size_t>(bytesPerPixel);
    const uint8_t* s = rgba + (y * static_cast<size_t>(w) + x) * 4;
    dest[off] = s[2];
    dest[off + 1] = s[1];
    dest[off + 2] = s[0];
    dest[off + 3] = 255;
  }
}

// An image's pixels (native 0xAARRGGBB words, opaque here) as surface rows, at most `numBytes`.
void imageToSurface(const Image& image, int32_t bytesPerPixel, unsigned char* dest, size_t numBytes) {
  // The rows are laid out by the image's own size, not by a tile's key.
  const int32_t w = image.pixelWidth(), h = image.pixelHeight();
  const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(bytesPerPixel);
  const size_t total = std::min(numBytes, rowBytes * static_cast<size_t>(h));
  const uint32_t* p = image.pixels();
  for (size_t off = 0; off + static_cast<size_t>(bytesPerPixel) <= total; off += static_cast<size_t>(bytesPerPixel)) {
    const size_t y = off / rowBytes, x = (off % rowBytes) / static_cast<size_t>(bytesPerPixel);
    const uint32_t v = p[y * static_cast<size_t>(w) + x];
    // Shifts take the channels from the word's value, so the result does not depend on the
    // machine's byte order: 0xFF112233 is written as 0x33, 0x22, 0x11, 255.
    dest[off] = static_cast<unsigned char>(v);
    dest[off + 1] = static_cast<unsigned char>(v >> 8);
    dest[off + 2] = static_cast<unsigned char>(v >> 16);
    dest[off + 3] = 255;
  }
}

// An image's pixels as texture rows (red, green, blue, opaque), top first.
std::vector<uint8_t> imageToTexture(const Image& image) {
  const size_t n = static_cast<size_t>(image.pixelWidth()) * static_cast<size_t>(image.pixelHeight());
  std::vector<uint8_t> rgba(n * 4);
  const uint32_t* p = image.pixels();
  for (size_t i = 0; i < n; ++i) {
    // The opposite channel order to imageToSurface: 0xFF112233 becomes 0x11, 0x22, 0x33, 255.
    rgba[i * 4] = static_cast<uint8_t>(p[i] >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(p[i] >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(p[i]);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// Replaces the whole texture, so the rows must cover its full width and height at 4 bytes per
// pixel; a shorter vector would be read past its end. A context must be current.
void upload(gpu::gpuTexture2D& texture, const std::vector<uint8_t>& rgba) {
  texture.Bind(0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  texture.Update(0, 0, texture.GetWidth(), texture.GetHeight(), rgba.data(), GL_RGBA);
  // The other thread's context draws or reads the texture next.
  glFinish();
}

}  // namespace

// ---- MiraTextureBasedTile ----

MiraTextureBasedTile::MiraTextureBasedTile(const QorTileKey& key, int32_t bytesPerPixel, MiraGLES2Context* context)
    : mBytesPerPixel(bytesPerPixel), mContext(context ? context : MiraGLES2Context::sharedInstance()), mKey(key) {}

// Does not fail when no texture can be had: without a context object or a current GL context, or
// when allocation throws, the tile is still returned, in the unallocated state. Callers tell the
// cases apart by the state.
Ref<MiraTextureBasedTile> MiraTextureBasedTile::initWithKey(const QorTileKey& key, int32_t bytesPerPixel,
                                                            MiraGLES2Context* context) {
  Ref<MiraTextureBasedTile> tile = Ref<MiraTextureBasedTile>::adopt(new MiraTextureBasedTile(key, bytesPerPixel, context));
  if (tile->mContext && glCurrent()) {
    try {
      tile->mTexture = tile->mContext->allocateTextureForTile(key, tile.get());
    } catch (const std::exception&) {
      tile->mTexture = nullptr;  // a size the GL cannot hold: the tile stays unallocated
    }
  }
  tile->mState.store(tile->mTexture ? kTileStateAllocated : kTileStateUnallocated, std::memory_order_release);
  return tile;
}

MiraTextureBasedTile::~MiraTextureBasedTile() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  // The texture goes back to the context under the same key and tile it was allocated with, rather
  // than being deleted here.
  if (mTexture && mContext) mContext->deallocateTextureForTile(mKey, mTexture, this);
  mTexture = nullptr;
}

int32_t MiraTextureBasedTile::state() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  return mState.load(std::memory_order_acquire);
}

void MiraTextureBasedTile::setTileState(int32_t state) {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  const int32_t current = mState.load(std::memory_order_acquire);
  // Discarded is final: once a tile has that state, later changes are ignored, so a paint that
  // finishes late cannot bring the tile back.
  if (state == current || current == kTileStateDiscarded) return;
  mState.store(state, std::memory_order_release);
}

int32_t MiraTextureBasedTile::overlayRequirement() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  return mOverlayRequirement.load(std::memory_order_acquire);
}

void MiraTextureBasedTile::setOverlayRequirement(int32_t requirement) {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  mOverlayRequirement.store(requirement, std::memory_order_release);
}

uint32_t MiraTextureBasedTile::texture() const { return mTexture ? mTexture->GetTextureName() : 0; }

// Takes no lock itself; the methods here that call it hold mLock, which keeps the texture from
// being returned during the read. Gives nullptr when there is no texture or the read fails.
Ref<Image> MiraTextureBasedTile::readTexture() const {
  const int32_t w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  if (!mTexture) return nullptr;
  const std::vector<uint8_t> rgba = readBack(*mTexture, w, h);
  if (rgba.empty()) return nullptr;
  return Image::fromRows(rgba, w, h, static_cast<size_t>(w) * 4, PixelFormat::RGBX);
}

Ref<QorCGImageContainer> MiraTextureBasedTile::imageContainer() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  Ref<Image> image = readTexture();
  return image ? QorCGImageContainer::initWithCGImage(image) : nullptr;
}

// Copies from another plain texture tile of the same size. A source of another kind, a CV tile or
// another size is a consistency failure, whereas a missing texture or context leaves this tile as
// it was.
void MiraTextureBasedTile::copyPixels(MiraTileProtocol* source) {
  auto* other = dynamic_cast<MiraTextureBasedTile*>(source);
  if (!other || dynamic_cast<MiraCVTextureBasedTile*>(source) || !sameSize(other->mKey, mKey))
    MIRA_CONSISTENCY_FAILURE();
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  std::lock_guard<mira::platform::RecursiveLock> s(other->mLock);
  if (!mTexture || !other->mTexture || !glCurrent()) return;
  const int32_t w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  try {
    FramebufferBinding keep;
    // The source texture becomes the framebuffer that glCopyTexSubImage2D reads from, and this
    // tile's texture, bound next, is the target. The pixels thus stay in GL and need no readback
    // or reordering.
    gpu::gpuFramebuffer framebuffer(other->mTexture, nullptr, nullptr);
    mTexture->Bind(0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glFinish();
  } catch (const std::exception&) {
    return;
  }
  // Reached only when the copy went through; the early returns leave the flag alone.
  setInitialized(true);
}

// The last argument is ignored: the rows are taken as tightly packed, each the tile's width times
// mBytesPerPixel.
void MiraTextureBasedTile::copyPixels(const unsigned char* bytes, size_t numBytes, size_t) {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  if (!mTexture || !glCurrent()) return;
  upload(*mTexture, surfaceRowsToTexture(bytes, numBytes, mKey.mTileSize.width, mKey.mTileSize.height, mBytesPerPixel));
}

void MiraTextureBasedTile::copyPixelsTo(unsigned char* dest, size_t numBytes, size_t) {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  const int32_t w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  if (!dest) return;
  const std::vector<uint8_t> rgba = mTexture ? readBack(*mTexture, w, h) : std::vector<uint8_t>{};
  if (rgba.empty()) {
    // Nothing to read: the surface starts from the blank tile's grey rather than stale memory.
    const size_t n = std::min(numBytes, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i + 4 <= n; i += 4) dest[i] = dest[i + 1] = dest[i + 2] = 0xC0, dest[i + 3] = 255;
    return;
  }
  textureRowsToSurface(rgba.data(), w, h, mBytesPerPixel, dest, numBytes);
}

// ---- MiraCVTextureBasedTile ----

Ref<MiraCVTextureBasedTile> MiraCVTextureBasedTile::initWithKey(const QorTileKey& key, int32_t bytesPerPixel,
                                                                MiraGLES2Context* context) {
  // No texture is borrowed here, so no GL context is needed. The state is allocated all the same,
  // since setupTexture supplies the texture when there is something to paint.
  Ref<MiraCVTextureBasedTile> tile =
      Ref<MiraCVTextureBasedTile>::adopt(new MiraCVTextureBasedTile(key, bytesPerPixel, context));
  tile->mState.store(kTileStateAllocated, std::memory_order_release);
  return tile;
}

// Lets go of the image only; a texture still held is returned by the base destructor, which runs
// next.
MiraCVTextureBasedTile::~MiraCVTextureBasedTile() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  mCachedImage = nullptr;
}

void MiraCVTextureBasedTile::releaseCachedCGImage() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  mCachedImage = nullptr;
}

Ref<Image> MiraCVTextureBasedTile::cachedImageRef() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  return mCachedImage;
}

Ref<QorCGImageContainer> MiraCVTextureBasedTile::image() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  // The kept image is preferred because it needs no GL work. Without one, the texture is read only
  // if it is a gpuCVTexture2D; the cast also gives nullptr when there is no texture.
  if (mCachedImage) return QorCGImageContainer::initWithCGImage(mCachedImage);
  if (!dynamic_cast<gpu::gpuCVTexture2D*>(mTexture)) return nullptr;
  Ref<Image> read = readTexture();
  return read ? QorCGImageContainer::initWithCGImage(read) : nullptr;
}

void MiraCVTextureBasedTile::setupTexture() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  if (!mContext) return;
  mTexture = mContext->allocateTextureForTile(mKey, this);
  if (!mTexture) return;
  if (mCachedImage) {
    // upload sends as many rows and columns as the texture has, so an image of another size would
    // be read out of bounds or come out skewed.
    if (mCachedImage->pixelWidth() != mTexture->GetWidth() || mCachedImage->pixelHeight() != mTexture->GetHeight())
      MIRA_CONSISTENCY_FAILURE();
    upload(*mTexture, imageToTexture(*mCachedImage));
    // Set only when a kept image was drawn in; a texture without one still holds no pixels of this
    // tile.
    setInitialized(true);
  }
}

// Ends a paint. The old image is dropped first, so afterwards the tile holds either the texture's
// pixels or, when there was no texture or the read failed, no image at all.
void MiraCVTextureBasedTile::textureToImage() {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  mCachedImage = nullptr;
  if (!mTexture) return;
  // The read must come before the texture is returned, as the context may hand it to another tile
  // afterwards.
  mCachedImage = readTexture();
  if (mContext) mContext->deallocateTextureForTile(mKey, mTexture, this);
  mTexture = nullptr;
}

void MiraCVTextureBasedTile::copyPixels(MiraTileProtocol* source) {
  auto* other = dynamic_cast<MiraCVTextureBasedTile*>(source);
  if (!other || !sameSize(other->mKey, mKey)) MIRA_CONSISTENCY_FAILURE();
  prepareForCopy();
  // The source is asked before this tile's lock is taken, so this tile is not held locked while
  // waiting for the other one.
  Ref<QorCGImageContainer> container = other->imageContainer();
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  mCachedImage = container ? container->CGImage() : nullptr;
}

void MiraCVTextureBasedTile::copyPixels(const unsigned char* bytes, size_t numBytes, size_t) {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  // Writes to the texture alone, so it has an effect only while one is held, between setupTexture
  // and textureToImage; the kept image is not changed.
  if (!mTexture || !glCurrent()) return;
  upload(*mTexture, surfaceRowsToTexture(bytes, numBytes, mKey.mTileSize.width, mKey.mTileSize.height, mBytesPerPixel));
}

void MiraCVTextureBasedTile::copyPixelsTo(unsigned char* dest, size_t numBytes, size_t destWidth) {
  std::lock_guard<mira::platform::RecursiveLock> g(mLock);
  if (!dest) MIRA_CONSISTENCY_FAILURE();
  // While a paint holds the scratch texture its pixels are the current ones (the kept image drawn
  // back, and whatever was painted since).
  if (mTexture || !mCachedImage) {
    MiraTextureBasedTile::copyPixelsTo(dest, numBytes, destWidth);
    return;
  }
  // With no texture held, the kept image serves the copy, and no GL context is needed.
  imageToSurface(*mCachedImage, mBytesPerPixel, dest, numBytes);
}

}  // namespace talvoreader
