// A short, stable name for a longer text (a folder's path, a pasteboard's name), for files and
// sockets named after it: the text's 64-bit FNV-1a hash, with the offset basis these names have
// always been made with, as 16 hex digits. A name, not a check: two texts may share one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace mira::platform {

inline uint64_t NameHash(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

inline std::string NameHashHex(std::string_view text) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(NameHash(text)));
  return hex;
}

}  // namespace mira::platform
