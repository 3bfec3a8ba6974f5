/*
 * Keeps the list of streaming transfers, newest at the front, and starts the oldest eligible one.
 * Requests enter through StreamingPort, queueFile merges each with an equal entry,
 * executePendingQueue starts a transfer, and its outcome returns to successfulTransferForFile or
 * transferFailedForFile. An entry of type kUpdate is only a marker: its document was queued again
 * while its upload ran, and when that upload succeeds the marker becomes a last-access update or
 * gives way to an Outbox update. The methods share fileInfoArray_, so an index into it holds only
 * until the next removal or commit.
 */
#include "reader_ios_src/QorServicesQSFQueueManager.h"

#include <algorithm>
#include <cstdio>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "talvoreader/QorPrefs.h"
#include "Services/QorServicesManager.h"
#include "Services/QorServicesStreaming.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/HTTPSessionManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"

using mira::platform::Data;
using mira::platform::Date;
using mira::platform::Error;
using mira::platform::FileManager;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;
using Entry = QorServicesQueueFileInfo;
using QSFEntry = QorServicesQSFQueueFileInfo;
using K = QorServicesQSFQueueManagerConstants;

// The list of constants in the header is expanded here into their definitions; BB_CONSTANTS_CLASS
// names the class for that expansion only.
BB_DEFINE_CONSTANTS_CLASS(QorServicesQSFQueueManagerConstants)
#define BB_CONSTANTS_CLASS QorServicesQSFQueueManagerConstants
QOR_SERVICES_QSF_QUEUE_MANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

QSFEntry* AsQSF(Entry* entry) { return dynamic_cast<QSFEntry*>(entry); }
// Gives nullptr for a transfer that is not a streaming entry; the port's methods then do nothing
// or answer with an empty value.
QSFEntry* FromTransfer(QorServicesQueuedTransfer& transfer) { return dynamic_cast<QSFEntry*>(&transfer.transferObject()); }

// A missing path and an empty one both count as a file that is not there.
bool FileIsThere(const std::optional<std::string>& path) {
  bool isDirectory = false;
  return path && !path->empty() && FileManager::fileExists(*path, &isDirectory);
}

// The services manager's view of the streaming queue, forwarded to the queue.
class StreamingPort final : public QorServicesStreaming {
 public:
  // The queue is looked up on each call, so installing the port does not create it; the first
  // forwarded call does.
  QorServicesQSFQueueManager& q() const { return QorServicesQSFQueueManager::shared(); }
  void queueAutoUpload(const std::string& path, int32_t page, const std::optional<std::string>& bookmarks,
                       bool isDirty) override {
    q().queueFile(QSFEntry::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, page, bookmarks.value_or(std::string()),
                                                  false, isDirty));
  }
  void queueLastAccessUpdate(const std::string& path, const std::string& assetID) override {
    q().queueFile(QSFEntry::initWithPath(path, assetID, Entry::kLastAccessUpdate, false));
  }
  void setDirty(bool dirty, const std::string& localPath) override { q().setDirty(dirty, localPath); }
  void clearQueue() override { q().clearQueue(); }
  void executePendingQueue() override { q().executePendingQueue(); }
  void removeStaleEntries() override { q().removeStaleEntries(); }
  void successfulTransferForFile(QorServicesQueuedTransfer& t) override {
    if (QSFEntry* e = FromTransfer(t)) q().successfulTransferForFile(*e);
  }
  void dequeueFile(QorServicesQueuedTransfer& t) override {
    if (QSFEntry* e = FromTransfer(t)) q().dequeueFile(*e);
  }
  void dequeueFileWithLocalFilePath(const std::string& localPath, bool force) override {
    q().dequeueFileWithLocalFilePath(localPath, force);
  }
  void performQSFChecksForFile(const std::string& localPath,
                               std::function<void(const std::optional<std::string>&)> uploadIfRequired) override {
    q().performQSFChecksForFile(localPath, uploadIfRequired);
  }
  std::optional<std::string> localFilePathOf(QorServicesQueuedTransfer& t) const override {
    QSFEntry* e = FromTransfer(t);
    return e ? e->localFilePath() : std::nullopt;
  }
  bool uploadAttemptStartedOf(QorServicesQueuedTransfer& t) const override {
    QSFEntry* e = FromTransfer(t);
    return e && e->uploadAttemptStarted();
  }
  void setUploadAttemptStarted(QorServicesQueuedTransfer& t) override {
    if (QSFEntry* e = FromTransfer(t)) {
      e->setUploadAttemptStarted(true);
      // Stored before the upload is sent: a kill after it reached the store is then noticed.
      q().storeList();
    }
  }
  void putMetadataFailed(QorServicesQueuedTransfer& t, const Error& error) override {
    if (QSFEntry* e = FromTransfer(t)) e->putMetadataFailedWithError(error);
  }
};

// Initialising this constant installs the port when the program's static objects are set up,
// without an explicit call.
const bool kInstalled = (QorServicesQSFQueueManager::installAsSharedStreamingQueue(), true);

}  // namespace

void QorServicesQSFQueueManager::installAsSharedStreamingQueue() {
  // One port serves every installation and is never deleted, so references handed out by the hook
  // stay valid, and calling this again simply puts the same port back.
  static auto* port = new StreamingPort;
  QorServicesStreaming::setSharedInstanceHook([]() -> QorServicesStreaming& { return *port; });
}

QorServicesQSFQueueManager& QorServicesQSFQueueManager::shared() {
  static QorServicesQSFQueueManager* instance = [] {
    (void)kInstalled;
    auto made = mira::platform::make<QorServicesQSFQueueManager>();
    made->start();
    // The reference is given up on purpose: the queue lives until the process ends and no
    // destructor runs at exit.
    return made.leak();
  }();
  return *instance;
}

// Decodes all or nothing: a single object of another class makes the whole list unreadable, so
// callers never work with half a queue. An empty list is a valid result and differs from nullopt.
std::optional<std::vector<Ref<Entry>>> QorServicesQSFQueueManager::decodeStoredList(const Data& data) {
  QSFEntry::registerForKeyedUnarchiving();
  auto objects = KeyedUnarchiver::unarchivedObjectsWithData(data);
  if (!objects) return std::nullopt;
  std::vector<Ref<Entry>> entries;
  for (const auto& object : *objects) {
    auto entry = mira::platform::cast<QSFEntry>(object);
    if (!entry) return std::nullopt;
    entries.push_back(entry);
  }
  return entries;
}

// Writes the list and flushes it at once, but starts nothing. Use this instead of commit where
// running the queue would be wrong, as after a network failure, when the same entry could be
// started again immediately.
void QorServicesQSFQueueManager::storeList() {
  talvoreader::QorPrefs::shared().set_cobaltFenQSFQueueList(KeyedArchiver::archivedDataWithRootObjects(fileInfoArray_));
  bb::ConstantsDefaults().synchronize();
}

// Storing comes first, so the change that led here is on disk before another transfer starts.
// Since this can start a transfer or remove entries, callers must not rely on indexes they took
// before it.
void QorServicesQSFQueueManager::commit() {
  storeList();
  executePendingQueue();
}

void QorServicesQSFQueueManager::reload() {
  fileInfoArray_.clear();
  populateFileInfoArrayFromPrefs();
}

// Rebuilds the list from the preference and brings it into a state from which the queue can run.
// While signed out, the stored list is first replaced by an empty one, so the entries of an
// earlier session do not come back.
void QorServicesQSFQueueManager::populateFileInfoArrayFromPrefs() {
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  if (!SVServicesAuthManager::shared().isSignedIn()) {
    prefs.set_cobaltFenQSFQueueList(KeyedArchiver::archivedDataWithRootObjects(std::vector<Ref<Entry>>{}));
    bb::ConstantsDefaults().synchronize();
  }
  fileInfoArray_.clear();
  const std::optional<Data> data = prefs.get_cobaltFenQSFQueueList();
  if (!data) return;
  std::optional<std::vector<Ref<Entry>>> entries = decodeStoredList(*data);
  if (!entries) {
    // Nothing of it can be trusted; the documents themselves are untouched and are queued again
    // when they are next used.
    std::fprintf(stderr, "mira: the stored streaming queue (%zu bytes) could not be read; it starts empty\n", data->length());
    return;
  }
  for (auto& entry : *entries) {
    const int32_t status = entry->fileTransferStatus();
    // A transfer that was running or waiting when the list was stored has no task behind it now,
    // so it starts over as pending with a fresh retry count. Left as kInProgress, it would make
    // executePendingQueue return whenever it was the oldest candidate. Completed, failed and
    // finishing-failure entries keep their status.
    if (status != Entry::kCompleted && status != Entry::kFailed && status != Entry::kNetworkFailureWhileFinishing) {
      entry->setFileTransferStatus(Entry::kPending);
      entry->resetRetryAttempts();
    }
    // The dirty flag does not survive a load, so finished entries no longer stay listed and the
    // next removeStaleEntries drops them.
    AsQSF(entry.get())->setIsDirty(false);
    fileInfoArray_.push_back(entry);
  }
  // A marker without an unfinished upload of its document would wait for ever: nothing turns it
  // into a last-access update any more.
  std::vector<size_t> orphans;
  // Positions are gathered first and removed after the loop, because erasing inside it would shift
  // those still to be visited. For example, a marker for A beside a failed upload of A is an
  // orphan, while one beside a pending upload of A stays.
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    auto* e = AsQSF(fileInfoArray_[i].get());
    if (!e || e->fileTransferType() != Entry::kUpdate) continue;
    bool awaited = false;
    for (size_t u : indexesOfUploadEntriesWithLocalFilepath(e->localFilePath().value_or(std::string()))) {
      const int32_t s = fileInfoArray_[u]->fileTransferStatus();
      awaited = awaited || (s != Entry::kCompleted && s != Entry::kFailed);
    }
    if (!awaited) orphans.push_back(i);
  }
  removeIndexes(orphans);
}

// Removes the markers of one document and tells whether there were any. It does not store the
// list; callers commit afterwards.
bool QorServicesQSFQueueManager::removeUpdateMarkers(const std::optional<std::string>& localPath) {
  std::vector<size_t> markers;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    auto* e = AsQSF(fileInfoArray_[i].get());
    if (e && e->fileTransferType() == Entry::kUpdate && e->localFilePath() == localPath) markers.push_back(i);
  }
  removeIndexes(markers);
  return !markers.empty();
}

void QorServicesQSFQueueManager::dequeueFile(const Entry& entry) {
  const auto* e = dynamic_cast<const QSFEntry*>(&entry);
  // The markers go before the base call, which may release the entry. Only an upload takes its
  // markers with it, as they wait for that upload alone.
  const bool markers = e && e->fileTransferType() == Entry::kUpload && removeUpdateMarkers(e->localFilePath());
  const size_t before = fileInfoArray_.size();
  QorServicesQueueManager::dequeueFile(entry);
  // If the base call removed nothing, the size is unchanged and the loss of the markers still has
  // to be stored here.
  if (markers && fileInfoArray_.size() == before) commit();
}

// Adds an entry, or merges it with an equal one already listed. What becomes of the pair depends
// on the listed entry's status and on whether the document's size has changed, which is how a
// changed document is told from one that was merely viewed again. Passing null, a foreign entry or
// a marker is a programming error.
void QorServicesQSFQueueManager::queueFile(EntryRef entry) {
  auto* n = entry ? AsQSF(entry.get()) : nullptr;
  if (!n || n->fileTransferType() == Entry::kUpdate) MIRA_CONSISTENCY_FAILURE();
  Ref<QSFEntry> added(n);
  // This must precede the search, as it can move entries. It also means that a completed entry
  // found below is a dirty one, because completed entries that are not dirty have just been
  // removed.
  removeStaleEntries();
  const std::optional<size_t> found = indexOfObject(*added);
  bool insert = true;
  if (found) {
    Ref<QSFEntry> q(AsQSF(fileInfoArray_[*found].get()));
    const int32_t status = q->fileTransferStatus();
    const bool upload = q->fileTransferType() == Entry::kUpload;
    const bool sameSize = q->metadata()->size() == added->metadata()->size();
    SVCobaltfenFileMetadata& m = *added->metadata();
    // A replaced upload that was sent before may have reached the store: the new entry looks for
    // that copy too before it sends the document.
    if (upload && q->uploadAttemptStarted() && added->fileTransferType() == Entry::kUpload)
      added->setUploadAttemptStarted(true);
    // Not sent yet and the same size: the new entry takes the old one's place, bringing its newer
    // page and bookmarks.
    if (upload && status == Entry::kPending && sameSize) {
      fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
    } else if (upload && status == Entry::kPending) {
      // The document changed size before it was sent, for example from 1000 to 1200 bytes. It
      // leaves the streaming queue and goes to the Outbox as an ordinary upload, provided the file
      // is there.
      fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
      insert = false;
      if (FileIsThere(added->localFilePath())) {
        QorServicesOutboxQueueManager::shared().queueFile(QorServicesOutboxQueueFileInfo::initWithPath(
            *added->localFilePath(), std::nullopt, Entry::kUpload, m.lastPageNum(),
            m.userBookmarksJSONString().value_or("[]"), m.isShared()));
        QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
        analytics.track(analytics.constants().get_QSF_DIRECT_UPLOAD_TO_CLASS2_ADDED());
      }
    } else if (upload && status == Entry::kInProgress) {
      // A running upload cannot be swapped out, so a marker remembers the new request. Earlier
      // markers of the document go first, leaving one that holds the latest size, page and
      // bookmarks.
      insert = false;
      removeUpdateMarkers(added->localFilePath());
      auto marker = QSFEntry::initWithLocalFilePath(*added->localFilePath(), std::nullopt, Entry::kUpdate, m.lastPageNum(),
                                                    m.userBookmarksJSONString().value_or(std::string()), m.isShared(),
                                                    added->isDirty());
      fileInfoArray_.insert(fileInfoArray_.begin(), marker);
    } else if (upload && status == Entry::kCompleted && !sameSize) {
      fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
      // The store already has an older content of this document, so the change is sent through the
      // Outbox as an update of that asset and not as a second upload.
      insert = false;
      addSyncRequestToOutboxForLocalFilePath(added->localFilePath().value_or(std::string()), q->path(),
                                             q->metadata()->assetID(), m.lastPageNum(),
                                             m.userBookmarksJSONString().value_or("[]"), m.isShared());
    } else if (upload && status == Entry::kCompleted) {
      fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
      // The content is already in the store and only the page or bookmarks can be new, so the
      // upload is turned into a last-access update. That needs the asset's ID and path, which a
      // completed upload must have.
      if (q->metadata()->assetID().empty() || q->path().empty()) MIRA_CONSISTENCY_FAILURE();
      added->setTransferAssetID(q->metadata()->assetID());
      added->setPath(q->path());
      changeFileInfoToPutMetadata(*added);
    } else if (!inProgressTransfer(status)) {
      // Any other match is replaced unless it is being transferred; in that case both entries stay
      // listed.
      fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
    }
  }
  // New entries go to the front. executePendingQueue relies on this order to find the oldest one
  // at the back.
  if (insert) fileInfoArray_.insert(fileInfoArray_.begin(), added);
  logDelayedQueueSizeAnalytics();
  commit();
  executePendingQueue();
}

// Picks one entry and starts it if the conditions allow. In the background nothing is started, and
// the entries wait for a later run.
void QorServicesQSFQueueManager::executePendingQueue() {
  if (mira::platform::Application::shared().applicationState() == mira::platform::ApplicationState::Background) return;
  Ref<QSFEntry> next;
  for (const auto& entry : fileInfoArray_) {
    const int32_t s = entry->fileTransferStatus();
    // Markers are passed over, and so are entries that have used up their retries. Entries in
    // progress take part in the choice so that the check after the loop can see them.
    if (entry->fileTransferType() != Entry::kUpdate &&
        (s == Entry::kPending || s == Entry::kInProgress || s == Entry::kNetworkFailure) &&
        entry->autoRetryAttempts() < maxRetryAttempts())
      next = Ref<QSFEntry>(AsQSF(entry.get()));  // the last such, that is the oldest
  }
  // When the oldest candidate is already running, its end will run the queue again.
  if (!next || next->fileTransferStatus() == Entry::kInProgress) return;
  QorServicesManager& services = QorServicesManager::shared();
  switch (next->fileTransferType()) {
    case Entry::kUpload: {
      const bool networkAllowed =
          services.qsfCellularDataEnabled() || SVServicesAuthManager::shared().networkReachableViaWiFi();
      // The entry stays pending when uploads are not allowed, streaming is not enabled, or there
      // is neither Wi-Fi nor permission to use cellular data. Since only the oldest candidate is
      // considered, newer last-access updates wait behind it as well.
      if (!services.qsfAutoUploadAllowed() || services.qsfDocumentsStreamingEnabledState() != SVServicesManager::Enabled ||
          !networkAllowed)
        return;
      if (!next->localFilePath()) MIRA_CONSISTENCY_FAILURE();
      // With the document gone there is nothing to send. Every entry of the path is dropped,
      // markers included, and the commit in that removal runs the queue again for the next
      // candidate.
      if (!FileIsThere(next->localFilePath())) return dequeueFileWithLocalFilePath(*next->localFilePath(), true);
      // Marked before the service is called, so that a run of the queue from inside that call
      // finds the entry already taken.
      setFileInfoInProgress(*next);
      services.uploadQSFFileWithFileInfo(*next);
      return;
    }
    case Entry::kLastAccessUpdate:
      setFileInfoInProgress(*next);
      services.updateLastAccessForFileInfo(*next);
      return;
    // These types do not belong in this queue. queueFile refuses only markers, so another wrong
    // type comes to light here, when its turn comes.
    case 1:
    case Entry::kExport:
    case Entry::kCreate: MIRA_CONSISTENCY_FAILURE();
    default: return;
  }
}

// Finishes a transfer: settles the marker that waited for it, drops the entry unless it is dirty,
// and commits, which starts the next one. The local reference keeps the entry usable after it has
// left the list.
void QorServicesQSFQueueManager::successfulTransferForFile(Entry& done) {
  Ref<QSFEntry> e(AsQSF(&done));
  if (!e) return;
  QorServicesQueueManager::successfulTransferForFile(*e);
  if (e->fileTransferType() == Entry::kUpload) {
    // Held by reference because its local path is still read after it may have been erased.
    Ref<QSFEntry> marker;
    for (const auto& entry : fileInfoArray_) {
      auto* m = AsQSF(entry.get());
      if (m && m->fileTransferType() == Entry::kUpdate && m->localFilePath() == e->localFilePath()) {
        marker = Ref<QSFEntry>(m);
        break;
      }
    }
    if (marker) {
      if (e->metadata()->assetID().empty() || e->path().empty()) MIRA_CONSISTENCY_FAILURE();
      marker->setTransferAssetID(e->metadata()->assetID());
      marker->setPath(e->path());
      // The sizes tell whether the document changed during the upload. With 1000 bytes sent and
      // 1200 in the marker, the new content goes to the Outbox as an update; with equal sizes a
      // last-access update is enough.
      if (marker->metadata()->size() != e->metadata()->size()) {
        const SVCobaltfenFileMetadata& m = *e->metadata();
        addSyncRequestToOutboxForLocalFilePath(marker->localFilePath().value_or(std::string()), marker->path(),
                                               m.assetID(), m.lastPageNum(), m.userBookmarksJSONString().value_or("[]"),
                                               m.isShared());
        // The marker is searched for again by identity, as no earlier position is relied on after
        // the Outbox call.
        auto it = std::find(fileInfoArray_.begin(), fileInfoArray_.end(), EntryRef(marker.get()));
        if (it != fileInfoArray_.end()) fileInfoArray_.erase(it);
      } else {
        changeFileInfoToPutMetadata(*marker);
      }
      // Markers still queued for the path go; the one that became a last-access update stays.
      std::vector<size_t> markers;
      for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
        auto* m = AsQSF(fileInfoArray_[i].get());
        if (m && m->fileTransferType() == Entry::kUpdate && m->localFilePath() == marker->localFilePath()) markers.push_back(i);
      }
      removeIndexes(markers);
    }
  }
  // A dirty entry stays listed as completed, so that when its document is queued again queueFile
  // can compare sizes and knows the asset it belongs to.
  if (!e->isDirty()) {
    for (size_t i = 0; i < fileInfoArray_.size(); ++i)
      if (fileInfoArray_[i].get() == e.get()) {
        fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
  }
  commit();
}

// Sorts a failure by its domain. Errors of the services or of Cocoa are final: the entry becomes
// kFailed and leaves the list, dirty or not, and the queue goes on to the next. Everything else is
// treated as a network failure and keeps the entry.
void QorServicesQSFQueueManager::transferFailedForFile(Entry* entry, const Error& error) {
  if (!entry) return;
  Ref<Entry> keep(entry);
  entry->setAutoRetryAttempts(entry->autoRetryAttempts() + 1);
  if (error.domain == SVServicesConstants::servicesErrorDomain() || error.domain == "NSCocoaErrorDomain") {
    entry->setFileTransferStatus(Entry::kFailed);
    if (entry->fileTransferType() == Entry::kUpload)
      if (auto* e = AsQSF(entry)) removeUpdateMarkers(e->localFilePath());
    for (size_t i = 0; i < fileInfoArray_.size(); ++i)
      if (fileInfoArray_[i].get() == entry) {
        fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    commit();
    executePendingQueue();
    return;
  }
  // The network domains (a cancelled request included) and any domain nobody classified: kept for
  // the next run, never left running and unstored.
  networkErrorForFile(*entry, error);
}

// Keeps the entry for a later run and starts none itself, which would try the same entry again at
// once on a dead network. Clearing the retry count keeps the limit in executePendingQueue from
// shutting the entry out.
void QorServicesQSFQueueManager::networkErrorForFile(Entry& entry, const Error&) {
  entry.setFileTransferStatus(Entry::kNetworkFailure);
  storeList();
  entry.resetRetryAttempts();
}

// The entry returns to pending and is stored, but the queue is not run from here.
void QorServicesQSFQueueManager::fileTransferInterruptedForFileInfo(Entry& entry) {
  entry.setFileTransferStatus(Entry::kPending);
  storeList();
}

// Removes the matching entries in one step and commits only if there were any. Without
// forceRemove, entries that are pending or being transferred survive: of a completed and a pending
// entry for the same path, only the completed one goes.
void QorServicesQSFQueueManager::removeMatching(const std::function<bool(const QSFEntry&)>& matches, bool forceRemove) {
  std::vector<size_t> gone;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    auto* e = AsQSF(fileInfoArray_[i].get());
    if (!e || !matches(*e)) continue;
    const int32_t s = e->fileTransferStatus();
    if (forceRemove || (s != Entry::kPending && !inProgressTransfer(s))) gone.push_back(i);
  }
  if (gone.empty()) return;
  removeIndexes(gone);
  commit();
}

void QorServicesQSFQueueManager::dequeueFileWithAssetID(const std::string& assetID, int32_t type, bool forceRemove) {
  removeMatching([&](const QSFEntry& e) { return e.metadata()->assetID() == assetID && e.fileTransferType() == type; },
                 forceRemove);
}

void QorServicesQSFQueueManager::dequeueFileWithLocalFilePath(const std::string& localPath, int32_t type, bool forceRemove) {
  removeMatching([&](const QSFEntry& e) { return e.localFilePath() == localPath && e.fileTransferType() == type; },
                 forceRemove);
}

// Unlike the overload with a type, this one also takes the document's markers and last-access
// updates.
void QorServicesQSFQueueManager::dequeueFileWithLocalFilePath(const std::string& localPath, bool forceRemove) {
  removeMatching([&](const QSFEntry& e) { return e.localFilePath() == localPath; }, forceRemove);
}

// Answers positions in ascending order, of entries of every type.
std::vector<size_t> QorServicesQSFQueueManager::indexesOfFilesWithLocalFilepath(const std::string& localPath) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    auto* e = AsQSF(fileInfoArray_[i].get());
    if (e && e->localFilePath() == localPath) out.push_back(i);
  }
  return out;
}

std::vector<size_t> QorServicesQSFQueueManager::indexesOfUploadEntriesWithLocalFilepath(const std::string& localPath) const {
  std::vector<size_t> out;
  for (size_t i : indexesOfFilesWithLocalFilepath(localPath))
    if (fileInfoArray_[i]->fileTransferType() == Entry::kUpload) out.push_back(i);
  return out;
}

// Sets the flag on every entry of the document. Clearing it may release a finished entry that was
// listed only because of it, so the stale entries are removed after the flags are set.
void QorServicesQSFQueueManager::setDirty(bool dirty, const std::string& localPath) {
  const std::vector<size_t> found = indexesOfFilesWithLocalFilepath(localPath);
  for (size_t i : found) AsQSF(fileInfoArray_[i].get())->setIsDirty(dirty);
  if (!found.empty()) commit();
  removeStaleEntries();
}

void QorServicesQSFQueueManager::removeStaleEntries() {
  std::vector<size_t> stale;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    auto* e = AsQSF(fileInfoArray_[i].get());
    if (!e) continue;
    const int32_t s = e->fileTransferStatus();
    // An entry is stale when it is finished and not dirty, or when its local document no longer
    // exists. A running transfer is left to end by itself, and an entry without a local path is
    // not judged by the file.
    const bool finished = (s == Entry::kCompleted || s == Entry::kFailed) && !e->isDirty();
    const bool gone = s != Entry::kInProgress && e->localFilePath() && !FileIsThere(e->localFilePath());
    if (finished || gone) stale.push_back(i);
  }
  if (stale.empty()) return;
  removeIndexes(stale);
  commit();
}

// Turns an upload or a marker into a last-access update that replaces the others queued for the
// same asset. Callers set the asset ID beforehand, since the duplicates are found by it. The entry
// itself need not be listed yet: queueFile inserts it afterwards.
void QorServicesQSFQueueManager::changeFileInfoToPutMetadata(QSFEntry& entry) {
  Ref<QSFEntry> keep(&entry);
  const std::string assetID = entry.metadata()->assetID();
  std::vector<size_t> same;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    Entry* e = fileInfoArray_[i].get();
    if (e != &entry && e->metadata()->assetID() == assetID && e->fileTransferType() == Entry::kLastAccessUpdate)
      same.push_back(i);
  }
  removeIndexes(same);
  entry.setFileTransferType(Entry::kLastAccessUpdate);
  // Without the flag, the update leaves the list as soon as it succeeds.
  entry.setIsDirty(false);
}

// Puts the document's current content in the place of the asset's cached copy and queues that copy
// in the Outbox as an update. Without a local document there is nothing to copy and nothing is
// queued.
void QorServicesQSFQueueManager::addSyncRequestToOutboxForLocalFilePath(const std::string& localPath,
                                                                        const std::string& cacheFilePath,
                                                                        const std::string& assetID, int32_t lastPageNum,
                                                                        const std::string& userBookmarksJSONString,
                                                                        bool isShared) {
  if (localPath.empty() || !FileIsThere(localPath)) return;
  std::optional<Date> cloudModified;
  if (FileIsThere(cacheFilePath)) {
    // The cloud date belongs to the cached file about to be deleted, so it is read first and set
    // again on the new copy below.
    cloudModified = SVServices::cloudModifiedDateForFile(cacheFilePath);
    if (!FileManager::removeItem(cacheFilePath)) return;
  }
  if (!FileManager::copyItem(localPath, cacheFilePath)) return;
  if (cloudModified) SVServices::setCloudModifiedDate(cloudModified, cacheFilePath);
  QorServicesOutboxQueueManager::shared().queueFile(QorServicesOutboxQueueFileInfo::initWithPath(
      cacheFilePath, assetID, Entry::kUpdate, lastPageNum, userBookmarksJSONString, isShared));
}

// Reports the largest queue size seen since the last report, at most once per interval. Sizes of
// 2, 5 and 3 within the interval are only remembered; if the next call after it finds 1 entry, it
// reports 5 and the maximum starts again from 0.
void QorServicesQSFQueueManager::logDelayedQueueSizeAnalytics() {
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  const std::optional<Date> stamp = prefs.get_qsfDelayedQueueSizeAnalyticsTimeStamp();
  const Date now = Date::now();
  // With no time stamp stored yet, the first call reports at once.
  const bool due = !stamp || now.timeIntervalSinceDate(*stamp) >= K::maximumIntervalSinceDelayedQueueSizeLastLogged();
  const auto size = static_cast<int32_t>(fileInfoArray_.size());
  // Updated before the early return, so calls that report nothing still count towards the maximum.
  if (prefs.get_qsfDelayedQueueMaxSizeAnalytics() < size) prefs.set_qsfDelayedQueueMaxSizeAnalytics(size);
  if (!due) return;
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  const QorConst_AnalyticsReader& k = analytics.constants();
  analytics.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_QSF_DELAYED_QUEUE_SIZE_CHANGED()},
                                  {k.get_PROP_QSF_DELAYED_QUEUE_SIZE(), std::to_string(prefs.get_qsfDelayedQueueMaxSizeAnalytics())}});
  prefs.set_qsfDelayedQueueSizeAnalyticsTimeStamp(now);
  prefs.set_qsfDelayedQueueMaxSizeAnalytics(0);
}

// Takes a document out of this queue so that it can be uploaded another way, and hands over the
// asset ID if streaming has already produced one. With no upload listed, the callback runs at once
// without an ID. Two uploads of one document would break a rule of the queue.
void QorServicesQSFQueueManager::performQSFChecksForFile(
    const std::string& localPath, const std::function<void(const std::optional<std::string>&)>& uploadIfRequired) {
  const std::vector<size_t> uploads = indexesOfUploadEntriesWithLocalFilepath(localPath);
  if (uploads.size() > 1) MIRA_CONSISTENCY_FAILURE();
  if (uploads.empty()) {
    if (uploadIfRequired) uploadIfRequired(std::nullopt);
    return;
  }
  // Held by reference, since cancelling the task may take the entry out of the list.
  Ref<Entry> e = fileInfoArray_[uploads.front()];
  const int32_t s = e->fileTransferStatus();
  if (s != Entry::kCompleted && s != Entry::kInProgress && s != Entry::kPending) return;
  if (s == Entry::kInProgress)
    QorServicesManager::shared().cancelPostAssetTaskWithDescription(QorServicesManager::qsfAutoUploadTaskDescription());
  std::optional<std::string> assetID;
  // Only a completed upload gives an asset ID; one that was pending or has just been cancelled
  // gives none.
  if (s == Entry::kCompleted && !e->metadata()->assetID().empty()) assetID = e->metadata()->assetID();
  // The entry may have moved while the upload was cancelled.
  auto it = std::find(fileInfoArray_.begin(), fileInfoArray_.end(), e);
  const bool found = it != fileInfoArray_.end();
  if (found) fileInfoArray_.erase(it);
  // The document is uploaded by other means now: its markers wait for nothing.
  if (removeUpdateMarkers(localPath) || found) commit();
  // Called last, when the list is already stored without the document's upload and markers, so
  // that the callback may queue it again.
  if (uploadIfRequired) uploadIfRequired(assetID);
}
