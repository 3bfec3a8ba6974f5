// The Outbox as the services manager sees it. The queue and its entries are the application's
// (they are file-list items); the services manager reaches them through these two interfaces: the
// entry it carries out and the queue it reports to. The application installs its queue with
// setSharedInstanceHook before anything uses it; until then shared() answers an inert Outbox that
// holds nothing, keeps nothing and sends nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

class SVCobaltfenFileMetadata;

// One queued transfer, as the services manager reads and reports it.
class QorServicesQueuedTransfer {
 public:
  virtual ~QorServicesQueuedTransfer() = default;
  // The entry itself (held while a transfer runs).
  virtual mira::platform::Object& transferObject() = 0;
  // The absolute path of the local file.
  virtual std::string transferPath() const = 0;
  virtual SVCobaltfenFileMetadata& transferMetadata() const = 0;
  // Gives the entry's metadata the asset id (the rest of the metadata stays).
  virtual void setTransferAssetID(const std::string& assetID) = 0;
  // Points the entry at another file: its path and its metadata's name (the path's last component).
  virtual void setTransferPath(const std::string& path) = 0;
  // 0 upload, 2 update, 3 export, 4 create, 5 last-access update.
  virtual int32_t transferType() const = 0;
  // The entry's own reactions to a failed update and a failed upload; each ends in the queue's
  // failure handling.
  virtual void saveFailedWithError(const mira::platform::Error& error) = 0;
  virtual void uploadFailedWithError(const mira::platform::Error& error) = 0;
};

// A cached file whose changes were kept in the Documents folder: where it was, and its copy.
struct QorKeptCopy {
  std::string cached, kept;
};

class QorServicesOutbox {
 public:
  virtual ~QorServicesOutbox() = default;
  static QorServicesOutbox& shared();
  // The hook answers the application's queue (made on first use). Empty restores the inert one.
  static void setSharedInstanceHook(std::function<QorServicesOutbox&()> hook);

  // Queues an update (2) of the cloud document at `path` from its local copy.
  virtual void queueUpdate(const std::string& path, const std::string& assetID, int32_t lastViewedPage,
                           const std::string& userBookmarksJSONString, bool isShared) = 0;
  // Queues an upload (0) of a local document without a cloud asset, with the document's stored
  // last viewed page and bookmarks.
  virtual void queueUpload(const std::string& path) = 0;
  virtual bool isEmpty() const = 0;
  // Stores the whole list now.
  virtual void commit() = 0;
  virtual void successfulTransferForFile(QorServicesQueuedTransfer& entry) = 0;
  virtual void transferFailedForFile(QorServicesQueuedTransfer& entry, const mira::platform::Error& error) = 0;
  virtual void dequeueFile(QorServicesQueuedTransfer& entry) = 0;
  virtual bool dequeueFileWithAssetID(const std::string& assetID, bool forceRemove) = 0;
  virtual void updateFilepathForOldFilepath(const std::string& newPath, const std::string& oldPath) = 0;
  // Whether the asset has an entry that is neither completed nor failed (waiting for the network
  // counts), of any type; and of the update type only.
  virtual bool hasUnfinishedTransferForAssetID(const std::string& assetID) const = 0;
  virtual bool hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) const = 0;
  // Before a local copy is deleted while an update of it never reached the store: moves that copy
  // into the Documents folder's "Unsent Cloud Changes" folder under a free name, adds it to the
  // recents and shows one toast. Answers the kept copy's path; nullopt when the asset has no such
  // update or no copy could be kept (the copy is then left where it is).
  virtual std::optional<std::string> keepUnsentChangesForAssetID(const std::string& assetID) = 0;
  // The same for every asset at once, and for every cached copy changed since the store last had
  // it, with one toast for all (before sign-out clears the cache). Answers the copies kept.
  virtual std::vector<QorKeptCopy> keepAllUnsentChanges() { return {}; }
  // Before a cached copy changed since the store last had it is replaced (or a copy of a cloud
  // document is dropped): copies it into the same folder, adds it to the recents and shows the
  // toast. Answers the kept copy's path; nullopt when it was not kept (the inert Outbox keeps
  // nothing, so the copy must not be replaced).
  virtual std::optional<std::string> keepChangedCopy(const std::string& /*path*/) { return std::nullopt; }
  // Queues an update (2) of the cloud document that is already done (completed, 3): the Outbox
  // lists it among finished transfers and never sends it.
  virtual void queueCompletedUpdate(const std::string& /*path*/, const std::string& /*assetID*/, int32_t /*lastViewedPage*/,
                                    const std::string& /*userBookmarksJSONString*/, bool /*isShared*/) {}
  // Empties the Outbox (unsent changes kept first).
  virtual void clearQueue() {}
  virtual void executePendingQueue() {}
};

// The Outbox shared() answers until the application installs its queue: holds nothing (every query
// answers "nothing queued"), keeps nothing and sends nothing. Open for a test's variations.
class QorServicesInertOutbox : public QorServicesOutbox {
 public:
  void queueUpdate(const std::string& path, const std::string& assetID, int32_t lastViewedPage,
                   const std::string& userBookmarksJSONString, bool isShared) override;
  void queueUpload(const std::string& path) override;
  bool isEmpty() const override;
  void commit() override;
  void successfulTransferForFile(QorServicesQueuedTransfer& entry) override;
  void transferFailedForFile(QorServicesQueuedTransfer& entry, const mira::platform::Error& error) override;
  void dequeueFile(QorServicesQueuedTransfer& entry) override;
  bool dequeueFileWithAssetID(const std::string& assetID, bool forceRemove) override;
  void updateFilepathForOldFilepath(const std::string& newPath, const std::string& oldPath) override;
  bool hasUnfinishedTransferForAssetID(const std::string& assetID) const override;
  bool hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) const override;
  std::optional<std::string> keepUnsentChangesForAssetID(const std::string& assetID) override;
};
