// Opens arbitrary bytes as a PDF file, walks every page and reads each page's boxes.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloria::pdf;
  // Declared outside the try block, so it is still held while the store is destroyed, also when an
  // exception unwinds.
  velloria::ContextLock<KZ3AppTraits> engine(&velloria::SharedApplicationContext());
  try {
    auto bytes = velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data, size));
    store::Store s(bytes);
    document::CountPageLeaves(s);
    const int32_t n = document::GetPageCount(s);
    // At most 10000 pages are visited, whatever count the file leads to. Errors from a page's
    // boxes are caught inside the callback, so one bad page does not end the walk over the others.
    document::ForEachPage(s, n < 10000 ? n : 10000, [](int32_t, const store::Dictionary& page) {
      try {
        document::GetPageBoxes(page);
      } catch (const velloria::error&) {
      }
    });
  } catch (const velloria::error&) {
  }
  return 0;
}
