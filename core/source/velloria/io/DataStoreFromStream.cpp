#include "velloria/io/DataStoreFromStream.h"

#include "velloria/io/EngineLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>

namespace velloria::data_io {

DataStoreFromStream::DataStoreFromStream(DataBlockStreamRef source) : DataStore(true), source_(std::move(source)) {}

DataStoreFromStream::~DataStoreFromStream() {
  std::lock_guard<std::mutex> guard(cache_mutex_);
  cache_.clear();
}

size_t DataStoreFromStream::CachedRanges() {
  std::lock_guard<std::mutex> guard(cache_mutex_);
  return cache_.size();
}

void DataStoreFromStream::RewindSource() {
  position_ = 0;
  ContextLockScope lock;
  source_->Rewind();
}

const DataStoreFromStream::Entry* DataStoreFromStream::Find(uint64_t x) {
  auto it = cache_.upper_bound(x);
  if (it == cache_.begin()) return nullptr;
  --it;
  const Entry& e = it->second;
  if ((e.size > 0 && x - e.start < e.size) || (e.size == 0 && e.start == x)) return &e;
  return nullptr;
}

DataStoreFromStream::Entry DataStoreFromStream::Create(uint64_t x) {
  if (x < position_) RewindSource();
  // Every source block either advances the position or ends the stream, so the loop is bounded by
  // the stream's length.
  for (;;) {
    DataBlockRef block;
    {
      ContextLockScope lock;
      block = source_->NextBlock();
    }
    uint32_t n = block->size;
    if (n == 0) {
      // The whole stream has gone by: its length is known without decoding it again.
      length_ = position_;
      length_known_ = true;
      return Entry{data_io_detail::EmptyBlock::Get(), position_, 0};
    }
    uint64_t old = position_;
    position_ = old + n;
    if (x < old || x >= position_) continue;

    uint64_t start = old;
    uint64_t end = position_;
    {
      std::lock_guard<std::mutex> guard(cache_mutex_);
      auto next = cache_.upper_bound(x);
      if (next != cache_.begin()) {
        const Entry& prev = std::prev(next)->second;
        start = std::max(start, prev.start + prev.size);
      }
      if (next != cache_.end()) end = std::min(end, next->second.start);
    }
    if (start == old && end == position_) return Entry{std::move(block), start, n};
    auto copy = VariableMemoryBufferDataBlock::Copy(
        std::span<const uint8_t>(block->data + (start - old), static_cast<size_t>(end - start)));
    return Entry{std::move(copy), start, static_cast<uint32_t>(end - start)};
  }
}

DataBlockRef DataStoreFromStream::DoGetBlock(uint64_t x) {
  Entry entry;
  try {
    if (rewind_needed_) {
      rewind_needed_ = false;
      RewindSource();
    }
    bool hit = false;
    {
      std::lock_guard<std::mutex> guard(cache_mutex_);
      if (const Entry* e = Find(x)) {
        entry = *e;
        hit = true;
      }
    }
    if (!hit) {
      entry = Create(x);
      std::lock_guard<std::mutex> guard(cache_mutex_);
      cache_.emplace(entry.start, entry);
    }
  } catch (...) {
    rewind_needed_ = true;
    throw;
  }
  if (x >= entry.start + entry.size) return data_io_detail::EmptyBlock::Get();
  if (x != entry.start) return MakeBlock<OffsetDataBlock>(entry.block, static_cast<uint32_t>(x - entry.start));
  return entry.block;
}

uint64_t DataStoreFromStream::DoGetLength() {
  if (length_known_) return length_;
  try {
    RewindSource();
    for (;;) {
      DataBlockRef block;
      {
        ContextLockScope lock;
        block = source_->NextBlock();
      }
      if (block->size == 0) break;
      position_ += block->size;
    }
  } catch (...) {
    rewind_needed_ = true;
    throw;
  }
  length_ = position_;
  length_known_ = true;
  return length_;
}

uint32_t DataStoreFromStream::DoGetMemorySize() {
  ContextLockScope lock;
  return AddMemorySize(sizeof(*this), source_->GetMemorySize());
}

}  // namespace velloria::data_io
