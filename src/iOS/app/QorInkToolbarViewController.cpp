/*
 * Builds the navigation item for freehand drawing and moves it on and off the document screen's
 * item stack. A tap arrives as an action string at performBarButtonAction, which picks the
 * matching method; that method forwards to the toolbar controller as long as the item's back
 * pointer is set. The controller holds the item by a strong reference but the document screen only
 * weakly, so push and pop look the screen up on each call and do nothing once it has gone.
 */
#include "app/QorInkToolbarViewController.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

using mira::platform::Ref;

namespace {
// Save and Cancel dismiss the toasts of this style; Undo and Redo leave them up.
constexpr int32_t kInstructionToastStyle = 1;
}

MiraInkNavigationItem::MiraInkNavigationItem(const std::string& title, QorInkToolbarViewController* toolbarController)
    : MiraBaseNavigationItem(nullptr, UIApplication_QorUtils::isTablet() ? title : std::string()),
      toolbarController_(toolbarController) {
  // Both makers name this item as the target, so a tap on the button comes back through
  // performBarButtonAction with the action string given here.
  const auto image = [this](const char* name, const char* action, const char* label) {
    return MiraBaseUIBarButtonItem::initWithImage(UIImage_BuildingBlocks::imageNamed(name), nullptr,
                                                  UIBarButtonItemStyle::Plain, this, action,
                                                  QorGetLocalizedString(label));
  };
  const auto text = [this](const char* action, const char* key) {
    const std::string label = QorGetLocalizedString(key);
    return MiraBaseUIBarButtonItem::initWithTitle(label, UIBarButtonItemStyle::Plain, this, action, label);
  };
  undoButton_ = image("d_undo", kUndo, "IDS_UNDO_STR");
  redoButton_ = image("d_redo", kRedo, "IDS_REDO_STR");
  undoButton_->setEnabled(false);
  redoButton_->setEnabled(false);
  saveButton_ = text(kDone, "IDS_SAVE_STR");
  cancelButton_ = text(kCancel, "IDS_CANCEL_STR");
  rightBarButtonItems = {saveButton_, redoButton_, undoButton_};
  leftBarButtonItems = {cancelButton_};
  hidesBackButton = true;
}

// Strings are compared by content, and an action other than these four goes on to the base class.
void MiraInkNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kDone) return done(&sender);
  if (action == kCancel) return cancel(&sender);
  if (action == kUndo) return undo(&sender);
  if (action == kRedo) return redo(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

// Save and Cancel end the drawing, which pops and deletes the controller and with it this item:
// each action keeps the item alive to its end.
void MiraInkNavigationItem::done(mira::platform::Object*) {
  Ref<MiraInkNavigationItem> hold(this);
  MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
  if (toolbarController_) toolbarController_->done();
}

void MiraInkNavigationItem::cancel(mira::platform::Object*) {
  Ref<MiraInkNavigationItem> hold(this);
  MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
  if (toolbarController_) toolbarController_->cancel();
}

void MiraInkNavigationItem::undo(mira::platform::Object*) {
  Ref<MiraInkNavigationItem> hold(this);
  // The enabled flag is tested again here, so an action that arrives after the button was disabled
  // does not reach the controller.
  if (toolbarController_ && undoButton_->enabled) toolbarController_->undo();
}

void MiraInkNavigationItem::redo(mira::platform::Object*) {
  Ref<MiraInkNavigationItem> hold(this);
  if (toolbarController_ && redoButton_->enabled) toolbarController_->redo();
}

// The item receives this pointer while the controller is still under construction, so the item's
// constructor may store it but must not call through it.
QorInkToolbarViewController::QorInkToolbarViewController(mira::ui::ViewController* docViewController,
                                                         QorDocViewManager* docViewManager)
    : PVInkToolbarViewController(docViewManager),
      docViewController_(docViewController),
      item_(mira::platform::make<MiraInkNavigationItem>(PVInkCommentHandlerIOS::getPencilToolInstruction(), this)) {
  item_->setController(docViewController);
}

QorInkToolbarViewController::~QorInkToolbarViewController() {
  // An item still on the screen's stack, or one whose button action is queued, outlives this
  // controller: it must not reach it.
  item_->setToolbarController(nullptr);
}

// Two cases are kept apart: a screen that has gone gives null, which push and pop test for, while
// a live controller of another type is a consistency failure.
MiraDocumentViewControllerReader* QorInkToolbarViewController::reader() const {
  Ref<mira::ui::ViewController> controller = docViewController_.lock();
  if (!controller) return nullptr;
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(controller.get());
  if (!reader) MIRA_CONSISTENCY_FAILURE();
  return reader;
}

void QorInkToolbarViewController::push() {
  MiraDocumentViewControllerReader* controller = reader();
  if (!controller) return;
  MiraBaseNavigationItemStack* stack = controller->navigationItemStack();
  // A repeated push while the item is already on top changes nothing, so it is not stacked on
  // itself.
  if (stack && stack->topNavigationItem() == item_.get()) return;
  controller->pushNavigationItem(item_.get());
}

void QorInkToolbarViewController::pop() {
  MiraDocumentViewControllerReader* controller = reader();
  MiraBaseNavigationItemStack* stack = controller ? controller->navigationItemStack() : nullptr;
  // Only the top item is popped: with another item above it, or after an earlier pop, the call
  // does nothing. A non-null stack implies a non-null controller, so the controller needs no test
  // of its own.
  if (stack && stack->topNavigationItem() == item_.get()) controller->popNavigationItem(item_.get());
}

std::unique_ptr<PVInkToolbarViewController> createInkToolbarController(QorDocViewManager* docViewManager) {
  if (!docViewManager) return nullptr;
  // This reference keeps the view controller alive during the construction; the new toolbar then
  // holds it only weakly. The cast below yields null for a null controller as well as for another
  // type, so one test covers both.
  Ref<mira::platform::Object> controller = docViewManager->getDocViewController();
  auto* viewController = dynamic_cast<mira::ui::ViewController*>(controller.get());
  if (!viewController) return nullptr;
  return std::make_unique<QorInkToolbarViewController>(viewController, docViewManager);
}

}  // namespace talvoreader
