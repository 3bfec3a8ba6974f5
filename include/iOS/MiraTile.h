// The CPU tile of this platform: its pixels in a heap buffer while it is painted, and in a read-only
// mapping of an already unlinked file under the caches folder once it is painted, so that many
// painted tiles cost little memory. Also the image container the views take a tile's picture from,
// the mapping delay and the registry of the tile keys shown on screen.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/graphics/Image.h"
#include "talvoreader/iOS/MiraTileProtocol.h"

#define MIRA_TILE_CONSTANTS(X)   \
  X(double, mapBufferDelay, 0.25) \
  X(double, heapTileScreens, 1.0)
BB_DECLARE_CONSTANTS(MiraTileConstants, MIRA_TILE_CONSTANTS);

namespace talvoreader {

// A display image handed to the views.
class QorCGImageContainer : public mira::platform::Object {
 public:
  // A null image is a consistency failure.
  static mira::platform::Ref<QorCGImageContainer> initWithCGImage(mira::platform::Ref<mira::platform::Image> image);
  const mira::platform::Ref<mira::platform::Image>& CGImage() const { return mImage; }

 private:
  explicit QorCGImageContainer(mira::platform::Ref<mira::platform::Image> image) : mImage(std::move(image)) {}
  mira::platform::Ref<mira::platform::Image> mImage;
};

class MiraTile final : public MiraTileProtocol {
 public:
  // State 2 with a heap buffer of bufferSize bytes (not cleared), or state 1 when none could be had.
  static mira::platform::Ref<MiraTile> initWithKey(const QorTileKey& key, int32_t bytesPerPixel);
  ~MiraTile() override;

  void fill(int xMin, int yMin, int xMax, int yMax, int rgb) override;
  // The heap buffer, else the read-only mapping; neither is a consistency failure.
  unsigned char* activeBuffer() override;
  mira::platform::RecursiveLock& lock() override { return mLock; }
  QorTileKey key() const override { return mKey; }
  int32_t state() override { return mState.load(std::memory_order_acquire); }
  int32_t overlayRequirement() override { return mOverlayRequirement.load(std::memory_order_acquire); }
  int32_t bytesPerPixel() const override { return mBytesPerPixel; }
  void setOverlayRequirement(int32_t requirement) override {
    mOverlayRequirement.store(requirement, std::memory_order_release);
  }
  void flipTileColorsInGrayScale() override {}
  // Nothing when unchanged or discarded; entering 5 maps the buffer, at once or after the delay.
  void setTileState(int32_t state) override;
  // A tile painted for the screen on view is shown within a frame: moved into its file at once (the
  // heap past its budget), its picture would be read back from the file, and the first screen would
  // wait for the writing. Such a tile keeps its heap pixels when it is painted, as a tile a view
  // already shows does: it moves once a view has taken its picture, or after the mapping delay.
  void keepUntilShown() override { mKeepUntilShown.store(true, std::memory_order_release); }
  // Pixel (x, y) of the heap buffer, brought back from the mapping first and made the tile's own
  // when a display image shares it; the caller writes until it checks the pixels in.
  unsigned char* checkOut(int x, int y, int xMax, int yMax, size_t* stride) override;
  // Drops the display image the written rows made stale.
  void checkIn(unsigned char* pixels) override;
  void prepareForCopy() override;
  mira::platform::Ref<QorCGImageContainer> imageContainer() override { return image(); }
  // Source: a MiraTile of the same size (anything else is a consistency failure).
  void copyPixels(MiraTileProtocol* source) override;
  int surfaceKind() const override { return 0; }
  uint32_t texture() const override { return 0; }

  // The display image, found again while memory-mapped buffers are in use and a view still holds it.
  // A painted tile's heap pixels that nobody is writing are the image's own pixels: the image shares
  // them (a later write goes to a copy the tile makes first), so that a tile shown while its pixels
  // are still on the heap does not cost them twice. Otherwise the image holds a copy. Null when no
  // image can be made of the tile.
  mira::platform::Ref<QorCGImageContainer> image();
  void releaseCachedCGImage();
  size_t bufferSize() const;
  bool memoryMapped();
  bool canMapBuffer();
  // The `mmapCacheTiles` preference.
  static bool mappingEnabled();

  void mapBuffer();
  void unmapBuffer();
  void mapBufferIfNotInUse();
  // Called by the cache that drops the tile: nothing pending for it runs any more.
  void removedFromCache();

  // The folder backing files are made in: the caches folder's "Tiles/<pid>", made (and the folders
  // of processes that are gone removed) on first use. Empty when it cannot be had safely.
  static std::string cacheFolderPath();
  // Makes "<cachesFolder>/Tiles/<pid>" (owner-only), first removing what "Tiles" holds except the
  // folders of other processes that still run. Empty when the folders are not plainly ours.
  static std::string makeCacheFolder(const std::string& cachesFolder);
  // Bytes of page tile pixels on the heap (painted or being painted), and their budget:
  // `heapTileScreens` screens of the device. A page tile painted ahead, off the screen, waits on the
  // heap for its display image before it moves into its file, while the heap's page tiles are
  // within the budget; past it, it moves at once. One screen: the tiles painted ahead for the next
  // Page Down stay on the heap, and a session's peak memory is not raised by a second screen of them.
  static size_t pageTileHeapBytes();
  static size_t pageTileHeapBudget();
  // Gives the large buffers kept for the next tiles back to the system (a reader at rest paints
  // nothing soon); answers how many bytes went back.
  static size_t releaseSpareBuffers();
  // Tests choose the application's memory-mapped-buffers answer (nullopt: the application's).
  static void setUseMemoryMappedBuffersForTesting(std::optional<bool> use);

 private:
  MiraTile(const QorTileKey& key, int32_t bytesPerPixel);
  // Under the lock: the pixels back on the heap whatever the preference says.
  void bringBufferToHeap();
  void scheduleDelayedMapping();
  static bool useMemoryMappedBuffers();
  // Under the lock: the display image kept or still shown, and keeping one.
  mira::platform::Ref<mira::platform::Image> keptImage() const;
  void keepImage(const mira::platform::Ref<mira::platform::Image>& picture);
  // Under the lock: a heap buffer taken for the pixels and given up, counted for page tiles.
  struct HeapPixels;
  std::shared_ptr<HeapPixels> takeHeapBuffer();
  void dropHeapBuffer();
  // Under the lock: the heap pixels for a write, brought back from the mapping and, when a display
  // image shares them, copied into a buffer of the tile's own first. Null when none could be had.
  unsigned char* writableHeapBuffer();
  // Under the lock: a display image of the pixels, sharing the heap buffer when it may.
  mira::platform::Ref<mira::platform::Image> makeImage();

  std::atomic<bool> mCanMapBuffer{false};
  std::atomic<bool> mKeepUntilShown{false};
  mira::platform::RecursiveLock mLock;
  std::atomic<int32_t> mState{kTileStateUnallocated};
  std::atomic<int32_t> mOverlayRequirement{kOverlayRequirementUnknown};
  int32_t mBytesPerPixel;
  mira::platform::Weak<mira::platform::Image> mShownImage;
  std::shared_ptr<HeapPixels> mHeap;
  int mCheckedOut = 0;  // check-outs not yet checked in
  int mMappedFile = -1;
  unsigned char* mMappedBuffer = nullptr;
  QorTileKey mKey;
};

// The keys of the tiles the views show (duplicates allowed: two views may show one key).
void addInUseTileKey(const QorTileKey& key);
// Removes every entry equal to the key.
void removeInUseTileKey(const QorTileKey& key);
bool isTileKeyInUse(const QorTileKey& key);

}  // namespace talvoreader
