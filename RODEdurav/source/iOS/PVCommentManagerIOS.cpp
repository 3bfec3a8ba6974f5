/*
 * Opens and closes comment authoring for a document view, and makes sure an author name is settled
 * before a comment is created. Entry leads to the toolbar when creation is permitted, and
 * otherwise to a toast for attachments or a notification for other documents. Toolbar and author
 * dialog come from a replaceable set of service callbacks, each checked before use because it may
 * be unset.
 */
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"

#include "RODEdurav/source/PVCommentToolHandler.h"

#include <utility>

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/MiraApp.h"

// Defined inside the namespace: the class name, which begins every override key and notification
// name, carries no qualification.
namespace talvoreader {
// The list macro expands its entries against BB_CONSTANTS_CLASS, so that name must be defined just
// before each list and undefined after it, or the next definition would clash.
BB_DEFINE_CONSTANTS_CLASS(PVCommentsToolbarViewControllerConstants)
#define BB_CONSTANTS_CLASS PVCommentsToolbarViewControllerConstants
PV_COMMENTS_TOOLBAR_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS
BB_DEFINE_CONSTANTS_CLASS(PVCommentManagerIOSNotifications)
#define BB_CONSTANTS_CLASS PVCommentManagerIOSNotifications
PV_COMMENT_MANAGER_IOS_NOTIFICATIONS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS
BB_DEFINE_CONSTANTS_CLASS(PVCommentsNotifications)
#define BB_CONSTANTS_CLASS PVCommentsNotifications
PV_COMMENTS_NOTIFICATIONS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS
BB_DEFINE_CONSTANTS_CLASS(PVPopupNoteBaseViewControllerConstants)
#define BB_CONSTANTS_CLASS PVPopupNoteBaseViewControllerConstants
PV_POPUP_NOTE_BASE_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS
}  // namespace talvoreader

namespace talvoreader {

namespace {

constexpr int kCommentObject = 1, kCreateOperation = 0;

PVCommentUIServices& services() {
  // A function-local static is built on first use, so the services can be set or read during
  // start-up whatever the order of static initialisation.
  static PVCommentUIServices s;
  return s;
}

}  // namespace

// Replaces the whole set: a callback left empty in the argument becomes unset, even if it was set
// before.
void setCommentUIServices(PVCommentUIServices s) { services() = std::move(s); }
const PVCommentUIServices& commentUIServices() { return services(); }

PVCommentManagerIOS* PVCommentManagerIOS::create(QorDocViewManager* docViewManager) {
  return new PVCommentManagerIOS(docViewManager);
}

PVCommentManagerIOS::~PVCommentManagerIOS() { toolbar_.reset(); }

void PVCommentManagerIOS::enterCommentAuthoring() {
  QorDocViewManager* vm = getDocViewManager();
  if (!vm || !vm->canDeactivateActiveHandler()) return;
  if (vm->isOperationPermitted(kCommentObject, kCreateOperation, false)) {
    // The toolbar is kept on the manager registered for the view, which may differ from this one,
    // so repeated entries reuse one toolbar. The cast is unchecked and relies on that manager
    // being the iOS kind.
    auto* self = static_cast<PVCommentManagerIOS*>(commentManagerOf(vm));
    if (!self) self = this;
    if (!self->toolbar_ && services().createCommentsToolbarController)
      self->toolbar_ = services().createCommentsToolbarController(vm);
    if (self->toolbar_) self->toolbar_->push();
    return;
  }
  QorDocLoaderManager* loader = vm->getDocLoaderManager();
  // Attachments end here even when there is no pages view to carry the toast, so the notification
  // below is not posted for them.
  if (loader && QorApp::isAttachmentDoc(std::string(loader->getFilePath().view()))) {
    mira::ui::View* pages = services().pagesView ? services().pagesView(vm) : nullptr;
    auto toast = MiraToast::initWithText(PVGetLocalizedString("IDS_ATTACHMENT_MODIFICATION_STR"));
    if (pages) toast->showInView(pages);
    return;
  }
  // The view manager is wrapped because a notification carries a platform object, and the local
  // reference holds the wrapper while observers run.
  auto object = mira::platform::make<PVDocViewManagerValue>(vm);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit(), object.get());
}

void PVCommentManagerIOS::exitCommentAuthoring() {
  PVCommentManager::exitCommentAuthoring();
  // The toolbar is reset but not released, so the next entry pushes the same one.
  if (toolbar_) toolbar_->resetToolbar();
}

// With a stored author, creation continues at once. Otherwise the dialog is given the handler and
// this method returns without continuing, which leaves creation waiting on the dialog.
void PVCommentManagerIOS::verifyAuthorName(PVCommentToolHandler* handler) {
  if (QorPrefs::shared().get_commentAuthor()) {
    if (handler) handler->continueCreation();
    return;
  }
  auto* root = dynamic_cast<mira::ui::ViewController*>(MiraApp::getRootViewController());
  // Both presentation branches dereference root, so the code depends on this failure not
  // returning.
  if (!root) MIRA_CONSISTENCY_FAILURE();
  std::shared_ptr<PVCommentAuthorDialog> dialog =
      services().createAuthorViewController ? services().createAuthorViewController(handler) : nullptr;
  if (!dialog) {
    // No dialog to ask with: the comment is made under the default author rather than dropped.
    if (handler) handler->continueCreation();
    return;
  }
  mira::ui::ViewController* controller = dialog->viewController();
  if (QorApp::Get().isTablet()) {
    UIViewController_Parenting::addModalChildViewController(*root, controller, 1, nullptr);
  } else {
    root->presentViewController(controller, true, nullptr);
  }
  // This follows the presentation because a view outside a window cannot become first responder.
  dialog->assignFirstResponder();
}

}  // namespace talvoreader
