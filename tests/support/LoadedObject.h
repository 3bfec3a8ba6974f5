// Which loaded object (the program, or a shared library) holds an address: for tests that a call
// goes through the program's own run-time entry points to the system library.
#pragma once

#include <dlfcn.h>

#include <string>

namespace mira::testkit {

// The file of the loaded object holding `address`; "" when none does. (Its own address lies in the
// test program.)
inline std::string ObjectOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace mira::testkit
