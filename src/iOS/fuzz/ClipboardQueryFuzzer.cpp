// Hand-over queries written by another program: any query parses without reading outside it, and
// a dictionary written as a query reads back whole.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"
#include "talvoreader/iOS/QorClipboardFileTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = mira::platform::URL::URLWithString("com.talvo.reader.request:/docOnClipboard?" + std::string(text))) {
    (void)talvoreader::queryDictionary(*url);
  }
  // The input split in two at its first NUL: a file name and a type.
  const size_t nul = text.find('\0');
  const std::map<std::string, std::string> d = {
      {"filenameKey", std::string(text.substr(0, nul))},
      {"pasteboardTypeKey", nul == std::string_view::npos ? std::string() : std::string(text.substr(nul + 1))}};
  const auto url = mira::platform::URL::URLWithString("x:/y?" + talvoreader::URLQueryString(d));
  if (!url || talvoreader::queryDictionary(*url) != d) std::abort();
  return 0;
}
