// Byte buffers for keys and passwords: their memory is overwritten before it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace velloria {

// Overwrites `length` bytes in a way the compiler keeps.
void SecureWipe(void* data, size_t length) noexcept;

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept {
    SecureWipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// A vector whose storage is wiped whenever it is freed (destruction, reallocation).
using SecureBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

}  // namespace velloria
