// Opens arbitrary bytes as a PDF file and builds the structure of its first page (both passes,
// reading order or the fallback), then compares positions through it.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <cstddef>
#include <cstdint>

using namespace velloria::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velloria::ContextLock<KZ3AppTraits> engine(&velloria::SharedApplicationContext());
  velloria::ThreadLocalStoreScope thread_store;
  try {
    store::Store s(velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data, size)));
    render::DocumentCaches caches(s);
    textextract::PageStructureCache cache;
    textextract::TextExtractionSettings settings;
    settings.caches = &caches;
    settings.structures = &cache;
    auto structure = textextract::GetPageStructure(settings, 0);
    for (const auto& item : structure->items()) (void)structure->Precedes(item.start, item.end);
  } catch (const velloria::error&) {
  }
  return 0;
}
