#include "Services/QorServicesOutbox.h"

#include <utility>

namespace {

// Holds nothing: every query answers "nothing queued", every change is dropped.
class InertOutbox final : public QorServicesOutbox {
 public:
  void queueUpdate(const std::string&, const std::string&, int32_t, const std::string&, bool) override {}
  void queueUpload(const std::string&) override {}
  bool isEmpty() const override { return true; }
  void commit() override {}
  void successfulTransferForFile(QorServicesQueuedTransfer&) override {}
  void transferFailedForFile(QorServicesQueuedTransfer&, const mira::platform::Error&) override {}
  void dequeueFile(QorServicesQueuedTransfer&) override {}
  bool dequeueFileWithAssetID(const std::string&, bool) override { return true; }
  void updateFilepathForOldFilepath(const std::string&, const std::string&) override {}
  bool hasUnfinishedTransferForAssetID(const std::string&) const override { return false; }
  bool hasUnfinishedOutboxUpdateForAssetID(const std::string&) const override { return false; }
  std::optional<std::string> keepUnsentChangesForAssetID(const std::string&) override { return std::nullopt; }
};

std::function<QorServicesOutbox&()>& OutboxHook() {
  static auto* hook = new std::function<QorServicesOutbox&()>;
  return *hook;
}

}  // namespace

QorServicesOutbox& QorServicesOutbox::shared() {
  if (OutboxHook()) return OutboxHook()();
  static auto* inert = new InertOutbox;
  return *inert;
}

void QorServicesOutbox::setSharedInstanceHook(std::function<QorServicesOutbox&()> hook) { OutboxHook() = std::move(hook); }
