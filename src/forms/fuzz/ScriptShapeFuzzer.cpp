// Arbitrary script text through the format type and date pattern readers: answers within their
// ranges, never a read outside the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forms/QorTextBasedFieldScripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const int type = talvoreader::formatTypeOfScript(script);
  if (type < talvoreader::kFormatNone || type > talvoreader::kFormatOther) std::abort();
  for (const char* function : {"AFDate_FormatEx", "AFDate_KeystrokeEx"}) {
    const std::string pattern = talvoreader::extractDateFormat(script, function);
    if (pattern.size() > script.size()) std::abort();
  }
  (void)talvoreader::getScriptArguments(script);
  return 0;
}
