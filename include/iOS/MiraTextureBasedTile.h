// The GPU tiles of this platform. A MiraTextureBasedTile owns a GL texture for its whole life: the
// engine paints into it through a render context, the GL render views draw it as it is, and its
// pixels come back to the CPU only when something asks (an image for a view, rows for a memory
// surface standing in for it). A MiraCVTextureBasedTile owns no texture between paints: for one
// paint it borrows the scratch texture of its tile type and afterwards keeps the pixels as an image.
//
// Texture rows run from the tile's top row up, as the engine paints them; the rows handed to and
// asked of a tile on the CPU are the surface's: blue, green, red, unused, top row first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Image.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/MiraTileProtocol.h"

namespace gpu {
class gpuTexture2D;
}

namespace talvoreader {

class MiraGLES2Context;

class MiraTextureBasedTile : public MiraTileProtocol {
 public:
  // State 2 with a texture of the key's size from the context (none yet for pixel-buffer tiles), or
  // state 1 when no texture could be had. `context` null: the shared context.
  static mira::platform::Ref<MiraTextureBasedTile> initWithKey(const QorTileKey& key, int32_t bytesPerPixel,
                                                               MiraGLES2Context* context = nullptr);
  // Gives the texture back to the context.
  ~MiraTextureBasedTile() override;

  // The CPU-style operations do not apply to textures.
  void fill(int, int, int, int, int) override {}
  unsigned char* activeBuffer() override { return nullptr; }
  unsigned char* checkOut(int, int, int, int, size_t*) override { return nullptr; }
  void checkIn(unsigned char*) override {}
  void prepareForCopy() override {}
  void flipTileColorsInGrayScale() override {}

  mira::platform::RecursiveLock& lock() override { return mLock; }
  QorTileKey key() const override { return mKey; }
  int32_t state() override;
  // Nothing when unchanged or discarded (6 is final).
  void setTileState(int32_t state) override;
  int32_t overlayRequirement() override;
  void setOverlayRequirement(int32_t requirement) override;
  int32_t bytesPerPixel() const override { return mBytesPerPixel; }
  int surfaceKind() const override { return 1; }
  uint32_t texture() const override;

  // The texture read back (with a context of the share group current), or null.
  mira::platform::Ref<QorCGImageContainer> imageContainer() override;
  // A GPU copy of a texture tile of the same size; the next paint starts from these pixels. Any
  // other source is a consistency failure.
  void copyPixels(MiraTileProtocol* source) override;
  // copyPixels:numBytesToCopy:srcWidth: — surface rows (blue, green, red, unused; width x bytes per
  // pixel each, top first) into the texture. Rows past `numBytes` are left black.
  virtual void copyPixels(const unsigned char* bytes, size_t numBytes, size_t srcWidth);
  // copyPixelsTo:numBytesToCopy:destWidth: — the tile's pixels as surface rows, at most `numBytes`.
  virtual void copyPixelsTo(unsigned char* dest, size_t numBytes, size_t destWidth);

  gpu::gpuTexture2D* gpuTexture() const { return mTexture; }
  MiraGLES2Context* gles2Context() const { return mContext; }
  bool initialized() const { return mInitialized.load(std::memory_order_acquire); }
  void setInitialized(bool initialized) { mInitialized.store(initialized, std::memory_order_release); }

 protected:
  MiraTextureBasedTile(const QorTileKey& key, int32_t bytesPerPixel, MiraGLES2Context* context);
  // The texture's pixels as an image (red, green, blue in memory), or null.
  mira::platform::Ref<mira::platform::Image> readTexture() const;

  std::atomic<bool> mInitialized{false};
  mira::platform::RecursiveLock mLock;
  std::atomic<int32_t> mState{kTileStateUnallocated};
  std::atomic<int32_t> mOverlayRequirement{kOverlayRequirementUnknown};
  int32_t mBytesPerPixel;
  MiraGLES2Context* mContext;
  gpu::gpuTexture2D* mTexture = nullptr;
  QorTileKey mKey;
};

class MiraCVTextureBasedTile final : public MiraTextureBasedTile {
 public:
  // State 2, no texture until its first paint.
  static mira::platform::Ref<MiraCVTextureBasedTile> initWithKey(const QorTileKey& key, int32_t bytesPerPixel,
                                                                 MiraGLES2Context* context = nullptr);
  ~MiraCVTextureBasedTile() override;

  // The kept image, else one read from the scratch texture while the tile holds it; null with
  // neither.
  mira::platform::Ref<QorCGImageContainer> image();
  mira::platform::Ref<QorCGImageContainer> imageContainer() override { return image(); }

  // Around one GPU paint: borrows the scratch texture of the tile type and restores the kept image
  // into it; afterwards keeps the painted pixels as the image and gives the texture back.
  void setupTexture();
  void textureToImage();

  // Shares the source's image (a copy of pixels for free).
  void copyPixels(MiraTileProtocol* source) override;
  // Surface rows into the scratch texture; nothing while the tile holds none.
  void copyPixels(const unsigned char* bytes, size_t numBytes, size_t srcWidth) override;
  // The kept image as surface rows; without one it is a consistency failure.
  void copyPixelsTo(unsigned char* dest, size_t numBytes, size_t destWidth) override;
  void releaseCachedCGImage();
  mira::platform::Ref<mira::platform::Image> cachedImageRef();

 private:
  using MiraTextureBasedTile::MiraTextureBasedTile;
  mira::platform::Ref<mira::platform::Image> mCachedImage;
};

}  // namespace talvoreader
