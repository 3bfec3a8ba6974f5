/*
 * Serves byte stores through one pattern: the public DataStore methods take the context lock and
 * then call the matching Do method of the concrete store. The memory stores answer with views of
 * their bytes through ViewOf, while SubRangeDataStore forwards to an inner store and trims the
 * result.
 */
#include "velloria/io/DataStore.h"

#include "velloria/io/EngineLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"

#include <algorithm>
#include <cstring>

namespace velloria::data_io {

DataBlockRef DataStore::GetBlock(uint64_t offset) {
  ContextLockScope lock(shared_);
  return DoGetBlock(offset);
}

uint64_t DataStore::GetLength() {
  ContextLockScope lock(shared_);
  return DoGetLength();
}

void DataStore::RequestRanges(const RangeSet& ranges) {
  // Stores that are not progressive return without taking the lock.
  if (!progressive_) return;
  ContextLockScope lock(shared_);
  DoRequestRanges(ranges);
}

uint32_t DataStore::GetMemorySize() {
  ContextLockScope lock(shared_);
  return DoGetMemorySize();
}

void DataStore::DropCachedBlocks() {
  ContextLockScope lock(shared_);
  DoDropCachedBlocks();
}

namespace {

// The view does not own its bytes, so the memory must outlive the block. Offset 60 of 100 bytes
// gives the last 40; offset 100 gives the shared empty block. A block's size is 32 bits, so longer
// data takes several calls.
DataBlockRef ViewOf(const uint8_t* bytes, uint64_t length, uint64_t offset) {
  if (offset >= length) return data_io_detail::EmptyBlock::Get();
  uint64_t n = std::min<uint64_t>(length - offset, UINT32_MAX);
  return MakeBlock<RawDataBlock>(bytes + offset, static_cast<uint32_t>(n));
}

}  // namespace

DataBlockRef RawDataStore::DoGetBlock(uint64_t offset) { return ViewOf(bytes_, length_, offset); }

MemoryBufferDataStore::MemoryBufferDataStore(std::span<const uint8_t> bytes) : DataStore(true) {
  buffer_.ResizeDiscarding(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer_.data(), bytes.data(), bytes.size());
}

MemoryBufferDataStore::MemoryBufferDataStore(data_io_detail::ByteBuffer&& buffer)
    : DataStore(true), buffer_(std::move(buffer)) {}

DataBlockRef MemoryBufferDataStore::DoGetBlock(uint64_t offset) { return ViewOf(buffer_.data(), buffer_.size(), offset); }

uint32_t MemoryBufferDataStore::DoGetMemorySize() {
  return static_cast<uint32_t>(std::min<uint64_t>(sizeof(*this) + buffer_.capacity(), UINT32_MAX));
}

TransientMemoryBufferDataStore::TransientMemoryBufferDataStore(std::span<const uint8_t> bytes, TransientHeap& heap)
    : DataStore(true), length_(bytes.size()) {
  if (!bytes.empty()) {
    // The store only points to this copy and does not free it.
    auto* copy = static_cast<uint8_t*>(heap.Allocate(bytes.size(), 32));
    std::memcpy(copy, bytes.data(), bytes.size());
    data_ = copy;
  }
}

DataBlockRef TransientMemoryBufferDataStore::DoGetBlock(uint64_t offset) { return ViewOf(data_, length_, offset); }

// An end before the start becomes an empty range, so end_ is never below start_.
SubRangeDataStore::SubRangeDataStore(DataStoreRef inner, uint64_t start, uint64_t end)
    : DataStore(true), inner_(std::move(inner)), start_(start), end_(end < start ? start : end) {}

DataBlockRef SubRangeDataStore::DoGetBlock(uint64_t offset) {
  uint64_t absolute;
  // A wrapped sum could land below end_ and return bytes from the wrong place, so overflow counts
  // as past the end.
  if (__builtin_add_overflow(start_, offset, &absolute) || absolute >= end_)
    return MakeBlock<data_io_detail::SubRangeBlock>();
  DataBlockRef inner = inner_->GetBlock(absolute);
  // The inner block may run beyond the range: with range 100 to 150 and offset 20, absolute is 120
  // and at most 30 bytes are kept.
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end_ - absolute, inner->size));
  const uint8_t* d = n ? inner->data : nullptr;
  // The new block holds the inner one, which keeps d valid; d and n are read before inner is moved
  // away.
  return MakeBlock<data_io_detail::SubRangeBlock>(std::move(inner), d, n);
}

DataStoreRef MakeMemoryStore(std::string_view bytes) { return std::make_shared<MemoryBufferDataStore>(bytes); }
DataStoreRef MakeMemoryStore(std::span<const uint8_t> bytes) { return std::make_shared<MemoryBufferDataStore>(bytes); }

}  // namespace velloria::data_io
