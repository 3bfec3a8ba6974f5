#include "reader_ios_src/MiraServicesOutboxFolderContents.h"

#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;

void MiraServicesOutboxFolderContents::generateFileList() {
  MiraFileInfoArray list;
  for (const auto& entry : QorServicesOutboxQueueManager::shared().filesInQueue()) list.push_back(entry);
  fileListGenerated(list);
}

std::string MiraServicesOutboxFolderContents::folderName() const {
  return talvoreader::QorGetLocalizedString("IDS_OUTBOX_LABEL");
}

Ref<MiraFolder> MiraServicesOutboxListViewController::rootFolder() {
  return MiraFolder::folderWithPath(talvoreader::QorGetLocalizedString("IDS_OUTBOX_LABEL"));
}

MiraServicesOutboxListViewController::MiraServicesOutboxListViewController(Ref<MiraFolder> folder,
                                                                           mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {}

MiraServicesOutboxListViewController::~MiraServicesOutboxListViewController() {
  for (const auto& observer : observers_) mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

MiraFileListViewController::ContentsProviderClass MiraServicesOutboxListViewController::contentsProviderClass() const {
  return providerClass<MiraServicesOutboxFolderContents>();
}

void MiraServicesOutboxListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  setTitle(talvoreader::QorGetLocalizedString("IDS_OUTBOX_LABEL"));
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  mira::platform::Weak<MiraServicesOutboxListViewController> weak(this);
  auto reload = [weak](const mira::platform::Notification&) {
    if (auto self = weak.lock()) self->MiraFileListViewController::reloadFileList();
  };
  observers_.push_back(
      center.addObserverForName(QorServicesOutboxQueueManagerConstants::notificationOutboxQueueModified(), nullptr, reload));
  observers_.push_back(center.addObserverForName(
      QorServicesOutboxQueueManagerConstants::notificationOutboxFileTransferStatusChanged(), nullptr, reload));
}

void MiraServicesOutboxListViewController::reloadFileList() {
  MiraFileListViewController::reloadFileList();
  QorServicesOutboxQueueManager::shared().executePendingQueue();
}
