// The tile manager of one document view, as the document-view manager uses it: the tile walks that
// draw and check the visible area, pre-caching, overlay invalidation, cache clearing and the
// painting callbacks' answers. This base answers as a manager that holds no tile: nothing drawn,
// nothing painted, nothing to release. The painting tile manager derives from it.
#pragma once

#include <cstdint>

#include "talvoreader/QorGeometry.h"
#include "zq/Geometry.h"

namespace zqdoc {
class Surface;
}

namespace talvoreader {

class QorCanvas;
class QorDocViewManager;

// Answers of the tile walks.
inline constexpr int32_t kAreaNoTile = 0;
inline constexpr int32_t kAreaIncomplete = 1;
inline constexpr int32_t kAreaComplete = 2;

class QorTileManager {
 public:
  QorTileManager(QorDocViewManager* viewManager, int32_t screenWidth, int32_t screenHeight)
      : viewManager_(viewManager), screen_{screenWidth, screenHeight} {}
  QorTileManager(const QorTileManager&) = delete;
  QorTileManager& operator=(const QorTileManager&) = delete;
  virtual ~QorTileManager() = default;

  virtual void setScreenSize(int32_t width, int32_t height) { screen_ = {width, height}; }
  // True when the visible area is completely painted at the current zoom, mode and page.
  virtual bool isScreenPaintComplete(bool /*overlayAware*/) { return false; }
  virtual int32_t isAreaPainted(const QorRect& /*area*/, double /*zoom*/, QorPageNum /*page*/, PDFViewMode /*mode*/,
                                bool /*overlayAware*/) {
    return kAreaNoTile;
  }
  virtual int32_t drawTransientZoom(QorCanvas* /*canvas*/, const QorRect& /*viewRect*/, const QorRect& /*dest*/,
                                    double /*zoom*/, QorPoint /*offset*/, QorPageNum /*page*/, PDFViewMode /*mode*/) {
    return kAreaNoTile;
  }
  virtual int32_t drawTilesIntoCanvas(QorCanvas* /*canvas*/, const QorRect& /*area*/, const QorRect& /*dest*/,
                                      double /*zoom*/, QorPageNum /*page*/, PDFViewMode /*mode*/,
                                      bool /*overlayAware*/) {
    return kAreaNoTile;
  }
  virtual void preCacheTiles() {}
  // A galley-pixel area of a page whose annotations changed.
  virtual void invalidateOverlayTiles(const QorRect& /*area*/, QorPageNum /*page*/) {}
  virtual void clearCache() {}
  virtual void releaseOffscreenTiles(bool /*wait*/) {}
  virtual void removeAllTiles() {}

  // The renderer's painting callbacks (document thread).
  virtual bool wantsIntermediateFeedback() { return false; }
  virtual void doIntermediateBlit(zqdoc::Surface* /*surface*/) {}
  virtual bool isSurfaceTileCurrent(zqdoc::Surface* /*surface*/) { return false; }

  QorDocViewManager* getDocViewManager() const { return viewManager_; }
  QorSize getScreenSize() const { return screen_; }

 private:
  QorDocViewManager* viewManager_;
  QorSize screen_;
};

}  // namespace talvoreader
