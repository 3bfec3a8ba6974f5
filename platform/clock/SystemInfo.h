// Facts about the machine and the calling thread that the engine runtime needs.
#pragma once

#include <cstdint>

namespace mira::platform {

// Number of processor cores available to the process (at least 1).
unsigned ProcessorCount() noexcept;

// Physical memory in bytes, or 0 when it cannot be determined.
uint64_t PhysicalMemoryBytes() noexcept;

// The process's stack resource limit. Returns false when it cannot be read; an infinite limit is
// reported as UINT64_MAX.
bool StackResourceLimit(uint64_t* soft, uint64_t* hard) noexcept;

// The calling thread's real stack: [low, high) with the guard area excluded. Returns false when the
// bounds cannot be determined. Found once per thread and remembered.
bool CurrentThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept;

// The same bounds as the C library reports them, asked afresh (for the main thread the library
// reads and parses the process's memory map, which CurrentThreadStackBounds does without).
bool ReportedThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept;

}  // namespace mira::platform
