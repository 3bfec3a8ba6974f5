/*
 * Keeps the ordered list of transfer entries, looks them up by id, path, status or equality, and
 * moves their status as transfers end. Edits of the list finish in commit(), which a subclass may
 * use to run the queue, so indexes found before a commit must not be used after it. A failed
 * transfer is first classified; the class decides whether the entry is interrupted, ends as failed
 * or goes to the network-error handler. A network that becomes reachable runs the queue again.
 */
#include "reader_ios_src/QorServicesQueueManager.h"

#include <algorithm>
#include <cstdio>

#include "Services/SVServicesConstants.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"

using mira::platform::Error;
using mira::platform::NotificationCenter;

// A queue on which start() was not called has no observer to remove.
QorServicesQueueManager::~QorServicesQueueManager() {
  if (reachabilityObserver_) NotificationCenter::defaultCenter().removeObserver(reachabilityObserver_.get());
}

// The list is loaded before the observer is added, so a network change finds the stored entries in
// place. Call it once per queue, as the member holds a single observer.
void QorServicesQueueManager::start() {
  populateFileInfoArrayFromPrefs();
  // The notification centre keeps the block; a strong reference in it would keep the queue alive
  // and its destructor, which removes the observer, would not run.
  mira::platform::Weak<QorServicesQueueManager> weak(this);
  reachabilityObserver_ = NotificationCenter::defaultCenter().addObserverForName(
      mira::net::kReachabilityChangedNotification, nullptr, [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->reachabilityChanged(n);
      });
}

// An interrupted transfer still counts as in progress, which protects it from unforced removal.
// The two network-failure statuses do not count.
bool QorServicesQueueManager::inProgressTransfer(int32_t status) {
  return status == Entry::kInProgress || status == Entry::kInterrupted || status == Entry::kFinishingInterrupted;
}

// An index past the end appends: 9 in a list of two inserts at 2. A null entry changes nothing and
// does not commit.
void QorServicesQueueManager::insertObjectInFileInfoArray(EntryRef entry, size_t index) {
  if (!entry) return;
  fileInfoArray_.insert(fileInfoArray_.begin() + static_cast<ptrdiff_t>(std::min(index, fileInfoArray_.size())),
                        std::move(entry));
  commit();
}

// An index out of range is ignored, without a commit.
void QorServicesQueueManager::removeObjectFromFileInfoArrayAtIndex(size_t index) {
  if (index >= fileInfoArray_.size()) return;
  fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(index));
  commit();
}

std::vector<size_t> QorServicesQueueManager::indexesOfFilesWithFilepath(const std::string& path) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i)
    if (fileInfoArray_[i]->path() == path) out.push_back(i);
  return out;
}

std::vector<size_t> QorServicesQueueManager::indexesOfFilesWithAssetID(const std::string& assetID) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i)
    if (fileInfoArray_[i]->metadata()->assetID() == assetID) out.push_back(i);
  return out;
}

std::optional<size_t> QorServicesQueueManager::indexOfFileWithTransferStatus(int32_t status) const {
  for (size_t i = 0; i < fileInfoArray_.size(); ++i)
    if (fileInfoArray_[i]->fileTransferStatus() == status) return i;
  return std::nullopt;
}

// The wanted entry must be the receiver because isEqual treats its two sides differently. The
// match nearest the front wins.
std::optional<size_t> QorServicesQueueManager::indexOfObject(const Entry& wanted) const {
  for (size_t i = 0; i < fileInfoArray_.size(); ++i)
    if (wanted.isEqual(fileInfoArray_[i].get())) return i;
  return std::nullopt;
}

void QorServicesQueueManager::queueFile(EntryRef entry) {
  if (!entry) return;
  // Erases directly and not through removeObjectFromFileInfoArrayAtIndex, which would commit a
  // list that holds neither the old entry nor the new one. The insertion below commits once for
  // both steps. Only the first equal entry goes.
  if (auto found = indexOfObject(*entry)) fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*found));
  insertObjectInFileInfoArray(std::move(entry), 0);
  executePendingQueue();
}

// Erasing can release the last reference to the entry, so it is not touched after a removal; a
// caller that needs it later must hold its own reference.
void QorServicesQueueManager::dequeueFile(const Entry& entry) {
  // The very entry first (a running transfer is never found by equality), then an equal one.
  for (size_t i = 0; i < fileInfoArray_.size(); ++i)
    if (fileInfoArray_[i].get() == &entry) return removeObjectFromFileInfoArrayAtIndex(i);
  if (auto found = indexOfObject(entry)) removeObjectFromFileInfoArrayAtIndex(*found);
}

// Erases from the highest index down, so the remaining ones stay valid: for 1 and 3, erasing 1
// first would move the entry at 3 to 2. The indexes must be distinct and in range. Does not
// commit.
void QorServicesQueueManager::removeIndexes(std::vector<size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    fileInfoArray_.erase(fileInfoArray_.begin() + static_cast<ptrdiff_t>(*it));
}

// All or nothing: one pending or running entry of the asset keeps its finished ones as well, and
// false means the list is unchanged. Entries waiting after a network failure go without force. An
// asset that is not listed answers true.
bool QorServicesQueueManager::dequeueFileWithAssetID(const std::string& assetID, bool forceRemove) {
  const std::vector<size_t> found = indexesOfFilesWithAssetID(assetID);
  if (found.empty()) return true;
  if (!forceRemove) {
    for (size_t i : found) {
      const int32_t status = fileInfoArray_[i]->fileTransferStatus();
      if (status == Entry::kPending || inProgressTransfer(status)) return false;
    }
  }
  removeIndexes(found);
  commit();
  return true;
}

// Path and metadata name change together, since setPath leaves the name alone. One commit follows
// the whole loop, so no half-renamed list is stored.
void QorServicesQueueManager::updateFilepath(const std::string& newPath, const std::string& assetID) {
  const std::vector<size_t> found = indexesOfFilesWithAssetID(assetID);
  for (size_t i : found) {
    fileInfoArray_[i]->setPath(newPath);
    const auto slash = newPath.find_last_of('/');
    fileInfoArray_[i]->metadata()->setName(slash == std::string::npos ? newPath : newPath.substr(slash + 1));
  }
  if (!found.empty()) commit();
}

void QorServicesQueueManager::updateFilepathForOldFilepath(const std::string& newPath, const std::string& oldPath) {
  // The matches are collected before any path changes, so the renaming cannot affect the search.
  const std::vector<size_t> found = indexesOfFilesWithFilepath(oldPath);
  for (size_t i : found) {
    fileInfoArray_[i]->setPath(newPath);
    const auto slash = newPath.find_last_of('/');
    fileInfoArray_[i]->metadata()->setName(slash == std::string::npos ? newPath : newPath.substr(slash + 1));
  }
  if (!found.empty()) commit();
}

// Removes completed and failed entries; those waiting after a network failure stay. Commits even
// when nothing was removed.
void QorServicesQueueManager::clearCompletedFilesFromQueue() {
  std::vector<size_t> finished;
  for (size_t i = 0; i < fileInfoArray_.size(); ++i) {
    const int32_t status = fileInfoArray_[i]->fileTransferStatus();
    if (status == Entry::kCompleted || status == Entry::kFailed) finished.push_back(i);
  }
  removeIndexes(finished);
  commit();
}

void QorServicesQueueManager::clearQueue() {
  fileInfoArray_.clear();
  commit();
}

// Does not commit, so the new status is stored only with the caller's next commit. With a limit of
// 2 the count goes 0, 1, 2 here and then stays.
void QorServicesQueueManager::setFileInfoInProgress(Entry& entry) {
  entry.setFileTransferStatus(Entry::kInProgress);
  if (entry.autoRetryAttempts() < maxRetryAttempts()) entry.setAutoRetryAttempts(entry.autoRetryAttempts() + 1);
}

// The completed entry stays listed, and hasCompletedFiles() reports it, until it is cleared or
// dequeued.
void QorServicesQueueManager::successfulTransferForFile(Entry& entry) {
  entry.setFileTransferStatus(Entry::kCompleted);
  commit();
}

namespace {

// How a failed transfer ends.
enum class FailureClass { Interrupted, Final, Network };

// The order of the tests matters. Code -999 is URL loading's "cancelled" and would otherwise count
// as a network error. In the services domain, 504 is final for an export or create but a network
// error for an upload, and 404 is final for every type.
FailureClass Classify(const Error& error, int32_t transferType) {
  if (error.domain == mira::net::kURLErrorDomain && error.code == -999) return FailureClass::Interrupted;
  if (error.domain == SVServicesConstants::servicesErrorDomain()) {
    // The conversion service's own time limit: sending the conversion again would only run into it
    // again.
    if (error.code == 504 && (transferType == QorServicesQueueFileInfo::kExport || transferType == QorServicesQueueFileInfo::kCreate))
      return FailureClass::Final;
    // A gateway that could not reach the store, or a store that is overloaded: try again later.
    if (error.code == 502 || error.code == 503 || error.code == 504) return FailureClass::Network;
    return FailureClass::Final;
  }
  if (error.domain == "NSCocoaErrorDomain") return FailureClass::Final;
  // The services network domain, the URL-loading domain and any domain nobody classified: waiting
  // for the network keeps the entry and lets the queue go on (an unclassified error would otherwise
  // leave the entry running and the queue stopped until the next launch).
  return FailureClass::Network;
}

}  // namespace

void QorServicesQueueManager::transferFailedForFile(Entry* entry, const Error& error) {
  if (!entry) return;
  // The handlers and commits below may drop the entry from the list; this reference keeps it alive
  // until the method returns.
  mira::platform::Ref<Entry> keep(entry);
  const FailureClass kind = Classify(error, entry->fileTransferType());
  // Leaves before the count is raised, so a cancelled transfer does not use up an attempt here.
  if (kind == FailureClass::Interrupted) {
    fileTransferInterruptedForFileInfo(*entry);
    executePendingQueue();
    return;
  }
  entry->setAutoRetryAttempts(entry->autoRetryAttempts() + 1);
  if (kind == FailureClass::Final) {
    // The status is set before the commit, so the stored list already shows the failure and a
    // restart does not find the entry still running.
    entry->setFileTransferStatus(Entry::kFailed);
    commit();
    executePendingQueue();
    return;
  }
  // This branch neither commits nor runs the queue itself; both are left to the handler.
  networkErrorForFile(*entry, error);
}

// Does not commit; the zeroed counts are stored with the next commit.
void QorServicesQueueManager::resetAutoRetryAttemptCount() {
  for (auto& entry : fileInfoArray_) entry->resetRetryAttempts();
}

bool QorServicesQueueManager::hasInProgressFiles() const {
  return std::any_of(fileInfoArray_.begin(), fileInfoArray_.end(),
                     [](const EntryRef& e) { return inProgressTransfer(e->fileTransferStatus()); });
}

// Entries that wait after a network failure count as pending here, unlike in
// isTransferInProgressOrPendingForFileWithAssetID.
bool QorServicesQueueManager::hasPendingFiles() const {
  return std::any_of(fileInfoArray_.begin(), fileInfoArray_.end(), [](const EntryRef& e) {
    const int32_t s = e->fileTransferStatus();
    return s == Entry::kPending || s == Entry::kNetworkFailure || s == Entry::kNetworkFailureWhileFinishing;
  });
}

bool QorServicesQueueManager::hasCompletedFiles() const {
  return indexOfFileWithTransferStatus(Entry::kCompleted).has_value();
}

bool QorServicesQueueManager::hasPermanentlyFailedFiles() const {
  return indexOfFileWithTransferStatus(Entry::kFailed).has_value();
}

// Counts whatever has not ended: one pending, one interrupted, one network failure and one
// completed entry give 3.
uint32_t QorServicesQueueManager::numberOfPendingAndInProgressFiles() const {
  return static_cast<uint32_t>(std::count_if(fileInfoArray_.begin(), fileInfoArray_.end(), [](const EntryRef& e) {
    const int32_t s = e->fileTransferStatus();
    return s != Entry::kCompleted && s != Entry::kFailed;
  }));
}

// A network failure does not count: an asset whose only entry has status 2 answers false here and
// true in hasUnfinishedTransferForAssetID.
bool QorServicesQueueManager::isTransferInProgressOrPendingForFileWithAssetID(const std::string& assetID) const {
  return std::any_of(fileInfoArray_.begin(), fileInfoArray_.end(), [&](const EntryRef& e) {
    const int32_t s = e->fileTransferStatus();
    return e->metadata()->assetID() == assetID && (s == Entry::kPending || inProgressTransfer(s));
  });
}

bool QorServicesQueueManager::hasUnfinishedTransferForAssetID(const std::string& assetID) const {
  return std::any_of(fileInfoArray_.begin(), fileInfoArray_.end(), [&](const EntryRef& e) {
    const int32_t s = e->fileTransferStatus();
    return e->metadata()->assetID() == assetID && s != Entry::kCompleted && s != Entry::kFailed;
  });
}

// Ignores notifications whose object is not a reachability monitor, and does nothing when the
// network goes away. Wi-Fi and cellular are treated alike; whether an entry may use cellular data
// is for executePendingQueue to decide.
void QorServicesQueueManager::reachabilityChanged(const mira::platform::Notification& notification) {
  auto* monitor = dynamic_cast<mira::net::Reachability*>(notification.object.get());
  if (!monitor) return;
  const auto status = monitor->currentReachabilityStatus();
  if (status == mira::net::ReachableViaWiFi || status == mira::net::ReachableViaWWAN) executePendingQueue();
}
