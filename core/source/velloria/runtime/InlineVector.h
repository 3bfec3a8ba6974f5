// A vector of 32-bit words with inline storage for N of them; larger counts live in a HeapBuffer.
// Elements are not initialised.
#pragma once

#include <cstdint>
#include <cstring>

#include "velloria/runtime/CheckedArithmetic.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria {

template <size_t N>
class InlineVector {
 public:
  InlineVector() noexcept = default;
  // n * 4 must fit in 32 bits (code 6); out of memory is code 0.
  explicit InlineVector(uint64_t n) { Place(n); }
  InlineVector(const InlineVector& o) {
    Place(o.count_);
    if (count_) std::memcpy(data_, o.data_, size_t{count_} * 4);
  }
  InlineVector& operator=(const InlineVector&) = delete;

  // New storage for n words; contents are not kept.
  void ResizeDiscarding(uint64_t n) {
    const uint32_t bytes = CheckedAllocationSize32(n, 4);
    if (n <= N) {
      buffer_.Free();
      data_ = n ? inline_ : nullptr;
    } else {
      buffer_.Reallocate(bytes);
      data_ = reinterpret_cast<uint32_t*>(buffer_.data());
    }
    count_ = static_cast<uint32_t>(n);
    byte_length_ = bytes;
  }

  uint32_t size() const noexcept { return count_; }
  uint32_t byte_length() const noexcept { return byte_length_; }
  uint32_t* data() noexcept { return data_; }
  const uint32_t* data() const noexcept { return data_; }
  uint32_t& operator[](size_t i) noexcept { return data_[i]; }
  const uint32_t& operator[](size_t i) const noexcept { return data_[i]; }
  bool is_inline() const noexcept { return data_ == inline_; }

 private:
  void Place(uint64_t n) { ResizeDiscarding(n); }

  uint32_t count_ = 0;
  uint32_t byte_length_ = 0;
  uint32_t* data_ = nullptr;
  HeapBuffer buffer_;
  uint32_t inline_[N];
};

}  // namespace velloria
