// Opens arbitrary bytes as a PDF file and reflows its first page at a width (and screen height)
// taken from the input's first bytes.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace velloria::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Width 20 to 1043 and a screen height of 0 to 1020 (0 for odd values).
  reflow::ReflowLayoutKey key;
  key.width = 20.0f + static_cast<float>((data[0] << 2) | (data[1] & 3));
  key.screenHeight = (data[2] & 1) ? 0.0f : static_cast<float>(data[3]) * 4;
  key.screenOverlap = key.screenHeight;
  velloria::ContextLock<KZ3AppTraits> engine(&velloria::SharedApplicationContext());
  velloria::ThreadLocalStoreScope thread_store;
  try {
    store::Store s(velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data + 4, size - 4)));
    render::DocumentCaches caches(s);
    textextract::PageStructureCache structures;
    textextract::TextExtractionSettings settings;
    settings.caches = &caches;
    settings.structures = &structures;
    reflow::ReflowGeometryCache geometry;
    reflow::ReflowLayoutCache layouts;
    auto layout = reflow::GetReflowLayout(layouts, key, {&settings, &geometry});
    (void)layout->totalHeight();
  } catch (const velloria::error&) {
  }
  return 0;
}
