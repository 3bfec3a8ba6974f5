// The library's memory functions over the host's callback table, its exception and the
// std-compatible allocator that routes container storage through the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "jp2k/source/common/JP2KLib.h"

// The library's only exception; its payload is the error record.
struct IJP2KException {
  JP2KErrorRecord record;
};

[[noreturn]] void JP2KRaise(int32_t code, uint32_t line, const char* file, int32_t severity = 3);
#define JP2K_THROW(code) JP2KRaise((code), __LINE__, __FILE__)

const JP2KCallbackTable* JP2KTable();

// Raise 8 when the table is missing, the size negative or the callback fails.
void* JP2KMemMalloc(int64_t size);
void* JP2KMemCalloc(int64_t count, int64_t size);
void JP2KMemFree(void* block);

// Handles carry the library's mark (1) in the first byte of the host's record.
JP2KHandle JP2KMemNewHandle(int64_t size);
void* JP2KMemLockHandle(JP2KHandle handle);
void JP2KMemUnlockHandle(JP2KHandle handle);
void JP2KMemDisposeHandle(JP2KHandle handle);

template <class T>
struct JP2KAllocator {
  using value_type = T;
  JP2KAllocator() = default;
  template <class U>
  JP2KAllocator(const JP2KAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / sizeof(T)) JP2K_THROW(JP2KNotAllocSpaceErr);
    return static_cast<T*>(JP2KMemMalloc(static_cast<int64_t>(n * sizeof(T))));
  }
  void deallocate(T* p, size_t) noexcept { JP2KMemFree(p); }
  template <class U>
  bool operator==(const JP2KAllocator<U>&) const noexcept { return true; }
};

template <class T>
using JP2KVector = std::vector<T, JP2KAllocator<T>>;

// Checked products for sizes that come from the codestream.
inline int64_t JP2KCheckedMul(int64_t a, int64_t b, int64_t limit = std::numeric_limits<int32_t>::max()) {
  if (a < 0 || b < 0 || (a != 0 && b > limit / a)) JP2K_THROW(kJP2KBeyondLimits);
  return a * b;
}
