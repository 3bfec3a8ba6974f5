// The documents-streaming queue as the services manager sees it. The queue and its entries are the
// application's; the services manager queues automatic uploads and last-access updates through this
// interface, reports the outcome of the transfers the queue started, and asks it before a local
// document is uploaded by other means. The application installs its queue with
// setSharedInstanceHook before anything uses it; until then shared() answers an inert queue that
// holds nothing and runs nothing (its checks answer "no automatic upload known"). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Services/QorServicesOutbox.h"

class QorServicesStreaming {
 public:
  virtual ~QorServicesStreaming() = default;
  static QorServicesStreaming& shared();
  // The hook answers the application's queue (made on first use). Empty restores the inert one.
  static void setSharedInstanceHook(std::function<QorServicesStreaming&()> hook);

  // An automatic upload (0) of the local document, not shared.
  virtual void queueAutoUpload(const std::string& path, int32_t lastViewedPage,
                               const std::optional<std::string>& userBookmarksJSONString, bool isDirty) = 0;
  // A last-access update (5) of the cloud asset used through `path`.
  virtual void queueLastAccessUpdate(const std::string& path, const std::string& assetID) = 0;
  virtual void setDirty(bool dirty, const std::string& localPath) = 0;
  virtual void clearQueue() = 0;
  virtual void executePendingQueue() = 0;
  // Drops the entries whose local document is gone or no longer wanted.
  virtual void removeStaleEntries() {}
  virtual void successfulTransferForFile(QorServicesQueuedTransfer& entry) = 0;
  // The entry leaves the queue without a transfer.
  virtual void dequeueFile(QorServicesQueuedTransfer& entry) = 0;
  virtual void dequeueFileWithLocalFilePath(const std::string& localPath, bool forceRemove) = 0;
  // Takes a pending, running (cancelled first) or completed automatic upload of the document out of
  // the queue and calls `uploadIfRequired` with the completed upload's asset id or nullopt; for an
  // upload in another status (waiting for the network, failed) nothing is called.
  virtual void performQSFChecksForFile(const std::string& localPath,
                                       std::function<void(const std::optional<std::string>& assetID)> uploadIfRequired) = 0;
  // What a streaming entry adds to a transfer: the local document it streams (nullopt for other
  // entries), and whether an upload of it was sent before (so a later attempt first looks for the
  // copy an earlier one may have left).
  virtual std::optional<std::string> localFilePathOf(QorServicesQueuedTransfer& entry) const = 0;
  virtual bool uploadAttemptStartedOf(QorServicesQueuedTransfer& entry) const = 0;
  virtual void setUploadAttemptStarted(QorServicesQueuedTransfer& entry) = 0;
  virtual void putMetadataFailed(QorServicesQueuedTransfer& entry, const mira::platform::Error& error) = 0;
};
