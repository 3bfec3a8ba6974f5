// Random-access byte sources that hand out their contents as DataBlocks, and the memory and
// sub-range store kinds.
#pragma once

#include "velloria/io/DataBlock.h"
#include "velloria/io/Memory.h"
#include "velloria/io/RangeSet.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace velloria {
class TransientHeap;
}

namespace velloria::data_io {

class DataStore;
using DataStoreRef = std::shared_ptr<DataStore>;

// Callers use the public non-virtual entries; they hold the engine lock around the store's own
// operation when the store is shared between engine threads.
class DataStore {
 public:
  virtual ~DataStore() = default;
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // A block starting at `offset` and running to the end of some stretch of the store (not
  // necessarily to its end). At or beyond the end the block is empty.
  DataBlockRef GetBlock(uint64_t offset);
  uint64_t GetLength();
  // Tells a progressive store which ranges a caller is about to need; nothing otherwise.
  void RequestRanges(const RangeSet& ranges);
  // Bytes the store costs in memory, for cache accounting.
  uint32_t GetMemorySize();
  // Lets go of what the store keeps of its contents, for a caller that holds its own copy now; a
  // later read takes them from the source again.
  void DropCachedBlocks();

  bool shared() const { return shared_; }
  bool progressive() const { return progressive_; }

 protected:
  explicit DataStore(bool shared) : shared_(shared) {}

  virtual DataBlockRef DoGetBlock(uint64_t offset) = 0;
  virtual uint64_t DoGetLength() = 0;
  virtual void DoRequestRanges(const RangeSet&) {}
  virtual uint32_t DoGetMemorySize() = 0;
  virtual void DoDropCachedBlocks() {}

  bool shared_ = false;
  bool progressive_ = false;
};

// Bytes the store does not own (built-in tables, unpacked resources): not shared.
class RawDataStore final : public DataStore {
 public:
  RawDataStore(const uint8_t* bytes, uint32_t length) : DataStore(false), bytes_(bytes), length_(length) {}

 protected:
  DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override { return length_; }
  uint32_t DoGetMemorySize() override { return sizeof(*this); }

 private:
  const uint8_t* bytes_;
  uint32_t length_;
};

// A private copy of the caller's bytes on the heap.
class MemoryBufferDataStore final : public DataStore {
 public:
  explicit MemoryBufferDataStore(std::span<const uint8_t> bytes);
  explicit MemoryBufferDataStore(std::string_view bytes)
      : MemoryBufferDataStore(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {}
  // Takes over a filled buffer without copying.
  explicit MemoryBufferDataStore(data_io_detail::ByteBuffer&& buffer);

  std::span<const uint8_t> bytes() const { return {buffer_.data(), buffer_.size()}; }

 protected:
  DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override { return buffer_.size(); }
  uint32_t DoGetMemorySize() override;

 private:
  data_io_detail::ByteBuffer buffer_;
};

// A copy of the caller's bytes in a transient heap, at 32-byte alignment. The bytes are charged to
// the heap: the store reports its own object only. Its blocks are views that keep nothing alive;
// whoever reads them keeps the heap (and so the bytes) alive meanwhile, and the store must not be
// read after the heap is released past the point where it was made.
class TransientMemoryBufferDataStore final : public DataStore {
 public:
  TransientMemoryBufferDataStore(std::span<const uint8_t> bytes, TransientHeap& heap);

  std::span<const uint8_t> bytes() const { return {data_, length_}; }

 protected:
  DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override { return length_; }
  uint32_t DoGetMemorySize() override { return sizeof(*this); }

 private:
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

// The byte range [start, end) of another store, read through views of the inner store's blocks.
class SubRangeDataStore final : public DataStore {
 public:
  SubRangeDataStore(DataStoreRef inner, uint64_t start, uint64_t end);

 protected:
  DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override { return end_ - start_; }
  uint32_t DoGetMemorySize() override { return sizeof(*this); }

 private:
  DataStoreRef inner_;
  uint64_t start_;
  uint64_t end_;
};

// Convenience: a shared memory store holding a copy of `bytes`.
DataStoreRef MakeMemoryStore(std::string_view bytes);
DataStoreRef MakeMemoryStore(std::span<const uint8_t> bytes);

}  // namespace velloria::data_io
