/*
 * Carries a tap on a 3D annotation through to a numbered file. handleTap checks the permission and
 * calls save3DStream, which replaces the overlay and hands the comment to the subclass's
 * postSave3DStream. save3DStreamImpl does the export and is static, so it reaches neither the
 * handler nor its overlay. The counter it advances is shared by all documents in the process.
 */
#include "RODEdurav/source/PV3DCommentHandler.h"

#include <filesystem>
#include <utility>

#include "RODEdurav/source/PVCommentManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentInterface.h"
#include "zq/Dict.h"
#include "zq/Handles.h"
#include "zq/String.h"

namespace talvoreader {

namespace {

// Read and increased on the document thread only.
int gExportCounter = 0;
// Names taken by files the export did not make are passed over, this many at most.
constexpr int kMaxTakenNames = 1000;

}  // namespace

PV3DCommentHandler::PV3DCommentHandler(PVCommentManager* manager)
    : PVCommentToolHandler(manager), anchor_(std::make_shared<PV3DCommentHandler*>(this)) {}

PV3DCommentHandler::~PV3DCommentHandler() {
  if (progress_) progress_->finish();
  progress_.reset();
}

bool PV3DCommentHandler::handleTap(PVComment* comment, QorPoint, QorPageNum, bool) {
  const PVEngineComment engine = comment ? comment->getSharedComment() : nullptr;
  QorDocViewManager* view = getCommentManager() ? getCommentManager()->getDocViewManager() : nullptr;
  if (engine && view && view->isOperationPermitted(0, 3, false)) save3DStream(engine);
  return false;
}

void PV3DCommentHandler::hideProgressView() {
  if (!progress_) return;
  progress_->finish();
  progress_->dismiss();
  progress_.reset();
}

bool PV3DCommentHandler::save3DStream(const PVEngineComment& comment) {
  // Runs ahead of the checks, so a call that then returns false has still ended the earlier
  // overlay.
  hideProgressView();
  QorDocViewManager* view = getCommentManager() ? getCommentManager()->getDocViewManager() : nullptr;
  if (!view) return false;
  if (!view->getDocument()) MIRA_CONSISTENCY_FAILURE();
  progress_ = createProgressViewHandler();
  // An overlay that could not be shown stays in progress_ until the next save, hideProgressView or
  // the destructor finishes it.
  if (!progress_ || !progress_->show()) return false;
  postSave3DStream(comment);
  return true;
}

std::string PV3DCommentHandler::save3DStreamImpl(QorDocument* document, zqdoc::Comment* comment) {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (!document || !comment) return {};
  vqt::Dict properties(1);
  comment->getProperty(properties, zqdoc::kProp3DMarker);
  const vqt::String subtype = vqt::String::cast(properties.get(vqt::Value::fromInt(zqdoc::kProp3DMarker)));
  // Returns before the counter moves, so a comment without a 3D subtype uses up no number.
  if (subtype.isNull() || subtype.view().empty()) return {};
  QorRendererClient* client = document->getRendererClient();
  for (int tries = 0; tries < kMaxTakenNames; ++tries) {
    // With the counter at 4 and the names for 5 and 6 taken, the tries use 5, 6 and 7, and the
    // counter ends at 7.
    const int number = gExportCounter + 1;
    const zq::String name = comment->exportDataToTempFile(zq::String("3DD"), zq::String(), number);
    ++gExportCounter;
    if (!name.isNull() && !name.view().empty()) {
      return (std::filesystem::path(document->getExtractionFolder()) / std::string(name.view())).string();
    }
    if (client) client->discardTempFile();
    // Only a taken name is worth another number; any other failure, or having no client to ask,
    // ends the loop with an empty path.
    if (!client || !client->tempFileNameTaken()) break;
  }
  return {};
}

int PV3DCommentHandler::lastExportNumber() { return gExportCounter; }

}  // namespace talvoreader
