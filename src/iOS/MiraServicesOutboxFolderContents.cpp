/*
 * Feeds the Outbox screen from the shared queue manager: the contents provider copies the queue
 * into the list, the list controller turns each entry into a nib-made row, and the navigation item
 * keeps the clear button and pull-to-refresh in step. None of them keeps a queue of its own, so a
 * change goes to the manager and comes back as a notification that reloads the list or resets the
 * buttons. Reloading is also what drives transfers, because the list's reload runs the pending
 * queue before it rereads the entries. Observers hold their owners weakly and are removed in the
 * destructors.
 */
#include "reader_ios_src/MiraServicesOutboxFolderContents.h"

#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "Services/SVServices.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Nib.h"
#include "reader_ios_src/OutboxFileEntryCellView.h"
#include "reader_ios_src/QorServicesOutboxQueueFileInfo.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::IndexPath;
using mira::ui::TableView;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// The right pane's background.
mira::platform::Color RightPaneBackgroundColor() { return mira::platform::Color{241.0 / 255, 241.0 / 255, 241.0 / 255, 1.0}; }

QorServicesOutboxQueueManager& Outbox() { return QorServicesOutboxQueueManager::shared(); }

// The entry of the row's visible cell; none when the row is not on screen.
QorServicesOutboxQueueFileInfo* SwipedEntry(TableView& tableView, IndexPath indexPath) {
  // The entry comes from the cell on screen, not from the list, so the swipe acts on what the row
  // shows at that moment.
  mira::ui::TableViewCell* cell = tableView.cellForRowAtIndexPath(indexPath);
  if (!cell) return nullptr;
  auto* row = dynamic_cast<OutboxFileEntryCellView*>(cell);
  // A visible row of another cell class is a programming error and stops here; only a missing cell
  // counts as "no entry".
  if (!row) MIRA_CONSISTENCY_FAILURE();
  return row->fileInfo();
}

}  // namespace

// ---- the contents ----

void MiraServicesOutboxFolderContents::generateFileList() {
  // The entries are copied into an array of the base file type, in the order the queue gives them,
  // and delivered before this call returns. An empty queue still delivers an empty list.
  MiraFileInfoArray list;
  for (const auto& entry : Outbox().filesInQueue()) list.push_back(entry);
  fileListGenerated(list);
}

std::string MiraServicesOutboxFolderContents::folderName() const { return Text("IDS_OUTBOX_LABEL"); }

// ---- the list ----

Ref<MiraFolder> MiraServicesOutboxFileListViewController::rootFolder() {
  return MiraFolder::folderWithPath(SVServices::pathToCobaltfenOutboxFolder());
}

MiraServicesOutboxFileListViewController::MiraServicesOutboxFileListViewController(Ref<MiraFolder> folder,
                                                                                   mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {
  // The nib has to be known before the table asks for its first row, so it is registered at
  // construction.
  OutboxFileEntryCellView::registerNib();
  // The notification center keeps the block until the destructor removes it. A strong reference in
  // it would keep this screen alive, and the destructor would never run.
  Weak<MiraServicesOutboxFileListViewController> weak(this);
  observers_.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      QorServicesOutboxQueueManagerConstants::notificationOutboxQueueModified(), nullptr,
      [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->reloadFileList();
      }));
}

MiraServicesOutboxFileListViewController::~MiraServicesOutboxFileListViewController() {
  for (const auto& observer : observers_) mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// Rows come from this provider, which reads the queue manager; the folder given to the constructor
// is not searched for them.
MiraFileListViewController::ContentsProviderClass MiraServicesOutboxFileListViewController::contentsProviderClass() const {
  return providerClass<MiraServicesOutboxFolderContents>();
}

bool MiraServicesOutboxFileListViewController::wantsToggleButton() const {
  return !talvoreader::QorApp::Get().isTablet();
}

std::optional<std::string> MiraServicesOutboxFileListViewController::emptyListText() const {
  return Text("IDS_CLOUD_EMPTY_OUTBOX_STR");
}

void MiraServicesOutboxFileListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  // The item is built before the stack that takes it as its first entry. Its constructor already
  // calls back into this list to set pull-to-refresh.
  auto item = mira::platform::make<MiraServicesOutboxNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  tableView()->setBackgroundColor(RightPaneBackgroundColor());
}

void MiraServicesOutboxFileListViewController::viewWillAppear(bool animated) {
  MiraFileListViewController::viewWillAppear(animated);
  // The stack exists only once viewDidLoad has run, hence the check.
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

void MiraServicesOutboxFileListViewController::viewDidAppear(bool animated) {
  MiraFileListViewController::viewDidAppear(animated);
  // Each appearance goes through the overridden reload, so coming back to the screen also gives a
  // waiting entry its chance to start.
  reloadFileList();
}

void MiraServicesOutboxFileListViewController::retry() { reloadFileList(); }

void MiraServicesOutboxFileListViewController::reloadFileList() {
  // The queue runs before the list is read, so an entry that starts at once is listed with its new
  // status.
  Outbox().executePendingQueue();
  MiraFileListViewController::reloadFileList();
}

Ref<mira::ui::TableViewCell> MiraServicesOutboxFileListViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                           IndexPath indexPath) {
  Ref<MiraFileInfo> info = tableViewFileInfoForIndexPath(tableView, indexPath);
  auto* entry = dynamic_cast<QorServicesOutboxQueueFileInfo*>(info.get());
  // A row without file info is let through with a null entry; file info of another class is not.
  if (info && !entry) MIRA_CONSISTENCY_FAILURE();
  Ref<mira::ui::TableViewCell> dequeued = tableView.dequeueReusableCellWithIdentifier(OutboxFileEntryCellView::kReuseIdentifier);
  // With no cell to reuse, the first object of the nib becomes the row. An empty nib or a first
  // object of another class ends in the stop below.
  if (!dequeued) {
    const auto objects = mira::ui::Nib::loadNibNamed(OutboxFileEntryCellView::kNibName, this);
    if (!objects.empty()) dequeued = mira::platform::cast<mira::ui::TableViewCell>(objects.front());
  }
  auto* cell = dynamic_cast<OutboxFileEntryCellView*>(dequeued.get());
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  cell->setFileInfo(Ref<QorServicesOutboxQueueFileInfo>(entry));
  cell->setBackgroundColor(RightPaneBackgroundColor());
  cell->setSelectedBackgroundView(UIView_BuildingBlocks::viewWithBackgroundColor(MiraBaseUITableViewControllerConstants::cellSelectedColor()));
  return dequeued;
}

double MiraServicesOutboxFileListViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
  return OutboxFileEntryCellView::kRowHeight;
}

// Only a row with an entry whose transfer is not running can be swiped. The status can change
// while the row stays swiped open, so commitEditingStyle tests it again.
bool MiraServicesOutboxFileListViewController::canEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  auto* entry = dynamic_cast<QorServicesOutboxQueueFileInfo*>(tableViewFileInfoForIndexPath(tableView, indexPath).get());
  return entry && !QorServicesQueueManager::inProgressTransfer(entry->fileTransferStatus());
}

std::string MiraServicesOutboxFileListViewController::titleForDeleteConfirmationButtonForRowAtIndexPath(TableView& tableView,
                                                                                                      IndexPath indexPath) {
  QorServicesOutboxQueueFileInfo* entry = SwipedEntry(tableView, indexPath);
  // Statuses 3 and 4 get the clear text and all others the cancel text. A row that has left the
  // screen has no entry, counts as status 0 and so reads cancel.
  const int32_t status = entry ? entry->fileTransferStatus() : 0;
  return Text(status == 3 || status == 4 ? "IDS_CLEAR_COMMAND_LABEL" : "IDS_CANCEL_STR");
}

void MiraServicesOutboxFileListViewController::commitEditingStyle(TableView& tableView,
                                                                  mira::ui::TableViewCellEditingStyle style,
                                                                  IndexPath indexPath) {
  if (style != mira::ui::TableViewCellEditingStyle::Delete) return;
  // This reference keeps the entry alive while the queue drops it, even if the cell lets go of it
  // too.
  Ref<QorServicesOutboxQueueFileInfo> entry(SwipedEntry(tableView, indexPath));
  // A row that started running after it was swiped keeps its transfer.
  if (!entry || QorServicesQueueManager::inProgressTransfer(entry->fileTransferStatus())) return;
  // No row is deleted from the table here; the list catches up through its queue-modified
  // observer.
  Outbox().dequeueFile(*entry);
}

void MiraServicesOutboxFileListViewController::didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  // Holds the screen through the base class's handling of the tap, which could otherwise release
  // it before the row is deselected.
  Ref<MiraServicesOutboxFileListViewController> keep(this);
  MiraFileListViewController::didSelectRowAtIndexPath(tableView, indexPath);
  tableView.deselectRowAtIndexPath(indexPath, true);
}

// ---- the navigation item ----

MiraServicesOutboxNavigationItem::MiraServicesOutboxNavigationItem(MiraServicesOutboxFileListViewController* list)
    : MiraBaseNavigationItem(list) {
  navBarCustomImageName = "m_navbar";
  clearButton_ = MiraBaseUIBarButtonItem::initWithTitle(Text("IDS_CLEAR_RECENT_FILES_BUTTON_STR"), UIBarButtonItemStyle::Plain,
                                                        this, kClearAction, Text("IDS_CFQ_CLEAR_ACCESSIBILITY_LABEL"));
  title = Text("IDS_OUTBOX_LABEL");
  // The toggle button is asked for only when there is a list and that list wants it, which it does
  // off tablets.
  setRightBarButtonItems({clearButton_}, {}, std::nullopt, MiraToolbarItemsAlignmentDistributed,
                         list && list->wantsToggleButton());
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraServicesOutboxNavigationItem> weak(this);
  observers_.push_back(center.addObserverForName(mira::platform::Application::kDidBecomeActiveNotification, nullptr,
                                                 [weak](const mira::platform::Notification&) {
                                                   if (auto self = weak.lock()) self->applicationDidBecomeActive();
                                                 }));
  // Status changes and queue changes both alter what the buttons should offer, so both names share
  // one handler.
  for (const std::string& name : {QorServicesOutboxQueueManagerConstants::notificationOutboxFileTransferStatusChanged(),
                                  QorServicesOutboxQueueManagerConstants::notificationOutboxQueueModified()})
    observers_.push_back(center.addObserverForName(name, nullptr, [weak](const mira::platform::Notification&) {
      if (auto self = weak.lock()) self->resetNavigationBarButtons();
    }));
  // Sets the first state from the queue as it is now; otherwise the buttons would wait for the
  // next notification.
  resetNavigationBarButtons();
}

MiraServicesOutboxNavigationItem::~MiraServicesOutboxNavigationItem() {
  for (const auto& observer : observers_) mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// Null means that the item has no controller at present; callers then skip the list's part.
MiraServicesOutboxFileListViewController* MiraServicesOutboxNavigationItem::fileListViewController() const {
  mira::ui::ViewController* c = controller();
  if (!c) return nullptr;
  auto* list = dynamic_cast<MiraServicesOutboxFileListViewController*>(c);
  if (!list) MIRA_CONSISTENCY_FAILURE();
  return list;
}

void MiraServicesOutboxNavigationItem::resetNavigationBarButtons() {
  QorServicesOutboxQueueManager& outbox = Outbox();
  // With two entries pending and none running, pull-to-refresh is on; once one of them runs it
  // goes off, even though the other still waits.
  if (MiraServicesOutboxFileListViewController* list = fileListViewController())
    list->setWantsPullToRefresh(outbox.hasPendingFiles() && !outbox.hasInProgressFiles());
  // One completed or permanently failed entry is enough to enable the button.
  if (clearButton_) clearButton_->setEnabled(outbox.hasCompletedFiles() || outbox.hasPermanentlyFailedFiles());
}

void MiraServicesOutboxNavigationItem::clear(mira::platform::Object*) { Outbox().clearCompletedFilesFromQueue(); }

// Has to accept the same action names that performBarButtonAction handles; a new button's action
// belongs in both.
bool MiraServicesOutboxNavigationItem::canPerformAction(const std::string& action) {
  return action == kClearAction || MiraBaseNavigationItem::canPerformAction(action);
}

void MiraServicesOutboxNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kClearAction) return clear(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraServicesOutboxNavigationItem::retry() {
  MiraServicesOutboxFileListViewController* list = fileListViewController();
  if (!list) return;
  // Turned off before the reload, so that a notification posted while the queue runs can still
  // turn it on again. In the reverse order this line would overwrite that newer state.
  list->setWantsPullToRefresh(false);
  list->retry();
}

void MiraServicesOutboxNavigationItem::applicationDidBecomeActive() {
  // The count is reset first, so the run that retry starts already has the fresh budget. The reset
  // happens even without a list, when retry does nothing.
  Outbox().resetAutoRetryAttemptCount();
  retry();
}
