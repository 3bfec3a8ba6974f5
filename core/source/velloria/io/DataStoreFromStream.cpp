/*
 * Gives random access by offset over a source that can only be read forward or rewound. A read
 * first consults an index of cached ranges; on a miss it pulls source blocks onward, or from zero
 * when the offset lies behind the current position, and caches the part covering the offset. The
 * cache map holds the entries and the index refers to them weakly, so an entry found there must be
 * checked before use.
 */
#include "velloria/io/DataStoreFromStream.h"

#include "velloria/io/EngineLock.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"

#include <algorithm>

namespace velloria::data_io {

int64_t data_store_from_stream_cache_traits::size(const DSFSCacheEntry& entry) {
  return static_cast<int64_t>(sizeof(DSFSCacheEntry)) + (entry.block ? entry.block->GetMemorySize() : 0);
}

DataStoreFromStream::DataStoreFromStream(DataBlockStreamRef source)
    : DataStore(true), source_(std::move(source)), cache_(CacheMap::Create()) {}

DataStoreFromStream::~DataStoreFromStream() { DoDropCachedBlocks(); }

void DataStoreFromStream::DoDropCachedBlocks() {
  {
    std::lock_guard<std::mutex> guard(index_mutex_);
    index_.clear();
  }
  cache_->Clear();
}

size_t DataStoreFromStream::CachedRanges() {
  std::lock_guard<std::mutex> guard(index_mutex_);
  size_t live = 0;
  for (const auto& [start, entry] : index_) {
    (void)start;
    if (auto held = entry.lock(); held && held->in_map()) ++live;
  }
  return live;
}

// If the source throws here, the callers' handlers set rewind_needed_, so the next block read
// rewinds again.
void DataStoreFromStream::RewindSource() {
  position_ = 0;
  ContextLockScope lock;
  source_->Rewind();
}

std::shared_ptr<DataStoreFromStream::CacheEntry> DataStoreFromStream::Find(uint64_t x) {
  // The only candidate is the last range starting at or before x. With ranges [0, 4096) and [8192,
  // 9000), x = 5000 picks the first, but 5000 is not below its size, so the result is null. A
  // zero-size end entry matches only its exact offset.
  auto it = index_.upper_bound(x);
  if (it == index_.begin()) return nullptr;
  --it;
  std::shared_ptr<CacheEntry> held = it->second.lock();
  if (!held || !held->in_map()) {
    index_.erase(it);  // evicted
    return nullptr;
  }
  const Entry& e = *held->value();
  if ((e.size > 0 && x - e.start < e.size) || (e.size == 0 && e.start == x)) return held;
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

    // Say the source block spans [4096, 8192), x is 6000 and a live entry covers [4096, 5000):
    // start becomes 5000 and the copy begins 904 bytes into the block. Dead entries on either side
    // are erased until a live one is met.
    uint64_t start = old;
    uint64_t end = position_;
    {
      // Trimmed against the live neighbours, so that cached ranges never overlap.
      std::lock_guard<std::mutex> guard(index_mutex_);
      auto next = index_.upper_bound(x);
      while (next != index_.begin()) {
        auto prev = std::prev(next);
        std::shared_ptr<CacheEntry> held = prev->second.lock();
        if (held && held->in_map()) {
          start = std::max(start, held->value()->start + held->value()->size);
          break;
        }
        index_.erase(prev);
      }
      while (next != index_.end()) {
        std::shared_ptr<CacheEntry> held = next->second.lock();
        if (held && held->in_map()) {
          end = std::min(end, held->value()->start);
          break;
        }
        next = index_.erase(next);
      }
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
    std::shared_ptr<CacheEntry> held;
    {
      std::lock_guard<std::mutex> guard(index_mutex_);
      held = Find(x);
    }
    if (held) {
      cache_->Find(held->key());  // marks it used
      entry = *held->value();
    } else {
      entry = Create(x);
      // Filed under the range it covers; when another thread cached that start meanwhile, its
      // entry is the one kept.
      held = cache_->GetOrCreateWith(entry.start, [&](const uint64_t&) { return std::make_unique<Entry>(entry); });
      if (held->value()) entry = *held->value();
      std::lock_guard<std::mutex> guard(index_mutex_);
      index_[entry.start] = held;
    }
  } catch (...) {
    // The source may have stopped partway, out of step with position_, so the next block read
    // starts from zero.
    rewind_needed_ = true;
    throw;
  }
  // Also catches offsets past the end, where the entry is the zero-size one at the stream's
  // length.
  if (x >= entry.start + entry.size) return data_io_detail::EmptyBlock::Get();
  if (x != entry.start) return MakeBlock<OffsetDataBlock>(entry.block, static_cast<uint32_t>(x - entry.start));
  return entry.block;
}

uint64_t DataStoreFromStream::DoGetLength() {
  if (length_known_) return length_;
  try {
    // Counts from the beginning without caching. The source is left at its end, so a later
    // uncached read inside the stream rewinds.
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
  // Cached blocks are left out because the cache charges them through its traits.
  return AddMemorySize(sizeof(*this), source_->GetMemorySize());
}

}  // namespace velloria::data_io
