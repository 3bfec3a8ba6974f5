// The base of the persistent transfer queues: the ordered list of entries (index 0 the entry
// queued last, so the oldest at the highest index), finding, adding, removing and re-pointing
// entries, the status queries, the retry count, the sorting of a failed transfer into interruption,
// network failure or final failure, and running the queue again when the network comes back.
// Where the list is stored, what runs next, the retry limit and what a network failure or an
// interruption does belong to each concrete queue. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "reader_ios_src/QorServicesQueueFileInfo.h"

class QorServicesQueueManager : public mira::platform::Object {
 public:
  using Entry = QorServicesQueueFileInfo;
  using EntryRef = mira::platform::Ref<QorServicesQueueFileInfo>;

  ~QorServicesQueueManager() override;

  // Statuses 1, 5 and 6.
  static bool inProgressTransfer(int32_t status);
  const std::vector<EntryRef>& filesInQueue() const { return fileInfoArray_; }

  // Each list change commits.
  void insertObjectInFileInfoArray(EntryRef entry, size_t index);
  void removeObjectFromFileInfoArrayAtIndex(size_t index);
  std::vector<size_t> indexesOfFilesWithFilepath(const std::string& path) const;
  std::vector<size_t> indexesOfFilesWithAssetID(const std::string& assetID) const;
  std::optional<size_t> indexOfFileWithTransferStatus(int32_t status) const;
  // The first listed entry that `wanted` is equal to (the wanted entry is the receiver).
  std::optional<size_t> indexOfObject(const Entry& wanted) const;

  virtual void queueFile(EntryRef entry);
  void dequeueFile(const Entry& entry);
  // Removes the asset's entries when every one may go (force, or neither pending nor in progress);
  // answers whether they went (YES without entries, then nothing is committed).
  virtual bool dequeueFileWithAssetID(const std::string& assetID, bool forceRemove);
  void updateFilepath(const std::string& newPath, const std::string& assetID);
  void updateFilepathForOldFilepath(const std::string& newPath, const std::string& oldPath);
  void clearCompletedFilesFromQueue();
  virtual void clearQueue();

  virtual void setFileInfoInProgress(Entry& entry);
  virtual void successfulTransferForFile(Entry& entry);
  virtual void transferFailedForFile(Entry* entry, const mira::platform::Error& error);
  void resetAutoRetryAttemptCount();

  bool hasInProgressFiles() const;
  bool hasPendingFiles() const;
  bool hasCompletedFiles() const;
  bool hasPermanentlyFailedFiles() const;
  uint32_t numberOfPendingAndInProgressFiles() const;
  // Statuses 0, 1, 5 and 6 of the asset (an entry waiting for the network does not count).
  bool isTransferInProgressOrPendingForFileWithAssetID(const std::string& assetID) const;
  // Any entry of the asset that is neither completed nor failed: what the cache's trimming spares.
  bool hasUnfinishedTransferForAssetID(const std::string& assetID) const;

  void reachabilityChanged(const mira::platform::Notification& notification);

  virtual void commit() = 0;
  virtual void executePendingQueue() = 0;
  virtual uint32_t maxRetryAttempts() const = 0;

 protected:
  QorServicesQueueManager() = default;
  // The second step of making a queue: load the stored list, then watch the network.
  void start();
  virtual void populateFileInfoArrayFromPrefs() = 0;
  virtual void networkErrorForFile(Entry& entry, const mira::platform::Error& error) = 0;
  virtual void fileTransferInterruptedForFileInfo(Entry& entry) = 0;
  // Removes the entries at the indexes together.
  void removeIndexes(std::vector<size_t> indexes);

  std::vector<EntryRef> fileInfoArray_;

 private:
  mira::platform::Ref<mira::platform::Object> reachabilityObserver_;
};
