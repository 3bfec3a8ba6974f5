// Immutable, reference-counted runs of bytes handed out by data stores and block streams.
#pragma once

#include "velloria/io/Memory.h"
#include "velloria/runtime/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace velloria::data_io {

class DataBlock;
using DataBlockRef = std::shared_ptr<const DataBlock>;

// A pointer and a length. A block never changes after it has been handed out.
class DataBlock {
 public:
  virtual ~DataBlock() = default;
  DataBlock(const DataBlock&) = delete;
  DataBlock& operator=(const DataBlock&) = delete;

  // Bytes of the block object itself plus the bytes it owns or keeps alive.
  virtual uint32_t GetMemorySize() const;

  std::span<const uint8_t> bytes() const { return {data, size}; }
  bool empty() const { return size == 0; }

  const uint8_t* data = nullptr;
  uint32_t size = 0;

 protected:
  DataBlock() = default;
  DataBlock(const uint8_t* d, uint32_t s) : data(d), size(s) {}
};

// A view of bytes it does not own; whoever asks for such blocks keeps their owner alive.
class RawDataBlock final : public DataBlock {
 public:
  RawDataBlock(const uint8_t* d, uint32_t s) : DataBlock(d, s) {}
};

// A view starting inside another block; keeps that block alive.
class OffsetDataBlock final : public DataBlock {
 public:
  // The view starts `offset` bytes into `inner` and runs to its end (offset <= inner size).
  OffsetDataBlock(DataBlockRef inner, uint32_t offset);
  uint32_t GetMemorySize() const override;

 private:
  DataBlockRef inner_;
};

// `N` bytes of storage inside the block object; `size` is set after filling.
template <uint32_t N>
class FixedMemoryBufferDataBlock final : public DataBlock {
 public:
  FixedMemoryBufferDataBlock() : DataBlock(storage_, 0) {}
  uint8_t* storage() { return storage_; }
  static constexpr uint32_t kCapacity = N;
  uint32_t GetMemorySize() const override { return sizeof(*this); }

 private:
  alignas(16) uint8_t storage_[N];
};

extern template class FixedMemoryBufferDataBlock<4096>;
extern template class FixedMemoryBufferDataBlock<512>;

// A heap buffer of exactly the needed length.
class VariableMemoryBufferDataBlock final : public DataBlock {
 public:
  // Allocates `length` bytes (code 0 when that fails); fill them through storage().
  explicit VariableMemoryBufferDataBlock(uint32_t length);
  // A copy of `bytes` (at most 4 GiB - 1).
  static std::shared_ptr<VariableMemoryBufferDataBlock> Copy(std::span<const uint8_t> bytes);
  uint8_t* storage() { return buffer_.data(); }
  uint32_t GetMemorySize() const override;

 private:
  data_io_detail::ByteBuffer buffer_;
};

namespace data_io_detail {

// The end of data: no bytes.
class EmptyBlock final : public DataBlock {
 public:
  EmptyBlock() = default;
  // One shared instance; every end-of-data answer may hand it out.
  static DataBlockRef Get();
};

// A view into another block (or nothing at all); keeps the inner block alive.
class SubRangeBlock final : public DataBlock {
 public:
  SubRangeBlock() = default;
  SubRangeBlock(DataBlockRef inner, const uint8_t* d, uint32_t s) : DataBlock(d, s), inner_(std::move(inner)) {}
  uint32_t GetMemorySize() const override;

 private:
  DataBlockRef inner_;
};

}  // namespace data_io_detail

// Allocates a block object, turning an allocation failure into velloria::error code 0.
template <class T, class... A>
std::shared_ptr<T> MakeBlock(A&&... args) {
  try {
    return std::make_shared<T>(std::forward<A>(args)...);
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

}  // namespace velloria::data_io
