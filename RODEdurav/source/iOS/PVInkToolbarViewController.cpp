/*
 * Forwards four toolbar buttons to the ink tool handler, which is looked up through the comment
 * manager on each press instead of being stored, so no old pointer to it is kept here.
 */
#include "RODEdurav/source/iOS/PVInkToolbarViewController.h"

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "platform/foundation/ConsistencyFailure.h"

namespace talvoreader {

PVInkCommentHandlerIOS* PVInkToolbarViewController::getInkCommentHandler() const {
  PVCommentManager* manager = docViewManager_ ? commentManagerOf(docViewManager_) : nullptr;
  if (!manager) MIRA_CONSISTENCY_FAILURE();
  // The cast also gives null when the manager returns no handler at all.
  auto* handler = dynamic_cast<PVInkCommentHandlerIOS*>(manager->getToolHandlerForType(kCommentToolInk));
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  return handler;
}

void PVInkToolbarViewController::cancel() { getInkCommentHandler()->endCreation(); }
void PVInkToolbarViewController::done() { getInkCommentHandler()->finishCreation(); }
void PVInkToolbarViewController::undo() { getInkCommentHandler()->undoStroke(); }
void PVInkToolbarViewController::redo() { getInkCommentHandler()->redoStroke(); }

}  // namespace talvoreader
