#include "RODEdurav/source/iOS/PVSave3DStreamRunnableIOS.h"

#include "RODEdurav/source/PV3DCommentHandler.h"
#include "RODEdurav/source/iOS/PV3DAnnotOpenController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

void PVSave3DStreamRunnable::doSave() {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (!comment_ || !document_) return;
  const std::string path = PV3DCommentHandler::save3DStreamImpl(document_, comment_.get());
  if (!path.empty()) {
    QorThreadManager::postToUIThread(QorRunnableSmartPtr(
        new PVOpen3DStreamInAppRunnable(document_, document_->getDocViewManager(), handler_, path)));
  }
  QorThreadManager::postFunctionToUIThread(document_, [handler = handler_] {
    if (auto h = handler.lock()) (*h)->hideProgressView();
  });
}

void PVOpen3DStreamInAppRunnable::doOpenInApp(const std::string& path) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  (void)docViewManager_;
  PV3DAnnotOpenController::launchDocumentAtPath(path);
}

}  // namespace talvoreader
