// Arbitrary bytes as the sender's offline queue file: decoding never crashes, and a queue that
// decodes archives back to the same queue.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analytics/OVLSWorker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto queue = OVLSWorker::decodeQueue(bytes);
  if (queue) {
    const auto again = OVLSWorker::decodeQueue(OVLSWorker::encodeQueue(*queue));
    if (!again || *again != *queue) std::abort();
  }
  return 0;
}
