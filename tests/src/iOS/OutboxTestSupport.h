// Outbox entries for the tests of the Outbox's neighbours: finished ones (listed, never started,
// removable without force) and unfinished ones (pending, listed without running the queue); and
// whether a transfer queue is idle.
#pragma once

#include <string>
#include <vector>

#include "reader_ios_src/QorServicesOutboxQueueManager.h"

namespace outbox_test {

// No entry of the queue is waiting or in a transfer.
inline bool Idle(const QorServicesQueueManager& queue) {
  for (const auto& e : queue.filesInQueue()) {
    const int32_t s = e->fileTransferStatus();
    if (s == QorServicesQueueFileInfo::kPending || QorServicesQueueManager::inProgressTransfer(s)) return false;
  }
  return true;
}

inline mira::platform::Ref<QorServicesOutboxQueueFileInfo> UpdateEntry(const std::string& assetID, int32_t status) {
  auto entry = QorServicesOutboxQueueFileInfo::initWithPath("/nonexistent/" + assetID + ".pdf", assetID,
                                                            QorServicesQueueFileInfo::kUpdate, 0, "[]", false);
  entry->setFileTransferStatus(status);
  return entry;
}

inline void QueueFinished(const std::string& assetID) {
  QorServicesOutboxQueueManager::shared().queueFile(UpdateEntry(assetID, QorServicesQueueFileInfo::kCompleted));
}

// Unfinished: a pending update listed without running the queue. Finished: the asset's unfinished
// entries leave the list.
inline void SetUnfinished(bool unfinished, const std::string& assetID) {
  auto& outbox = QorServicesOutboxQueueManager::shared();
  if (unfinished) {
    if (!outbox.hasUnfinishedTransferForAssetID(assetID))
      outbox.insertObjectInFileInfoArray(UpdateEntry(assetID, QorServicesQueueFileInfo::kPending), 0);
    return;
  }
  const auto entries = outbox.filesInQueue();
  for (const auto& entry : entries) {
    const int32_t s = entry->fileTransferStatus();
    if (entry->metadata()->assetID() == assetID && s != QorServicesQueueFileInfo::kCompleted &&
        s != QorServicesQueueFileInfo::kFailed)
      outbox.dequeueFile(*entry);
  }
}

inline std::vector<std::string> QueuedAssetIDs() {
  std::vector<std::string> ids;
  for (const auto& entry : QorServicesOutboxQueueManager::shared().filesInQueue()) ids.push_back(entry->metadata()->assetID());
  return ids;
}

}  // namespace outbox_test
