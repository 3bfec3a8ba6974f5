// Arbitrary bytes as a stored crash report: they parse or are refused, and a parsed report renders.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/crash/CrashReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (auto report = mira::crash::CrashReport::parse(std::span<const uint8_t>(data, size), &error))
    (void)mira::crash::CrashReportTextFormatter::stringValueForCrashReport(*report);
  return 0;
}
