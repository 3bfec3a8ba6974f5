// The documents-streaming queue: the automatic uploads of local documents into the cloud's
// automatic-upload folder and the last-access updates that could not be sent when a document was
// used, stored in the preference "cobaltFenQSFQueueList". New entries go to the front; the oldest
// runs first, one at a time, and every commit runs the queue. Automatic uploads run only while the
// store allows them, streaming is enabled and the network is Wi-Fi (or cellular data is allowed);
// last-access updates run whenever the network does. Queueing a document again merges with what is
// queued for it (an unchanged upload is replaced, a changed one goes to the Outbox, a running one
// gets an update marker). Services and file errors end an entry; network errors, time-outs and
// overloaded stores keep it for later. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "reader_ios_src/QorServicesQSFQueueFileInfo.h"
#include "reader_ios_src/QorServicesQueueManager.h"

#define QOR_SERVICES_QSF_QUEUE_MANAGER_CONSTANTS(X) \
  X(double, maximumIntervalSinceDelayedQueueSizeLastLogged, 86400.0)
BB_DECLARE_CONSTANTS(QorServicesQSFQueueManagerConstants, QOR_SERVICES_QSF_QUEUE_MANAGER_CONSTANTS);

class QorServicesQSFQueueManager : public QorServicesQueueManager {
 public:
  using QSFEntry = QorServicesQSFQueueFileInfo;

  // Made on first use: loads the stored list and watches the network.
  static QorServicesQSFQueueManager& shared();
  // Makes the services' view of the streaming queue answer this queue. Runs before main in every
  // program that holds this class; call it again after a test replaced the hook.
  static void installAsSharedStreamingQueue();

  void populateFileInfoArrayFromPrefs() override;
  // Stores the list, then runs the queue.
  void commit() override;
  uint32_t maxRetryAttempts() const override { return 2; }
  void executePendingQueue() override;
  void queueFile(EntryRef entry) override;
  void successfulTransferForFile(Entry& entry) override;
  void transferFailedForFile(Entry* entry, const mira::platform::Error& error) override;
  void networkErrorForFile(Entry& entry, const mira::platform::Error& error) override;
  void fileTransferInterruptedForFileInfo(Entry& entry) override;

  // The entry leaves the queue without a transfer. An upload takes its document's update markers
  // along: only a finished upload turns a marker into a last-access update.
  void dequeueFile(const Entry& entry);
  using QorServicesQueueManager::dequeueFileWithAssetID;
  void dequeueFileWithAssetID(const std::string& assetID, int32_t fileTransferType, bool forceRemove);
  void dequeueFileWithLocalFilePath(const std::string& localPath, int32_t fileTransferType, bool forceRemove);
  void dequeueFileWithLocalFilePath(const std::string& localPath, bool forceRemove);
  std::vector<size_t> indexesOfFilesWithLocalFilepath(const std::string& localPath) const;
  std::vector<size_t> indexesOfUploadEntriesWithLocalFilepath(const std::string& localPath) const;
  void setDirty(bool dirty, const std::string& localPath);
  void removeStaleEntries();
  // The entry becomes a last-access update (not dirty); the asset's other ones go. The caller commits.
  void changeFileInfoToPutMetadata(QSFEntry& entry);
  // Hands a changed, already uploaded document to the Outbox as an update of its cached copy (which
  // takes the local file's bytes and keeps its cloud modification date).
  void addSyncRequestToOutboxForLocalFilePath(const std::string& localPath, const std::string& cacheFilePath,
                                              const std::string& assetID, int32_t lastPageNum,
                                              const std::string& userBookmarksJSONString, bool isShared);
  void logDelayedQueueSizeAnalytics();
  void performQSFChecksForFile(const std::string& localPath,
                               const std::function<void(const std::optional<std::string>& assetID)>& uploadIfRequired);

  // The entries of a stored list; nullopt when it does not decode to a list of streaming entries.
  static std::optional<std::vector<EntryRef>> decodeStoredList(const mira::platform::Data& data);
  // Stores the list without running the queue.
  void storeList();
  // Forgets the list in memory and reads the stored one again (tests: a launch).
  void reload();

  // Use shared(); a queue made otherwise never loads nor watches the network.
  QorServicesQSFQueueManager() = default;

 private:
  // Removes the matching entries that may go (forced, or neither pending nor running); commits when
  // any went.
  void removeMatching(const std::function<bool(const QSFEntry&)>& matches, bool forceRemove);
  // Removes the update markers of the document; true when any went. The caller commits.
  bool removeUpdateMarkers(const std::optional<std::string>& localPath);
};
