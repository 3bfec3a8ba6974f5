// The cloud list's edit operations on the store: delete and move one item after the other (the
// answer for the item in flight decides whether the rest follows), rename and new folder, each under
// the list's progress overlay and each reporting failures in an alert. Only a successful rename
// changes anything local (the cached copy, the Outbox and the recent files follow the new name).
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesManager.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "reader_ios_src/MiraCobaltfenFileListViewController.h"
#include "reader_ios_src/MiraCobaltfenFolderListViewController.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/MiraFolderBrowserViewController.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"

using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// The search resumes behind the inserted value, so a file name that itself contains the marker is
// not expanded again. With "Delete $FILE_NAME$?" and "a.txt" the marker is found at 7 and the next
// search starts at 12, the question mark. The marker must not be empty, since an empty one is
// found at every position and the loop would not end.
std::string Replacing(std::string text, const std::string& marker, const std::string& value) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

bool IsNetworkError(const Error& e) {
  return e.domain == mira::net::kURLErrorDomain || e.domain == SVServicesConstants::servicesNetworkErrorDomain();
}

// The numbers 400, 403 and 404 are compared after this test, because a code has its meaning only
// within its domain.
bool IsServiceError(const Error& e) { return e.domain == SVServicesConstants::servicesErrorDomain(); }

// The store's error code of a 400 answer ("code" of the "error" dictionary), when there is one.
std::string ServerCode(const Error& e) {
  // Walks from userInfo to "error" to "code". Where a level is missing or has another type the
  // answer is an empty string, so callers can compare the result without checking first.
  const auto* info = e.userInfo.asDictionary();
  if (!info) return {};
  auto error = info->find("error");
  const auto* dictionary = error == info->end() ? nullptr : error->second.asDictionary();
  if (!dictionary) return {};
  auto code = dictionary->find("code");
  const std::string* text = code == dictionary->end() ? nullptr : code->second.asString();
  return text ? *text : std::string();
}

void Track(std::string (QorConst_AnalyticsReader::*key)() const) {
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track((analytics.constants().*key)());
}

MiraCobaltfenFileInfo& CloudItem(const Ref<MiraFileInfo>& entry) {
  // The returned reference borrows from entry, so whoever uses it has to keep entry alive; the
  // rename's answer blocks do so by capturing it. A null entry or a row of another type stops
  // here.
  auto* item = dynamic_cast<MiraCobaltfenFileInfo*>(entry.get());
  if (!item) MIRA_CONSISTENCY_FAILURE();
  return *item;
}

MiraFileInfoArray Rest(const MiraFileInfoArray& entries) {
  // The first entry is the one just dealt with: [A, B, C] gives [B, C]. The empty case is kept
  // apart because begin() + 1 would run past the end.
  return entries.empty() ? MiraFileInfoArray{} : MiraFileInfoArray(entries.begin() + 1, entries.end());
}

}  // namespace

// --- delete ---

void MiraCobaltfenFileListViewController::deleteFiles(const MiraFileInfoArray& entries) {
  if (entries.empty()) return;
  const bool single = entries.size() == 1;
  // The overlay has to be up before deleteFirstFile, which sends nothing without a hud_ whose
  // taskInProgress is set.
  showHUDWithText(Text(single ? "IDS_CLOUD_FILE_DELETE_PROGRESS_STR" : "IDS_CLOUD_FILES_DELETE_PROGRESS_STR"));
  Track(single ? &QorConst_AnalyticsReader::get_FM_NBX_DELETE_SINGLE : &QorConst_AnalyticsReader::get_FM_NBX_DELETE_BATCH);
  deleteFirstFile(entries);
}

void MiraCobaltfenFileListViewController::deleteFirstFile(const MiraFileInfoArray& entries) {
  // Tested before each request, so clearing the flag ends the batch between two items; a request
  // already sent is not called back.
  if (!hud_ || !hud_->taskInProgress) return;
  if (entries.empty()) MIRA_CONSISTENCY_FAILURE();
  Ref<MiraCobaltfenFileInfo> item(&CloudItem(entries.front()));
  // An item that may not be deleted is passed over rather than ending the chain without an answer.
  if (!item->canDelete()) return checkForCompletionOfDelete(entries);
  Weak<MiraCobaltfenFileListViewController> weak(this);
  // Both blocks carry the entries with the current one still in front, and
  // checkForCompletionOfDelete drops it, so one request is in flight at a time. The failure block
  // also holds the item, whose name and kind it needs for the message.
  item->deleteWithSuccess(
      [weak, entries] {
        if (auto self = weak.lock()) self->checkForCompletionOfDelete(entries);
      },
      [weak, entries, item](const Error& error) {
        auto self = weak.lock();
        if (!self) return;
        const bool running = self->hud_ && self->hud_->taskInProgress;
        const bool folder = item->isDirectory();
        // A lost connection ends the whole batch: the remaining entries are not sent, and the
        // alert appears only when the overlay was still running.
        if (IsNetworkError(error)) {
          if (running)
            QorAlertView::showAlertWithTitle(std::string(),
                                             Text(folder ? "IDS_CLOUD_DELETE_FOLDER_OFFLINE" : "IDS_CLOUD_DELETE_FILE_OFFLINE"));
          self->hideHud();
          return;
        }
        const std::string generic =
            folder ? Replacing(Text("IDS_CLOUD_DELETE_DIR_GENERIC_ERROR"), "$FOLDER_NAME$", item->name())
                   : Replacing(Text("IDS_CLOUD_DELETE_FILE_GENERIC_ERROR"), "$FILE_NAME$", item->name());
        // With the overlay gone no alert is shown. For [A, B] the step to B ends at the overlay
        // test in deleteFirstFile; if A was the last entry, editCompleted runs.
        if (!running) return self->checkForCompletionOfDelete(entries);
        // A 404 says the store no longer has the item, which is what the delete was after, so it
        // counts as done.
        if (IsServiceError(error) && error.code == 404) return self->checkForCompletionOfDelete(entries);
        if (IsServiceError(error) && error.code == 403)
          return self->showDeleteFailure(entries,
                                         Replacing(Text("IDS_CLOUD_DELETE_FOLDER_FORBIDDEN"), "$FOLDER_NAME$", item->name()));
        self->showDeleteFailure(entries, generic);
      });
}

void MiraCobaltfenFileListViewController::showDeleteFailure(const MiraFileInfoArray& entries, const std::string& text) {
  Weak<MiraCobaltfenFileListViewController> weak(this);
  // One entry left means that nothing follows the failed item, even in a batch: if C fails in [A,
  // B, C], entries is [C] here. There is then no choice to offer, and closing the alert completes
  // the edit.
  if (entries.size() == 1) {
    hideHud();
    QorAlertView::initWithTitle(std::string(), text, [weak](QorAlertView*) {
      if (auto self = weak.lock()) self->editCompleted();
    })->show();
    return;
  }
  // The overlay stays under the alert.
  auto alert = QorAlertView::initWithTitle(std::string(), text);
  alert->addCancelButtonWithTitle(Text("IDS_CANCEL_STR"), [weak](QorAlertView*) {
    if (auto self = weak.lock()) {
      self->hideHud();
      self->editCompleted();
    }
  });
  // Continuing passes over the failed entry; the next delete goes out as long as the overlay is
  // still running.
  alert->addButtonWithTitle(Text("IDS_CONTINUE_STR"), [weak, entries](QorAlertView*) {
    if (auto self = weak.lock()) self->checkForCompletionOfDelete(entries);
  });
  alert->show();
}

void MiraCobaltfenFileListViewController::checkForCompletionOfDelete(const MiraFileInfoArray& entries) {
  // For [A, B], A's answer leaves [B], which is sent next; B's answer leaves nothing and the edit
  // completes.
  const MiraFileInfoArray rest = Rest(entries);
  if (!rest.empty()) return deleteFirstFile(rest);
  editCompleted();
}

// --- rename ---

void MiraCobaltfenFileListViewController::renameFile(Ref<MiraFileInfo> entry, const std::string& newFileName,
                                                     std::function<void()> completion) {
  showHUDWithText(Text("IDS_CLOUD_FILE_RENAME_PROGRESS_STR"));
  // The overlay is already up at this point, so a missing entry has to take it down again.
  if (!entry) return hideHud();
  auto* renamable = dynamic_cast<QorMutableFileInfo*>(entry.get());
  if (!renamable) MIRA_CONSISTENCY_FAILURE();
  Weak<MiraCobaltfenFileListViewController> weak(this);
  // The row goes into the blocks as well, because the local updates and the messages need its
  // asset ID and kind once the store answers. If the list is gone by then, neither block does
  // anything and completion is not called.
  renamable->renameWithFilename(
      newFileName,
      [weak, entry, newFileName, completion] {
        if (auto self = weak.lock()) self->renameSucceeded(CloudItem(entry), newFileName, completion);
      },
      [weak, entry, newFileName](const Error& error) {
        if (auto self = weak.lock()) self->renameFailed(CloudItem(entry), newFileName, error);
      });
}

void MiraCobaltfenFileListViewController::renameSucceeded(MiraCobaltfenFileInfo& item, const std::string& newFileName,
                                                          const std::function<void()>& completion) {
  // The row still holds the old name here, so the new one comes in as a parameter and the asset ID
  // is what finds the local copies.
  const std::string assetID = item.metadata()->assetID();
  if (item.isDirectory()) {
    QorCobaltfenCacheManager::shared().renameFolderWithAssetID(assetID, newFileName);
  } else {
    // The local path of the new name passes the safe-name reduction: a name the store accepted never
    // leads a pending transfer outside the asset's folder.
    if (auto path = SVServices::cobaltFenFilePathForAssetID(assetID, newFileName, false))
      QorServicesOutboxQueueManager::shared().updateFilepath(*path, assetID);
    // Runs even if no path came out above; in that case the Outbox alone keeps its entry
    // unchanged.
    QorCobaltfenCacheManager::shared().renameFileWithAssetID(assetID, newFileName);
    if (!assetID.empty()) QorRecentFilesManager::shared().updateName(newFileName, assetID);
  }
  Track(&QorConst_AnalyticsReader::get_FM_NBX_RENAME_SINGLE);
  editCompleted();
  if (completion) completion();
}

void MiraCobaltfenFileListViewController::renameFailed(MiraCobaltfenFileInfo& item, const std::string& newFileName,
                                                       const Error& error) {
  // A tap on the overlay gave the rename up: nothing to say.
  if (!hud_ || !hud_->taskInProgress) return;
  const bool folder = item.isDirectory();
  const std::string generic = Text(folder ? "IDS_CLOUD_RENAME_FOLDER_GENERIC_ERROR" : "IDS_CLOUD_RENAME_FILE_GENERIC_ERROR");
  // Starts from the general text, which stays in place for any code not picked out below.
  std::string text = generic;
  if (IsNetworkError(error)) {
    hideHud();
    text = Text(folder ? "IDS_CLOUD_RENAME_FOLDER_OFFLINE" : "IDS_CLOUD_RENAME_FILE_OFFLINE");
  } else if (IsServiceError(error) && error.code == 400) {
    const std::string code = ServerCode(error);
    if (code == SVServicesConstants::errorCodeDuplicateName()) {
      text = folder ? Replacing(Text("IDS_CLOUD_RENAME_FOLDER_DUPLICATE_ERROR"), "$FOLDER_NAME$", newFileName)
                    : Replacing(Text("IDS_CLOUD_RENAME_FILE_DUPLICATE_ERROR"), "$FILE_NAME$", newFileName);
    } else if (code == SVServicesConstants::errorCodeIllegalName()) {
      text = Text("IDS_CLOUD_RENAME_ILLEGAL_NAME_ERROR");
    }
  } else if (IsServiceError(error) && error.code == 404) {
    text = Text(folder ? "IDS_CLOUD_RENAME_ERROR_DIR_NOT_FOUND" : "IDS_CLOUD_RENAME_ERROR_FILE_NOT_FOUND");
  }
  // The offline branch has already called hideHud, so hud_ is tested again before use.
  // editCompleted is not called on this path, since the dialog below goes back to the same item.
  if (hud_) {
    hud_->taskInProgress = false;
    hud_->hide(true);
  }
  // The dialog opens again for the item still selected.
  Weak<MiraCobaltfenFileListViewController> weak(this);
  QorAlertView::initWithTitle(std::string(), text, [weak](QorAlertView*) {
    if (auto self = weak.lock()) self->renameFile();
  })->show();
}

// --- new folder ---

void MiraCobaltfenFileListViewController::addFolder(const std::string& name) {
  if (!folder()) MIRA_CONSISTENCY_FAILURE();
  showHUDWithText(Text("IDS_CLOUD_FOLDER_CREATE_PROGRESS_STR"));
  Weak<MiraCobaltfenFileListViewController> weak(this);
  SVServicesManager::shared().addFolderWithName(
      name, folder()->assetID().value_or(std::string()),
      [weak](const std::optional<std::string>&) {
        auto self = weak.lock();
        if (!self) return;
        Track(&QorConst_AnalyticsReader::get_FM_NBX_CREATE_FOLDER);
        self->editCompleted();
      },
      [weak, name](const Error& error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        if (IsNetworkError(error)) {
          QorAlertView::showAlertWithTitle(std::string(),
                                           Replacing(Text("IDS_CLOUD_FOLDER_CREATE_OFFLINE"), "$FOLDER_NAME$", name));
          return;
        }
        std::string text = Text("IDS_CLOUD_FOLDER_CREATE_GENERIC_ERROR");
        if (IsServiceError(error) && error.code == 400) {
          const std::string code = ServerCode(error);
          if (code == SVServicesConstants::errorCodeIllegalName()) {
            text = Text("IDS_CLOUD_FOLDER_CREATE_ILLEGAL_NAME_ERROR");
          } else if (code == SVServicesConstants::errorCodeDuplicateName()) {
            text = Replacing(Text("IDS_CLOUD_FOLDER_CREATE_DUPLICATE_ERROR"), "$FOLDER_NAME$", name);
          }
        }
        // Closing this alert asks for a name again; the offline alert above does not, as another
        // name would not help there.
        QorAlertView::initWithTitle(std::string(), text, [weak](QorAlertView*) {
          if (auto list = weak.lock()) list->addFolder();
        })->show();
      });
}

// --- move ---

void MiraCobaltfenFileListViewController::moveFiles(const MiraFileInfoArray& entries) {
  // Checked before the chooser opens. The block captures nothing and posts the completion itself,
  // so the notification goes out even if the list has gone by the time the alert closes.
  if (!SVServicesAuthManager::shared().networkReachable()) {
    QorAlertView::initWithTitle(std::string(), Text("IDS_NETWORK_ERROR"), [](QorAlertView*) {
      mira::platform::NotificationCenter::defaultCenter().postNotificationName(
          MiraFileListViewControllerConstants::notificationEditOperationCompleted());
    })->show();
    return;
  }
  auto chooser = mira::platform::make<MiraCobaltfenFolderListViewController>(MiraCobaltfenFolderListViewController::rootFolder(),
                                                                             entries, this);
  MiraFolderBrowserViewController::presentBrowserDialogForSelectedFiles(entries, chooser.get());
}

void MiraCobaltfenFileListViewController::moveSelectedFiles(const MiraFileInfoArray& entries,
                                                            const std::string& toFolderWithAssetID) {
  // The dialog closes first, so that it goes away for an empty selection too.
  MiraFolderBrowserViewController::dismiss();
  if (entries.empty()) return;
  const bool single = entries.size() == 1;
  showHUDWithText(Text(single ? "IDS_CLOUD_MOVE_FILE_PROGRESS_STR" : "IDS_CLOUD_MOVE_FILES_PROGRESS_STR"));
  Track(single ? &QorConst_AnalyticsReader::get_FM_NBX_MOVE_SINGLE : &QorConst_AnalyticsReader::get_FM_NBX_MOVE_BATCH);
  moveFirstFile(entries, toFolderWithAssetID);
}

void MiraCobaltfenFileListViewController::moveFirstFile(const MiraFileInfoArray& entries, const std::string& folderAssetID) {
  if (!hud_ || !hud_->taskInProgress || entries.empty()) return;
  auto* first = dynamic_cast<MiraCobaltfenFileInfo*>(entries.front().get());
  // Anything but a cloud item is passed over rather than ending the chain without an answer.
  if (!first) return checkForCompletionOfMove(entries, folderAssetID);
  Ref<MiraCobaltfenFileInfo> item(first);
  // The success block owns the list, so a chain of successful moves runs on after the list has
  // left the screen; the failure block takes a weak reference and does nothing when the list is
  // gone.
  Ref<MiraCobaltfenFileListViewController> strong(this);
  Weak<MiraCobaltfenFileListViewController> weak(this);
  item->moveToFolderWithAssetID(
      folderAssetID, [strong, entries, folderAssetID] { strong->checkForCompletionOfMove(entries, folderAssetID); },
      [weak, entries, folderAssetID, item](const Error& error) {
        auto self = weak.lock();
        if (!self) return;
        const bool running = self->hud_ && self->hud_->taskInProgress;
        if (IsNetworkError(error)) {
          // Unlike the delete, an offline answer still goes to checkForCompletionOfMove: the last
          // entry completes the edit, and for an earlier one the overlay test in moveFirstFile
          // decides whether another request is sent.
          if (running) {
            QorAlertView::showAlertWithTitle(std::string(), Text("IDS_CLOUD_MOVE_FILES_OFFLINE"));
            self->hideHud();
          }
          return self->checkForCompletionOfMove(entries, folderAssetID);
        }
        if (!running) return self->checkForCompletionOfMove(entries, folderAssetID);
        // A 404 is reported here, whereas the delete takes it as done: the file was to turn up in
        // the target folder and did not.
        std::string text = Text("IDS_CLOUD_MOVE_FILE_GENERIC_ERROR");
        if (IsServiceError(error)) {
          if (error.code == 400 && ServerCode(error) == SVServicesConstants::errorCodeDuplicateName())
            text = Replacing(Text("IDS_CLOUD_MOVE_FILE_DUPLICATE_ERROR"), "$FILE_NAME$", item->name());
          else if (error.code == 403)
            text = Text("IDS_CLOUD_MOVE_FILE_FORBIDDEN_ERROR");
          else if (error.code == 404)
            text = Text("IDS_CLOUD_MOVE_FILE_NOT_FOUND_ERROR");
        }
        self->showMoveFailure(entries, folderAssetID, text);
      });
}

void MiraCobaltfenFileListViewController::showMoveFailure(const MiraFileInfoArray& entries, const std::string& folderAssetID,
                                                          const std::string& text) {
  Weak<MiraCobaltfenFileListViewController> weak(this);
  if (entries.size() == 1) {
    // The overlay stays up until the alert closes; checkForCompletionOfMove then finds no entry
    // left and hides it.
    QorAlertView::initWithTitle(std::string(), text, [weak, entries, folderAssetID](QorAlertView*) {
      if (auto self = weak.lock()) self->checkForCompletionOfMove(entries, folderAssetID);
    })->show();
    return;
  }
  // The overlay stays under the alert. Cancel ends the move as the delete's Cancel does: the
  // overlay hides and the list reloads (the remaining files are not sent).
  auto alert = QorAlertView::initWithTitle(std::string(), text);
  alert->addCancelButtonWithTitle(Text("IDS_CANCEL_STR"), [weak](QorAlertView*) {
    if (auto self = weak.lock()) {
      self->hideHud();
      self->editCompleted();
    }
  });
  alert->addButtonWithTitle("Continue", [weak, entries, folderAssetID](QorAlertView*) {
    if (auto self = weak.lock()) self->checkForCompletionOfMove(entries, folderAssetID);
  });
  alert->show();
}

void MiraCobaltfenFileListViewController::checkForCompletionOfMove(const MiraFileInfoArray& entries,
                                                                   const std::string& folderAssetID) {
  const MiraFileInfoArray rest = Rest(entries);
  if (!rest.empty()) return moveFirstFile(rest, folderAssetID);
  // Reached once the last entry has been answered or passed over. The notification tells listeners
  // such as the navigation item that the edit has ended, and editCompleted finishes it for this
  // list.
  hideHud();
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted());
  editCompleted();
}
