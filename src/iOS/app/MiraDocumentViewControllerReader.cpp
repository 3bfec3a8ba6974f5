/*
 * Runs the reader's screen around one document: it ties the toolbar's visibility, the long-press
 * menu, keyboard input and the user bookmarks to the base controller's life. Constructor hooks
 * (application activation, night mode) last as long as the object, while the pan, scrubber and
 * VoiceOver observers live from viewWillAppear to viewWillDisappear. The toolbar item and the item
 * stack exist only after the first appearance, so the methods that use them test for null first.
 * An open long-press menu takes the next tap before the bars do. Focus keys go to the renderer on
 * the document thread.
 */
#include "app/MiraDocumentViewControllerReader.h"

#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/PVTextSelector.h"
#include "RODEdurav/source/iOS/PVDocContextMenu.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "app/MiraAppDelegate.h"
#include "app/MiraFindNavigationItem.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraPageIndicatorView.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "reader_ios_src/MiraReflowView.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"
#include "reader_ios_src/QorSaveThumbnailRunnable.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/EventInterface.h"

// The header's constant list is expanded a second time here, now as definitions, so a new constant
// is added to that list alone.
BB_DEFINE_CONSTANTS_CLASS(MiraDocumentViewControllerReaderConstants)
#define BB_CONSTANTS_CLASS MiraDocumentViewControllerReaderConstants
MIRA_DOCUMENT_VIEW_CONTROLLER_READER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using talvoreader::GestureResponse;
using talvoreader::QorDocViewManager;

namespace {

// A transient copy (an extracted attachment, say) is neither a recent file nor a cloud document.
bool IsTemporaryPath(const std::string& path) { return mira::platform::FileManager::isTransientPath(path); }

constexpr const char* kNightMode = "nightMode";

}  // namespace

MiraDocumentViewControllerReader::MiraDocumentViewControllerReader(talvoreader::QorDocument* document,
                                                                   talvoreader::QorDocLoaderManager* loaderManager)
    : MiraDocumentViewControllerBase(document, loaderManager) {
  // The callbacks hold the screen weakly: a strong reference stored in the notification center or
  // the preferences would keep the screen alive, and the destructor that removes both
  // registrations would not run.
  mira::platform::Weak<MiraDocumentViewControllerReader> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::platform::Application::kDidBecomeActiveNotification, nullptr,
      [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->appDidBecomeActive();
      });
  // The token is kept because the destructor needs it to end this one observation on the shared
  // preferences.
  nightModeObservation_ = talvoreader::QorPrefs::shared().observe(kNightMode, [weak](const auto&, const auto&) {
    if (auto self = weak.lock()) self->nightModeChanged();
  });
  automaticallyAdjustsScrollViewInsets = false;

  // The document-view manager has no place of its own for it: the screen keeps it for the document.
  userBookmarkManager_ = createUserBookmarkManager();
  if (QorDocViewManager* vm = docViewManager()) {
    (void)talvoreader::QorPrefs::shared().get_nightMode();
    vm->refreshDisplay();
  }

  // Without a loader manager there is no path to record, and a transient path is left out of both
  // the local list and the services' list. An empty asset ID becomes nullopt, so the file is
  // recorded without an ID rather than with an empty one.
  if (talvoreader::QorDocLoaderManager* loader = docLoaderManager()) {
    const std::string path(loader->getFilePath().view());
    if (!IsTemporaryPath(path)) {
      const std::string asset(loader->getCobaltfenAssetID().view());
      const std::optional<std::string> assetID = asset.empty() ? std::nullopt : std::optional(asset);
      QorRecentFilesManager::shared().addFileWithPath(path, assetID);
      // The services' record of the opening asks for their addresses first, which opens the
      // transfer library (some ten milliseconds): a start that hands the document over does it with
      // the rest of the library's part, once the document's first frame is shown.
      const auto recordWithServices = [path, assetID] {
        // This may run after the constructor has returned, so path and assetID are captured by
        // value and the screen is not captured at all.
        QorServicesManager::shared().addFileToRecentFiles(path, assetID, nullptr);
      };
      // A missing delegate, or one of another type, offers no whenLibraryShows to wait on; the
      // record is then made at once.
      if (auto* app = dynamic_cast<MiraAppDelegate*>(mira::platform::Application::shared().delegate()))
        app->whenLibraryShows(recordWithServices);
      else
        recordWithServices();
    }
  }
}

MiraDocumentViewControllerReader::~MiraDocumentViewControllerReader() {
  // The menu goes first, while the screen it was opened from still exists. The removal without a
  // name then drops the registrations that are left, including the activation one that
  // removeObservers does not touch.
  dismissDocContextMenu();
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  talvoreader::QorPrefs::shared().removeObservation(nightModeObservation_);
}

// Picks the manager by the loader's path: a non-empty path that isCobaltfenFile accepts gets the
// manager that also takes the asset ID. Other paths, the empty one included, get the local-file
// manager.
Ref<MiraUserBookmarkManager> MiraDocumentViewControllerReader::createUserBookmarkManager() {
  talvoreader::QorDocLoaderManager* loader = docLoaderManager();
  if (!loader) return nullptr;
  const std::string path(loader->getFilePath().view());
  if (!path.empty() && SVServices::isCobaltfenFile(path))
    return MiraCobaltfenFileUserBookmarkManager::initWithDocController(
        talvoreader::MiraWeakDocController(this), std::string(loader->getCobaltfenAssetID().view()), path);
  return MiraLocalFileUserBookmarkManager::initWithDocController(talvoreader::MiraWeakDocController(this), path);
}

void MiraDocumentViewControllerReader::setUserBookmarkManager(Ref<MiraUserBookmarkManager> manager) {
  userBookmarkManager_ = std::move(manager);
}

// ---- Appearance ----

void MiraDocumentViewControllerReader::viewDidLoad() {
  MiraDocumentViewControllerBase::viewDidLoad();
  // The platform here has no edge-swipe pop gesture: the document closes by its back button only.
}

void MiraDocumentViewControllerReader::viewWillAppear(bool animated) {
  MiraDocumentViewControllerBase::viewWillAppear(animated);
  // Observers are added at each appearance to match their removal at each disappearance. On the
  // first appearance the item stack does not exist yet and is skipped.
  addObservers();
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

void MiraDocumentViewControllerReader::viewDidAppearForFirstTime(bool animated) {
  MiraDocumentViewControllerBase::viewDidAppearForFirstTime(animated);
  // The toolbar item is made before the stack, which is handed it at construction. keyDown later
  // compares the stack's top with this same pointer to tell whether a mode is open. The first
  // fade-out waits for fadeDelay, 4.0 by default.
  defaultNavigationItem_ = mira::platform::make<MiraPDFDocumentNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, defaultNavigationItem_.get());
  defaultNavigationItem_->scheduleAutomaticFadeOutWithDelay(MiraDocumentViewControllerReaderConstants::fadeDelay());
}

void MiraDocumentViewControllerReader::viewDidAppear(bool animated) {
  // Taken here and given back in viewWillDisappear, so the brightness lock covers the time the
  // document is on screen.
  UIApplication_QorUtils::lockScreenBrightness();
  MiraDocumentViewControllerBase::viewDidAppear(animated);
  if (defaultNavigationItem_) defaultNavigationItem_->fadeIn();
}

void MiraDocumentViewControllerReader::viewWillDisappear(bool animated) {
  // A menu over a document that is going away would answer notifications for a view that is gone.
  dismissDocContextMenu();
  UIApplication_QorUtils::unlockScreenBrightness();
  removeObservers();
  if (navigationItemStack_) navigationItemStack_->willDisappear();
  MiraDocumentViewControllerBase::viewWillDisappear(animated);
}

void MiraDocumentViewControllerReader::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation,
                                                                        double duration) {
  if (defaultNavigationItem_) defaultNavigationItem_->fadeIn();
  MiraDocumentViewControllerBase::willRotateToInterfaceOrientation(orientation, duration);
}

std::string MiraDocumentViewControllerReader::childsBackButtonTitle() const {
  return talvoreader::QorGetLocalizedString("IDS_BACK_STR");
}

namespace {

// A focus step handed to the renderer on the document thread. A step past the page's last link
// (or before its first) clears the focus; the next Tab starts again at the first.
void postFocusStep(talvoreader::QorDocument* document, int step) {
  // Blocks the caller until the step has run, so keyDown can refresh the reflow view straight
  // after with the focus already moved. When a kFocusNext step returns false, the same task asks
  // for kFocusFirst; kFocusPrevious and kFocusActivate are not retried.
  talvoreader::QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [document, step] {
    talvoreader::QorRendererClient* client = document->getRendererClient();
    if (!client) return;
    if (!client->stepLinkFocus(step) && step == zqdoc::kFocusNext) client->stepLinkFocus(zqdoc::kFocusFirst);
  });
}

}  // namespace

bool MiraDocumentViewControllerReader::keyDown(const mira::ui::KeyPress& key) {
  using mira::ui::Key;
  // Find opens only from the plain toolbar. With a mode on top of the stack, find itself included,
  // the key is not consumed here and goes on to the base class.
  if (key.isControl('f') && defaultNavigationItem_ && navigationItemStack_ &&
      navigationItemStack_->topNavigationItem() == defaultNavigationItem_.get()) {
    defaultNavigationItem_->find(nullptr);
    return true;
  }
  // Ctrl+C copies the selected text, as the selection menu's Copy does.
  if (key.isControl('c') && docViewManager()) {
    auto* selector = static_cast<talvoreader::PVTextSelector*>(docViewManager()->getTextSelector());
    // With a selection shown the key is consumed even when copying is not permitted; without one
    // it goes on to the base class.
    if (selector && selector->isSelectionShown()) {
      if (selector->isCopyPermitted()) selector->copySelectedText();
      return true;
    }
  }
  if (key.is(Key::Escape)) {
    if (auto* find = navigationItemStack_ ? dynamic_cast<MiraFindNavigationItem*>(navigationItemStack_->topNavigationItem())
                                          : nullptr) {
      // Cancelling pops the item from the stack, which may drop its last reference; hold keeps it
      // alive until the call has returned.
      Ref<MiraFindNavigationItem> hold(find);
      find->cancel(nullptr);
      return true;
    }
  }
  // What the reader's own keys leave goes to the renderer: Tab and Shift+Tab step the focus through
  // the links of the page, Return follows the focused link.
  int step = -1;
  // For other keys step keeps its -1, and the test below sends them on to the base class. A focus
  // key goes there too when there is no document or no thread manager.
  if (key.is(Key::Tab)) step = zqdoc::kFocusNext;
  else if (key.is(Key::Tab, mira::ui::KeyModifierShift)) step = zqdoc::kFocusPrevious;
  else if (key.is(Key::Return)) step = zqdoc::kFocusActivate;
  talvoreader::QorDocument* document = docViewManager() ? docViewManager()->getDocument() : nullptr;
  if (step >= 0 && document && talvoreader::QorThreadManager::exists()) {
    // The renderer steps through the links of the page the reader shows.
    docViewManager()->syncDocNavigationMatrixWithViewState();
    postFocusStep(document, step);
    if (talvoreader::MiraReflowView* reflow = reflowView()) reflow->refresh();
    return true;
  }
  return MiraDocumentViewControllerBase::keyDown(key);
}

void MiraDocumentViewControllerReader::gestureHappened() {
  MiraDocumentViewControllerBase::gestureHappened();
  // Renews the lock from viewDidAppear each time a gesture is reported.
  UIApplication_QorUtils::lockScreenBrightness();
}

// ---- Observers ----

void MiraDocumentViewControllerReader::addObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  mira::platform::Weak<MiraDocumentViewControllerReader> weak(this);
  // Turns a member function without arguments into an observer that calls it only if the screen
  // still exists when the notification arrives.
  const auto on = [&](const std::string& name, void (MiraDocumentViewControllerReader::*action)()) {
    center.addObserver(this, name, nullptr, [weak, action](const mira::platform::Notification&) {
      if (auto self = weak.lock()) (self.get()->*action)();
    });
  };
  // Clearing first keeps one registration per name if the screen is told to appear twice without
  // disappearing in between. A second registration would call suppressToolbarFade twice for one
  // pan.
  removeObservers();
  // Begin and end belong together: a pan or a scrubber drag holds the fade from its begin
  // notification to its end one. A name added here needs its removal in removeObservers.
  on(MiraPanAndZoomScrollViewConstants::notificationPanBegin(),
     &MiraDocumentViewControllerReader::suppressToolbarFade);
  on(MiraPanAndZoomScrollViewConstants::notificationPanEnd(),
     &MiraDocumentViewControllerReader::allowToolbarFade);
  on(MiraPDFDocumentNavigationItemConstants::notificationScrubberBegin(),
     &MiraDocumentViewControllerReader::suppressToolbarFade);
  on(MiraPDFDocumentNavigationItemConstants::notificationScrubberEnd(),
     &MiraDocumentViewControllerReader::allowToolbarFade);
  on(mira::ui::kUIAccessibilityVoiceOverStatusChanged, &MiraDocumentViewControllerReader::voiceOverStatusChanged);
}

// Removes by name, not with the one-argument call the destructor uses. That call would also drop
// the activation observer, which the constructor registers once and which must survive the screen
// being covered and shown again.
void MiraDocumentViewControllerReader::removeObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, MiraPanAndZoomScrollViewConstants::notificationPanBegin());
  center.removeObserver(this, MiraPanAndZoomScrollViewConstants::notificationPanEnd());
  center.removeObserver(this, MiraPDFDocumentNavigationItemConstants::notificationScrubberBegin());
  center.removeObserver(this, MiraPDFDocumentNavigationItemConstants::notificationScrubberEnd());
  center.removeObserver(this, mira::ui::kUIAccessibilityVoiceOverStatusChanged);
}

void MiraDocumentViewControllerReader::nightModeChanged() {
  // The preference can change while there is no document-view manager; there is then nothing to
  // redraw.
  QorDocViewManager* vm = docViewManager();
  if (!vm) return;
  (void)talvoreader::QorPrefs::shared().get_nightMode();
  vm->refreshDisplay();
}

void MiraDocumentViewControllerReader::appDidBecomeActive() {
  // With VoiceOver running, a return to the application brings faded bars back, so their controls
  // are on screen.
  if (mira::ui::UIAccessibilityIsVoiceOverRunning() && defaultNavigationItem_) defaultNavigationItem_->fadeIn();
}

void MiraDocumentViewControllerReader::voiceOverStatusChanged() {
  // Works one way: turning VoiceOver on moves the document to single-page mode, turning it off
  // leaves the mode as it is.
  if (mira::ui::UIAccessibilityIsVoiceOverRunning() && docViewManager())
    docViewManager()->setViewMode(talvoreader::kViewModeSinglePage);
}

// ---- Toolbar and navigation items ----

void MiraDocumentViewControllerReader::suppressToolbarFade() {
  if (defaultNavigationItem_) defaultNavigationItem_->suppressFadeBegin();
}

void MiraDocumentViewControllerReader::allowToolbarFade() {
  if (defaultNavigationItem_) defaultNavigationItem_->suppressFadeEnd();
}

void MiraDocumentViewControllerReader::fadeOutToolbars() {
  MiraDocumentViewControllerBase::fadeOutToolbars();
  if (defaultNavigationItem_) defaultNavigationItem_->fadeOut();
}

void MiraDocumentViewControllerReader::pushNavigationItem(MiraBaseNavigationItem* item) {
  if (!item || !navigationItemStack_) return;
  // Only an item that adopts the protocol and answers true holds the bars; others are just
  // stacked. Faded bars are brought in before the hold begins, so that they are held in the
  // visible state.
  const auto* suppressing = dynamic_cast<const MiraUINavigationItemSuppressProtocol*>(item);
  if (suppressing && suppressing->fadeSuppressed() && defaultNavigationItem_) {
    if (defaultNavigationItem_->faded()) defaultNavigationItem_->fadeIn();
    defaultNavigationItem_->suppressFadeBegin();
  }
  navigationItemStack_->pushNavigationItem(item);
}

void MiraDocumentViewControllerReader::popNavigationItem(MiraBaseNavigationItem* item) {
  if (!item || !navigationItemStack_) return;
  // Popping may release the item. A caller that goes on using it must hold its own reference, as
  // MiraFindNavigationItem::deactivateFind does.
  navigationItemStack_->popNavigationItem(item);
  if (defaultNavigationItem_) defaultNavigationItem_->suppressFadeEnd();
}

// ---- Base hooks ----

void MiraDocumentViewControllerReader::viewModeChanged(int viewMode) {
  // The flag is read here and set only after the base has done its work, so the first change runs
  // without animation. Later ones wrap the base's work in a 0.2 fade-out and a 0.45 fade-in. The
  // long-press menu is dismissed in both cases.
  const bool animate = haveReceivedInitialViewModeChange_;
  mira::ui::View* root = view();
  if (animate && root) {
    mira::ui::View::animateWithDuration(MiraDocumentViewControllerReaderConstants::fadeOutDuration(),
                                        [root] { root->setAlpha(0.0); });
  }
  MiraDocumentViewControllerBase::viewModeChanged(viewMode);
  if (animate && root) {
    mira::ui::View::animateWithDuration(MiraDocumentViewControllerReaderConstants::fadeInDuration(),
                                        [root] { root->setAlpha(1.0); });
  }
  haveReceivedInitialViewModeChange_ = true;
  dismissDocContextMenu();
}

void MiraDocumentViewControllerReader::pageNumChanged(talvoreader::QorPageNum, bool) {
  // In single-page mode the new page takes the place of the one the menu was opened on, so the
  // menu closes; in other modes it stays.
  if (QorDocViewManager* vm = docViewManager(); vm && vm->getViewMode() == talvoreader::kViewModeSinglePage)
    dismissDocContextMenu();
  // A page chosen elsewhere (the page indicator, a bookmark, a followed link) shows in reflow too.
  if (talvoreader::MiraReflowView* reflow = reflowView()) reflow->showReaderPage();
}

Ref<mira::ui::View> MiraDocumentViewControllerReader::createPageIndicatorView() {
  QorDocViewManager* vm = docViewManager();
  // The flag is true only from two pages up: a one-page document, or a screen without a
  // document-view manager, passes false.
  return MiraPageIndicatorView::initWithDocController(this, vm && vm->getNumPages() > 1);
}

void MiraDocumentViewControllerReader::requestCanvasRedraw(talvoreader::QorTileKey key) {
  talvoreader::saveFirstPageThumbnailForReadyTile(docViewManager(), key);
}

bool MiraDocumentViewControllerReader::showDocContextMenu(talvoreader::QorPageNum page, talvoreader::QorPoint point) {
  // The menu is stored before it is asked to show and dropped again if it refuses, so
  // docContextMenu_ does not keep a menu that was not shown.
  docContextMenu_ = mira::platform::make<talvoreader::PVDocContextMenu>(talvoreader::MiraWeakDocController(this));
  if (docContextMenu_->showContextualMenuAtLocation({point.x, point.y}, page)) return true;
  docContextMenu_ = nullptr;
  return false;
}

// ---- Gestures ----

bool MiraDocumentViewControllerReader::commentsPermitted() {
  QorDocViewManager* vm = docViewManager();
  // Without a document-view manager the answer is no, which turns away a long press that finds no
  // open menu.
  return vm && vm->isOperationPermitted(1, 0, true);
}

bool MiraDocumentViewControllerReader::dismissDocContextMenu() {
  // The member is emptied before the menu is told to dismiss: a call that comes back here
  // meanwhile finds nothing to do, and the local reference keeps the menu alive to the end. A menu
  // that is no longer active is let go with the answer false, so the tap that found it still
  // toggles the bars.
  const Ref<talvoreader::PVDocContextMenu> menu = std::move(docContextMenu_);
  docContextMenu_ = nullptr;
  if (!menu || !menu->active()) return false;
  menu->dismissContextualMenu();
  return true;
}

GestureResponse MiraDocumentViewControllerReader::handleTapGesture(talvoreader::GestureID, talvoreader::QorPageNum,
                                                                   talvoreader::QorPoint, bool handledPreviously) {
  // The order decides who gets the tap: one already handled is left alone, an open menu uses it up
  // by closing, and only then do the bars toggle. With a menu open over faded bars, the first tap
  // closes the menu and the second brings the bars in.
  if (handledPreviously) return talvoreader::kGestureNotHandled;
  if (dismissDocContextMenu()) return talvoreader::kGestureHandled;
  if (defaultNavigationItem_) {
    if (defaultNavigationItem_->faded())
      defaultNavigationItem_->fadeIn();
    else
      defaultNavigationItem_->fadeOut();
  }
  return talvoreader::kGestureHandledStop;
}

bool MiraDocumentViewControllerReader::wantsLongPressGesture(talvoreader::GestureID, talvoreader::QorPageNum,
                                                             talvoreader::QorPoint point) {
  // While a menu is open the press is claimed even off the page, so that handleLongPressGesture
  // gets the chance to dismiss it.
  if (docContextMenu_ && docContextMenu_->active()) return true;
  QorDocViewManager* vm = docViewManager();
  talvoreader::QorPageNum page = 0;
  return vm && vm->getPageAtViewPoint(point, &page) && commentsPermitted();
}

GestureResponse MiraDocumentViewControllerReader::handleLongPressGesture(talvoreader::GestureID,
                                                                         talvoreader::GesturePhase phase,
                                                                         talvoreader::QorPageNum,
                                                                         talvoreader::QorPoint point,
                                                                         bool handledPreviously) {
  // The work is done once, when the press begins; other phases are answered as handled and change
  // nothing.
  if (phase != talvoreader::kGesturePhaseBegan) return talvoreader::kGestureHandled;
  // A press over an open menu closes it and opens no new one. If another handler took the press,
  // the test stops before the dismissal and the menu stays.
  if (handledPreviously || dismissDocContextMenu()) return talvoreader::kGestureNotHandled;
  QorDocViewManager* vm = docViewManager();
  talvoreader::QorPageNum page = 0;
  // showDocContextMenu comes last because it makes and shows the menu; the page lookup and the
  // permission must have passed by then.
  if (vm && vm->getPageAtViewPoint(point, &page) && commentsPermitted() && showDocContextMenu(page, point)) {
    // The next tap reaches this screen first, unless another handler holds the gestures already.
    if (!vm->getActiveHandler()) {
      vm->SetActiveHandler(docViewHandler());
      // showDocContextMenu is virtual and an override may answer true without setting
      // docContextMenu_, hence the test. The menu is told of the handler only when this press made
      // the screen the active one.
      if (docContextMenu_) docContextMenu_->setScreenHandler(docViewHandler());
    }
    return talvoreader::kGestureHandledStop;
  }
  return talvoreader::kGestureNotHandled;
}

// ---- Coachmark ----

bool MiraDocumentViewControllerReader::shouldShowCoachmark() {
  QorDocViewManager* vm = docViewManager();
  talvoreader::QorDocLoaderManager* loader = docLoaderManager();
  if (!vm || !loader) return false;
  if (!vm->isOperationPermitted(0, 3, false)) return false;
  bool dynamic = false;
  // A missing document passes; only one that reports itself as XFA is refused. The value in
  // dynamic is required by the call and not read.
  if (talvoreader::QorDocument* doc = vm->getDocument(); doc && doc->isXfa(&dynamic)) return false;
  return !loader->passwordRequested();
}
