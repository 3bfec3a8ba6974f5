// The tile handle of this platform: a surface the tile manager and the engine work with, holding a
// strong reference to the platform tile that owns the pixels. A handle without a platform tile (a
// look-up that found nothing) reports state 1 and overlay requirement 1. Copies share the tile.
#pragma once

#include <cstdint>

#include "platform/foundation/Object.h"
#include "talvoreader/QorTile.h"

namespace talvoreader {

class MiraTileProtocol;
class QorCGImageContainer;

class QorTileIOS final : public QorTile {
 public:
  QorTileIOS();
  explicit QorTileIOS(mira::platform::Ref<MiraTileProtocol> tile);
  QorTileIOS(const QorTileIOS& other);
  QorTileIOS& operator=(const QorTileIOS& other);
  ~QorTileIOS() override;

  // The platform tile's kind; a handle without one is a consistency failure.
  int getSurfaceKind() override;
  int getPixelLayout() override { return 514; }
  uint8_t* checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) override;
  void checkIn(uint8_t* pixels) override;
  gpu::gpuRenderContext* acquireGpuRenderContext() override;
  void releaseGpuRenderContext(gpu::gpuRenderContext* context) override;
  // A memory bitmap standing for a texture tile; null for a memory tile.
  zqdoc::Surface* createCompatibleSurface(zqdoc::SurfaceKind kind, bool copyContents) override;
  void fill(int xMin, int yMin, int xMax, int yMax, int rgb) override;

  void prepareForCopy() override;
  void copyPixels(const QorTile& source) override;
  void copyPixels(const unsigned char* source, size_t numBytes, size_t sourceWidth, bool flipToGray) override;
  int32_t getState() override;
  void lock() override;
  void unlock() override;
  int32_t getOverlayRequirement() override;
  void setOverlayRequirement(int32_t requirement) override;
  void flipTileColorsInGrayScale() override;
  void setTileState(int32_t state) override;
  // See MiraTileProtocol::keepUntilShown; nothing without a platform tile.
  void keepUntilShown();

  // The image a view shows; null without a platform tile.
  mira::platform::Ref<QorCGImageContainer> getImageContainer() const;
  // The GL texture name; 0 without a texture tile.
  uint32_t getTexture() const;

  MiraTileProtocol* platformTile() const { return mTile.get(); }
  bool hasTile() const { return static_cast<bool>(mTile); }

 private:
  mira::platform::Ref<MiraTileProtocol> mTile;
};

// The ordering of tiles as map keys: zoom, page, x, y, then kind, each ascending.
bool compareTiles(const QorTileIOS& a, const QorTileIOS& b);

}  // namespace talvoreader
