#include "velloria/runtime/Error.h"

#include <cstring>

namespace velloria {

bool error::InDomain(const char* d) const noexcept {
  if (domain == d) return true;
  if (!domain || !d) return false;
  return std::strcmp(domain, d) == 0;
}

bool error::Is(const char* d, int32_t c) const noexcept { return code == c && InDomain(d); }

void ThrowError(const char* domain, int32_t code, bool reported, const char* message) {
  throw error{domain, code, reported, message};
}

void ThrowRuntimeError(int32_t code, const char* message) {
  throw error{kVellorRuntimeDomain, code, false, message};
}

void ThrowReportedRuntimeError(int32_t code, const char* message) {
  throw error{kVellorRuntimeDomain, code, true, message};
}

void ThrowOverflowError() { ThrowRuntimeError(kVellorRuntimeLimitErr); }

}  // namespace velloria
