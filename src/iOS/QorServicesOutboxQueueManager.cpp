/*
 * Keeps the Outbox's uploads, updates, exports and creates as a list, newest first, stores it in
 * the preferences and hands its entries to the services manager. The services manager reaches the
 * queue through a small port object, and transfers report back through the same port. A report
 * changes the entry's status, stores the list and posts a notification; a success then gives the
 * next entry its turn, while a network failure arms a retry timer. executePendingQueue is the
 * place where work starts, so the statuses set elsewhere decide what it picks up. Before entries
 * are dropped, files whose changes never reached the store are copied to a folder in the documents
 * directory.
 */
#include "reader_ios_src/QorServicesOutboxQueueManager.h"

#include <algorithm>
#include <cstdio>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "platform/crypto/CommonCrypto.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

using mira::platform::Data;
using mira::platform::Error;
using mira::platform::FileManager;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::platform::Value;
using Entry = QorServicesQueueFileInfo;
using OutboxEntry = QorServicesOutboxQueueFileInfo;
using K = QorServicesOutboxQueueManagerConstants;

BB_DEFINE_CONSTANTS_CLASS(QorServicesOutboxQueueManagerConstants)
#define BB_CONSTANTS_CLASS QorServicesOutboxQueueManagerConstants
QOR_SERVICES_OUTBOX_QUEUE_MANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned: "a/b.pdf" gives "b.pdf" and "b.pdf" stays "b.pdf".
std::string LastComponentOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

OutboxEntry* AsOutbox(Entry* entry) { return dynamic_cast<OutboxEntry*>(entry); }

// Null when the transfer's object is not a queue entry; the port then drops a success report or a
// dequeue request for it.
Entry* FromTransfer(QorServicesQueuedTransfer& transfer) { return dynamic_cast<Entry*>(&transfer.transferObject()); }

// The services manager's view of the Outbox, forwarded to the queue.
class OutboxPort final : public QorServicesOutbox {
 public:
  // Looked up on every call instead of being stored, so installing the port does not yet create
  // the queue or read the stored list.
  QorServicesOutboxQueueManager& q() const { return QorServicesOutboxQueueManager::shared(); }
  void queueUpdate(const std::string& path, const std::string& assetID, int32_t page, const std::string& bookmarks,
                   bool isShared) override {
    q().queueFile(OutboxEntry::initWithPath(path, assetID, Entry::kUpdate, page, bookmarks, isShared));
  }
  void queueUpload(const std::string& path) override {
    int32_t page = 0;
    if (FileOpenUtils* utils = FileOpenUtils::shared()) {
      const auto position = utils->lastViewedPositionForFile(path);
      // In view mode 4 the remembered page is not taken over and the entry keeps page 0.
      if (position.viewMode != 4) page = position.page;
    }
    q().queueFile(OutboxEntry::initWithPath(path, std::nullopt, Entry::kUpload, page,
                                            QorBookmarkUtils::shared().userBookmarksJSONStringForFile(path), false));
  }
  bool isEmpty() const override { return q().filesInQueue().empty(); }
  void commit() override { q().commit(); }
  void successfulTransferForFile(QorServicesQueuedTransfer& t) override {
    if (Entry* e = FromTransfer(t)) q().successfulTransferForFile(*e);
  }
  void transferFailedForFile(QorServicesQueuedTransfer& t, const Error& error) override {
    q().transferFailedForFile(FromTransfer(t), error);
  }
  void dequeueFile(QorServicesQueuedTransfer& t) override {
    if (Entry* e = FromTransfer(t)) q().dequeueFile(*e);
  }
  bool dequeueFileWithAssetID(const std::string& assetID, bool force) override {
    return q().dequeueFileWithAssetID(assetID, force);
  }
  void updateFilepathForOldFilepath(const std::string& newPath, const std::string& oldPath) override {
    q().updateFilepathForOldFilepath(newPath, oldPath);
  }
  bool hasUnfinishedTransferForAssetID(const std::string& assetID) const override {
    return q().hasUnfinishedTransferForAssetID(assetID);
  }
  bool hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) const override {
    return q().hasUnfinishedOutboxUpdateForAssetID(assetID);
  }
  std::optional<std::string> keepUnsentChangesForAssetID(const std::string& assetID) override {
    return q().keepUnsentChangesForAssetID(assetID, true);
  }
  std::vector<QorKeptCopy> keepAllUnsentChanges() override {
    std::vector<QorKeptCopy> kept;
    // The queue shows one toast for the whole run, however many copies end up in the list.
    q().keepAllUnsentChanges(true, &kept);
    return kept;
  }
  std::optional<std::string> keepChangedCopy(const std::string& path) override {
    std::optional<std::string> kept = q().keepCopyOfFile(path);
    // The toast names the file the user had open to changes, not the copy's path, and appears only
    // when the copy was made.
    if (kept) QorServicesOutboxQueueManager::showKeptToast(LastComponentOf(path));
    return kept;
  }
  void queueCompletedUpdate(const std::string& path, const std::string& assetID, int32_t page, const std::string& bookmarks,
                            bool isShared) override {
    Ref<OutboxEntry> entry = OutboxEntry::initWithPath(path, assetID, Entry::kUpdate, page, bookmarks, isShared);
    // Must be set before queueFile, which runs the queue at once: an entry still pending there
    // would be sent although its update is already done.
    entry->setFileTransferStatus(Entry::kCompleted);
    entry->setFileTransferErrorReason(std::string());
    q().queueFile(entry);
  }
  void clearQueue() override { q().clearQueue(); }
  void executePendingQueue() override { q().executePendingQueue(); }
};

// Initialising this constant installs the hook while the program loads, before anything has asked
// for the queue. shared() mentions it so that it counts as used.
const bool kInstalled = (QorServicesOutboxQueueManager::installAsSharedOutbox(), true);

}  // namespace

// All or nothing: a single object that is not an Outbox entry makes the whole list unreadable. An
// empty archive gives an empty list, which callers must keep apart from nullopt.
std::optional<std::vector<Ref<Entry>>> QorServicesOutboxQueueManager::decodeStoredList(const Data& data) {
  // Has to come before the decoding, since it is what makes the current and the earlier class
  // names known to the unarchiver.
  OutboxEntry::registerForKeyedUnarchiving();
  auto objects = KeyedUnarchiver::unarchivedObjectsWithData(data);
  if (!objects) return std::nullopt;
  std::vector<Ref<Entry>> entries;
  for (const auto& object : *objects) {
    auto entry = mira::platform::cast<OutboxEntry>(object);
    if (!entry) return std::nullopt;
    entries.push_back(entry);
  }
  return entries;
}

namespace {

// Returns 32 lowercase hex digits, or an empty string when the file cannot be read to its end. An
// empty file still has a digest, so the empty string always means failure; *size is written on
// success only.
std::string HexMD5OfFile(const std::string& path, uint64_t* size) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  platform::crypto::DigestContext md5(platform::crypto::DigestAlgorithm::kMD5);
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  bool ok = md5.ok();
  size_t n;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    ok = md5.Update(buffer.data(), n);
    total += n;
  }
  // fread returns 0 at the end of the file and on a read error alike; without this check a
  // half-read file would yield a digest that looks valid.
  ok = ok && !std::ferror(f);
  std::fclose(f);
  uint8_t digest[16];
  if (!ok || !md5.Final(digest)) return {};
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    // High half first: the byte 0x3c becomes "3c".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  *size = total;
  return hex;
}

// What the Outbox row says of an upload or update that waits to be sent again: the reason as far
// as it is known (a time-out, a store that answered with an error, a refused certificate, a server
// that could not be reached), "Offline" only when no network was there.
std::string NetworkFailureReason(const Error& error) {
  using talvoreader::QorGetLocalizedString;
  if (error.domain == mira::net::kURLErrorDomain) {
    switch (error.code) {
      case mira::net::kURLErrorTimedOut: return QorGetLocalizedString("IDS_CLOUD_UPLOAD_TIMEOUT");
      case mira::net::kURLErrorSecureConnectionFailed: return QorGetLocalizedString("IDS_CLOUD_CERTIFICATE_REFUSED");
      case mira::net::kURLErrorCannotConnectToHost: return QorGetLocalizedString("IDS_CLOUD_SERVER_UNREACHABLE");
      default: break;
    }
  } else if (error.domain == SVServicesConstants::servicesErrorDomain()) {
    // The answer's code replaces the placeholder, so code 503 shows as "503" in the text.
    return talvoreader::ReplaceStringToken(QorGetLocalizedString("IDS_CLOUD_SERVER_ERROR"), "$CODE$",
                                           std::to_string(error.code));
  }
  return QorGetLocalizedString("IDS_CLOUD_OFFLINE");
}

}  // namespace

void QorServicesOutboxQueueManager::installAsSharedOutbox() {
  // Created once and not deleted, so the reference the hook hands out stays valid until the
  // process ends. A second call installs the same port again.
  static auto* port = new OutboxPort;
  QorServicesOutbox::setSharedInstanceHook([]() -> QorServicesOutbox& { return *port; });
}

QorServicesOutboxQueueManager& QorServicesOutboxQueueManager::shared() {
  // Built and started on the first call, then leaked, so it outlives every timer and block that
  // refers to it. Nothing that runs inside start() may call shared(): entering the initialisation
  // of a local static again is undefined behaviour.
  static QorServicesOutboxQueueManager* instance = [] {
    (void)kInstalled;
    auto made = mira::platform::make<QorServicesOutboxQueueManager>();
    made->start();
    return made.leak();
  }();
  return *instance;
}

void QorServicesOutboxQueueManager::postStatusChanged() {
  NotificationCenter::defaultCenter().postNotificationName(K::notificationOutboxFileTransferStatusChanged());
}

// Writes the whole list without telling anyone; commit() is the variant that also notifies.
void QorServicesOutboxQueueManager::storeList() {
  BBPrefs::shared().set_cobaltFenOutboxList(KeyedArchiver::archivedDataWithRootObjects(fileInfoArray_));
  bb::ConstantsDefaults().synchronize();
}

void QorServicesOutboxQueueManager::commit() {
  // Stored first, so an observer of the notification that reads the preferences finds the new
  // list.
  storeList();
  NotificationCenter::defaultCenter().postNotificationName(K::notificationOutboxQueueModified());
}

void QorServicesOutboxQueueManager::reload() {
  fileInfoArray_.clear();
  populateFileInfoArrayFromPrefs();
}

// Reads the stored list and turns the statuses of a run that has ended into ones
// executePendingQueue can act on. The corrected statuses live in memory until the list is next
// stored.
void QorServicesOutboxQueueManager::populateFileInfoArrayFromPrefs() {
  BBPrefs& prefs = BBPrefs::shared();
  std::optional<Data> data = prefs.get_cobaltFenOutboxList();
  std::optional<std::vector<Ref<Entry>>> entries;
  if (data) {
    entries = decodeStoredList(*data);
    if (!entries) {
      std::fprintf(stderr, "mira: the stored Outbox (%zu bytes) could not be read; it is kept aside and the Outbox starts empty\n",
                   data->length());
      // The raw bytes are set aside before either branch below replaces the stored value, which
      // would otherwise lose them.
      prefs.setValueForKey(kUnreadableListKey, Value(*data));
    }
  }
  if (!SVServicesAuthManager::shared().isSignedIn()) {
    // Signed out, the stored list is emptied; what it held that never reached the store is kept.
    if (entries) keepUnsentChanges(*entries, true);
    entries = std::nullopt;
    // Signed out, an empty archive is stored, whereas an unreadable list of a signed-in user is
    // removed altogether; both leave the queue empty.
    prefs.set_cobaltFenOutboxList(KeyedArchiver::archivedDataWithRootObjects(std::vector<Ref<Entry>>{}));
    bb::ConstantsDefaults().synchronize();
  } else if (data && !entries) {
    prefs.set_cobaltFenOutboxList(std::nullopt);
    bb::ConstantsDefaults().synchronize();
  }
  fileInfoArray_.clear();
  if (!entries) return;
  for (auto& entry : *entries) {
    auto* outbox = AsOutbox(entry.get());
    const int32_t status = entry->fileTransferStatus();
    // No request survives from the earlier run. Back at kInterrupted, the conversion's result is
    // asked for again; left at kFinishingInterrupted, executePendingQueue would pass it over.
    if (status == Entry::kFinishingInterrupted || status == Entry::kNetworkFailureWhileFinishing) {
      entry->setFileTransferStatus(Entry::kInterrupted);
    } else if (status == Entry::kPending || status == Entry::kInProgress || status == Entry::kNetworkFailure) {
      // A result name means a conversion was already under way, so its result is fetched instead
      // of converting twice. For example, an export stored as in progress with a name becomes
      // kInterrupted, while an upload stored as in progress has none and becomes kPending.
      if (outbox && outbox->convertedFilename()) {
        entry->setFileTransferStatus(Entry::kInterrupted);
      } else {
        entry->setFileTransferStatus(Entry::kPending);
        // A transfer that had used up its attempts would otherwise be pending and yet never be
        // picked.
        entry->resetRetryAttempts();
      }
    } else if (status != Entry::kCompleted && status != Entry::kFailed && status != Entry::kInterrupted) {
      // A status no version wrote: the transfer is started again.
      entry->setFileTransferStatus(Entry::kPending);
      entry->resetRetryAttempts();
    }
    fileInfoArray_.push_back(entry);
  }
}

void QorServicesOutboxQueueManager::queueFile(EntryRef entry) {
  // Entries of other kinds are turned away here, which is why decodeStoredList may insist on
  // Outbox entries.
  if (!entry || !AsOutbox(entry.get())) return;
  // Taken before an equal entry is erased: replacing the sole entry counts as 1 before, so the
  // browser item is not inserted a second time.
  const size_t before = fileInfoArray_.size();
  if (auto found = indexOfObject(*entry)) {
    // An equal entry is replaced by the new one, except when it is an interrupted conversion: its
    // result can still be fetched, so both stay listed.
    const int32_t status = fileInfoArray_[*found]->fileTransferStatus();
    if (status != Entry::kInterrupted && status != Entry::kFinishingInterrupted)
      fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
  }
  // Newest goes to the front; executePendingQueue relies on this order to find the oldest entry.
  insertObjectInFileInfoArray(std::move(entry), 0);
  if (before == 0) {
    if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser())
      browser->insertFileBrowserItem(kOutboxItem);
  }
  executePendingQueue();
}

bool QorServicesOutboxQueueManager::dequeueFileWithAssetID(const std::string& assetID, bool forceRemove) {
  // Remembered before the removal, so the browser item is taken away only when this call emptied
  // the list, not when it was empty already.
  const bool had = !indexesOfFilesWithAssetID(assetID).empty();
  // A forced removal goes before the local copy does: what never reached the store is kept first.
  if (had && forceRemove) keepUnsentChangesForAssetID(assetID, true);
  const bool removed = QorServicesQueueManager::dequeueFileWithAssetID(assetID, forceRemove);
  if (had && removed && fileInfoArray_.empty() && SVServicesAuthManager::shared().isSignedIn()) {
    if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser())
      browser->removeFileBrowserItem(kOutboxItem);
  }
  return removed;
}

void QorServicesOutboxQueueManager::clearQueue() {
  // Has to run before the base class empties the list, because the entries hold the paths of the
  // files to copy.
  keepUnsentChanges(fileInfoArray_, true);
  QorServicesQueueManager::clearQueue();
}

void QorServicesOutboxQueueManager::setFileInfoInProgress(Entry& entry) {
  QorServicesQueueManager::setFileInfoInProgress(entry);
  postStatusChanged();
}

void QorServicesOutboxQueueManager::successfulTransferForFile(Entry& entry) {
  entry.setFileTransferStatus(Entry::kCompleted);
  // A finished transfer has no failure to tell: the list keeps no stale reason for it.
  if (auto* outbox = dynamic_cast<OutboxEntry*>(&entry)) outbox->setFileTransferErrorReason(std::string());
  postStatusChanged();
  commit();
  // The store answers: what waited for it goes now, and the next failure waits the shortest time.
  cancelRetry();
  // Cancelling the timer alone would leave the grown delay in place; 0 makes scheduleRetry begin
  // again with the first interval.
  retryDelay_ = 0;
  // The next entry's turn (on the next turn of the loop, outside the reporting transfer).
  mira::platform::Weak<QorServicesOutboxQueueManager> weak(this);
  mira::platform::MainQueue::async([weak] {
    if (auto self = weak.lock()) self->executePendingQueue();
  });
}

// Puts the entry into a state that is tried again later instead of failing it. Which state depends
// on whether a transfer or the fetching of a conversion's result was cut off.
void QorServicesOutboxQueueManager::networkErrorForFile(Entry& entry, const Error& error) {
  auto* outbox = AsOutbox(&entry);
  if (!outbox) return;
  // The conversion's name and time are kept here, since the next attempt needs them to fetch the
  // same result.
  if (entry.fileTransferStatus() == Entry::kFinishingInterrupted) {
    entry.setFileTransferStatus(Entry::kNetworkFailureWhileFinishing);
    storeList();
  } else {
    // This transfer starts over, so the old result name must go: if it stayed, the next launch
    // would take the entry for an interrupted conversion.
    outbox->setConvertedFilename(std::nullopt);
    outbox->setTimestamp(std::nullopt);
    storeList();
    entry.setFileTransferStatus(Entry::kNetworkFailure);
  }
  switch (entry.fileTransferType()) {
    case Entry::kUpload:
    case Entry::kUpdate: outbox->setFileTransferErrorReason(NetworkFailureReason(error)); break;
    case Entry::kExport: outbox->setFileTransferErrorReason(talvoreader::QorGetLocalizedString("IDS_EXPORT_SERVICE_OFFLINE")); break;
    case Entry::kCreate: outbox->setFileTransferErrorReason(talvoreader::QorGetLocalizedString("IDS_CREATE_SERVICE_OFFLINE")); break;
    default: break;
  }
  // A lost network does not count against the attempts. Otherwise a long time offline would reach
  // the limit, and executePendingQueue would stop picking the entry.
  entry.resetRetryAttempts();
  postStatusChanged();
  scheduleRetry();
}

void QorServicesOutboxQueueManager::scheduleRetry() {
  // One timer serves all waiting entries. Several failures in a row neither push it back nor
  // double the delay more than once.
  if (retryTimer_ && retryTimer_->isValid()) return;
  // Doubles from the first interval up to the longest. If these were 10 and 60 seconds, the waits
  // would be 10, 20, 40, 60 and then 60 again, until a success sets the delay back to 0.
  retryDelay_ = retryDelay_ <= 0 ? K::retryFirstInterval() : std::min(retryDelay_ * 2, K::retryLongestInterval());
  // Targeted at the queue, so a queue that went away runs nothing.
  retryTimer_ = mira::platform::Timer::scheduledTimerWithTimeInterval(
      retryDelay_, false, [](mira::platform::Timer&) { QorServicesOutboxQueueManager::shared().executePendingQueue(); },
      this);
}

void QorServicesOutboxQueueManager::cancelRetry() {
  // The delay is left as it is; a caller that wants the shortest wait next time resets it itself.
  if (retryTimer_) retryTimer_->invalidate();
  retryTimer_ = nullptr;
}

// Starts nothing itself: the entry waits in its new status for the next run of
// executePendingQueue.
void QorServicesOutboxQueueManager::fileTransferInterruptedForFileInfo(Entry& entry) {
  // Only a conversion has a result to fetch later; a cancelled upload or update has nothing to
  // finish and starts again from the beginning.
  const int32_t type = entry.fileTransferType();
  entry.setFileTransferStatus(type == Entry::kExport || type == Entry::kCreate ? Entry::kInterrupted : Entry::kPending);
  postStatusChanged();
  storeList();
}

// Makes two passes: it starts at most one waiting transfer, the oldest, and then asks for the
// result of every interrupted conversion. It can be called at any time, since entries already
// running are left alone.
void QorServicesOutboxQueueManager::executePendingQueue() {
  // Nothing is started or rescheduled in the background, so the queue has to be run again once the
  // application is back.
  if (mira::platform::Application::shared().applicationState() == mira::platform::ApplicationState::Background) return;
  // The list may change under the transfers started here: work on what it holds now.
  const std::vector<EntryRef> entries = fileInfoArray_;
  Ref<Entry> next;
  for (const auto& entry : entries) {
    // An entry in progress is a candidate too, so that it holds the turn. With C pending, B
    // pending and A in progress, newest first, A is found and nothing starts; once A is completed,
    // the next run picks B.
    const int32_t s = entry->fileTransferStatus();
    if ((s == Entry::kPending || s == Entry::kInProgress || s == Entry::kNetworkFailure) &&
        entry->autoRetryAttempts() < maxRetryAttempts())
      next = entry;  // the last such, that is the oldest
  }
  if (next && next->fileTransferStatus() != Entry::kInProgress) {
    if (auto* outbox = AsOutbox(next.get())) {
      // Read before the flag is set, as the first attempt must upload directly and later ones must
      // look for a copy first. The commit below stores the flag before any byte is sent, so it is
      // still known if the application ends during the upload.
      const bool startedBefore = outbox->uploadAttemptStarted();
      if (next->fileTransferType() == Entry::kUpload) outbox->setUploadAttemptStarted(true);
      setFileInfoInProgress(*next);
      // The transfer starts only once the list that says it runs is stored.
      commit();
      startTransfer(*outbox, startedBefore);
    }
  }
  bool finishing = false;
  for (const auto& entry : entries) {
    const int32_t s = entry->fileTransferStatus();
    if (s != Entry::kInterrupted && s != Entry::kNetworkFailureWhileFinishing) continue;
    // Still listed? A transfer that reported meanwhile may have removed it.
    if (std::find(fileInfoArray_.begin(), fileInfoArray_.end(), entry) == fileInfoArray_.end()) continue;
    finishing = true;
    // Set before the request, so that another run meanwhile does not ask twice and
    // networkErrorForFile can tell this case from an ordinary transfer.
    entry->setFileTransferStatus(Entry::kFinishingInterrupted);
    commit();
    QorServicesManager::shared().finishInterruptedConversionForFileInfo(*entry);
  }
  // Looks again after a while: a conversion that is back at kInterrupted by then is asked for once
  // more, while one still at kFinishingInterrupted is skipped.
  if (finishing) {
    // Targeted at the queue, so a queue that went away runs nothing.
    mira::platform::Timer::scheduledTimerWithTimeInterval(
        K::timeoutTestInterval(), false,
        [](mira::platform::Timer&) { QorServicesOutboxQueueManager::shared().executePendingQueue(); }, this);
  }
}

void QorServicesOutboxQueueManager::startTransfer(OutboxEntry& entry, bool uploadStartedBefore) {
  QorServicesManager& services = QorServicesManager::shared();
  switch (entry.fileTransferType()) {
    case Entry::kExport:
    case Entry::kCreate: services.startConversionForFileInfo(entry); break;
    case Entry::kUpload:
      if (uploadStartedBefore) {
        resumeUpload(entry);
      } else {
        services.uploadFileWithFileInfo(entry);
      }
      break;
    case Entry::kUpdate: services.putAssetWithFileInfo(entry); break;
    default: break;
  }
}

// Looks for the copy an earlier attempt may have left, by digest, name, root folder and size. If
// one is found the entry is completed with its ID; if none is, the file is uploaded, and a failed
// search counts as a failed upload.
void QorServicesOutboxQueueManager::resumeUpload(OutboxEntry& entry) {
  // Holds the entry across the thread changes and the network calls, even if it is removed from
  // the list meanwhile.
  Ref<OutboxEntry> keep(&entry);
  const std::string path = entry.path();
  // The name the upload gives the file: only a copy under that name is the earlier attempt's (a
  // file with other bytes under it made the store number the new one, which is then sent again).
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // The digest is read off the main thread; the search and the outcome come back to it.
  mira::platform::GlobalQueue::async([keep, path, name] {
    uint64_t size = 0;
    std::string md5 = HexMD5OfFile(path, &size);
    mira::platform::MainQueue::async([keep, md5, size, name] {
      QorServicesManager& services = QorServicesManager::shared();
      // Without a digest there is nothing to search for, so the ordinary upload runs and reports
      // the outcome.
      if (md5.empty()) return services.uploadFileWithFileInfo(*keep);
      // Uploading after a failed search could put a second copy on the store, so the failure is
      // reported and a later attempt searches again.
      auto failed = [keep](const Error& error) { QorServicesManager::shared().uploadFailedWithFileInfo(*keep, error); };
      // Needs the root folder's ID, which it dereferences unchecked; it therefore runs only after
      // the test below or once the system folders have been fetched.
      auto search = [keep, md5, size, name, failed] {
        QorServicesManager& services = QorServicesManager::shared();
        Value::Dictionary q;
        q[SVCobaltfenFileMetadata::md5Digest()] = Value(md5);
        q[SVCobaltfenFileMetadata::nameKey()] = Value(name);
        q[SVCobaltfenFileMetadata::parentIDKey()] = Value(*services.rootID());
        Value::Dictionary query;
        query["q"] = Value(q);
        query["metadata"] = Value(Value::Array{Value(SVCobaltfenFileMetadata::sizeKey()), Value(SVCobaltfenFileMetadata::nameKey())});
        services.searchWithJSONQuery(
            Value(query),
            [keep, size, name](const Value& results) {
              if (const Value::Array* list = results.asArray()) {
                for (const Value& found : *list) {
                  const std::string* id = found[SVCobaltfenFileMetadata::Id()].asString();
                  const auto foundSize = found[SVCobaltfenFileMetadata::sizeKey()].numberValue();
                  const std::string* foundName = found[SVCobaltfenFileMetadata::nameKey()].asString();
                  // The size is compared as a double, which is exact up to 2^53 bytes. A result
                  // without an ID or size is skipped.
                  if (!id || id->empty() || !foundSize || *foundSize != static_cast<double>(size)) continue;
                  // Another file of the same bytes is not this upload's copy.
                  if (!foundName || *foundName != name) continue;
                  // The earlier attempt reached the store: that copy is the upload's result.
                  keep->setTransferAssetID(*id);
                  // Reported after the ID is set, because the success handler stores the list.
                  // Returning here also prevents the upload below.
                  return QorServicesOutboxQueueManager::shared().successfulTransferForFile(*keep);
                }
              }
              // Reached when the answer is not a list or holds no match.
              QorServicesManager::shared().uploadFileWithFileInfo(*keep);
            },
            failed);
      };
      if (services.rootID()) return search();
      services.getSystemFoldersWithSuccess([search](const Value&) { search(); }, failed);
    });
  });
}

// An update that is interrupted or waiting for the network counts as unfinished; a failed one does
// not, although keepUnsentChanges still copies its file.
bool QorServicesOutboxQueueManager::hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) const {
  if (assetID.empty()) return false;
  for (const auto& entry : fileInfoArray_) {
    const int32_t s = entry->fileTransferStatus();
    if (entry->fileTransferType() == Entry::kUpdate && entry->metadata()->assetID() == assetID &&
        s != Entry::kCompleted && s != Entry::kFailed)
      return true;
  }
  return false;
}

std::string QorServicesOutboxQueueManager::unsentChangesFolderPath() {
  // The folder's name is a localized string, so after a change of language new copies go to
  // another folder.
  return FileManager::documentsDirectory() + "/" + talvoreader::QorGetLocalizedString("IDS_UNSENT_CLOUD_CHANGES_FOLDER");
}

std::optional<std::string> QorServicesOutboxQueueManager::keepUnsentChangesForAssetID(const std::string& assetID,
                                                                                      bool showToast) {
  if (assetID.empty()) return std::nullopt;
  std::vector<EntryRef> entries;
  for (const auto& entry : fileInfoArray_)
    if (entry->metadata()->assetID() == assetID) entries.push_back(entry);
  return keepUnsentChanges(entries, showToast);
}

// Copies the file of each update or create that is not completed, failed ones included, and
// returns the first copy's path. From a pending update of a.pdf, an upload of b.pdf and a
// completed update of c.pdf, only a.pdf is copied.
std::optional<std::string> QorServicesOutboxQueueManager::keepUnsentChanges(const std::vector<EntryRef>& entries,
                                                                            bool showToast, std::vector<QorKeptCopy>* kept) {
  std::optional<std::string> first;
  std::string firstName;
  for (const auto& entry : entries) {
    auto* outbox = AsOutbox(entry.get());
    // The flag stops a second copy when the same entry passes here twice, as when a forced removal
    // is followed by clearing the queue.
    if (!outbox || outbox->unsentChangesKept()) continue;
    const int32_t type = entry->fileTransferType();
    if ((type != Entry::kUpdate && type != Entry::kCreate) || entry->fileTransferStatus() == Entry::kCompleted) continue;
    bool isDirectory = false;
    if (!FileManager::fileExists(entry->path(), &isDirectory) || isDirectory) continue;
    const std::optional<std::string> target = keepCopyOfFile(entry->path());
    if (!target) continue;
    // Set only after the copy succeeded, so a failed copy is tried again on the next call.
    outbox->setUnsentChangesKept(true);
    if (kept) kept->push_back({entry->path(), *target});
    if (!first) {
      first = target;
      firstName = LastComponentOf(entry->path());
    }
  }
  if (first && showToast) showKeptToast(firstName);
  return first;
}

std::optional<std::string> QorServicesOutboxQueueManager::keepAllUnsentChanges(bool showToast,
                                                                               std::vector<QorKeptCopy>* kept) {
  // The entries go first: keepCopyOfFile marks their cached copies as saved, and the pass over the
  // cache then leaves those out. The toast is held back so that one is shown for both passes.
  std::optional<std::string> first = keepUnsentChanges(fileInfoArray_, false, kept);
  std::string firstName = first ? LastComponentOf(*first) : std::string();
  // What the entries carried counts as saved now; what is still changed went nowhere yet.
  QorCobaltfenCacheManager& cache = QorCobaltfenCacheManager::shared();
  // A copy of the list, because keepCopyOfFile changes the cache's records during the loop.
  const auto listed = cache.cachedFilesList();
  for (const auto& entry : listed) {
    if (!SVCobaltfenCacheManager::copyChangedSinceSaved(*entry)) continue;
    const auto path = SVCobaltfenCacheManager::copyPathForEntry(*entry, false);
    if (!path) continue;
    const std::optional<std::string> target = keepCopyOfFile(*path);
    if (target && kept) kept->push_back({*path, *target});
    if (target && !first) {
      first = target;
      firstName = LastComponentOf(*path);
    }
  }
  if (first && showToast) showKeptToast(firstName);
  return first;
}

std::optional<std::string> QorServicesOutboxQueueManager::keepCopyOfFile(const std::string& path) {
  const std::string folder = unsentChangesFolderPath();
  if (!FileManager::fileExists(folder) && !FileManager::createDirectory(folder, true)) return std::nullopt;
  const std::string target = FileManager::availablePath(folder, LastComponentOf(path));
  // Everything after this depends on the copy existing: marking the cached file as saved after a
  // failed copy would hide changes that are nowhere else.
  if (!FileManager::copyItem(path, target)) return std::nullopt;
  QorRecentFilesManager::shared().addFileWithPath(target, std::nullopt);
  // A cached copy kept here holds nothing that is only in the cache any more.
  QorCobaltfenCacheManager& cache = QorCobaltfenCacheManager::shared();
  const auto listed = cache.cachedFilesList();
  for (const auto& entry : listed) {
    // An entry without a copy gives an empty optional, which never equals a path, so it is passed
    // over.
    if (SVCobaltfenCacheManager::copyPathForEntry(*entry, false) == path)
      cache.setCopySavedForAssetID(entry->assetID(), std::nullopt, path);
  }
  return target;
}

void QorServicesOutboxQueueManager::showKeptToast(const std::string& name) {
  MiraToast::initWithText(talvoreader::ReplaceStringToken(
                              talvoreader::QorGetLocalizedString("IDS_UNSENT_CLOUD_CHANGES_KEPT"), "$FILE_NAME$", name))
      ->show();
}
