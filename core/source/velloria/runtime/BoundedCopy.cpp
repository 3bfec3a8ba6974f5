/*
 * Copies bytes and strings within given sizes and reports failure by return code. The string
 * copies measure the source with strnlen_s first, so they read no further than their bound.
 * strtok_s keeps its state in the caller's context pointer.
 */
#include "velloria/runtime/BoundedCopy.h"

#include <cstring>

namespace talvoreader::utils {

int copyBytesChecked(void* destination, size_t destination_size, const void* source, size_t source_size) {
  if (!destination || !source) return -1;
  if (destination_size < source_size) return -2;
  if (source_size) std::memmove(destination, source, source_size);
  return 0;
}

}  // namespace talvoreader::utils

size_t strnlen_s(const char* text, size_t bound) {
  if (!text || bound == 0) return 0;
  size_t n = 0;
  while (n < bound && text[n]) ++n;
  return n;
}

int strcpy_s(char* destination, size_t size, const char* source) {
  if (!destination || size == 0 || !source) {
    if (destination && size) destination[0] = '\0';
    return -1;
  }
  size_t len = strnlen_s(source, size);
  // A length equal to size means that no NUL was found in time. "abcd" with size 4 leaves "abc"
  // and returns -2; size 5 fits.
  if (len >= size) {
    std::memmove(destination, source, size - 1);
    destination[size - 1] = '\0';
    return -2;
  }
  std::memmove(destination, source, len + 1);
  return 0;
}

int strncpy_s(char* destination, size_t size, const char* source, size_t n) {
  if (!destination && !source && size == 0 && n == 0) return 0;
  if (!destination || size == 0 || !source) {
    if (destination && size) destination[0] = '\0';
    return -1;
  }
  if (n == 0) {
    destination[0] = '\0';
    return 0;
  }
  const size_t len = strnlen_s(source, n);
  // Only the part within n has to fit: "abcdef" with size 4 succeeds for n = 3.
  if (len >= size) {
    std::memmove(destination, source, size - 1);
    destination[size - 1] = '\0';
    return -2;
  }
  std::memmove(destination, source, len);
  destination[len] = '\0';
  return 0;
}

// Pass the text once, then null to go on from *context. Runs of delimiters yield no empty tokens:
// "a,,b" gives "a" and "b".
char* strtok_s(char* text, size_t size, const char* delimiters, char** context) {
  if (text) {
    if (size == 0) return nullptr;
    text[size - 1] = '\0';
  }
  if (!delimiters || !context) return nullptr;
  char* p = text ? text : *context;
  if (!p) return nullptr;
  while (*p && std::strchr(delimiters, *p)) ++p;
  if (!*p) {
    *context = p;
    return nullptr;
  }
  char* token = p;
  while (*p && !std::strchr(delimiters, *p)) ++p;
  if (*p) {
    *p = '\0';
    *context = p + 1;
  } else {
    *context = p;
  }
  return token;
}
