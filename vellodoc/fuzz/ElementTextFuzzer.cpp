// The element-text scanner on arbitrary bytes: the first byte chooses the element name's length,
// the name is taken from the bytes after it and the rest is the data, read in blocks.
#include "vellodoc/ElementText.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t nameLength = std::min<size_t>(data[0] % 32, size - 1);
  const vqt::String name(reinterpret_cast<const char*>(data + 1), nameLength);
  const auto store = velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data + 1 + nameLength, size - 1 - nameLength));
  velloria::data_io::DataStoreStream stream(store);
  vqt::String text("before");
  const bool found = vellodoc::findElementText(&stream, name, text);
  if (text.length() > vellodoc::kElementTextLimit) std::abort();
  (void)found;
  return 0;
}
