// The engine's one error type and its throwers.
#pragma once

#include <cstdint>

namespace velloria {

inline constexpr const char* kVellorRuntimeDomain = "velloria_runtime";
inline constexpr const char* kVellorPDFDomain = "velloria_pdf";
inline constexpr const char* kVellorInternalDataIODomain = "velloria_internal_dataio";
inline constexpr const char* kVelloDocDomain = "VelloDoc";
inline constexpr const char* kTextExtractDomain = "TextExtract";

enum : int32_t {
  kVellorRuntimeOutOfMemoryErr = 0,
  kVellorRuntimeOperationErr = 1,
  kVellorRuntimeCorruptDataErr = 2,
  kVellorRuntimeStackLimitErr = 4,
  kVellorRuntimeUnsupportedErr = 5,
  kVellorRuntimeLimitErr = 6,
  kVellorRuntimeBadFileErr = 7,
};

// A plain value: thrown by value, copied freely, compared by domain text and code.
struct error {
  const char* domain = kVellorRuntimeDomain;
  int32_t code = 0;
  bool reported = false;
  const char* message = nullptr;

  // True when this error's domain text equals `d` (by content, never by address) and its code is `c`.
  bool Is(const char* d, int32_t c) const noexcept;
  bool InDomain(const char* d) const noexcept;
};

// Thrown into an engine thread that has been told to stop. Carries nothing.
struct ThreadTerminationException {};

[[noreturn]] void ThrowRuntimeError(int32_t code, const char* message = nullptr);
// Same, with the reported flag set (a decoder's unsupported variant, already reported failures).
[[noreturn]] void ThrowReportedRuntimeError(int32_t code, const char* message = nullptr);
[[noreturn]] void ThrowOverflowError();
[[noreturn]] void ThrowError(const char* domain, int32_t code, bool reported, const char* message = nullptr);

}  // namespace velloria
