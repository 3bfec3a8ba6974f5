// The file list's editing half: edit mode with multiple selection and its title, the can-tests over
// the selection, the one open swipe-edit row per list, and the operations: the name-checked
// add-folder and rename prompts, delete (confirmed from the swipe-edit row, in batches, and the
// table's own swipe to delete), duplicate, and export, create PDF and mail of one file.
#include <algorithm>
#include <cctype>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/SearchBar.h"
#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileBrowserUtils.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraFolderBrowserViewController.h"
#include "reader_ios_src/MiraMoveOrDuplicateFilesMenu.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorUtils.h"
#include "talvoreader/iOS/NSString+RODEdurav.h"

using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::IndexPath;
using mira::ui::TableView;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

void Post(const std::string& name) { mira::platform::NotificationCenter::defaultCenter().postNotificationName(name); }

// The lower-cased extension of the last path component ("" without one; a leading dot starts none).
std::string LowerExtension(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = last.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

std::string UserInfoText(const mira::platform::Error& error, const char* key) {
  const std::string* text = error.userInfo[key].asString();
  return text ? *text : std::string();
}

// Shows the error of a name check; dismissing it runs `again`.
void ShowNameError(const mira::platform::Error& error, std::function<void()> again) {
  auto alert = QorAlertView::initWithTitle(UserInfoText(error, "NSLocalizedDescription"),
                                           UserInfoText(error, "NSLocalizedFailureReason"),
                                           [again = std::move(again)](QorAlertView*) {
                                             if (again) again();
                                           });
  alert->show();
}

std::vector<Ref<mira::platform::Object>> AsObjects(const MiraFileInfoArray& entries) {
  return {entries.begin(), entries.end()};
}

}  // namespace

// --- edit mode ---

void MiraFileListViewController::enterEditMode() {
  if (!wantsEditMode()) MIRA_CONSISTENCY_FAILURE();
  if (searchBar_) {
    searchBar_->userInteractionEnabled = false;
    searchBar_->setAlpha(MiraFileListViewControllerConstants::searchBarAlphaInactive());
  }
  mira::ui::AnimationParameters params;
  params.duration = MiraFileListViewControllerConstants::bannerVisibilityChangeDuration();
  const double top = tableContainerView_->frame().origin.y;
  mira::ui::Animate(params,
                    [this, top] {
                      collapseBanner();
                      keepRowsInPlace(top);
                    },
                    nullptr);
  TableView* table = tableView();
  table->setEditing(false, false);
  table->allowsMultipleSelectionDuringEditing = true;
  table->setEditing(true, true);
  setEditing(true, true);
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraFileListViewController> weak(this);
  editObservers_.push_back(center.addObserverForName(MiraFileListViewControllerConstants::notificationEditOperationCompleted(),
                                                     nullptr, [weak](const mira::platform::Notification&) {
                                                       if (auto self = weak.lock()) self->endEditSession();
                                                     }));
  editObservers_.push_back(center.addObserverForName(mira::platform::Application::kWillResignActiveNotification, nullptr,
                                                     [weak](const mira::platform::Notification&) {
                                                       auto self = weak.lock();
                                                       if (self && self->tableView()->isEditing()) self->exitEditMode();
                                                     }));
}

void MiraFileListViewController::exitEditMode() { exitEditModeInternal(); }

void MiraFileListViewController::exitEditModeInternal() {
  TableView* table = tableView();
  if (!wantsEditMode() || !table->isEditing()) MIRA_CONSISTENCY_FAILURE();
  Ref<MiraFileListViewController> keep(this);
  if (searchBar_) {
    searchBar_->userInteractionEnabled = true;
    searchBar_->setAlpha(MiraFileListViewControllerConstants::searchBarAlphaActive());
  }
  mira::ui::AnimationParameters params;
  params.duration = MiraFileListViewControllerConstants::bannerVisibilityChangeDuration();
  const double top = tableContainerView_->frame().origin.y;
  mira::ui::Animate(params,
                    [this, top] {
                      restoreBanner(true);
                      keepRowsInPlace(top);
                    },
                    nullptr);
  table->setEditing(false, true);
  setEditing(false, true);
  if (table->allowsMultipleSelectionDuringEditing) {
    table->allowsMultipleSelectionDuringEditing = false;
    if (mira::ui::NavigationController* nav = navigationController()) nav->setToolbarHidden(true, true);
  }
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  for (auto& token : editObservers_) center.removeObserver(token.get());
  editObservers_.clear();
}

void MiraFileListViewController::setEditing(bool editing, bool) {
  editing_ = editing;
  Post(editing ? MiraFileListViewControllerConstants::notificationEditOperationStarted()
               : MiraFileListViewControllerConstants::notificationEditOperationCompleted());
}

void MiraFileListViewController::endEditSession() {
  if (wantsEditMode() && tableViewController_->isViewLoaded() && tableViewController_->tableView()->isEditing()) {
    exitEditMode();
  }
}

std::string MiraFileListViewController::titleForSelectedFiles(size_t count) {
  if (count == 0) return Text("IDS_FILE_BROWSER_SELECT_FILES");
  if (count == 1) return Replace(Text("IDS_FILE_BROWSER_SINGLE_FILE_SELECTED"), "$NUM_FILES$", "1");
  return Replace(Text("IDS_FILE_BROWSER_MULTIPLE_FILES_SELECTED"), "$NUM_FILES$", std::to_string(count));
}

void MiraFileListViewController::editSelectionChanged(TableView& table) {
  navigationItem()->title = titleForSelectedFiles(table.indexPathsForSelectedRows().size());
  // The bar shows the new title at once.
  if (mira::ui::NavigationController* nav = navigationController()) {
    mira::ui::NavigationBar* bar = nav->navigationBar();
    bar->setItems(std::vector<Ref<mira::ui::NavigationItem>>(bar->items()));
  }
}

std::optional<MiraFileInfoArray> MiraFileListViewController::selectedFileInfoArray() {
  TableView* table = tableView();
  if (!table->isEditing()) return std::nullopt;
  const std::vector<IndexPath> selected = table->indexPathsForSelectedRows();
  if (selected.empty()) return std::nullopt;
  MiraFileInfoArray entries;
  for (const IndexPath& ip : selected) {
    if (Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(*table, ip)) entries.push_back(entry);
  }
  return entries;
}

bool MiraFileListViewController::canPerformServicesOnFiles() {
  for (const auto& entry : selectedFileInfoArray().value_or(MiraFileInfoArray{})) {
    auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
    if (!m || !(m->canExport() || m->canMakeFolio() || m->canUpload())) return false;
  }
  return true;
}

bool MiraFileListViewController::canDuplicateFiles() {
  for (const auto& entry : selectedFileInfoArray().value_or(MiraFileInfoArray{})) {
    auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
    if (m && !m->canDuplicate()) return false;
  }
  return true;
}

bool MiraFileListViewController::canMoveFiles() {
  for (const auto& entry : selectedFileInfoArray().value_or(MiraFileInfoArray{})) {
    auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
    if (m && !m->canMove()) return false;
  }
  return true;
}

// --- the swipe-edit row ---

void MiraFileListViewController::singleFileSelected(mira::ui::TableViewCell* cell) {
  Ref<mira::ui::TableViewCell> recorded = selectedSingleFileEditCell_.lock();
  if (!recorded || recorded.get() == cell) {
    selectedSingleFileEditCell_ = cell;
    return;
  }
  // Another row is open: at most one per list.
  if (auto* edit = dynamic_cast<EditEntryCellView*>(cell)) edit->cancelEditingWithAnimation(false);
}

void MiraFileListViewController::singleFileUnselected(mira::ui::TableViewCell* cell) {
  if (selectedSingleFileEditCell_.lock().get() == cell) selectedSingleFileEditCell_ = nullptr;
}

bool MiraFileListViewController::shouldAllowSwipeEditingOnCell(mira::ui::TableViewCell* cell) {
  if (tableView()->isEditing()) return false;
  Ref<mira::ui::TableViewCell> recorded = selectedSingleFileEditCell_.lock();
  return !recorded || recorded.get() == cell;
}

Ref<MiraFileInfo> MiraFileListViewController::swipeRowEntry() {
  Ref<mira::ui::TableViewCell> cell = selectedSingleFileEditCell_.lock();
  if (!cell) return nullptr;
  TableView* main = tableView();
  if (main->indexPathForCell(cell.get())) return fileInfoForCell(cell.get());
  if (searchController_ && searchController_->searchResultsTableView()->indexPathForCell(cell.get())) {
    return fileInfoForCell(cell.get());
  }
  return nullptr;
}

// --- name checks ---

mira::platform::Error MiraFileListViewController::inputValidationError(const std::string& titleKey, const std::string& message) {
  return mira::platform::Error{MiraFileListViewControllerConstants::inputValidationErrorDomain(),
                               MiraFileListViewControllerConstants::inputValidationErrorCode_General(),
                               mira::platform::Value::Dictionary{{"NSLocalizedDescription", Text(titleKey.c_str())},
                                                                 {"NSLocalizedFailureReason", message}}};
}

std::optional<mira::platform::Error> MiraFileListViewController::errorForNewFolderName(const std::string& name) const {
  FileOpenUtils* utils = FileOpenUtils::shared();
  if (name.empty() || !utils->filenameHasValidCharacters(name)) {
    return inputValidationError("IDS_INVALID_NAME_ALERT_TITLE", Text("IDS_INVALID_CHARACTER_ALERT_MESSAGE"));
  }
  if (utils->pathIsReserved(Paths::stringByAppendingPathComponent(folder_->path(), name))) {
    return inputValidationError("IDS_INVALID_NAME_ALERT_TITLE", Text("IDS_RESERVE_NAME_ALERT_MESSAGE"));
  }
  return std::nullopt;
}

std::optional<mira::platform::Error> MiraFileListViewController::errorForNewName(const MiraFileInfo& entry,
                                                                                  std::string& newName) const {
  const auto* mutableEntry = dynamic_cast<const QorMutableFileInfo*>(&entry);
  if (newName.empty() || !mutableEntry || !mutableEntry->filenameHasValidCharacters(newName)) {
    return inputValidationError("IDS_INVALID_NAME_ALERT_TITLE", Text("IDS_INVALID_CHARACTER_ALERT_MESSAGE"));
  }
  if (!entry.isDirectory()) {
    const std::string ext = LowerExtension(entry.name());
    if (!ext.empty()) newName += "." + ext;
  }
  if (FileOpenUtils::shared()->pathIsReserved(Paths::stringByReplacingLastPathComponentWithComponent(entry.path(), newName))) {
    return inputValidationError("IDS_INVALID_NAME_ALERT_TITLE", Text("IDS_RESERVE_NAME_ALERT_MESSAGE"));
  }
  if (mutableEntry->filenameExists(newName)) {
    return inputValidationError("IDS_DUPLICATE_NAME_ALERT_TITLE", talvoreader::localizedStringWithFormat(Text("IDS_DUPLICATE_NAME_ALERT_MESSAGE"), newName));
  }
  return std::nullopt;
}

// --- add folder ---

void MiraFileListViewController::addFolder() { showAddFolderPrompt(folder_->path()); }

void MiraFileListViewController::addFolder(const std::string&) { MIRA_CONSISTENCY_FAILURE(); }

void MiraFileListViewController::showAddFolderPrompt(const std::string& folderPath) {
  auto alert = QorAlertView::initWithTitle(Text("IDS_ENTER_NAME_PLACEHOLDER"), "");
  alert->setAlertViewStyle(QorAlertView::kStylePlainTextInput);
  alert->textFieldAtIndex(0)->accessibilityLabel = Text("IDS_ENTER_NAME_PLACEHOLDER");
  alert->addCancelButtonWithTitle(Text("IDS_CANCEL_STR"), nullptr);
  Weak<MiraFileListViewController> weak(this);
  alert->addButtonWithTitle(
      Text("IDS_CREATE_FOLDER_ACCESSIBILITY_LABEL"),
      [weak, folderPath](QorAlertView* a) {
        auto self = weak.lock();
        if (!self) return;
        const std::string name = a->textFieldAtIndex(0)->text();
        if (auto error = self->errorForNewFolderName(name)) {
          ShowNameError(*error, [weak, folderPath] {
            if (auto again = weak.lock()) again->showAddFolderPrompt(folderPath);
          });
          return;
        }
        self->addFolder(name);
        Post(MiraFileListViewControllerConstants::notificationEditOperationCompleted());
      },
      [](QorAlertView* a) { return !a->textFieldAtIndex(0)->text().empty(); });
  alert->show();
}

// --- rename ---

void MiraFileListViewController::renameFile() {
  TableView* table = tableView();
  Ref<MiraFileInfo> entry;
  if (table->isEditing()) {
    const std::vector<IndexPath> selected = table->indexPathsForSelectedRows();
    if (selected.size() != 1) MIRA_CONSISTENCY_FAILURE();
    entry = tableViewFileInfoForIndexPath(*table, selected.front());
  } else {
    entry = swipeRowEntry();
  }
  if (!entry || !dynamic_cast<QorMutableFileInfo*>(entry.get())) return;
  showRenamePrompt(entry);
}

void MiraFileListViewController::showRenamePrompt(Ref<MiraFileInfo> entry) {
  auto alert = QorAlertView::initWithTitle(Text("IDS_RENAME_DIALOG_TITLE"), "");
  alert->setAlertViewStyle(QorAlertView::kStylePlainTextInput);
  alert->textFieldAtIndex(0)->setText(entry->displayName());
  alert->textFieldAtIndex(0)->accessibilityLabel = Text("IDS_RENAME_DIALOG_TITLE");
  Weak<MiraFileListViewController> weak(this);
  alert->addCancelButtonWithTitle(Text("IDS_CANCEL_STR"), [weak](QorAlertView*) {
    auto self = weak.lock();
    if (self && self->selectedSingleFileEditCell_.lock()) {
      Post(MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
    }
  });
  alert->addButtonWithTitle(
      Text("IDS_RENAME_STR"),
      [weak, entry](QorAlertView* a) {
        auto self = weak.lock();
        if (!self) return;
        std::string newName = a->textFieldAtIndex(0)->text();
        if (auto error = self->errorForNewName(*entry, newName)) {
          ShowNameError(*error, [weak] {
            if (auto again = weak.lock()) again->renameFile();
          });
          return;
        }
        self->renameFile(entry, newName, [weak] {
          auto list = weak.lock();
          if (list && list->selectedSingleFileEditCell_.lock()) {
            Post(MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
          }
        });
      },
      [entry](QorAlertView* a) {
        const std::string text = a->textFieldAtIndex(0)->text();
        if (text.empty() || text == entry->displayName()) return false;
        // The entry's own extension is added back: typing it changes nothing.
        return entry->isDirectory() || LowerExtension(text) != LowerExtension(entry->name());
      });
  alert->show();
  // The name (shown without its extension) comes selected: typing replaces it, as a desktop's
  // rename does.
  if (mira::ui::AlertTextField* field = alert->textFieldAtIndex(0)) field->setSelectedRange({0, field->text().size()});
}

void MiraFileListViewController::renameFile(Ref<MiraFileInfo> entry, const std::string& newFileName,
                                            std::function<void()> completion) {
  if (auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get())) {
    const std::string oldPath = entry->path();
    m->renameWithFilename(
        newFileName,
        [oldPath, newFileName, completion = std::move(completion)] {
          QorRecentFilesManager::shared().updateFilepath(
              Paths::stringByReplacingLastPathComponentWithComponent(oldPath, newFileName), oldPath);
          if (completion) completion();
        },
        nullptr);
  }
  Post(MiraFileListViewControllerConstants::notificationEditOperationCompleted());
}

// --- delete and duplicate ---

void MiraFileListViewController::deleteFile() {
  if (tableView()->isEditing()) MIRA_CONSISTENCY_FAILURE();
  Ref<MiraFileInfo> entry = swipeRowEntry();
  if (!entry || !dynamic_cast<QorMutableFileInfo*>(entry.get())) return;
  Post(MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
  auto alert = QorAlertView::initWithTitle(Text("IDS_DELETE_ITEM_ALERT_TITLE"), Text("IDS_DELETE_ITEM_ALERT_MESSAGE"));
  alert->addCancelButtonWithTitle(Text("IDS_CANCEL_STR"), nullptr);
  Weak<MiraFileListViewController> weak(this);
  alert->addButtonWithTitle(Text("IDS_DELETE_STR"), [weak, entry](QorAlertView*) {
    if (auto self = weak.lock()) self->deleteFiles({entry});
  });
  alert->show();
}

void MiraFileListViewController::deleteFiles(const MiraFileInfoArray& entries) {
  for (const auto& entry : entries) {
    auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
    if (m && m->canDelete()) m->deleteWithSuccess(nullptr, [](const mira::platform::Error&) {});
  }
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  MiraFileBrowserUtils::shared().logAnalyticsForFileInfoArray(entries, analytics.constants().get_FM_LOCAL_DELETE_SINGLE(),
                                                              analytics.constants().get_FM_LOCAL_DELETE_BATCH());
  Post(MiraFileListViewControllerConstants::notificationEditOperationCompleted());
}

void MiraFileListViewController::duplicateFiles(const MiraFileInfoArray& entries) {
  for (const auto& entry : entries) {
    auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
    if (m && m->canDuplicate() && !m->duplicate()) {
      Post(MiraFileListViewControllerConstants::notificationEditOperationCompleted());
      return;
    }
  }
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  MiraFileBrowserUtils::shared().logAnalyticsForFileInfoArray(entries, analytics.constants().get_FM_LOCAL_DUPLICATE_SINGLE(),
                                                              analytics.constants().get_FM_LOCAL_DUPLICATE_BATCH());
  Post(MiraFileListViewControllerConstants::notificationEditOperationCompleted());
}

void MiraFileListViewController::moveFiles(const MiraFileInfoArray& entries) {
  auto chooser = mira::platform::make<MiraFolderListViewController>(MiraFolderListViewController::rootFolder(),
                                                                     mira::ui::TableViewStyle::Plain);
  MiraFolderBrowserViewController::presentBrowserDialogForSelectedFiles(entries, chooser.get());
}

// --- the edit toolbar's menus ---

namespace {
mira::platform::Point MenuPoint(const mira::ui::View& view) { return {view.bounds().size.width / 2, 0}; }
}  // namespace

void MiraFileListViewController::servicesMenuWithView(mira::ui::View* view) {
  const auto entries = selectedFileInfoArray();
  if (!entries || !view) return;
  servicesMenu_ = MiraServicesMenu::presentAt(MenuPoint(*view), view, nullptr, *entries);
}

void MiraFileListViewController::moveOrDuplicateMenuWithView(mira::ui::View* view) {
  const auto entries = selectedFileInfoArray();
  if (!entries || !view) return;
  moveOrDuplicateFilesMenu_ = MiraMoveOrDuplicateFilesMenu::presentAt(MenuPoint(*view), view, *entries, this);
}

void MiraFileListViewController::presentDeleteFilesMenuInView(mira::ui::View* view) {
  const auto entries = selectedFileInfoArray();
  if (!entries || !view) return;
  deleteMenu_ = MiraDeleteMenu::presentAt(MenuPoint(*view), view, *entries, this);
}

bool MiraFileListViewController::canEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  if (searchController_ && &tableView == searchController_->searchResultsTableView()) return false;
  auto* m = dynamic_cast<QorMutableFileInfo*>(tableViewFileInfoForIndexPath(tableView, indexPath).get());
  return m && m->canDelete();
}

void MiraFileListViewController::commitEditingStyle(TableView& tableView, mira::ui::TableViewCellEditingStyle style,
                                                    IndexPath indexPath) {
  if (style != mira::ui::TableViewCellEditingStyle::Delete) return;
  Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
  if (!m) return;
  const bool local = dynamic_cast<MiraLocalFileInfo*>(entry.get()) != nullptr;
  auto failed = std::make_shared<bool>(false);
  Weak<MiraFileListViewController> weak(this);
  m->deleteWithSuccess(
      [local] {
        if (!local) return;
        QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
        analytics.track(analytics.constants().get_FM_LOCAL_DELETE_SINGLE());
      },
      // The entry has shown its file error; the file is still there, so the folder is listed again
      // and its row comes back.
      [weak, failed](const mira::platform::Error&) {
        *failed = true;
        mira::platform::MainQueue::async([weak] {
          if (auto self = weak.lock()) self->reloadFileList();
        });
      });
  if (!*failed) removeObjectAtIndexPath(indexPath, true);
}

// --- single-file operations of the swipe-edit row ---

void MiraFileListViewController::exportFile() {
  if (tableView()->isEditing()) MIRA_CONSISTENCY_FAILURE();
  Ref<MiraFileInfo> entry = swipeRowEntry();
  if (!entry) return;
  Post(MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
  if (searchActive()) searchController_->setActive(false, false);
  QorServicesManager::shared().initiateSendfolioWorkflowForFiles(AsObjects({entry}), nullptr);
}

void MiraFileListViewController::convertToPDFFile() {
  if (tableView()->isEditing()) MIRA_CONSISTENCY_FAILURE();
  Ref<MiraFileInfo> entry = swipeRowEntry();
  if (!entry) return;
  Post(MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
  if (searchActive()) searchController_->setActive(false, false);
  QorServicesManager::shared().initiateMakefolioWorkflowForFile(entry->path(), std::nullopt, true, false, nullptr);
}

void MiraFileListViewController::mailFile() {
  if (tableView()->isEditing()) MIRA_CONSISTENCY_FAILURE();
  Ref<MiraFileInfo> entry = swipeRowEntry();
  if (!entry) return;
  Post(MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
  if (searchActive()) searchController_->setActive(false, false);
  const zq::String url = talvoreader::utils::pathToFileURL(talvoreader::zqString(entry->path()));
  const std::string text = talvoreader::stringWithZQString(&url);
  if (auto fileURL = mira::platform::URL::URLWithString(text)) {
    MiraMailShare::shared().emailFileAtURL(*fileURL, entry->name(), nullptr);
  }
}
