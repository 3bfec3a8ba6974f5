// Arbitrary bytes as a form's XFA "datasets" packet beside a small template: the handler is made
// or refused, and its lookups and writing end without a fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forms/QorXFAHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kTemplate =
      "<template><subform name=\"f\"><field name=\"a\"><ui><checkButton/></ui><items><text>1</text><text>0</text>"
      "</items></field><subform><bind match=\"global\"/><field name=\"b\"><bind match=\"dataRef\" ref=\"$.x.y\"/>"
      "</field></subform></subform></template>";
  const std::string packet(reinterpret_cast<const char*>(data), size);
  auto handler = QorXFAHandler::create(nullptr, nullptr, kTemplate, packet);
  if (!handler) return 0;
  for (const char* name : {"f[0].a[0]", "f[0].#subform[0].b[0]", "f[0].a[9223372036854775807]", "f[-1]"}) {
    const std::string path = handler->dataPathForField(name);
    if (auto* node = path.empty() ? nullptr : handler->findDataNode(path)) node->put_value(std::string("v"));
  }
  if (handler->datasetsPacket().size() > 4 * size + 4096) std::abort();
  return 0;
}
