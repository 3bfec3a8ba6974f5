/*
 * Wraps the tracked heap and builds a growable byte buffer on it. Allocation failures and size
 * overflows are thrown as engine errors, while AllocateNoThrow reports failure as null.
 */
#include "velloria/io/Memory.h"

#include "velloria/runtime/Error.h"
#include "velloria/runtime/TrackedHeap.h"

#include <cstring>
#include <utility>

namespace velloria::data_io {

void* AllocateNoThrow(size_t size) noexcept { return kz4::tracked_malloc_nothrow(size); }

void* Allocate(size_t size) {
  void* p = AllocateNoThrow(size);
  if (!p) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  return p;
}

void Free(void* p) noexcept { kz4::tracked_free(p); }

size_t CheckedMul(size_t n, size_t size) {
  size_t r;
  if (__builtin_mul_overflow(n, size, &r)) ThrowOverflowError();
  return r;
}

size_t CheckedAdd(size_t a, size_t b) {
  size_t r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflowError();
  return r;
}

namespace data_io_detail {

void ByteBuffer::Reserve(size_t n) {
  if (n <= capacity_) return;
  // Capacity 100 grows to 150 for a request of 120, but to 200 for a request of 200. The 1.5 step
  // is cut to kMaxAllocation when n itself still fits, so growth alone does not cause a refusal.
  size_t grown = capacity_ + capacity_ / 2;
  size_t target = n > grown ? n : grown;
  if (target > kMaxAllocation && n <= kMaxAllocation) target = kMaxAllocation;
  void* p = Allocate(target);
  if (size_) std::memcpy(p, data_, size_);
  Free(data_);
  data_ = static_cast<uint8_t*>(p);
  capacity_ = target;
}

void ByteBuffer::Resize(size_t n) {
  Reserve(n);
  size_ = n;
}

void ByteBuffer::ResizeDiscarding(size_t n) {
  // Allocating before freeing leaves the old contents intact if this throws, at the cost of
  // holding both blocks for a moment.
  void* p = Allocate(n);
  Free(data_);
  data_ = static_cast<uint8_t*>(p);
  size_ = capacity_ = n;
}

void ByteBuffer::Append(const uint8_t* p, size_t n) {
  if (n == 0) return;
  Reserve(CheckedAdd(size_, n));
  std::memmove(data_ + size_, p, n);
  size_ += n;
}

void ByteBuffer::Release() {
  Free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void ByteBuffer::Swap(ByteBuffer& o) noexcept {
  std::swap(data_, o.data_);
  std::swap(size_, o.size_);
  std::swap(capacity_, o.capacity_);
}

}  // namespace data_io_detail
}  // namespace velloria::data_io
