// Any bytes read as the stored Outbox: the list either does not decode or decodes to entries whose
// statuses and types are numbers the archive carried, and what decodes archives and reads back as
// the same entries.
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/KeyedArchiver.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const mira::platform::Data bytes(data, size);
  auto entries = QorServicesOutboxQueueManager::decodeStoredList(bytes);
  if (!entries) return 0;
  for (const auto& e : *entries)
    if (!e || !e->metadata() || e->path().empty()) std::abort();
  auto again = QorServicesOutboxQueueManager::decodeStoredList(mira::platform::KeyedArchiver::archivedDataWithRootObjects(*entries));
  if (!again || again->size() != entries->size()) std::abort();
  for (size_t i = 0; i < entries->size(); ++i) {
    const auto& a = *(*entries)[i];
    const auto& b = *(*again)[i];
    if (a.path() != b.path() || a.fileTransferType() != b.fileTransferType() ||
        a.fileTransferStatus() != b.fileTransferStatus() || a.metadata()->assetID() != b.metadata()->assetID())
      std::abort();
  }
  return 0;
}
