/*
 * Puts the note editor on screen as a child of the document's view controller and takes it down
 * again. Showing closes an earlier popup, has the registered UI services build the editor, then
 * takes the gesture groups. Closing, which the destructor also does, returns those groups and
 * announces the dismissal. Edit mode adds and drops its group in the same mask, so each gesture
 * change here has to be recorded there.
 */
#include "RODEdurav/source/iOS/PVCommentPopupHandlerIOS.h"

#include <cstdio>
#include <utility>

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/iOS/MiraApp.h"

namespace talvoreader {

namespace {

mira::platform::Color colorWithQorColor(const PVPopupColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

// Does nothing without a controller, navigation controller or toolbar, so showing and closing can
// both pass null.
void setToolbarTranslucent(mira::ui::ViewController* controller, bool translucent) {
  mira::ui::NavigationController* nav = controller ? controller->navigationController() : nullptr;
  if (nav && nav->toolbar()) nav->toolbar()->translucent = translucent;
}

void post(const std::string& name) { mira::platform::NotificationCenter::defaultCenter().postNotificationName(name); }

}  // namespace

// closePopup parks the editor in closed_, so the reset releases it while the handler's other
// members still exist.
PVCommentPopupHandlerIOS::~PVCommentPopupHandlerIOS() {
  closePopup();
  closed_.reset();
}

// Passes on only the groups not yet in the mask, so one popup disables a group once however often
// it is asked, and the single enable at closing balances it. A second enteredEditMode finds fresh
// equal to 0 and returns.
void PVCommentPopupHandlerIOS::disable(uint32_t mask) {
  const uint32_t fresh = mask & ~disabledMask_;
  if (!fresh) return;
  PVCommentManager* cm = getCommentManager();
  disableDocViewGestures(cm ? cm->getDocViewManager() : nullptr, fresh);
  disabledMask_ |= fresh;
}

void PVCommentPopupHandlerIOS::showPopup(PVComment* comment, PVCommentToolHandler* handler,
                                         const PVPopupColor& inner, const PVPopupColor& outer, bool selectable,
                                         bool editable, bool deletable, int32_t type) {
  // A popup still up is closed first, so its gesture groups are given back.
  closePopup();
  const PVCommentUIServices& services = commentUIServices();
  if (!services.createPopupNoteViewController) {
    std::fprintf(stderr, "talvoreader: no popup note editor to show\n");
    noPopupShown(comment, handler);
    return;
  }
  rememberPopup(comment, handler);
  PVCommentManager* cm = getCommentManager();
  QorDocViewManager* vm = cm ? cm->getDocViewManager() : nullptr;
  mira::platform::Ref<mira::platform::Object> controllerObject = vm ? vm->getDocViewController() : nullptr;
  auto* docController = dynamic_cast<mira::ui::ViewController*>(controllerObject.get());

  PVPopupNoteParameters p;
  p.handler = this;
  p.comment = comment;
  p.outerColor = colorWithQorColor(outer);
  p.innerColor = colorWithQorColor(inner);
  p.selectable = selectable;
  p.editable = editable;
  p.canBeDeleted = deletable;
  p.type = type;
  popup_ = services.createPopupNoteViewController(p);
  if (!popup_) {
    forgetComment();
    noPopupShown(comment, handler);
    return;
  }
  setToolbarTranslucent(docController, true);
  mira::ui::ViewController* controller = popup_->viewController();
  auto* root = dynamic_cast<mira::ui::ViewController*>(MiraApp::getRootViewController());
  if (controller) {
    controller->view()->setFrame(root ? root->view()->bounds() : mira::platform::Rect{});
    if (docController) {
      // Containment order matters: the child is added first, then its view, and only then is it
      // told that the move is complete.
      docController->addChildViewController(controller);
      docController->view()->addSubview(controller->view());
      controller->didMoveToParentViewController(docController);
    }
  }
  post(PVCommentsNotifications::popUpShown());
  if (auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(docController)) screen->fadeOutToolbars();
  disable(kPopupGestureMask);
  // A new note opens in edit mode. enteredEditMode called while the editor was being created would
  // have been ignored, because popup_ was still empty, so the group is taken here.
  if (!comment) disable(kEditModeGestureMask);
}

void PVCommentPopupHandlerIOS::noPopupShown(PVComment* comment, PVCommentToolHandler* handler) {
  // The tool waits for the note to close; with none shown it is given up at once, so the next tap
  // goes where it would have gone.
  if (!handler) return;
  // An existing comment is named to the tool as closed; a new note has no comment to name, so
  // authoring itself ends.
  if (comment) {
    handler->closePopupNote(comment);
  } else {
    handler->endAuthoring();
  }
}

bool PVCommentPopupHandlerIOS::closePopup() {
  if (!popup_) return false;
  // popup_ is emptied before any outside call, so a nested closePopup returns false and observers
  // of the dismissal find no popup shown. The local pointer keeps the editor alive meanwhile.
  std::shared_ptr<PVPopupNoteEditor> popup = std::move(popup_);
  popup_ = nullptr;
  PVCommentManager* cm = getCommentManager();
  enableDocViewGestures(cm ? cm->getDocViewManager() : nullptr, std::exchange(disabledMask_, 0u));
  post(PVCommentsNotifications::popUpDismissed());
  mira::ui::ViewController* controller = popup->viewController();
  // Read before the removal below, which clears the link to the parent.
  mira::ui::ViewController* parent = controller ? controller->parentViewController() : nullptr;
  setToolbarTranslucent(parent, false);
  if (controller) {
    controller->willMoveToParentViewController(nullptr);
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
    if (parent) controller->removeFromParentViewController();
  }
  closed_ = std::move(popup);
  forgetComment();
  return true;
}

void PVCommentPopupHandlerIOS::enteredEditMode() {
  if (popup_) disable(kEditModeGestureMask);
}

void PVCommentPopupHandlerIOS::exitedEditMode() {
  // After a close the mask is already 0, and this return keeps a late call from enabling a group
  // that the popup no longer holds.
  if (!(disabledMask_ & kEditModeGestureMask)) return;
  PVCommentManager* cm = getCommentManager();
  enableDocViewGestures(cm ? cm->getDocViewManager() : nullptr, kEditModeGestureMask);
  disabledMask_ &= ~kEditModeGestureMask;
}

}  // namespace talvoreader
