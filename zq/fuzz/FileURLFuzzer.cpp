// Arbitrary text as a file URL: the path it names, the MIME type of that path and of the text, and
// the partition that serves it. Nothing is opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zq/Devices.h"
#include "zq/FileOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqdev::registerLocalDeviceProvider();
  const zq::String text(reinterpret_cast<const char*>(data), size);
  for (const zq::String& url : {text, zq::String("file://" + std::string(text.view()))}) {
    const zq::String path = zqio::fileURLToPath(url);
    if (!path.isNull()) {
      if (std::memchr(path.bytes(), 0, path.length())) std::abort();
      (void)zqio::mimeTypeForPath(path);
      // A path made into a URL names the same path again.
      if (zqio::fileURLToPath(zqio::pathToFileURL(path.view())) != path) std::abort();
    }
    (void)zqio::mimeTypeForPath(url);
    zqio::Partition* p = zqdev::findPartitionForURL(url);
    if (p && url.view().substr(0, 8) != "file:///") std::abort();
  }
  return 0;
}
