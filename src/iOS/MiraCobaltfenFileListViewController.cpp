/*
 * Lists one cloud folder and keeps its progress signs in step with loads that answer later. A
 * reload sets `loadRequestQueued_`; the provider's rows, its failure or the list-generated
 * notification clear it, and until then further reloads are dropped. An edit raises the overlay
 * and sets `editingRequestQueued_`, which keeps the overlay up through listings that arrive
 * meanwhile. `editCompleted` drops that flag and reloads, and the listing that follows takes the
 * overlay down. Blocks handed to notifications, cells and the sign-in hold the list weakly, so a
 * late call finds it gone and does nothing.
 */
#include "reader_ios_src/MiraCobaltfenFileListViewController.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/MiraCobaltfenFileListNavigationItem.h"
#include "reader_ios_src/MiraFolder.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;
using mira::platform::Weak;

BB_DEFINE_CONSTANTS_CLASS(MiraCobaltfenFileListViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraCobaltfenFileListViewControllerConstants
MIRACOBALTFENFILELISTVIEWCONTROLLERCONSTANTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// The right pane's background (the split view's colour).
mira::platform::Color RightPaneBackgroundColor() { return mira::platform::Color::white(241.0 / 255); }

// The services' number of the cloud document store.
constexpr int kCloudStoreService = 0;

// One sign-in at a time for all cloud lists: failures while it shows lead to no second one.
bool& SignInShowing() {
  // One flag for the whole process, not one for each list: several cloud lists can be on the
  // navigation stack, and each may get an authentication failure of its own.
  static bool showing = false;
  return showing;
}

}  // namespace

Ref<MiraFolder> MiraCobaltfenFileListViewController::rootFolder() {
  return MiraFolder::folderWithMetadata(SVCobaltfenFileMetadata::initAsRoot(), SVServices::pathToCobaltfenRootFolder());
}

// The observers start here and not in `viewDidLoad`, so both handlers can run before the list has
// a view; `folderListGenerated` therefore asks `isViewLoaded` before it touches the table.
MiraCobaltfenFileListViewController::MiraCobaltfenFileListViewController(Ref<MiraFolder> folder, mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraCobaltfenFileListViewController> weak(this);
  observers_.push_back(center.addObserverForName(MiraCobaltfenFileInfoConstants::notificationCobaltfenFolderListGenerated(),
                                                 nullptr, [weak](const mira::platform::Notification&) {
                                                   if (auto self = weak.lock()) self->folderListGenerated();
                                                 }));
  observers_.push_back(center.addObserverForName(SVServicesAuthManager::notificationNBXSignedOut(), nullptr,
                                                 [weak](const mira::platform::Notification&) {
                                                   if (auto self = weak.lock()) self->signOut();
                                                 }));
}

MiraCobaltfenFileListViewController::~MiraCobaltfenFileListViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  for (const auto& token : observers_) center.removeObserver(token.get());
  // The overlay normally hangs in the key window's root view, not in the list's own, so it would
  // stay on the screen after the list is gone. It goes without animation.
  if (hud_) hud_->hide(false);
}

MiraFileListViewController::ContentsProviderClass MiraCobaltfenFileListViewController::contentsProviderClass() const {
  return providerClass<MiraCobaltfenFolderContents>();
}

// The root is told by its local path, so a list of a subfolder answers false on a phone too, and a
// list without a folder answers false instead of reading a null path.
bool MiraCobaltfenFileListViewController::wantsToggleButton() const {
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Phone && folder() &&
         folder()->path() == SVServices::pathToCobaltfenRootFolder();
}

std::optional<std::string> MiraCobaltfenFileListViewController::emptyListText() const {
  // No text at all while a failure empties the list: a folder that could not be read must not be
  // reported as empty.
  if (suppressEmptyListText_) return std::nullopt;
  return Text("IDS_CLOUD_EMPTY_FOLDER_STR");
}

// --- life cycle ---

void MiraCobaltfenFileListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  if (!folder()) MIRA_CONSISTENCY_FAILURE();
  // The title comes before the navigation item, which gets `title()` as its argument. A folder
  // without a name gives an empty title.
  setTitle(folder()->name().value_or(std::string()));
  auto item = mira::platform::make<MiraCobaltfenFileListNavigationItem>(this, title());
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  tableView()->setBackgroundColor(RightPaneBackgroundColor());
  Weak<MiraCobaltfenFileListViewController> weak(this);
  // Kept with the constructor's tokens, so the destructor's loop removes this observer as well.
  observers_.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::net::kReachabilityChangedNotification, nullptr, [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->updateRefreshStatus(n);
      }));
}

void MiraCobaltfenFileListViewController::viewWillAppear(bool animated) {
  MiraFileListViewController::viewWillAppear(animated);
  // The table can still be in edit mode when the view comes back, so reachability alone does not
  // turn the pull on.
  setWantsPullToRefresh(SVServicesAuthManager::shared().networkReachable() && !tableView()->isEditing());
}

void MiraCobaltfenFileListViewController::viewDidAppear(bool animated) {
  MiraFileListViewController::viewDidAppear(animated);
  reloadFileList();
}

// A pull would replace the rows under the user's selection, so it is off for as long as editing
// lasts; `exitEditMode` brings it back only if the network is reachable at that moment.
void MiraCobaltfenFileListViewController::enterEditMode() {
  setWantsPullToRefresh(false);
  MiraFileListViewController::enterEditMode();
}

void MiraCobaltfenFileListViewController::exitEditMode() {
  setWantsPullToRefresh(SVServicesAuthManager::shared().networkReachable());
  MiraFileListViewController::exitEditMode();
}

void MiraCobaltfenFileListViewController::updateRefreshStatus(const mira::platform::Notification& notification) {
  auto* monitor = dynamic_cast<mira::net::Reachability*>(notification.object.get());
  // The cast also covers a notification without an object: null gives null, and the pull setting
  // stays as it was.
  if (!monitor) return;
  setWantsPullToRefresh(monitor->currentReachabilityStatus() != mira::net::NotReachable);
}

// --- loading ---

void MiraCobaltfenFileListViewController::reloadFileList() {
  if (loadRequestQueued_) return;
  // Set before the base starts the load. An answer given during that call clears the flag; setting
  // it afterwards would leave it true with nothing pending, and later reloads would be dropped.
  loadRequestQueued_ = true;
  // Progress shows only for a folder with no listing file on disk. With one, the cached rows can
  // fill the list while the store is asked.
  if (folder() && !mira::platform::FileManager::fileExists(SVServices::cobaltFenMetadataPlistForFolderPath(folder()->path())))
    showProgressController();
  MiraFileListViewController::reloadFileList();
}

void MiraCobaltfenFileListViewController::folderContentsProvider(MiraFolderContentsProviderBase* provider,
                                                                 const MiraFileInfoArray& contents) {
  loadRequestQueued_ = false;
  dismissProgressController();
  MiraFileListViewController::folderContentsProvider(provider, contents);
}

// Runs after a store request ends, well or badly, as the provider posts in both cases. The
// notification names no folder, so a list also hears of loads that other lists asked for.
void MiraCobaltfenFileListViewController::folderListGenerated() {
  loadRequestQueued_ = false;
  // In edit mode the title is left alone; otherwise it is read again from the folder, whose name
  // may have changed since `viewDidLoad`.
  if (isViewLoaded() && !tableView()->isEditing() && folder()) setTitle(folder()->name().value_or(std::string()));
  dismissProgressController();
  // Both flags matter. During an edit `taskInProgress` and `editingRequestQueued_` are true, so a
  // listing that arrives then leaves the overlay up; after `editCompleted` only the first is true,
  // and the next listing hides it.
  if (hud_ && hud_->taskInProgress && !editingRequestQueued_) hideHud();
  if (isViewLoaded() && tableViewController()) {
    if (mira::ui::RefreshControl* control = tableViewController()->refreshControl()) control->endRefreshing();
  }
}

void MiraCobaltfenFileListViewController::folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase* provider,
                                                                             const mira::platform::Error& error) {
  // The flag and the progress sign are cleared before any early return, or a failure that is
  // otherwise ignored would block later reloads.
  loadRequestQueued_ = false;
  dismissProgressController();
  if (error.domain != SVServicesConstants::servicesNetworkErrorDomain()) return;
  // A plain network failure keeps the rows already shown, so a cached folder can still be browsed
  // offline. While a sign-in is up, further failures neither empty the list nor open a second one.
  if (SignInShowing() || error.code == SVServicesConstants::servicesErrorCode_networkFailure()) return;
  // The flag is up only around this call, in which the list takes an empty set of rows. For
  // example, an authentication failure on a folder with five rows leaves none and no empty-folder
  // text, and then leads to the sign-in.
  suppressEmptyListText_ = true;
  folderContentsProvider(provider, {});
  suppressEmptyListText_ = false;
  if (error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
      error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure())
    showSignIn(error);
}

// The sign-in is the services' own presenter (the cloud sign-in page); after a sign-in the list
// lists again.
void MiraCobaltfenFileListViewController::showSignIn(const mira::platform::Error& error) {
  // Raised before the presenter is called, so a failure that arrives while it opens is already
  // turned away.
  SignInShowing() = true;
  Weak<MiraCobaltfenFileListViewController> weak(this);
  SVServicesAuthManager::shared().handleAuthFailure(
      error, kCloudStoreService,
      [weak] {
        // Lowered before the list is looked up: the flag belongs to all cloud lists and has to
        // fall even if this one has gone, or no later failure could open a sign-in.
        SignInShowing() = false;
        if (auto self = weak.lock()) self->reloadFileList();
      },
      [] { SignInShowing() = false; });
}

void MiraCobaltfenFileListViewController::signOut() {
  // A list that is on no navigation stack has nothing to pop.
  if (mira::ui::NavigationController* stack = navigationController()) stack->popToRootViewControllerAnimated(true);
}

// --- table ---

bool MiraCobaltfenFileListViewController::canEditRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) {
  // Outside edit mode the table's own row editing is off; the rename and delete actions added in
  // `cellForRowAtIndexPath` serve single rows there.
  return tableView.isEditing() && MiraFileListViewController::canEditRowAtIndexPath(tableView, indexPath);
}

void MiraCobaltfenFileListViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) {
  MiraFileListViewController::didSelectRowAtIndexPath(tableView, indexPath);
  // The highlight fades after a plain tap; in edit mode the row stays selected.
  if (!tableView.isEditing()) tableView.deselectRowAtIndexPath(indexPath, true);
}

Ref<mira::ui::TableViewCell> MiraCobaltfenFileListViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                       mira::ui::IndexPath indexPath) {
  const Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  Ref<mira::ui::TableViewCell> cell = cellForFileInfo(tableView, entry);
  auto* edit = dynamic_cast<EditEntryCellView*>(cell.get());
  // A cell of another kind, or a row without an entry, goes back as the base made it, without
  // actions or colours.
  if (!edit || !entry) return cell;
  Weak<MiraCobaltfenFileListViewController> weak(this);
  // Set only if the cell has no block yet, so a cell that passes here again keeps the one it has.
  // Once the list is gone the block answers false.
  if (!edit->shouldAllowSwipeEditBlock) {
    edit->shouldAllowSwipeEditBlock = [weak](EditEntryCellView* c) {
      auto self = weak.lock();
      return self && self->shouldAllowSwipeEditingOnCell(c);
    };
  }
  // Before the actions are added: the cell may still carry an editing view from an earlier pass.
  edit->removeEditingView();
  using Action = void (MiraCobaltfenFileListViewController::*)();
  // The `Action` type picks the `renameFile` that takes no arguments, not the overload with an
  // entry and a name.
  const auto add = [&](Action action, const char* icon, const char* title) {
    edit->addAction(
        [weak, action] {
          if (auto self = weak.lock()) (self.get()->*action)();
        },
        this, UIImage_BuildingBlocks::imageNamed(icon), Text(title));
  };
  add(&MiraCobaltfenFileListViewController::renameFile, "m_rename", "IDS_RENAME_ACCESSIBILITY_LABEL");
  add(&MiraCobaltfenFileListViewController::deleteFile, "md_delete", "IDS_DELETE_ACCESSIBILITY_LABEL");
  cell->exclusiveTouch = true;
  cell->setBackgroundColor(RightPaneBackgroundColor());
  auto selected = mira::platform::make<mira::ui::View>();
  selected->setBackgroundColor(MiraBaseUITableViewControllerConstants::cellSelectedColor());
  cell->setSelectedBackgroundView(selected);
  return cell;
}

// --- progress overlay ---

void MiraCobaltfenFileListViewController::showHUDWithText(const std::string& text) {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  // The root view lets the overlay cover the whole window; without a key window or a root
  // controller the list's own view takes it.
  mira::ui::View* host = root ? root->view() : view();
  if (!hud_) {
    hud_ = mira::platform::make<MiraModalProgressHUD>(host);
    hud_->setDetailsLabelText(Text("IDS_TAP_TO_CANCEL_STR"));
    hud_->minSize = MiraCobaltfenFileListViewControllerConstants::progressHUDSize();
    Weak<MiraCobaltfenFileListViewController> weak(this);
    Weak<MiraModalProgressHUD> weakHud(hud_.get());
    auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>();
    // The list owns the overlay, the overlay its recognizer and the recognizer this block, so
    // strong references to either would form a cycle and keep both alive.
    tap->addTarget(this, [weak, weakHud](mira::ui::GestureRecognizer* recognizer) {
      auto self = weak.lock();
      auto overlay = weakHud.lock();
      if (!self || !overlay || !overlay->superview()) return;
      // The point is given in the superview's coordinates because `hudWasCanceled` tests it
      // against the box in that same space.
      self->hudWasCanceled(recognizer->locationInView(overlay->superview()));
    });
    hud_->addGestureRecognizer(tap.get());
  }
  // A reused overlay is attached again on each call, since the key window or its root may differ
  // from last time.
  hud_->showHUDAddedTo(host, true);
  hud_->setLabelText(text);
  hud_->taskInProgress = true;
  editingRequestQueued_ = true;
}

void MiraCobaltfenFileListViewController::hideHud() {
  if (hud_) {
    hud_->taskInProgress = false;
    hud_->hide(true);
  }
  // Posted even when there is no overlay, so those who wait for the end of the operation hear of
  // it in either case.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted());
}

void MiraCobaltfenFileListViewController::hudWasCanceled(mira::platform::Point pointInSuperview) {
  if (!hud_ || !hud_->superview()) return;
  // The overlay takes taps beyond its visible box too; those are ignored, so a stray touch does
  // not cancel the operation.
  if (!hud_->containsPoint(pointInSuperview, hud_->superview())) return;
  hideHud();
  reloadFileList();
}

void MiraCobaltfenFileListViewController::editCompleted() {
  // Lowered before the reload, so that the listing it brings may hide the overlay.
  editingRequestQueued_ = false;
  reloadFileList();
}
