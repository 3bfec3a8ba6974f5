#include "talvoreader/QorTileUtils.h"

#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileCache.h"

namespace talvoreader {

void QorRequestCanvasRedrawRunnable::operator()() {
  if (mViewManager) mViewManager->requestCanvasRedraw(mKey);
}

void QorTileUtils::postCanvasRedraw(QorDocViewManager* viewManager, const QorTileKey& key) {
  if (!viewManager) return;
  QorThreadManager::postToUIThread(
      QorRunnableSmartPtr(new QorRequestCanvasRedrawRunnable(viewManager->getDocument(), viewManager, key)));
}

void QorTileUtils::removeAllTiles(QorTileCache* cache, QorDocViewManager*) {
  if (!cache) return;
  for (const QorTileKey& key : cache->getKeys()) {
    QorTileObj tile = cache->getTile(key, false);
    if (tile.getState() != kTileStateUnallocated) tile.setTileStateChecked(kTileStateDiscarded, true);
  }
}

}  // namespace talvoreader
