// Overflow-checked size arithmetic. Every count-times-size computation on file data goes through
// these; a result that does not fit throws velloria::error code 6 (kVellorRuntimeLimitErr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "velloria/runtime/Error.h"

namespace velloria {

// Stores a * b modulo 2^32 in *out; returns 1 when the exact product is below 2^32, else 0.
inline int CheckedMultiply(uint32_t a, uint32_t b, uint32_t* out) noexcept {
  uint64_t p = static_cast<uint64_t>(a) * b;
  *out = static_cast<uint32_t>(p);
  return p <= 0xFFFFFFFFull ? 1 : 0;
}

// Signed second factor: returns 1 when a or b is 0, 0 when b is negative, else 1 exactly when the
// product is below 2^32. *out always receives the product modulo 2^32.
inline int CheckedMultiply(uint32_t a, int32_t b, uint32_t* out) noexcept {
  *out = a * static_cast<uint32_t>(b);
  if (a == 0 || b == 0) return 1;
  if (b < 0) return 0;
  return static_cast<uint64_t>(a) * static_cast<uint32_t>(b) <= 0xFFFFFFFFull ? 1 : 0;
}

// a * b for unsigned integer types; throws code 6 when it does not fit in T.
template <class T>
inline T CheckedMul(T a, T b) {
  static_assert(std::is_unsigned_v<T>, "checked sizes are unsigned");
  T r;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflowError();
  return r;
}

// a + b for unsigned integer types; throws code 6 when it does not fit in T.
template <class T>
inline T CheckedAdd(T a, T b) {
  static_assert(std::is_unsigned_v<T>, "checked sizes are unsigned");
  T r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflowError();
  return r;
}

// count * element size for an allocation whose size must fit in 32 bits (the engine's limit for
// a single buffer described by file data); throws code 6 otherwise.
inline uint32_t CheckedAllocationSize32(uint64_t count, uint64_t size) {
  uint64_t r;
  if (__builtin_mul_overflow(count, size, &r) || r > 0xFFFFFFFFull) ThrowOverflowError();
  return static_cast<uint32_t>(r);
}

// Converts a value to a narrower or differently signed integer type; throws code 6 when it does not
// fit.
template <class To, class From>
inline To CheckedCast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  To r = static_cast<To>(v);
  if (static_cast<From>(r) != v || ((r < To{}) != (v < From{}))) ThrowOverflowError();
  return r;
}

}  // namespace velloria
