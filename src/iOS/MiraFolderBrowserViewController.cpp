/*
 * Lets the user pick a destination folder for a set of entries and starts the move. A container
 * shown modally holds the entries and a list controller, whose rows come from a folder-only
 * provider. Rows and the cancel button have no pointer to the container: they use its static
 * calls, which look up whatever the root controller presents at that moment. A pick and a cancel
 * both end in `folderChosen`, which ends the external-open guard begun before presenting, closes
 * the container and calls the mover only when it was given a path.
 */
#include "reader_ios_src/MiraFolderBrowserViewController.h"

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/DirectoryEntryCellView.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/MiraMoveFilesDelegate.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::Ref;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

// --- the container ---

void MiraFolderBrowserViewController::presentBrowserDialogForSelectedFiles(const MiraFileInfoArray& entries,
                                                                           MiraFileListViewController* folderListController) {
  auto browser = mira::platform::make<MiraFolderBrowserViewController>(entries, folderListController);
  auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
  // Leaving here, before the guard begins, means a missing root controller does not leave external
  // opens held back by a chooser that never appears.
  if (!root) return;
  MiraPreventExternalOpen::beginFor(browser.get());
  root->presentViewController(browser.get(), true);
  // The size is forced only if the root really presents this browser. The centre is read before
  // the bounds change and written back afterwards, so the sheet is resized about the same point.
  if (talvoreader::QorApp::Get().isTablet() && root->presentedViewController() == browser.get()) {
    mira::ui::View* v = browser->view();
    const mira::platform::Point center = v->center();
    v->setBounds(mira::platform::Rect::make(0, 0, kTabletWidth, kTabletHeight));
    v->setCenter(center);
  }
}

MiraFolderBrowserViewController::MiraFolderBrowserViewController(MiraFileInfoArray entries,
                                                                 MiraFileListViewController* folderListController)
    : fileInfoArray_(std::move(entries)), folderListController_(folderListController) {
  modalPresentationStyle = mira::ui::ModalPresentationStyle::FormSheet;
}

void MiraFolderBrowserViewController::viewDidLoad() {
  MiraBaseUINavigationController::viewDidLoad();
  view()->setFrame(view()->bounds());
  if (folderListController_) pushViewController(folderListController_.get(), false);
}

// One matching entry is enough to refuse the folder. With a mutable entry at /Documents/A/x.pdf,
// "/Documents/A" gives false and "/Documents/B" gives true. Entries that are not
// `QorMutableFileInfo` are passed over, and an empty list accepts any folder. The comparison is
// plain string equality, so both paths must be spelled the same way.
bool MiraFolderBrowserViewController::canMoveToFolder(const std::string& folderPath) const {
  for (const auto& entry : fileInfoArray_) {
    if (dynamic_cast<QorMutableFileInfo*>(entry.get()) &&
        Paths::stringByDeletingLastPathComponent(entry->path()) == folderPath)
      return false;
  }
  return true;
}

void MiraFolderBrowserViewController::folderChosen(const std::optional<std::string>& path) {
  MiraPreventExternalOpen::endFor(this);
  // The completion runs after the dismissal, when this controller may already be gone, so it
  // captures copies of the entries and the path and not `this`.
  const MiraFileInfoArray entries = fileInfoArray_;
  dismissViewControllerAnimated(true, [entries, path] {
    if (path) MiraMoveFilesDelegate::moveFileInfoArray(entries, *path);
  });
}

// The cast gives null both when nothing is presented and when another controller is, so either
// case stops here. Callers may therefore use the reference without a check, but only while the
// chooser is up.
MiraFolderBrowserViewController& MiraFolderBrowserViewController::presented() {
  auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
  auto* browser = root ? dynamic_cast<MiraFolderBrowserViewController*>(root->presentedViewController()) : nullptr;
  if (!browser) MIRA_CONSISTENCY_FAILURE();
  return *browser;
}

bool MiraFolderBrowserViewController::canMoveToFolderOfPresented(const std::string& folderPath) {
  return presented().canMoveToFolder(folderPath);
}

void MiraFolderBrowserViewController::dismissWithPath(const std::string& path) {
  // The dismissal can drop the root controller's hold on the browser; this reference keeps it
  // alive until `folderChosen` has returned.
  Ref<MiraFolderBrowserViewController> keep(&presented());
  keep->folderChosen(path);
}

void MiraFolderBrowserViewController::dismiss() {
  Ref<MiraFolderBrowserViewController> keep(&presented());
  keep->folderChosen(std::nullopt);
}

// --- rows and their provider ---

Ref<MiraFolderForBrowser> MiraFolderForBrowser::initWithDirectoryPath(const std::string& path, uint32_t level,
                                                                      bool isMutable) {
  auto info = Ref<MiraFolderForBrowser>::adopt(new MiraFolderForBrowser);
  info->setUpDirectory(path, UIImage_BuildingBlocks::imageNamed("m_folder"), isMutable);
  info->levelFromRootFolder = level;
  return info;
}

// Both conditions are needed: a root row for another folder, or a deeper row, keeps its own file
// name.
std::string MiraFolderForBrowser::name() const {
  if (levelFromRootFolder == 0 && path() == BBDocumentsDirectoryPath())
    return talvoreader::QorGetLocalizedString("IDS_DOCUMENTS_LABEL");
  return MiraLocalFileInfo::name();
}

// The navigation controller passed in is not used, since the result goes to the presented
// container. Tapping the folder the entries already lie in counts as a cancel: the chooser closes
// and nothing moves.
void MiraFolderForBrowser::selectWithDestination(mira::ui::NavigationController*) {
  if (MiraFolderBrowserViewController::canMoveToFolderOfPresented(path())) {
    MiraFolderBrowserViewController::dismissWithPath(path());
  } else {
    MiraFolderBrowserViewController::dismiss();
  }
}

// Rows keep the order and depth in which the subfolders are returned. The report is made
// synchronously and also for an empty list, so the client hears of it before `initWithFolder`
// returns.
void MiraDirectoryOnlyLocalFolderContentProvider::generateFileList() {
  MiraFileInfoArray rows;
  for (const auto& [path, depth] : FileOpenUtils::shared()->subdirectoriesInPath(folder() ? folder()->path() : ""))
    rows.push_back(MiraFolderForBrowser::initWithDirectoryPath(path, depth, false));
  fileListGenerated(rows);
}

// --- the local chooser ---

Ref<MiraFolder> MiraFolderListViewController::rootFolder() { return MiraFolder::folderWithPath(BBDocumentsDirectoryPath()); }

MiraFolderListViewController::MiraFolderListViewController(Ref<MiraFolder> folder, mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {
  accessibilityHint = talvoreader::QorGetLocalizedString("IDS_MOVE_FILES_DIALOG");
  auto item = mira::platform::make<MiraFolderListNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
}

// This choice makes the list show folders only; `cellForRowAtIndexPath` relies on it, as it
// accepts no other row type.
MiraFileListViewController::ContentsProviderClass MiraFolderListViewController::contentsProviderClass() const {
  return providerClass<MiraDirectoryOnlyLocalFolderContentProvider>();
}

void MiraFolderListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  // The table view must know the reuse identifier before the first cell is dequeued with it.
  tableView()->registerNib("DirectoryEntryCellView", DirectoryEntryCellView::kReuseIdentifier);
}

Ref<mira::ui::TableViewCell> MiraFolderListViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                mira::ui::IndexPath indexPath) {
  const Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  auto* folder = dynamic_cast<MiraFolderForBrowser*>(entry.get());
  if (!folder) MIRA_CONSISTENCY_FAILURE();
  Ref<mira::ui::TableViewCell> cell = tableView.dequeueReusableCellWithIdentifier(DirectoryEntryCellView::kReuseIdentifier, indexPath);
  auto* row = dynamic_cast<DirectoryEntryCellView*>(cell.get());
  if (!row) MIRA_CONSISTENCY_FAILURE();
  // While one row tracks a touch, other views in the window get none, so two rows cannot be picked
  // at once.
  row->exclusiveTouch = true;
  row->layoutMode = 1;
  row->setFileInfo(entry);
  row->level = folder->levelFromRootFolder;
  // A reused cell still has the indentation of the row it showed before, so the new level needs a
  // fresh layout.
  row->setNeedsLayout();
  return cell;
}

void MiraFolderListViewController::cancel() { MiraFolderBrowserViewController::dismiss(); }

MiraFolderListNavigationItem::MiraFolderListNavigationItem(mira::ui::ViewController* chooser)
    : MiraBaseNavigationItem(chooser) {
  title = talvoreader::QorGetLocalizedString("IDS_MOVE_FILES_DIALOG");
  navBarCustomImageName = "m_navbar";
  auto cancelButton = MiraBaseUIBarButtonItem::initWithBarButtonSystemItem(
      mira::ui::BarButtonSystemItem::Cancel, this, kCancelAction, talvoreader::QorGetLocalizedString("IDS_CANCEL_STR"));
  setRightBarButtonItems({cancelButton}, {}, std::nullopt, MiraToolbarItemsAlignmentDistributed, false);
}

// Has to accept the same action name that `performBarButtonAction` handles; other names are left
// to the base class.
bool MiraFolderListNavigationItem::canPerformAction(const std::string& action) {
  return action == kCancelAction || MiraBaseNavigationItem::canPerformAction(action);
}

void MiraFolderListNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kCancelAction) {
    // Without a controller the tap is swallowed: the method still returns and the base class does
    // not see the action.
    if (MiraFolderListViewController* chooser = fileListViewController()) chooser->cancel();
    return;
  }
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

// A missing controller is an expected state and gives null, while a controller of another class is
// a programming error and stops.
MiraFolderListViewController* MiraFolderListNavigationItem::fileListViewController() const {
  if (!controller()) return nullptr;
  auto* chooser = dynamic_cast<MiraFolderListViewController*>(controller());
  if (!chooser) MIRA_CONSISTENCY_FAILURE();
  return chooser;
}
