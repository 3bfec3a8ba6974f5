#include "Services/QorServicesOutbox.h"

#include <utility>

namespace {

std::function<QorServicesOutbox&()>& OutboxHook() {
  static auto* hook = new std::function<QorServicesOutbox&()>;
  return *hook;
}

}  // namespace

QorServicesOutbox& QorServicesOutbox::shared() {
  if (OutboxHook()) return OutboxHook()();
  static auto* inert = new QorServicesInertOutbox;
  return *inert;
}

void QorServicesOutbox::setSharedInstanceHook(std::function<QorServicesOutbox&()> hook) { OutboxHook() = std::move(hook); }

void QorServicesInertOutbox::queueUpdate(const std::string&, const std::string&, int32_t, const std::string&, bool) {}
void QorServicesInertOutbox::queueUpload(const std::string&) {}
bool QorServicesInertOutbox::isEmpty() const { return true; }
void QorServicesInertOutbox::commit() {}
void QorServicesInertOutbox::successfulTransferForFile(QorServicesQueuedTransfer&) {}
void QorServicesInertOutbox::transferFailedForFile(QorServicesQueuedTransfer&, const mira::platform::Error&) {}
void QorServicesInertOutbox::dequeueFile(QorServicesQueuedTransfer&) {}
bool QorServicesInertOutbox::dequeueFileWithAssetID(const std::string&, bool) { return true; }
void QorServicesInertOutbox::updateFilepathForOldFilepath(const std::string&, const std::string&) {}
bool QorServicesInertOutbox::hasUnfinishedTransferForAssetID(const std::string&) const { return false; }
bool QorServicesInertOutbox::hasUnfinishedOutboxUpdateForAssetID(const std::string&) const { return false; }
std::optional<std::string> QorServicesInertOutbox::keepUnsentChangesForAssetID(const std::string&) { return std::nullopt; }
