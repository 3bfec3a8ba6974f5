// The Outbox as the conversion manager sees it: its entries' conversion state and the queue
// operations of conversions.
#include "Services/QorServicesConversionOutbox.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "platform/foundation/Dispatch.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/QorServicesOutboxQueueFileInfo.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"

using Entry = QorServicesQueueFileInfo;
using OutboxEntry = QorServicesOutboxQueueFileInfo;

void QorServicesOutboxQueueFileInfo::restartConversion() {
  setTransferAssetID(std::string());
  fileConversionIntermediateState_ = 0;
  // The service answered that it has no such source: no result exists under the old name.
  convertedFilename_ = std::nullopt;
  timestamp_ = std::nullopt;
  resetRetryAttempts();
  setFileTransferStatus(kPending);
}

void QorServicesOutboxQueueFileInfo::setConvertedFile(const mira::platform::Ref<SVCobaltfenFileMetadata>& metadata,
                                                      const std::string& path) {
  if (!metadata) return;
  setMetadata(metadata);
  setPath(path);
  icon_ = MiraFileInfoUtils::fileBrowserImageForFileWithName(metadata->name());
}

namespace {

class ConversionPort final : public QorServicesConversionQueue {
 public:
  static QorServicesOutboxQueueManager& q() { return QorServicesOutboxQueueManager::shared(); }
  void queueConversion(const std::string& path, const std::optional<std::string>& assetID, int32_t type,
                       const std::optional<std::string>& exportFormat,
                       const std::optional<std::string>& exportLanguage) override {
    if (type != Entry::kExport && type != Entry::kCreate) return;
    q().queueFile(OutboxEntry::initWithPath(path, assetID, type, exportFormat, exportLanguage));
  }
  void fileTransferInterruptedForFileInfo(QorServicesConversionEntry& entry) override {
    if (auto* e = dynamic_cast<Entry*>(&entry.conversionTransfer().transferObject())) q().fileTransferInterruptedForFileInfo(*e);
  }
  uint32_t numberOfPendingAndInProgressFiles() const override { return q().numberOfPendingAndInProgressFiles(); }
  void executePendingQueue() override {
    // On the next turn of the loop, outside the reporting transfer.
    mira::platform::MainQueue::async([] { QorServicesOutboxQueueManager::shared().executePendingQueue(); });
  }
};

const bool kInstalled = [] {
  static auto* port = new ConversionPort;
  QorServicesConversionQueue::setSharedInstanceHook([]() -> QorServicesConversionQueue& { return *port; });
  return true;
}();

}  // namespace
