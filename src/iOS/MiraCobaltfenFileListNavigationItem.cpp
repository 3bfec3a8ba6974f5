/*
 * Keeps the cloud list's navigation item in step with the list: listing and edit notifications
 * lead to updateRefreshStatus, and the app's return to the foreground reloads the list. The
 * observer blocks hold the item weakly, and the destructor removes the observers.
 */
#include "reader_ios_src/MiraCobaltfenFileListNavigationItem.h"

#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraFileListViewController.h"

// This form takes its title from the caller and subscribes to nothing.
MiraCobaltfenFileListNavigationItem::MiraCobaltfenFileListNavigationItem(mira::ui::ViewController* list, std::string title)
    : MiraDocumentFileListNavigationItem(list, std::move(title)) {}

// Without a list the title is empty.
MiraCobaltfenFileListNavigationItem::MiraCobaltfenFileListNavigationItem(mira::ui::ViewController* list)
    : MiraDocumentFileListNavigationItem(list, list ? list->title() : std::string()) {
  ongoingRefresh_ = false;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  mira::platform::Weak<MiraCobaltfenFileListNavigationItem> weak(this);
  const auto clear = [weak](const mira::platform::Notification&) {
    if (auto self = weak.lock()) self->updateRefreshStatus();
  };
  for (const std::string& name : {MiraCobaltfenFileInfoConstants::notificationCobaltfenFolderListGenerated(),
                                   MiraFileListViewControllerConstants::notificationEditOperationStarted(),
                                   MiraFileListViewControllerConstants::notificationEditOperationCompleted()}) {
    // Registered under this, so the destructor's single removeObserver drops these three and the
    // foreground observer together.
    center.addObserver(this, name, nullptr, clear);
  }
  center.addObserver(this, mira::platform::Application::kWillEnterForegroundNotification, nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->applicationWillEnterForeground();
                     });
}

MiraCobaltfenFileListNavigationItem::~MiraCobaltfenFileListNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraFileListViewController* MiraCobaltfenFileListNavigationItem::fileListViewController() const {
  mira::ui::ViewController* c = controller();
  // Having no controller is a valid state and gives null; a controller that is not a file list is
  // treated as a broken invariant.
  if (!c) return nullptr;
  auto* list = dynamic_cast<MiraFileListViewController*>(c);
  if (!list) MIRA_CONSISTENCY_FAILURE();
  return list;
}

void MiraCobaltfenFileListNavigationItem::applicationWillEnterForeground() {
  if (MiraFileListViewController* list = fileListViewController()) list->reloadFileList();
}
