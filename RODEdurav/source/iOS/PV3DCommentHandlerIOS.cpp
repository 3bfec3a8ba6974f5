/*
 * Connects the 3D handler to the comment manager through a registered factory, and supplies the
 * two steps its base leaves to the platform: the progress overlay and the save on a background
 * thread.
 */
#include "RODEdurav/source/iOS/PV3DCommentHandlerIOS.h"

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PV3DProgressViewHandlerIOS.h"
#include "RODEdurav/source/iOS/PVSave3DStreamRunnableIOS.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

void PV3DCommentHandlerIOS::registerHandler() {
  PVCommentManager::registerToolHandlerFactory(PVCommentManager::kHandler3D, [](PVCommentManager* manager) {
    return static_cast<PVCommentToolHandler*>(new PV3DCommentHandlerIOS(manager));
  });
}

std::unique_ptr<PV3DProgressViewHandler> PV3DCommentHandlerIOS::createProgressViewHandler() {
  return std::make_unique<PV3DProgressViewHandlerIOS>(getDocViewManager());
}

void PV3DCommentHandlerIOS::postSave3DStream(const PVEngineComment& comment) {
  QorDocViewManager* view = getDocViewManager();
  // The document is looked up here, before the work changes threads; without a view manager the
  // runnable gets a null document.
  QorThreadManager::postToBackgroundThread(
      QorRunnableSmartPtr(new PVSave3DStreamRunnable(view ? view->getDocument() : nullptr, comment, anchor())));
}

}  // namespace talvoreader
