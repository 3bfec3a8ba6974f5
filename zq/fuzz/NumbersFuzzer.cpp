// Arbitrary bytes through the number parsers: vqt::parseInt, vqt::parseNumber and
// vqt::String::toFloat, with an end pointer and without one (on a NUL-terminated copy).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zq/String.h"
#include "zq/StringBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that ASan catches any read past the end.
  char* bytes = static_cast<char*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(bytes, data, size);
  const char* end = bytes + size;

  int32_t n = 0;
  const char* after = vqt::parseInt(bytes, &n, end);
  if (after < bytes || after > end) std::abort();
  double d = 0;
  after = vqt::parseNumber(bytes, &d, end);
  if (after < bytes || after > end) std::abort();
  if (after != bytes && std::isnan(d)) std::abort();

  const std::string terminated(bytes, size);
  const char* t = terminated.c_str();
  int32_t n2 = 0;
  const char* a2 = vqt::parseInt(t, &n2, nullptr);
  double d2 = 0;
  const char* b2 = vqt::parseNumber(t, &d2, nullptr);
  if (a2 < t || a2 > t + size || b2 < t || b2 > t + size) std::abort();
  if (b2 != t && std::isnan(d2)) std::abort();
  (void)vqt::String::toFloat(vqt::String(bytes, size));
  std::free(bytes);
  return 0;
}
