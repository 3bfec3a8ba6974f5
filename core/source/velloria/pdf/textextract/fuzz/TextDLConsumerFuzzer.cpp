// Opens arbitrary bytes as a PDF file and plays its first page through the text-extraction
// consumer, with and without folding.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <cstddef>
#include <cstdint>

using namespace velloria::pdf;

// The lock and the thread store are declared first, so they outlive the store and the caches,
// which are destroyed before them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velloria::ContextLock<KZ3AppTraits> engine(&velloria::SharedApplicationContext());
  velloria::ThreadLocalStoreScope thread_store;
  try {
    store::Store s(velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data, size)));
    render::DocumentCaches caches(s);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<textextract::ExtractedChar> chars;
      // The inner handler lets the second pass run even when the first one throws an engine error.
      // Both passes share the same caches, but each starts with an empty chars.
      try {
        textextract::ExtractPageText(caches, 0, {pass == 1, pass == 1, pass == 1}, chars);
      } catch (const velloria::error&) {
      }
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
