/*
 * Checks a delete, close or save press against the popup's state and the manager's active comment,
 * passes it to the tool handler and then closes the popup. Cancel makes its own checks because it
 * needs no tool handler. The gesture functions only trim the mask and leave the counting to the
 * document view manager.
 */
#include "RODEdurav/source/PVCommentPopupHandler.h"

#include <cstdio>

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

namespace {
// With groups 0 to 5 this is 63, so a mask of 45 passes unchanged and a mask of 64 becomes 0.
constexpr uint32_t kAllGroups = (1u << kGestureDisableKindCount) - 1;
}

void disableDocViewGestures(QorDocViewManager* manager, uint32_t mask) {
  if (manager) manager->disableGestures(mask & kAllGroups);
}

void enableDocViewGestures(QorDocViewManager* manager, uint32_t mask) {
  if (manager) manager->enableGestures(mask & kAllGroups);
}

bool PVCommentPopupHandler::acceptPress(const char* button) {
  if (!isPopupShown()) {
    std::fprintf(stderr, "talvoreader: %s on a popup no longer shown is ignored\n", button);
    return false;
  }
  // A null comment_ stands for a new note, which has no active comment to match. The pointer is
  // compared but not followed.
  if (comment_ && (!commentManager_ || comment_ != commentManager_->getActiveComment())) {
    std::fprintf(stderr, "talvoreader: %s on the popup of a comment that is not the active one is ignored\n",
                 button);
    closePopup();
    return false;
  }
  if (!toolHandler_) {
    std::fprintf(stderr, "talvoreader: %s on a popup without a tool handler is ignored\n", button);
    closePopup();
    return false;
  }
  return true;
}

void PVCommentPopupHandler::deletePressedOnPopup() {
  if (!acceptPress("delete")) return;
  toolHandler_->deletePopupNote(comment_);
  closePopup();
}

void PVCommentPopupHandler::closePressedOnPopup() {
  if (!acceptPress("close")) return;
  toolHandler_->closePopupNote(comment_);
  closePopup();
}

void PVCommentPopupHandler::savePressedOnPopup(const zq::String& content, const zq::String& author) {
  if (!acceptPress("save")) return;
  if (comment_) {
    toolHandler_->updatePopupNote(comment_, author, content);
  } else {
    // The base createNewPopupNote stops the program, so a tool handler that opens the popup for a
    // new note must override it.
    toolHandler_->createNewPopupNote(nullptr, author, content);
  }
  closePopup();
}

void PVCommentPopupHandler::cancelPressedOnPopup() {
  if (comment_) {
    std::fprintf(stderr, "talvoreader: cancel on the popup of an existing comment is ignored\n");
    return;
  }
  if (!isPopupShown()) {
    std::fprintf(stderr, "talvoreader: cancel on a popup no longer shown is ignored\n");
    return;
  }
  closePopup();
  if (commentManager_) commentManager_->exitCommentAuthoring();
}

}  // namespace talvoreader
