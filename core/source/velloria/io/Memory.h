// Byte storage for the io layer on the tracked heap: a growable buffer with checked sizes (a single
// request above 300 MiB fails; a failed allocation is error code 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace velloria::data_io {

// Largest single allocation the engine heap grants.
inline constexpr size_t kMaxAllocation = 0x12C00000;

// Tracked-heap allocation; null when the request is refused or fails.
void* AllocateNoThrow(size_t size) noexcept;
// Same, but a refusal throws velloria::error code 0 (out of memory).
void* Allocate(size_t size);
void Free(void* p) noexcept;

// n * size with overflow check; throws code 6 on overflow.
size_t CheckedMul(size_t n, size_t size);
size_t CheckedAdd(size_t a, size_t b);

namespace data_io_detail {

// A byte buffer with size and capacity. Growth is geometric (amortised linear appends).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(size_t size) { Resize(size); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& o) noexcept { Swap(o); }
  ByteBuffer& operator=(ByteBuffer&& o) noexcept {
    ByteBuffer t(std::move(o));
    Swap(t);
    return *this;
  }
  ~ByteBuffer() { Free(data_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  // Makes room for at least `n` bytes keeping the contents; grows to max(n, 1.5 x capacity).
  void Reserve(size_t n);
  // Sets the size, keeping the contents up to the smaller size; new bytes are uninitialised.
  void Resize(size_t n);
  // Sets size and capacity to exactly `n`, dropping the contents.
  void ResizeDiscarding(size_t n);
  void Append(const uint8_t* p, size_t n);
  // Frees the storage: size and capacity 0.
  void Release();
  void Swap(ByteBuffer& o) noexcept;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace data_io_detail
}  // namespace velloria::data_io
