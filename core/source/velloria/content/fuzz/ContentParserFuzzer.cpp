// Fuzzes the content parser through the display-list builder and a full playback.
#include <cstddef>
#include <cstdint>
#include <string>

#include "velloria/content/ContentRecord.h"
#include "velloria/content/DLConsumer.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/runtime/Error.h"

namespace {
// Overrides nothing, so the default DLConsumer methods walk the nested blocks and text objects.
class NullConsumer final : public velloria::pdf::content::DLConsumer {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloria::pdf;
  auto record = std::make_unique<content::MemoryContentRecord>(std::string(reinterpret_cast<const char*>(data), size));
  // The explicit 64 MiB limit replaces the default ceiling, and no object resolver is supplied.
  auto list = std::make_shared<document::PageDisplayList>(std::move(record), nullptr, uint64_t{64} << 20);
  NullConsumer consumer;
  // Only the library's own error type counts as an expected outcome; other exceptions escape and
  // end the run.
  try {
    content::ConsumeContent(*list, consumer);
  } catch (const velloria::error&) {
  }
  return 0;
}
