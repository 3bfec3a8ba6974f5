// The Outbox: the queue of the transfers the user asked for (uploads, updates of cloud documents,
// exports and creations), stored in the preference "cobaltFenOutboxList". Its transfers run one at
// a time, oldest first, survive relaunches (a transfer starts only after the list that marks it in
// progress is stored) and wait for the network; interrupted conversions are finished later. While
// it holds entries the left pane lists the Outbox item.
//
// A transfer that failed for want of the network (or of a store that answered "try later") is
// tried again while the application runs: on a change of reachability, with the next transfer
// that succeeds, and after a back-off of its own that starts at retryFirstInterval seconds and
// doubles up to retryLongestInterval (a loopback or wired network never reports a change).
//
// Unsent changes are never deleted with their entry: before a forced removal, a load while signed
// out (which empties the list) and the clearing at sign-out, the local copy of an update (or the
// source of a creation) that never reached the store is copied into the Documents folder's
// "Unsent Cloud Changes" folder, added to the recents and announced by one toast.
//
// A stored list that does not decode is kept under "cobaltFenOutboxListUnreadable", reported on
// standard error, and the Outbox starts empty. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Timer.h"
#include "reader_ios_src/QorServicesOutboxQueueFileInfo.h"
#include "reader_ios_src/QorServicesQueueManager.h"

#define QOR_SERVICES_OUTBOX_QUEUE_MANAGER_CONSTANTS(X) \
  X(notification, notificationOutboxQueueModified)     \
  X(notification, notificationOutboxFileTransferStatusChanged) \
  X(double, timeoutTestInterval, 60.0)                  \
  X(double, retryFirstInterval, 5.0)                    \
  X(double, retryLongestInterval, 60.0)
BB_DECLARE_CONSTANTS(QorServicesOutboxQueueManagerConstants, QOR_SERVICES_OUTBOX_QUEUE_MANAGER_CONSTANTS);

class QorServicesOutboxQueueManager : public QorServicesQueueManager {
 public:
  using OutboxEntry = QorServicesOutboxQueueFileInfo;
  static constexpr const char* kUnreadableListKey = "cobaltFenOutboxListUnreadable";
  // The left pane's Outbox item.
  static constexpr uint32_t kOutboxItem = 2;

  // Made on first use: loads the stored list and watches the network.
  static QorServicesOutboxQueueManager& shared();
  // Makes the services' view of the Outbox answer this queue. Runs before main in every program
  // that holds this class; call it again after a test replaced the hook.
  static void installAsSharedOutbox();

  void populateFileInfoArrayFromPrefs() override;
  void commit() override;
  uint32_t maxRetryAttempts() const override { return 2; }
  void queueFile(EntryRef entry) override;
  bool dequeueFileWithAssetID(const std::string& assetID, bool forceRemove) override;
  void clearQueue() override;
  void setFileInfoInProgress(Entry& entry) override;
  void successfulTransferForFile(Entry& entry) override;
  void executePendingQueue() override;
  void networkErrorForFile(Entry& entry, const mira::platform::Error& error) override;
  void fileTransferInterruptedForFileInfo(Entry& entry) override;

  // The asset has an update entry that is neither completed nor failed.
  bool hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) const;
  // Copies the local file of each of the asset's updates (and creations) that never completed into
  // "Unsent Cloud Changes" (once per entry) and adds it to the recents; with `showToast`, one toast
  // says so. Answers the first kept copy's path, nullopt when nothing was kept.
  std::optional<std::string> keepUnsentChangesForAssetID(const std::string& assetID, bool showToast);
  // The same for the given entries; each copy made is added to `kept` when given.
  std::optional<std::string> keepUnsentChanges(const std::vector<EntryRef>& entries, bool showToast,
                                               std::vector<QorKeptCopy>* kept = nullptr);
  // Before the cloud cache goes: the unsent changes of every entry, then every cached copy changed
  // since the store last had it that no entry carries (a change whose update was never queued);
  // one toast for all of them. Each copy made is added to `kept` when given.
  std::optional<std::string> keepAllUnsentChanges(bool showToast, std::vector<QorKeptCopy>* kept = nullptr);
  // Copies the file into "Unsent Cloud Changes" under a free name and adds the copy to the recents;
  // a cached copy counts as saved afterwards, so that it is kept once. Answers the copy's path,
  // nullopt when it could not be made (the file is then left as it is).
  std::optional<std::string> keepCopyOfFile(const std::string& path);
  // The toast that says the file of this name was kept.
  static void showKeptToast(const std::string& name);
  // The folder the kept copies go to.
  static std::string unsentChangesFolderPath();

  // The entries of a stored list; nullopt when it does not decode to a list of Outbox entries.
  static std::optional<std::vector<EntryRef>> decodeStoredList(const mira::platform::Data& data);
  // Stores the list without announcing it.
  void storeList();
  // Forgets the list in memory and reads the stored one again (tests: a launch).
  void reload();

  // Use shared(); a queue made otherwise never loads nor watches the network.
  QorServicesOutboxQueueManager() = default;

 private:
  // An upload that was started before and may have reached the store: looks for the store's copy
  // (same name, digest and size, in the target folder) before sending it again.
  void resumeUpload(OutboxEntry& entry);
  void startTransfer(OutboxEntry& entry, bool uploadStartedBefore);
  void postStatusChanged();
  // Runs the queue again after the back-off, which then doubles; a success resets it.
  void scheduleRetry();
  void cancelRetry();

  double retryDelay_ = 0;
  mira::platform::Ref<mira::platform::Timer> retryTimer_;
};
