/*
 * Makes the bar buttons of a PDF document's screen and routes their taps by action string to one
 * handler per action. The handlers in this base only stop the program, so the real work has to
 * come from a more derived class. Separately, the item listens for the open file being swapped for
 * its cloud copy and retitles its controller, from construction until the destructor removes the
 * observer.
 */
#include "app/MiraBasePDFDocumentNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "strings/LocalizedString.h"

MiraBasePDFDocumentNavigationItem::MiraBasePDFDocumentNavigationItem(mira::ui::ViewController* controller)
    : MiraBaseNavigationItem(controller) {
  const auto button = [this](const char* image, const char* action, const char* label) {
    return MiraBaseUIBarButtonItem::initWithImage(UIImage_BuildingBlocks::imageNamed(image), nullptr,
                                                  UIBarButtonItemStyle::Plain, this, action,
                                                  talvoreader::QorGetLocalizedString(label));
  };
  find_ = button("d_find", kFind, "IDS_SEARCH_ACCESSIBILITY_LABEL");
  share_ = button("md_share", kShare, "IDS_SHARE_ACCESSIBILITY_LABEL");
  commentsAndTools_ = button("d_comments", kCommentsAndTools, "IDS_COMMENTS_ACCESSIBILITY_LABEL");
  services_ = button("md_skelderservices", kServices, "IDS_SERVICES_ACCESSIBILITY_LABEL");
  viewMode_ = button("d_viewmodes", kViewMode, "IDS_VIEWMODE_ACCESSIBILITY_LABEL");
  // The observer is registered under this item but captures it weakly: a strong capture would let
  // the notification center keep the item alive, and the destructor that unregisters it would not
  // run.
  mira::platform::Weak<MiraBasePDFDocumentNavigationItem> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
      [weak](const mira::platform::Notification& n) {
        // The user info is the new name itself, not a dictionary holding it.
        if (auto self = weak.lock()) self->fileNameChanged(n.userInfo);
      });
}

MiraBasePDFDocumentNavigationItem::~MiraBasePDFDocumentNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool MiraBasePDFDocumentNavigationItem::canPerformAction(const std::string& action) {
  // Refused by default although both have handlers and services even has a button; a subclass that
  // offers either must answer true here as well as handle it.
  if (action == kMakeFolio || action == kServices) return false;
  if (action == kViewMode || action == kCommentsAndTools || action == kShare || action == kFind) return true;
  return MiraBaseNavigationItem::canPerformAction(action);
}

void MiraBasePDFDocumentNavigationItem::performBarButtonAction(const std::string& action,
                                                               mira::ui::BarButtonItem& sender) {
  // Dispatch does not consult canPerformAction, so a refused action that still arrives reaches its
  // handler. Each return keeps a handled action from also going to the base class, which gets only
  // unknown ones.
  if (action == kMakeFolio) return makeFolio(&sender);
  if (action == kServices) return services(&sender);
  if (action == kViewMode) return viewMode(&sender);
  if (action == kCommentsAndTools) return commentsAndTools(&sender);
  if (action == kShare) return share(&sender);
  if (action == kFind) return find(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraBasePDFDocumentNavigationItem::fileNameChanged(const mira::platform::Value& newName) {
  // Off a tablet the value is not even looked at. On one, null means no new name and leaves the
  // title alone, while any other value that is not a string is a consistency failure.
  if (!UIApplication_QorUtils::isTablet()) return;
  if (newName.isNull()) return;
  const std::string* name = newName.asString();
  if (!name) MIRA_CONSISTENCY_FAILURE();
  if (mira::ui::ViewController* c = controller()) c->setTitle(*name);
}

// Reaching one of these bodies means an action was dispatched without an implementation, which
// stops at once instead of ignoring the tap.
void MiraBasePDFDocumentNavigationItem::makeFolio(mira::platform::Object*) { MIRA_CONSISTENCY_FAILURE(); }
void MiraBasePDFDocumentNavigationItem::services(mira::platform::Object*) { MIRA_CONSISTENCY_FAILURE(); }
void MiraBasePDFDocumentNavigationItem::viewMode(mira::platform::Object*) { MIRA_CONSISTENCY_FAILURE(); }
void MiraBasePDFDocumentNavigationItem::commentsAndTools(mira::platform::Object*) { MIRA_CONSISTENCY_FAILURE(); }
void MiraBasePDFDocumentNavigationItem::share(mira::platform::Object*) { MIRA_CONSISTENCY_FAILURE(); }
void MiraBasePDFDocumentNavigationItem::find(mira::platform::Object*) { MIRA_CONSISTENCY_FAILURE(); }
