// What the tile and thumbnail managers share: telling the user interface that a tile is ready, and
// marking every tile of a cache discarded.
#pragma once

#include "talvoreader/QorRunnable.h"
#include "talvoreader/QorTileKey.h"

namespace talvoreader {

class QorDocViewManager;
class QorTileCache;

// UI thread: the view manager redraws what overlaps the key.
class QorRequestCanvasRedrawRunnable final : public QorRunnable {
 public:
  QorRequestCanvasRedrawRunnable(QorDocument* document, QorDocViewManager* viewManager, const QorTileKey& key)
      : QorRunnable(document), mViewManager(viewManager), mKey(key) {}
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeOther; }
  const QorTileKey& key() const { return mKey; }

 private:
  QorDocViewManager* mViewManager;
  QorTileKey mKey;
};

struct QorTileUtils {
  // Posts a redraw of the key to the UI thread.
  static void postCanvasRedraw(QorDocViewManager* viewManager, const QorTileKey& key);
  // Every allocated tile of the cache goes to state 6; the tiles stay until the cache is cleared.
  static void removeAllTiles(QorTileCache* cache, QorDocViewManager* viewManager);
};

}  // namespace talvoreader
