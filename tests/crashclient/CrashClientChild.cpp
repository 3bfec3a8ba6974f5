// A start of the application as far as the crash client goes: it takes over an earlier crash's
// report and enables capture; with "crash" it then dies of a null-pointer write.
#include <cstdint>
#include <cstring>

#include "crashclient/KVTCrashClientManager.h"

namespace {
volatile uintptr_t gNullAddress = 0;
}

int main(int argc, char** argv) {
  KVTCrashClientManager::sharedCrashClientManager();
  if (argc > 1 && std::strcmp(argv[1], "crash") == 0) *reinterpret_cast<volatile int*>(gNullAddress) = 1;
  return 0;
}
