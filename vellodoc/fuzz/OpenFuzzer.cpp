// Fuzzed bytes opened through the document layer: a "data:" stream, setURL, two passwords (one
// refused, one empty), the page count, every permission question and release.
#include "vellodoc/HeadlessHost.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  document->setDocumentPassword("wrong password \xC3\xA9");
  document->setDocumentPassword("");
  (void)document->getPageCount();
  for (int object = 0; object <= 2; ++object) {
    for (int operation = 0; operation <= 6; ++operation) (void)document->getPermission(object, operation, 0);
  }
  (void)document->getSecurityHandlerType();
  document->release();
  return 0;
}
