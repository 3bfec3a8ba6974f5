/*
 * Asks for a canvas redraw of a thumbnail's tile once that thumbnail is ready, and supplies the
 * factory for this platform's thumbnail manager.
 */
#include "talvoreader/iOS/QorThumbnailManagerIOS.h"

#include "talvoreader/QorTileUtils.h"

namespace talvoreader {

void QorThumbnailManagerIOS::onThumbnailReady(QorPageNum page) {
  QorTileUtils::postCanvasRedraw(getDocViewManager(), getThumbnailTileKey(page));
}

}  // namespace talvoreader

namespace talvoreader {

QorThumbnailManager* createPlatformThumbnailManager(QorDocViewManager* viewManager) {
  return new QorThumbnailManagerIOS(viewManager);
}

}  // namespace talvoreader
