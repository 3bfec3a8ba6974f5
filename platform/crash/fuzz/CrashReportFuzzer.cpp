// Arbitrary bytes as a stored crash report: they parse or are refused, and a parsed report renders.
// The bytes are tried as a whole file and, sealed with a correct frame and checksum, as a payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/crash/CrashReport.h"

namespace {

void Try(std::span<const uint8_t> bytes) {
  std::string error;
  if (auto report = mira::crash::CrashReport::parse(bytes, &error))
    (void)mira::crash::CrashReportTextFormatter::stringValueForCrashReport(*report);
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Try(std::span<const uint8_t>(data, size));
  std::vector<uint8_t> sealed(mira::crash::kReportMagic, mira::crash::kReportMagic + 8);
  PutLE32(sealed, mira::crash::kReportFormat);
  PutLE32(sealed, static_cast<uint32_t>(size));
  sealed.insert(sealed.end(), data, data + size);
  PutLE32(sealed, mira::crash::ReportChecksum(data, size));
  Try(sealed);
  return 0;
}
