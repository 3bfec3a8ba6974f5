/*
 * Builds on the generic file list: the base class makes the rows, and this code adds swipe actions
 * that suit each kind of entry. Loading the view starts a watcher on the folder's path, and its
 * callback lists the folder again, so creating a folder here only touches the disk and never edits
 * the list. The controller is held weakly by the cells' blocks and by the alert, so a tap that
 * comes after it is gone does nothing. A null folder is treated as an empty path.
 */
#include "reader_ios_src/MiraDocumentsFileListViewController.h"

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocumentFileListNavigationItem.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/MiraLocalFolderContentProvider.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;
using mira::platform::Weak;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {
std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }
}  // namespace

// Uses the same path that wantsToggleButton compares with, so a list made on this folder counts as
// the root.
Ref<MiraFolder> MiraDocumentsFileListViewController::rootFolder() {
  return MiraFolder::folderWithPath(BBDocumentsDirectoryPath());
}

MiraDocumentsFileListViewController::MiraDocumentsFileListViewController(Ref<MiraFolder> folder,
                                                                         mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {}

MiraFileListViewController::ContentsProviderClass MiraDocumentsFileListViewController::contentsProviderClass() const {
  return providerClass<MiraLocalFolderContentProvider>();
}

// The paths are compared as strings, so a subfolder, a null folder or a device that is not a phone
// gives no.
bool MiraDocumentsFileListViewController::wantsToggleButton() const {
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Phone && folder() &&
         folder()->path() == BBDocumentsDirectoryPath();
}

std::optional<std::string> MiraDocumentsFileListViewController::emptyListText() const {
  return Text("IDS_CLOUD_EMPTY_FOLDER_STR");
}

void MiraDocumentsFileListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  // Copied out of the folder because the background job below captures the string, not the
  // controller, and may still run when the controller is gone.
  const std::string path = folder() ? folder()->path() : std::string();
  folderWatcher_ = MiraFolderWatcher::initWithDelegate(this, path);
  // Thumbnails of files that are gone; the list does not wait for it.
  mira::platform::GlobalQueue::async([path] { FileOpenUtils::shared()->deleteOrphanThumbnailFilesForDirectory(path); });
  auto item = mira::platform::make<MiraDocumentFileListNavigationItem>(this, folderName());
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  tableView()->setBackgroundColor(mira::platform::Color::whiteColor());
}

// The actions are set up again on every call, because a reused cell may have served an entry of
// another kind. A folder gets rename and delete; a PDF gets export, mail, rename and delete; any
// other file gets convert in place of export.
Ref<mira::ui::TableViewCell> MiraDocumentsFileListViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                       mira::ui::IndexPath indexPath) {
  const Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  Ref<mira::ui::TableViewCell> cell = cellForFileInfo(tableView, entry);
  auto* edit = dynamic_cast<EditEntryCellView*>(cell.get());
  // A cell of another class, or a row with no entry behind it, goes back as the base class made
  // it, without actions.
  if (!edit || !entry) return cell;
  Weak<MiraDocumentsFileListViewController> weak(this);
  // Set once, when the cell is made; a reused cell keeps it.
  if (!edit->shouldAllowSwipeEditBlock) {
    edit->shouldAllowSwipeEditBlock = [weak](EditEntryCellView* c) {
      auto self = weak.lock();
      return self && self->shouldAllowSwipeEditingOnCell(c);
    };
  }
  edit->removeEditingView();
  using Action = void (MiraDocumentsFileListViewController::*)();
  // The commands are member functions without arguments and the entry is not captured, so a
  // command has to find its file through the controller when it is tapped.
  const auto add = [&](Action action, const char* icon, const char* title) {
    edit->addAction(
        [weak, action] {
          if (auto self = weak.lock()) (self.get()->*action)();
        },
        this, UIImage_BuildingBlocks::imageNamed(icon), Text(title));
  };
  // Folders return before the PDF test, so they are never offered mail, export or conversion.
  if (entry->isDirectory()) {
    add(&MiraDocumentsFileListViewController::renameFile, "m_rename", "IDS_RENAME_ACCESSIBILITY_LABEL");
    add(&MiraDocumentsFileListViewController::deleteFile, "md_delete", "IDS_DELETE_ACCESSIBILITY_LABEL");
    return cell;
  }
  if (FileOpenUtils::shared()->isPDFFile(entry->path())) {
    add(&MiraDocumentsFileListViewController::exportFile, "d_sendfolio", "IDS_SENDFOLIO_COMMAND_LABEL");
  } else {
    add(&MiraDocumentsFileListViewController::convertToPDFFile, "d_makefolio", "IDS_MAKEFOLIO_COMMAND_LABEL");
  }
  add(&MiraDocumentsFileListViewController::mailFile, "d_email", "IDS_EMAILFILE_COMMAND_LABEL");
  add(&MiraDocumentsFileListViewController::renameFile, "m_rename", "IDS_RENAME_ACCESSIBILITY_LABEL");
  add(&MiraDocumentsFileListViewController::deleteFile, "md_delete", "IDS_DELETE_ACCESSIBILITY_LABEL");
  return cell;
}

// Outside edit mode the table may edit no row, which leaves the swipe to the cell's own actions.
bool MiraDocumentsFileListViewController::canEditRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) {
  return tableView.isEditing() && MiraFileListViewController::canEditRowAtIndexPath(tableView, indexPath);
}

// The base class handles the tap first. In edit mode the tap marks the row, so the method stops
// before deselecting it; otherwise open swipe actions are told to close and the highlight fades.
void MiraDocumentsFileListViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) {
  MiraFileListViewController::didSelectRowAtIndexPath(tableView, indexPath);
  if (tableView.isEditing()) return;
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
  tableView.deselectRowAtIndexPath(indexPath, true);
}

// A name already taken creates nothing: the alert's handler calls the addFolder without arguments,
// which starts the request over. A new name such as "Notes" becomes the folder's path with "Notes"
// as its last component.
void MiraDocumentsFileListViewController::addFolder(const std::string& name) {
  const std::string path = Paths::stringByAppendingPathComponent(folder() ? folder()->path() : std::string(), name);
  if (FileOpenUtils::shared()->pathExists(path)) {
    Weak<MiraDocumentsFileListViewController> weak(this);
    auto alert = QorAlertView::initWithTitle(
        Text("IDS_DUPLICATE_NAME_ALERT_TITLE"),
        talvoreader::localizedStringWithFormat(Text("IDS_DUPLICATE_NAME_ALERT_MESSAGE"), name), [weak](QorAlertView*) {
          if (auto self = weak.lock()) self->addFolder();
        });
    alert->show();
    return;
  }
  // The watcher brings the new row in.
  if (mira::platform::FileManager::createDirectory(path, false)) {
    // Tracked only when the directory was really made.
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    analytics.track(analytics.constants().get_FM_LOCAL_CREATE_FOLDER());
  }
}
