/*
 * Builds the document toolbar's buttons, decides which of them apply to the open document, turns
 * presses into menus or pushed screens, and hides or shows the two bars. A press comes in through
 * performBarButtonAction, goes to its handler, which in most cases first asks whether the active
 * tool can be deactivated, and ends in presentMenuForAction or a push. The action strings tie this
 * together: the same constant names a button, selects its handler and is tested in
 * canPerformAction. Fading rests on one pending delayed request and the flag fadeSuppressed_, both
 * driven by notifications that are observed between appearing and disappearing. The manager can be
 * gone while the document closes, so the methods look it up anew each time.
 */
#include "app/MiraPDFDocumentNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/PVBookmarkManager.h"
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraBookmarkMenu.h"
#include "app/MiraCoachmark.h"
#include "app/MiraDocumentModeMenu.h"
#include "app/MiraSecurityMenu.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraFindNavigationItem.h"
#include "app/MiraPortfolioViewController.h"
#include "app/MiraScrubber.h"
#include "app/MiraShareMenu.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraRenderView.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"

// The constant list in the header is expanded here a second time, now into definitions, so a new
// constant is added to that list alone. BB_CONSTANTS_CLASS is defined just around the expansion.
BB_DEFINE_CONSTANTS_CLASS(MiraPDFDocumentNavigationItemConstants)
#define BB_CONSTANTS_CLASS MiraPDFDocumentNavigationItemConstants
MIRA_PDF_DOCUMENT_NAVIGATION_ITEM_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraPDFDocumentNavigationItemConstants;
using mira::platform::Ref;

// The steps depend on each other: the buttons and the scrubber item must exist before
// setRightBarButtonItems takes them. The two request targets are made in the initializer list, so
// a delayed call can be scheduled or cancelled from the first statement on.
MiraPDFDocumentNavigationItem::MiraPDFDocumentNavigationItem(MiraDocumentViewControllerReader* controller)
    : MiraBasePDFDocumentNavigationItem(controller),
      fadeRequests_(mira::platform::make<mira::platform::Object>()),
      scrubberRequests_(mira::platform::make<mira::platform::Object>()) {
  // The tablet title further down dereferences the controller without a test and relies on this
  // check.
  if (!controller) MIRA_CONSISTENCY_FAILURE();
  // Called here because virtual calls made while the base class is being constructed do not reach
  // this class's override. It uses commentsAndTools_, which must already exist by now.
  updateButtonStates();
  const auto button = [this](const char* image, const char* action, const char* label) {
    return MiraBaseUIBarButtonItem::initWithImage(UIImage_BuildingBlocks::imageNamed(image), nullptr,
                                                  UIBarButtonItemStyle::Plain, this, action,
                                                  talvoreader::QorGetLocalizedString(label));
  };
  bookmarksButton_ = button("d_bookmarks", kBookmarks, "IDS_BOOKMARKS_ACCESSIBILITY_LABEL");
  securityButton_ = button("md_locked", kSecurity, "IDS_LOCK_ACCESSIBILITY_LABEL");
  attachmentsButton_ = button("d_attachments", kAttachments, "IDS_ATTACHMENTS_ACCESSIBILITY_LABEL");

  // scrubber_ has to be filled before the next statement wraps it in a bar item.
  setupScrubber();
  scrubberView_ = MiraBaseUIBarButtonItem::initWithCustomView(scrubber_.get(), std::string());
  scrubberView_->setTargetAndAction(this, kScrubber);

  // With the default minimum of 5 pages, a 4-page document has no scrubber and its remaining
  // buttons are packed right, while a 5-page document gets the distributed layout. Without a
  // manager the answer is also no, hence right.
  const int32_t alignment =
      canPerformAction(kScrubber) ? MiraToolbarItemsAlignmentDistributed : MiraToolbarItemsAlignmentRight;
  setRightBarButtonItems({find_, share_, commentsAndTools_, services_, viewMode_}, {},
                         BarItems{scrubberView_, bookmarksButton_, securityButton_, attachmentsButton_}, alignment,
                         false);
  customToolbarItemsAlignment = alignment;

  scheduleExportCoachmark();

  if (UIApplication_QorUtils::isTablet()) {
    if (talvoreader::QorDocLoaderManager* loader = controller->docLoaderManager())
      title = std::string(loader->getFileName().view());
  }
  if (talvoreader::QorDocViewManager* vm = manager()) {
    // The destructor does not delete this handler, because it belongs to the manager once added.
    // Without a manager it is never made and docViewHandler() returns null.
    docViewHandler_ = new talvoreader::MiraDocViewHandler(this);
    vm->addHandler(docViewHandler_);
  }
  // The first willAppear calls this again, and observersAdded_ turns that second call into a
  // no-op.
  addObservers();
}

MiraPDFDocumentNavigationItem::~MiraPDFDocumentNavigationItem() {
  if (coachmark_) coachmark_->cancel();
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  // A fade-out or bubble update that comes due after the toolbar is gone does nothing.
  mira::platform::cancelPreviousPerformRequests(fadeRequests_.get());
  mira::platform::cancelPreviousPerformRequests(scrubberRequests_.get());
  // The two calls above cover requests aimed at the separate target objects; this one covers
  // requests aimed at the item itself.
  mira::platform::cancelPreviousPerformRequests(this);
}

// Returns null once the base class has no controller, so callers have to test the result. A
// controller of another type is a programming error and not treated as absence.
MiraDocumentViewControllerReader* MiraPDFDocumentNavigationItem::docViewController() const {
  mira::ui::ViewController* c = controller();
  if (!c) return nullptr;
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(c);
  if (!reader) MIRA_CONSISTENCY_FAILURE();
  return reader;
}

// Null when the controller is gone or has no manager. Callers treat null as "not available",
// except where a missing manager is declared a consistency failure.
talvoreader::QorDocViewManager* MiraPDFDocumentNavigationItem::manager() const {
  MiraDocumentViewControllerReader* c = docViewController();
  return c && c->hasDocViewManager() ? c->docViewManager() : nullptr;
}

// ---- Buttons ----

bool MiraPDFDocumentNavigationItem::hasOutlineBookmarks() {
  // An empty optional means "not asked yet", which differs from a stored false. Only a real answer
  // is stored: the early return for a missing manager leaves the optional empty, so a later call
  // asks again.
  if (!hasBookmarks_) {
    talvoreader::QorDocViewManager* vm = manager();
    void* companion = vm ? vm->getBookmarkManager() : nullptr;
    // No manager: the document is closing, and its outline is not offered any more.
    if (!companion) return false;
    // The void pointer is first cast to the iOS class and only then to its base. Casting straight
    // to the base would skip the address adjustment that a base subobject may need.
    auto* bookmarks = static_cast<talvoreader::PVBookmarkManager*>(static_cast<talvoreader::PVBookmarkManagerIOS*>(companion));
    hasBookmarks_ = bookmarks->hasBookmarksSync();
  }
  return *hasBookmarks_;
}

// Asking can have effects: the first bookmarks question stores its answer, and the first
// attachments question creates the attachments browser that a later press pushes. Actions not
// named here are left to the base class.
bool MiraPDFDocumentNavigationItem::canPerformAction(const std::string& action) {
  if (action == kServices) return MiraServicesMenu::canPerformAnyActionOnDocController(docViewController());
  if (action == kScrubber) {
    talvoreader::QorDocViewManager* vm = manager();
    return vm && vm->getNumPages() >= C::minimumPagesRequiredToShowToolbar();
  }
  if (action == kBookmarks) return hasOutlineBookmarks();
  if (action == kSecurity) {
    talvoreader::QorDocViewManager* vm = manager();
    return vm && vm->hasRestrictedPermissions();
  }
  if (action == kAttachments) return hasAttachments();
  return MiraBasePDFDocumentNavigationItem::canPerformAction(action);
}

void MiraPDFDocumentNavigationItem::updateButtonStates() {
  // A document that forbids comments keeps the comments button when a press can tell the person
  // why: the lock shows (the comment manager's refusal opens its menu) or the document is an
  // attachment (the comment manager says so in a toast). Otherwise a press could show nothing, and
  // the button is disabled.
  talvoreader::QorDocViewManager* vm = manager();
  // This method only ever disables the button and never enables it again. Without a manager all
  // three tests fail, so the button ends up disabled.
  if (vm && vm->isOperationPermitted(1, 0, true)) return;
  if (vm && vm->hasRestrictedPermissions()) return;
  talvoreader::QorDocLoaderManager* loader = vm ? vm->getDocLoaderManager() : nullptr;
  if (loader && talvoreader::QorApp::isAttachmentDoc(std::string(loader->getFilePath().view()))) return;
  commentsAndTools_->setEnabled(false);
}

void MiraPDFDocumentNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kBookmarks) return bookmarks(&sender);
  if (action == kSecurity) return security(&sender);
  if (action == kAttachments) return attachments(&sender);
  MiraBasePDFDocumentNavigationItem::performBarButtonAction(action, sender);
}

// Handlers call this before they open anything, and a refusal drops the press. A press without a
// manager is a consistency failure here, unlike in canPerformAction, which just answers false.
bool MiraPDFDocumentNavigationItem::canPerformActionThatDeactivatesHandler() {
  talvoreader::QorDocViewManager* vm = manager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  return vm->canDeactivateActiveHandler();
}

// The point is in the view's own coordinates. For a view of 44 by 44 with bounds at the origin, a
// navigation-bar button gives (22, 44) and a toolbar button (22, 0). A missing view gives the zero
// point.
mira::platform::Point MiraPDFDocumentNavigationItem::menuAnchorInView(mira::ui::View* view, bool toolbarButton) {
  if (!view) return {};
  const mira::platform::Rect b = view->bounds();
  return {b.size.width / 2, toolbarButton ? b.origin.y : b.size.height};
}

// At most one branch matches, and an unknown action does nothing. Storing into menu_ releases the
// menu held before it. Comments and bookmarks leave menu_ untouched, so presentedMenu() does not
// report them.
void MiraPDFDocumentNavigationItem::presentMenuForAction(const std::string& action, mira::platform::Point anchor,
                                                         mira::ui::View* view) {
  if (action == kServices) menu_ = MiraServicesMenu::presentAt(anchor, view, talvoreader::MiraWeakDocController(docViewController()));
  if (action == kSecurity) menu_ = MiraSecurityMenu::presentAt(anchor, view);
  if (action == kViewMode) menu_ = MiraDocumentModeMenu::presentViewControllerAt(anchor, view, docViewController());
  if (action == kShare) menu_ = MiraShareMenu::presentAt(anchor, view, docViewController());
  if (action == kCommentsAndTools) {
    // Comment mode: the comment manager pushes the comments toolbar when the document allows it.
    talvoreader::QorDocViewManager* vm = manager();
    if (void* comments = vm ? vm->getCommentManager() : nullptr)
      static_cast<talvoreader::PVCommentManagerIOS*>(comments)->enterCommentAuthoring();
  }
  if (action == kBookmarks) {
    // Made once and then reused, apart from menu_, so opening another menu in between does not
    // discard it.
    if (!bookmarkMenu_) bookmarkMenu_ = MiraBookmarkMenu::initWithDocController(docViewController());
    bookmarkMenu()->presentAt(anchor, view);
  }
}

void MiraPDFDocumentNavigationItem::scheduleExportCoachmark() {
  // The item owns the coachmark and the coachmark owns these callbacks. A strong reference in them
  // would form a cycle and keep both alive, so each callback locks a weak one and copes with the
  // item being gone.
  mira::platform::Weak<MiraPDFDocumentNavigationItem> weak(this);
  MiraCoachmark::Settings settings;
  settings.textKey = "IDS_SEND_FOLIO_COACHMARK_STR";
  settings.count = [] { return talvoreader::QorPrefs::shared().get_sendFolioCoachmarkCount(); };
  settings.setCount = [](int32_t n) { talvoreader::QorPrefs::shared().set_sendFolioCoachmarkCount(n); };
  settings.buttonView = [weak]() -> mira::ui::View* {
    auto self = weak.lock();
    return self && self->services_ ? self->services_->viewElement() : nullptr;
  };
  // The hint points at a button in the navigation bar, which must not fade away beneath it. The
  // begin here is paired with the end in the dismissed callback.
  settings.shown = [weak] {
    if (auto self = weak.lock()) MiraPreventToolbarFade::beginFor(self.get());
  };
  settings.dismissed = [weak] {
    if (auto self = weak.lock()) MiraPreventToolbarFade::endFor(self.get());
  };
  settings.tapped = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Recorded before the export starts, so the tap counts even if the export is then refused.
    talvoreader::QorPrefs::shared().set_wasSendFolioCoachmarkTapped(true);
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    analytics.track(analytics.constants().get_SNFL_PDF_VIEW_COACHMARK_TAPPED());
    // The hint offers what the services button's export item does: the same refusals, the same
    // save, the same path and cloud asset id.
    Ref<MiraDocumentViewControllerReader> c(self->docViewController());
    MiraServicesMenu::exportOpenDocument(c.get());
  };
  coachmark_ = mira::platform::make<MiraCoachmark>(coachmarkDelegate(), std::move(settings));
  coachmark_->schedule();
}

// Null until the bookmarks button has first opened its menu.
MiraBookmarkMenu* MiraPDFDocumentNavigationItem::bookmarkMenu() const {
  return static_cast<MiraBookmarkMenu*>(bookmarkMenu_.get());
}

namespace {
// A null sender, or one that is not a bar button, yields a null view, for which menuAnchorInView
// returns the zero point.
mira::ui::View* ButtonView(mira::platform::Object* sender) {
  auto* button = dynamic_cast<MiraBaseUIBarButtonItem*>(sender);
  return button ? button->viewElement() : nullptr;
}
}  // namespace

void MiraPDFDocumentNavigationItem::find(mira::platform::Object* sender) {
  (void)sender;
  if (!canPerformActionThatDeactivatesHandler()) return;
  MiraDocumentViewControllerReader* reader = docViewController();
  if (!reader) return;
  // The temporary reference ends with this statement, so the find item lives on only through a
  // reference taken by the push.
  reader->pushNavigationItem(mira::platform::make<MiraFindNavigationItem>(reader).get());
}

void MiraPDFDocumentNavigationItem::share(mira::platform::Object* sender) {
  if (!canPerformActionThatDeactivatesHandler()) return;
  mira::ui::View* view = ButtonView(sender);
  presentMenuForAction(kShare, menuAnchorInView(view, false), view);
}

void MiraPDFDocumentNavigationItem::commentsAndTools(mira::platform::Object* sender) {
  // No deactivation check: the comment tools say themselves why commenting is not possible.
  if (!manager()) MIRA_CONSISTENCY_FAILURE();
  // The comments branch uses neither anchor nor view, so an empty point is enough.
  presentMenuForAction(kCommentsAndTools, {}, ButtonView(sender));
}

void MiraPDFDocumentNavigationItem::services(mira::platform::Object* sender) {
  if (!canPerformActionThatDeactivatesHandler()) return;
  mira::ui::View* view = ButtonView(sender);
  presentMenuForAction(kServices, menuAnchorInView(view, false), view);
}

void MiraPDFDocumentNavigationItem::viewMode(mira::platform::Object* sender) {
  if (!canPerformActionThatDeactivatesHandler()) return;
  mira::ui::View* view = ButtonView(sender);
  presentMenuForAction(kViewMode, menuAnchorInView(view, false), view);
}

void MiraPDFDocumentNavigationItem::bookmarks(mira::platform::Object* sender) {
  if (!canPerformActionThatDeactivatesHandler()) return;
  // The manager is used without a test because the check above has already failed on a missing
  // one.
  manager()->setAnalyticsFlagStatus(2, true);
  mira::ui::View* view = ButtonView(sender);
  presentMenuForAction(kBookmarks, menuAnchorInView(view, true), view);
}

// The sender is ignored: the menu anchors at securityButton_, since a refused edit opens it too,
// with no button pressed.
void MiraPDFDocumentNavigationItem::security(mira::platform::Object*) {
  if (!canPerformActionThatDeactivatesHandler()) return;
  showSecurityMenu();
}

void MiraPDFDocumentNavigationItem::attachments(mira::platform::Object*) {
  if (!canPerformActionThatDeactivatesHandler()) return;
  MiraDocumentViewControllerReader* reader = docViewController();
  // The browser is not created here but by hasAttachments, which runs when canPerformAction is
  // asked about attachments. Until then a press does nothing.
  if (!reader || !attachmentViewController_) return;
  if (mira::ui::NavigationController* nav = reader->navigationController())
    nav->pushViewController(attachmentViewController_.get(), true);
}

bool MiraPDFDocumentNavigationItem::hasAttachments() {
  if (!attachmentViewController_) {
    talvoreader::QorDocViewManager* vm = manager();
    // Nothing is stored on this path, so the question is asked again once a document is there.
    if (!vm || !vm->getDocument()) return false;
    attachmentViewController_ =
        MiraPortfolioViewController::initWithDocument(vm->getDocument(), vm->getDocLoaderManager(), true);
  }
  return attachmentViewController_->portfolioViewManager()->hasAttachments();
}

void MiraPDFDocumentNavigationItem::showSecurityMenu() {
  mira::ui::View* view = securityButton_ ? securityButton_->viewElement() : nullptr;
  presentMenuForAction(kSecurity, menuAnchorInView(view, true), view);
}

void MiraPDFDocumentNavigationItem::invokeSecurityMenu(const talvoreader::QorDocViewManager* refusing) {
  // The observer accepts this notification from any sender, so with two documents open the refusal
  // may concern the other one, and comparing managers filters that out. Null is rejected first
  // because manager() can be null too, and two nulls would count as a match.
  if (!refusing || refusing != manager()) return;
  if (securityButton_ && canPerformAction(kSecurity)) showSecurityMenu();
}

// ---- Fading ----

bool MiraPDFDocumentNavigationItem::faded() const {
  // Read from the navigation controller each time and not kept in a flag, so it stays right when
  // something else hides the bar. Without a navigation controller the answer is not faded.
  mira::ui::ViewController* c = controller();
  mira::ui::NavigationController* nav = c ? c->navigationController() : nullptr;
  return nav && nav->isNavigationBarHidden();
}

bool MiraPDFDocumentNavigationItem::canBeFaded() const { return !mira::ui::UIAccessibilityIsVoiceOverRunning(); }

void MiraPDFDocumentNavigationItem::fadeIn() {
  if (fadeSuppressed_) return;
  // The pending fade-out is dropped so that the delay starts over. With the default 4 seconds, a
  // fade-in at 0 and another at 3 hide the bars at 7; without the cancel they would vanish at 4,
  // one second after the second fade-in.
  cancelAutomaticFadeOut();
  fadeInWithDuration(C::fadeInDuration());
  scheduleAutomaticFadeOutWithDelay(C::fadeDelay());
}

void MiraPDFDocumentNavigationItem::fadeOut() {
  // Tested when the fade is due, not when it was scheduled, so VoiceOver starting in the meantime
  // still keeps the bars. No new request is made after a refusal.
  if (fadeSuppressed_ || !canBeFaded()) return;
  fadeOutWithDuration(C::fadeOutDuration());
}

void MiraPDFDocumentNavigationItem::fadeInWithDuration(double seconds) {
  // Posted before the controller is looked up, so listeners hear of it even when there is no bar
  // to show.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationNavigationBarShown());
  mira::ui::ViewController* c = controller();
  Ref<mira::ui::NavigationController> nav(c ? c->navigationController() : nullptr);
  if (!nav) return;
  // A controller without toolbar items keeps its toolbar hidden; otherwise an empty strip would
  // come in.
  const bool toolbar = !c->toolbarItems.empty();
  // The bars take presses while they come in.
  mira::ui::View::animateWithDuration(seconds, 0, mira::ui::AnimationOptionAllowUserInteraction, [&] {
    // The calls ask for no animation of their own, so the surrounding block sets the timing. That
    // block captures locals by reference and therefore has to run before this method returns.
    nav->setNavigationBarHidden(false, false);
    if (toolbar) nav->setToolbarHidden(false, false);
  }, nullptr);
}

// Tests neither suppression nor VoiceOver; those guards are in fadeOut, and a direct caller
// bypasses them.
void MiraPDFDocumentNavigationItem::fadeOutWithDuration(double) {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationNavigationBarHidden());
  mira::ui::ViewController* c = controller();
  if (mira::ui::NavigationController* nav = c ? c->navigationController() : nullptr) {
    nav->setNavigationBarHidden(true, true);
    nav->setToolbarHidden(true, true);
  }
}

void MiraPDFDocumentNavigationItem::scheduleAutomaticFadeOutWithDelay(double seconds) {
  // A zero or negative delay means no automatic fade-out, so setting fadeDelay to 0 keeps the bars
  // up until something else hides them. Written as a negation, the test rejects NaN as well. An
  // earlier request is not replaced here; fadeIn cancels it beforehand.
  if (!(seconds > 0)) return;
  mira::platform::Weak<MiraPDFDocumentNavigationItem> weak(this);
  mira::platform::performAfterDelay(
      fadeRequests_.get(),
      [weak] {
        if (auto self = weak.lock()) self->fadeOut();
      },
      seconds);
}

void MiraPDFDocumentNavigationItem::cancelAutomaticFadeOut() {
  mira::platform::cancelPreviousPerformRequests(fadeRequests_.get());
}

// Holds the bars as they are: hidden bars are not brought back, since fadeIn is refused as well.
// This is a flag and not a counter, so a second begin adds nothing.
void MiraPDFDocumentNavigationItem::suppressFadeBegin() {
  cancelAutomaticFadeOut();
  fadeSuppressed_ = true;
}

void MiraPDFDocumentNavigationItem::suppressFadeEnd() {
  MiraDocumentViewControllerReader* c = docViewController();
  MiraBaseNavigationItemStack* stack = c ? c->navigationItemStack() : nullptr;
  MiraBaseNavigationItem* top = stack ? stack->topNavigationItem() : nullptr;
  // One end may arrive while the item on top of the stack still holds the bars, and clearing the
  // flag then would let them fade under it. With no stack or no top item the cast gives null and
  // the hold ends.
  if (const auto* holding = dynamic_cast<const MiraUINavigationItemSuppressProtocol*>(top);
      holding && holding->fadeSuppressed())
    return;
  fadeSuppressed_ = false;
  // The begin cancelled the pending fade-out, so a new one with the full delay is needed or the
  // bars would stay up.
  scheduleAutomaticFadeOutWithDelay(C::fadeDelay());
}

void MiraPDFDocumentNavigationItem::voiceOverStatusChanged() {
  if (mira::ui::UIAccessibilityIsVoiceOverRunning()) {
    // fadeIn also schedules a fade-out, which fadeOut refuses when due if VoiceOver still runs.
    // When VoiceOver stops, the other branch hides visible bars at once. Under suppression neither
    // branch changes anything.
    if (faded()) fadeIn();
  } else if (!faded()) {
    fadeOut();
  }
}

// ---- Observers and appearance ----

void MiraPDFDocumentNavigationItem::addObservers() {
  // Both the constructor and willAppear come through here. Without the flag each observer would be
  // registered twice and its handler would run twice per notification.
  if (observersAdded_) return;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  mira::platform::Weak<MiraPDFDocumentNavigationItem> weak(this);
  center.addObserver(this, MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(), nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->suppressFadeBegin();
                     });
  center.addObserver(this, MiraPreventToolbarFade::notificationPreventToolbarFadeEnd(), nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->suppressFadeEnd();
                     });
  center.addObserver(this, mira::ui::kUIAccessibilityVoiceOverStatusChanged, nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->voiceOverStatusChanged();
                     });
  center.addObserver(this, talvoreader::PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit(), nullptr,
                     [weak](const mira::platform::Notification& n) {
                       auto self = weak.lock();
                       if (!self) return;
                       // The notification's object wraps the refusing manager.
                       const auto* refusing = dynamic_cast<const talvoreader::PVDocViewManagerValue*>(n.object.get());
                       // An object of another type, or none, becomes null here, which
                       // invokeSecurityMenu ignores.
                       self->invokeSecurityMenu(refusing ? refusing->docViewManager : nullptr);
                     });
  observersAdded_ = true;
}

// The names mirror those in addObservers, and an observer added there needs its line here.
// Clearing the flag lets the next willAppear register them again.
void MiraPDFDocumentNavigationItem::removeObservers() {
  observersAdded_ = false;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, MiraPreventToolbarFade::notificationPreventToolbarFadeBegin());
  center.removeObserver(this, MiraPreventToolbarFade::notificationPreventToolbarFadeEnd());
  center.removeObserver(this, mira::ui::kUIAccessibilityVoiceOverStatusChanged);
  center.removeObserver(this, talvoreader::PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit());
}

void MiraPDFDocumentNavigationItem::willAppear() { addObservers(); }

void MiraPDFDocumentNavigationItem::willDisappear() {
  // The hint goes first, while the observers are still registered, so an end of the fade hold
  // caused by it would still reach suppressFadeEnd. The fade-out which that schedules is then
  // dropped by the last call. willAppear restores the observers but does not schedule the hint
  // again.
  if (coachmark_) coachmark_->cancel();
  removeObservers();
  cancelAutomaticFadeOut();
}

MiraCoachmark* MiraPDFDocumentNavigationItem::exportCoachmark() const { return coachmark_.get(); }
