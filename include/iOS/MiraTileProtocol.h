// The platform side of a tile: the object that owns a tile's pixels (a memory tile, or a
// texture tile) behind the surface handle the tile manager and the engine work with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/foundation/Locks.h"
#include "platform/foundation/Object.h"
#include "talvoreader/QorTileKey.h"

namespace talvoreader {

class QorCGImageContainer;

class MiraTileProtocol : public mira::platform::Object {
 public:
  virtual void fill(int xMin, int yMin, int xMax, int yMax, int rgb) = 0;
  // The pixels in use; only for reading unless the tile says otherwise.
  virtual unsigned char* activeBuffer() = 0;
  // Guards every buffer operation; recursive.
  virtual mira::platform::RecursiveLock& lock() = 0;
  virtual QorTileKey key() const = 0;
  virtual int32_t state() = 0;
  virtual int32_t overlayRequirement() = 0;
  virtual int32_t bytesPerPixel() const = 0;
  virtual void setOverlayRequirement(int32_t requirement) = 0;
  virtual void flipTileColorsInGrayScale() = 0;
  virtual void setTileState(int32_t state) = 0;
  // The tile is painted for the screen on view: once painted it stays where a view can take its
  // picture until one has (or the mapping delay has passed), rather than moving away at once.
  virtual void keepUntilShown() {}
  // Pixel (x, y) for writing, and the row stride.
  virtual unsigned char* checkOut(int x, int y, int xMax, int yMax, size_t* stride) = 0;
  virtual void checkIn(unsigned char* pixels) = 0;
  // Makes the pixels writable (brings them back to the heap).
  virtual void prepareForCopy() = 0;
  // The image a view shows; null when the tile has none.
  virtual mira::platform::Ref<QorCGImageContainer> imageContainer() = 0;
  // All pixels of a tile of the same class and size.
  virtual void copyPixels(MiraTileProtocol* source) = 0;
  // 0 memory, 1 texture.
  virtual int surfaceKind() const = 0;
  // The GL texture name of a texture tile; 0 for a memory tile.
  virtual uint32_t texture() const = 0;
};

}  // namespace talvoreader
