/*
 * Lets the user pick the cloud folder that selected files move to. Each level is a list of its own
 * for one folder; a tap on a row pushes the next level, which takes over the same selection and
 * delegate. The navigation item turns its two buttons into `moveFiles` and `cancel` on the level
 * it belongs to. The move itself is the delegate's work: the chooser checks the destination and
 * passes on the entries with the folder's asset id.
 */
#include "reader_ios_src/MiraCobaltfenFolderListViewController.h"

#include <fstream>
#include <iterator>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/SVServices.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/DirectoryEntryCellView.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraFolderBrowserViewController.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;
using mira::platform::Value;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// Whether a cloud entry lies in the folder of `folderAssetID` already. A cloud entry's cached file
// lies in a directory of its own asset, so its folder is told by its parent's id; the root's
// placeholder id stands for the account's root.
bool AnyLiesInCloudFolder(const MiraFileInfoArray& entries, const std::string& folderAssetID) {
  std::string folderID = folderAssetID;
  // Entries at the top may name the account's real root id as their parent, while the chooser's
  // root carries the placeholder. With root id `r7`, choosing the root matches a parent of `r7` as
  // well as the placeholder itself. If the root id is not known yet, only the placeholder is
  // compared.
  if (folderID == SVServicesManager::cobaltFenPlaceholderRootID()) {
    if (const std::optional<std::string>& root = SVServicesManager::shared().rootID()) folderID = *root;
  }
  for (const auto& entry : entries) {
    auto* cloud = dynamic_cast<MiraCobaltfenFileInfo*>(entry.get());
    // An entry that is no cloud file or has no metadata cannot be placed by parent id, so it does
    // not count as a match.
    if (!cloud || !cloud->metadata()) continue;
    const std::optional<std::string>& parent = cloud->metadata()->parentID();
    // One match is enough: entries with parents `f1` and `f2` give true for folder `f2`.
    if (parent && (*parent == folderID || *parent == folderAssetID)) return true;
  }
  return false;
}

}  // namespace

// --- a chooser level ---

Ref<MiraFolder> MiraCobaltfenFolderListViewController::rootFolder() {
  // The root's record has the placeholder id, and `moveFiles` passes that id on when the user
  // chooses the top level.
  return MiraFolder::folderWithMetadata(SVCobaltfenFileMetadata::initAsRoot(), SVServices::pathToCobaltfenRootFolder());
}

// The delegate is kept twice: as a plain pointer for calls and as a weak reference to the same
// object, which tells whether it still lives. A delegate that is not a platform `Object` leaves
// the weak reference empty and so counts as absent.
MiraCobaltfenFolderListViewController::MiraCobaltfenFolderListViewController(Ref<MiraFolder> folder,
                                                                             MiraFileInfoArray fileInfoArray,
                                                                             MiraFileListEditControllerDelegate* delegate)
    : MiraFileListViewController(std::move(folder), mira::ui::TableViewStyle::Plain),
      selectedFilesArray_(std::move(fileInfoArray)),
      delegateObject_(dynamic_cast<mira::platform::Object*>(delegate)),
      delegate_(delegate) {
  accessibilityHint = Text("IDS_MOVE_FILES_DIALOG");
}

MiraFileListEditControllerDelegate* MiraCobaltfenFolderListViewController::delegate() const {
  // The plain pointer is given out only while its object exists. Callers should ask again for each
  // use and not store the result.
  return delegateObject_.lock() ? delegate_ : nullptr;
}

MiraFileListViewController::ContentsProviderClass MiraCobaltfenFolderListViewController::contentsProviderClass() const {
  return providerClass<MiraDirectoryOnlyCobaltfenFolderContentProvider>();
}

std::string MiraCobaltfenFolderListViewController::folderName() const {
  if (!folder()) MIRA_CONSISTENCY_FAILURE();
  return folder()->name().value_or(std::string());
}

void MiraCobaltfenFolderListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  // The title has to be set before the item is made, because the item's constructor copies it from
  // the controller.
  setTitle(folderName());
  auto item = mira::platform::make<MiraCobaltfenFolderListNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  // Registered under the identifier that `cellForRowAtIndexPath` dequeues with; without it there
  // would be no cell to build for a row.
  tableView()->registerNib("DirectoryEntryCellView", DirectoryEntryCellView::kReuseIdentifier);
}

Ref<mira::ui::TableViewCell> MiraCobaltfenFolderListViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                         mira::ui::IndexPath indexPath) {
  const Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  Ref<mira::ui::TableViewCell> cell =
      tableView.dequeueReusableCellWithIdentifier(DirectoryEntryCellView::kReuseIdentifier, indexPath);
  auto* row = dynamic_cast<DirectoryEntryCellView*>(cell.get());
  // The dequeued cell must come from the nib registered in `viewDidLoad`; any other kind is a
  // programming error and stops here.
  if (!row) MIRA_CONSISTENCY_FAILURE();
  row->setFileInfo(entry);
  row->setNeedsLayout();
  return cell;
}

void MiraCobaltfenFolderListViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView,
                                                                    mira::ui::IndexPath indexPath) {
  const Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  auto* cloudFolder = dynamic_cast<MiraCobaltfenFileInfo*>(entry.get());
  // Rows here must be cloud entries, as the next level needs the entry's metadata for its folder.
  if (!cloudFolder) MIRA_CONSISTENCY_FAILURE();
  mira::ui::NavigationController* browser = navigationController();
  if (!browser) return;
  // The next level gets the whole selection and the delegate as it is now, null if its object has
  // gone, so a move can start from any depth.
  auto next = mira::platform::make<MiraCobaltfenFolderListViewController>(
      MiraFolder::folderWithMetadata(Ref<SVCobaltfenFileMetadata>(cloudFolder->metadata()), cloudFolder->path()),
      selectedFilesArray_, delegate());
  browser->pushViewController(next.get(), true);
}

void MiraCobaltfenFolderListViewController::folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase*,
                                                                               const mira::platform::Error& error) {
  // Errors from other domains are dropped silently; only the services' network errors end the
  // choice.
  if (error.domain != SVServicesConstants::servicesNetworkErrorDomain()) return;
  // The block captures nothing, so it works even if this level is gone when the alert is answered.
  // It closes the chooser and then posts the end of the edit operation, so a list that waits for
  // the move is released.
  auto alert = QorAlertView::initWithTitle(std::string(), Text("IDS_NETWORK_ERROR"), [](QorAlertView*) {
    MiraFolderBrowserViewController::dismiss();
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        MiraFileListViewControllerConstants::notificationEditOperationCompleted());
  });
  alert->show();
}

void MiraCobaltfenFolderListViewController::moveFiles() {
  if (!folder()) MIRA_CONSISTENCY_FAILURE();
  // Two tests, since neither covers all entries: the first goes by local path, the second by the
  // parent id of cloud entries, whose cached files do not lie under their folder. If either says
  // there is nothing to move, the chooser closes and the delegate is not called.
  if (!MiraFolderBrowserViewController::canMoveToFolderOfPresented(folder()->path()) ||
      AnyLiesInCloudFolder(selectedFilesArray_, folder()->assetID().value_or(std::string()))) {
    MiraFolderBrowserViewController::dismiss();
    return;
  }
  // On this path the chooser is not dismissed here; the call only hands over the entries and the
  // destination.
  if (MiraFileListEditControllerDelegate* list = delegate())
    list->moveSelectedFiles(selectedFilesArray_, folder()->assetID().value_or(std::string()));
}

void MiraCobaltfenFolderListViewController::cancel() { MiraFolderBrowserViewController::dismiss(); }

// --- the level's bars ---

MiraCobaltfenFolderListNavigationItem::MiraCobaltfenFolderListNavigationItem(mira::ui::ViewController* chooser)
    : MiraBaseNavigationItem(chooser) {
  // The stack shows the item's title on its controller: keep the level's folder name.
  if (chooser) title = chooser->title();
  navBarCustomImageName = "m_navbar";
  // The buttons name their action by a string, which comes back to this item through
  // `canPerformAction` and `performBarButtonAction`.
  moveButton_ = MiraBaseUIBarButtonItem::initWithTitle(Text("MOVE_FILES_BUTTON_TEXT_STR"), UIBarButtonItemStyle::Bordered,
                                                       this, kMoveFilesAction, Text("IDS_MOVE_ACCESSIBILITY_LABEL"));
  // The button gets the width of the level's view. The check avoids asking for a view that is not
  // loaded yet; when the item is made in `viewDidLoad` the view is there.
  if (chooser && chooser->isViewLoaded()) moveButton_->width = chooser->view()->frame().size.width;
  auto cancelButton = MiraBaseUIBarButtonItem::initWithBarButtonSystemItem(mira::ui::BarButtonSystemItem::Cancel, this,
                                                                           kCancelAction, Text("IDS_CANCEL_STR"));
  setRightBarButtonItems({cancelButton}, {}, BarItems{moveButton_}, MiraToolbarItemsAlignmentDistributed, false);
}

// Must name the same actions as `performBarButtonAction`: a new button needs its action in both.
bool MiraCobaltfenFolderListNavigationItem::canPerformAction(const std::string& action) {
  return action == kCancelAction || action == kMoveFilesAction || MiraBaseNavigationItem::canPerformAction(action);
}

void MiraCobaltfenFolderListNavigationItem::performBarButtonAction(const std::string& action,
                                                                   mira::ui::BarButtonItem& sender) {
  // Null if the item has no controller; the action then goes to the base like one that is not
  // known here.
  MiraCobaltfenFolderListViewController* chooser = fileListViewController();
  if (chooser && action == kCancelAction) return chooser->cancel();
  if (chooser && action == kMoveFilesAction) return chooser->moveFiles();
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

std::optional<mira::platform::Color> MiraCobaltfenFolderListNavigationItem::barTintColor() const {
  return UIApplication_BuildingBlocks::tintColor();
}

mira::platform::Color MiraCobaltfenFolderListNavigationItem::tintColor() const { return mira::platform::Color::whiteColor(); }

MiraCobaltfenFolderListViewController* MiraCobaltfenFolderListNavigationItem::fileListViewController() const {
  if (!controller()) return nullptr;
  auto* chooser = dynamic_cast<MiraCobaltfenFolderListViewController*>(controller());
  // No controller is an accepted state and gives null, but a controller of another kind means the
  // item was built for the wrong screen.
  if (!chooser) MIRA_CONSISTENCY_FAILURE();
  return chooser;
}
