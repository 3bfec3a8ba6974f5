#include "Services/QorServicesConversionOutbox.h"

#include <utility>

namespace {

// Queues nothing and holds nothing.
class InertConversionQueue final : public QorServicesConversionQueue {
 public:
  void queueConversion(const std::string&, const std::optional<std::string>&, int32_t, const std::optional<std::string>&,
                       const std::optional<std::string>&) override {}
  void fileTransferInterruptedForFileInfo(QorServicesConversionEntry&) override {}
  uint32_t numberOfPendingAndInProgressFiles() const override { return 0; }
  void executePendingQueue() override {}
};

std::function<QorServicesConversionQueue&()>& ConversionQueueHook() {
  static auto* hook = new std::function<QorServicesConversionQueue&()>;
  return *hook;
}

}  // namespace

QorServicesConversionQueue& QorServicesConversionQueue::shared() {
  if (ConversionQueueHook()) return ConversionQueueHook()();
  static auto* inert = new InertConversionQueue;
  return *inert;
}

void QorServicesConversionQueue::setSharedInstanceHook(std::function<QorServicesConversionQueue&()> hook) {
  ConversionQueueHook() = std::move(hook);
}

std::function<QorServicesConversionQueue&()> QorServicesConversionQueue::sharedInstanceHook() {
  return ConversionQueueHook();
}
