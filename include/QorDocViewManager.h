// The document-view manager as far as the document thread needs it: the one delayed tile check,
// the open document's notifications (UI thread) and the tile manager's answers to the painting
// callbacks (document thread).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorLastViewedPosition.h"

namespace zqdoc {
class Surface;
}

namespace talvoreader {

class QorDocument;
struct QorTileKey;

class QorDocViewManager {
 public:
  explicit QorDocViewManager(QorDocument* document);
  virtual ~QorDocViewManager();
  QorDocViewManager(const QorDocViewManager&) = delete;
  QorDocViewManager& operator=(const QorDocViewManager&) = delete;

  // Posts one fetch-tiles-if-needed runnable to the UI thread `millis` later, unless one is pending.
  // Callable from any thread.
  void scheduleFetchTilesIfNeeded(int millis);
  bool isFetchTilesScheduled() const { return fetchScheduled_.load(std::memory_order_acquire); }

  // On the UI thread, when the scheduled check comes due: asks for the missing tiles of the view.
  virtual void fetchTilesIfNeeded() {}

  // The open document's notifications, delivered on the UI thread.
  virtual void goToPage(int32_t /*page*/, bool /*animated*/) {}
  virtual void setZoomAndScrollOffset(double /*zoom*/, int32_t /*x*/, int32_t /*y*/) {}
  virtual void repaintRect(const QorDocRect& /*rect*/) {}
  virtual void updateTextHighlightView(int32_t /*page*/, const std::vector<QorDocRect>& /*rects*/) {}
  virtual void addAnalyticsString(const std::string& /*text*/) {}

  // The loader manager's calls around saves, the close and a file swap (UI thread); the manager
  // passes the first four on to its handlers.
  virtual void docWillSave() {}
  virtual void docDidSave() {}
  virtual void docWillClose() {}
  virtual void docFilePathChanged() {}
  // Where the reader is now; leaves the position as given when the manager has nothing to report.
  virtual void getLastViewedPosition(QorLastViewedPosition& /*position*/) {}
  // Flag 1: the thumbnail cache too.
  virtual void clearCaches(int /*flags*/) {}
  virtual void releaseOffscreenTiles(bool /*wait*/) {}

  // The tile manager's answers to the renderer's painting callbacks (document thread): whether it
  // wants partly painted surfaces, taking one, and whether the surface being painted still matters.
  // Without a tile manager: no, nothing, and no.
  virtual bool wantsIntermediateFeedback() { return false; }
  virtual void doIntermediateBlit(zqdoc::Surface* /*surface*/) {}
  virtual bool isSurfaceTileCurrent(zqdoc::Surface* /*surface*/) { return false; }
  // UI thread: the tile of the key (or every tile overlapping it) is ready to be drawn.
  virtual void requestCanvasRedraw(const QorTileKey& /*key*/) {}

  QorDocument* getDocument() const { return document_; }

 private:
  QorDocument* document_;
  std::atomic<bool> fetchScheduled_{false};
};

}  // namespace talvoreader
