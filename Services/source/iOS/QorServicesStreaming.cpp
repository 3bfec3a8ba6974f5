#include "Services/QorServicesStreaming.h"

#include <utility>

namespace {

// Holds nothing and runs nothing.
class InertStreaming final : public QorServicesStreaming {
 public:
  void queueAutoUpload(const std::string&, int32_t, const std::optional<std::string>&, bool) override {}
  void queueLastAccessUpdate(const std::string&, const std::string&) override {}
  void setDirty(bool, const std::string&) override {}
  void clearQueue() override {}
  void executePendingQueue() override {}
  void successfulTransferForFile(QorServicesQueuedTransfer&) override {}
  void dequeueFile(QorServicesQueuedTransfer&) override {}
  void dequeueFileWithLocalFilePath(const std::string&, bool) override {}
  void performQSFChecksForFile(const std::string&,
                               std::function<void(const std::optional<std::string>&)> uploadIfRequired) override {
    if (uploadIfRequired) uploadIfRequired(std::nullopt);
  }
  std::optional<std::string> localFilePathOf(QorServicesQueuedTransfer&) const override { return std::nullopt; }
  bool uploadAttemptStartedOf(QorServicesQueuedTransfer&) const override { return false; }
  void setUploadAttemptStarted(QorServicesQueuedTransfer&) override {}
  void putMetadataFailed(QorServicesQueuedTransfer&, const mira::platform::Error&) override {}
};

std::function<QorServicesStreaming&()>& StreamingHook() {
  static auto* hook = new std::function<QorServicesStreaming&()>;
  return *hook;
}

}  // namespace

QorServicesStreaming& QorServicesStreaming::shared() {
  if (StreamingHook()) return StreamingHook()();
  static auto* inert = new InertStreaming;
  return *inert;
}

void QorServicesStreaming::setSharedInstanceHook(std::function<QorServicesStreaming&()> hook) {
  StreamingHook() = std::move(hook);
}
