// Base64 decoding of arbitrary text: never reads outside it, and what it gives encodes and decodes
// back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "BuildingBlocks/iOS/Categories/NSData+VQBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<uint8_t> bytes = NSData_VQBase64::decode(text);
  const std::string encoded = NSData_VQBase64::base64EncodingWithLineLength(bytes, size % 80);
  if (NSData_VQBase64::decode(encoded) != bytes) std::abort();
  return 0;
}
