// The reader's surfaces: the engine surface every tile and bitmap derives from, the abstract tile
// with its copies, night-mode conversion and checked state changes, and the plain memory bitmap.
// Every surface of the reader has 4 bytes per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "talvoreader/QorTileKey.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader {

// Bytes per pixel of an engine pixel layout: 3 colour bytes when bit 0 or 1 is set, else 2 when bit
// 2 or 3 is, else 1; plus 1 with an alpha or filler byte (any bit of 0x330).
int bytesPerPixelForLayout(int layout);
// The process-wide value, computed once from the layout of the first surface that asks.
int getBytesPerPixel(int layout);

class QorSurface : public zqdoc::Surface {
 public:
  explicit QorSurface(int surfaceKind = zqdoc::kMemorySurface) : mSurfaceKind(surfaceKind) {}
  QorSurface(const QorSurface&) = default;
  QorSurface& operator=(const QorSurface&) = default;
  ~QorSurface() override = default;

  int getSurfaceKind() override { return mSurfaceKind; }
  int getPixelLayout() override { return 2; }
  const uint8_t* getTransferTable(int) override { return nullptr; }
  velloria::imaging_model::Encoder* getSurfaceEncoder(int) override { return nullptr; }
  int getDitherMode(int) override { return 0; }
  uint8_t* checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) override = 0;
  void checkIn(uint8_t*) override {}
  gpu::gpuRenderContext* acquireGpuRenderContext() override { return nullptr; }
  void releaseGpuRenderContext(gpu::gpuRenderContext*) override {}
  zqdoc::Surface* createCompatibleSurface(zqdoc::SurfaceKind, bool) override { return nullptr; }
  void fill(int xMin, int yMin, int xMax, int yMax, int rgb) override = 0;
  // Night mode: each pixel's colour bytes become 255 minus their average; the alpha or filler byte
  // stays. Needs 4 bytes per pixel.
  void flipColorsInGrayScale(uint8_t* pixels, size_t count) override;

 protected:
  int32_t mSurfaceKind;
};

class QorTile : public QorSurface {
 public:
  QorTile(int surfaceKind, const QorTileKey& key) : QorSurface(surfaceKind), mTileSize(key.mTileSize), mKey(key) {}
  QorTile(const QorTile&) = default;
  QorTile& operator=(const QorTile&) = default;

  // Makes the pixel buffer writable before a copy.
  virtual void prepareForCopy() = 0;
  // All pixels of a tile of the same size.
  virtual void copyPixels(const QorTile& source) = 0;
  // Rows of a buffer whose rows are `sourceWidth` pixels. When `sourceWidth` is the tile width,
  // `numBytes` bytes are copied in one block, and nothing when the tile cannot hold them. Otherwise
  // the tile's rows are copied one by one, and only when `sourceWidth` is at least the tile width
  // and the `numBytes` bytes the source holds cover every row read; else nothing. `flipToGray`
  // converts the whole tile for night mode afterwards.
  virtual void copyPixels(const unsigned char* source, size_t numBytes, size_t sourceWidth, bool flipToGray);
  virtual int32_t getState() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual int32_t getOverlayRequirement() = 0;
  virtual void setOverlayRequirement(int32_t requirement) = 0;
  // Converts the whole tile for night mode.
  virtual void flipTileColorsInGrayScale();
  virtual void setTileState(int32_t state) = 0;

  // Every state change of the tile and thumbnail managers: entering the painted state with night
  // mode on converts the pixels first, unless they are already converted.
  void setTileStateChecked(int32_t state, bool alreadyConverted);

  const QorTileKey& getKey() const { return mKey; }
  zq::IntegralSize getTileSize() const { return mTileSize; }

 protected:
  zq::IntegralSize mTileSize;
  QorTileKey mKey;
};

// A memory bitmap of packed rows: several tiles painted at once, or a texture tile's memory copy.
class QorBitmap : public QorSurface {
 public:
  // The pixels start undefined; the stop for more than 1 GiB of them.
  QorBitmap(int32_t width, int32_t height, int32_t pixelLayout, const QorTileKey& key);
  QorBitmap(const QorBitmap&) = delete;
  QorBitmap& operator=(const QorBitmap&) = delete;
  ~QorBitmap() override = default;

  int getPixelLayout() override { return mPixelLayout; }
  // Pixel (xMin, yMin) and the row stride; the far corner is not used. Null outside the bitmap.
  uint8_t* checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) override;
  void checkIn(uint8_t*) override {}
  // 0xRRGGBB as an opaque pixel of the bitmap's layout, clipped to the bitmap.
  void fill(int xMin, int yMin, int xMax, int yMax, int rgb) override;

  int32_t width() const { return mWidth; }
  int32_t height() const { return mHeight; }
  size_t rowBytes() const;
  uint8_t* data() { return mBuffer.get(); }
  const QorTileKey& getKey() const { return mKey; }

 private:
  struct FreeBuffer {
    size_t bytes;
    void operator()(uint8_t* p) const;
  };
  int32_t mWidth, mHeight, mPixelLayout;
  std::unique_ptr<uint8_t, FreeBuffer> mBuffer;
  QorTileKey mKey;
};

}  // namespace talvoreader
