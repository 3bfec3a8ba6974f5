/*
 * Turns a freshly painted thumbnail of page 0 into the picture kept for a file. The UI-thread
 * check filters ready tiles and posts a runnable holding the image; the runnable then looks at the
 * document's security type on the background thread. Type 0 leads to a stored PNG, any other type
 * to a password-protected mark on the path and a notification posted back on the UI thread.
 */
#include "reader_ios_src/QorSaveThumbnailRunnable.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorTileIOS.h"

namespace talvoreader {

namespace {


// The loader's path wins; the document's own path is used only when there is no loader.
std::string documentPath(QorDocument* document) {
  if (QorDocLoaderManager* loader = document->getLoaderManager()) return std::string(loader->getFilePath().view());
  return document->getFilePath();
}

}  // namespace

QorSaveThumbnailRunnable::QorSaveThumbnailRunnable(QorDocument* document,
                                                   mira::platform::Ref<mira::platform::Image> thumbnail)
    : QorRunnable(document), thumbnail_(std::move(thumbnail)) {}

void QorSaveThumbnailRunnable::operator()() {
  // The document pointer is only good while the document is open: a runnable that outlived it in
  // the queue does nothing.
  if (!document_ || !QorDocument::isDocumentOpen(DocID_) || !thumbnail_) return;
  const int32_t securityType = document_->getSecurityHandlerType();
  const std::string path = documentPath(document_);
  if (path.empty()) return;
  if (securityType == 0) {
    const std::vector<uint8_t> png = thumbnail_->pngData();
    if (png.empty()) return;
    if (FileOpenUtils* utils = FileOpenUtils::shared()) utils->savePngThumbail(png, path);
    return;
  }
  QorPasswordProtectedFilesManager::shared().setPasswordProtectedFile(true, path);
  // The queued function owns its copy of the path through the shared pointer, so it can run after
  // this runnable has been destroyed.
  auto shared = std::make_shared<const std::string>(path);
  QorThreadManager::postFunctionToUIThread(document_, [shared] {
    mira::platform::Value::Dictionary info{{FileOpenUtilsConstants::thumbnailForFileBrowserUpdatedFilename(), *shared}};
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr, mira::platform::Value(info));
  });
}

bool saveFirstPageThumbnailForReadyTile(QorDocViewManager* docViewManager, const QorTileKey& readyKey) {
  if (!docViewManager) return false;
  QorDocument* document = docViewManager->getDocument();
  QorDocLoaderManager* loader = docViewManager->getDocLoaderManager();
  QorThumbnailManager* thumbnails = docViewManager->getThumbnailManager();
  if (!document || !loader || !thumbnails) return false;
  if (QorApp::isAttachmentDoc(std::string(loader->getFilePath().view()))) return false;
  // A tile whose key differs from the current key of page 0's thumbnail stops here, before a
  // thumbnail is requested.
  if (!(thumbnails->getThumbnailTileKey(0) == readyKey)) return false;
  QorTileObj tile = thumbnails->requestThumbnail(0, false);
  // A tile can exist without being painted, and such a tile has no finished picture to save.
  if (!tile.hasTile() || tile.getState() != kTileStatePainted) return false;
  const auto container = tile.getImageContainer();
  if (!container || !container->CGImage()) return false;
  // The runnable keeps its own reference to the image, so the pixels remain even if the tile and
  // its container go away first. True means posted, not stored: the runnable can still stop at its
  // own checks.
  QorThreadManager::postToBackgroundThread(
      QorRunnableSmartPtr(new QorSaveThumbnailRunnable(document, container->CGImage())));
  return true;
}

}  // namespace talvoreader
