// Random access over a sequential DataBlockStream: blocks read from the stream are cached by the
// byte ranges they cover, and a request before the stream's position rewinds it.
#pragma once

#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"

#include <map>
#include <memory>
#include <mutex>

namespace kz4::cache_detail {
template <class Traits>
class cache_map;
template <class Traits>
class cache_entry;
}  // namespace kz4::cache_detail

namespace velloria::data_io {

// One cached stretch of a DataStoreFromStream: a block and the range of the store it covers.
struct DSFSCacheEntry {
  DataBlockRef block;
  uint64_t start = 0;
  uint32_t size = 0;
};

// The block cache's traits: entries keyed by their start offset, each charged to the resource pool
// with its record and its block's memory, so that entries nobody reads are evicted under pressure
// (a later request reads the source again).
struct data_store_from_stream_cache_traits {
  using key_type = uint64_t;
  using value_type = DSFSCacheEntry;
  static int64_t size(const DSFSCacheEntry& entry);
};

class DataStoreFromStream final : public DataStore {
 public:
  explicit DataStoreFromStream(DataBlockStreamRef source);
  ~DataStoreFromStream() override;

  // Number of cached ranges (for tests and accounting).
  size_t CachedRanges();

 protected:
  DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override;
  uint32_t DoGetMemorySize() override;
  // The cached blocks go; readers holding one keep it.
  void DoDropCachedBlocks() override;

 private:
  using Entry = DSFSCacheEntry;
  using CacheMap = kz4::cache_detail::cache_map<data_store_from_stream_cache_traits>;
  using CacheEntry = kz4::cache_detail::cache_entry<data_store_from_stream_cache_traits>;
  // The cached entry covering `x`, or null; entries the pool evicted are forgotten on the way.
  // Called with the index mutex held.
  std::shared_ptr<CacheEntry> Find(uint64_t x);
  // Reads the source up to the block covering `x` and makes an entry of the part not yet cached.
  Entry Create(uint64_t x);
  void RewindSource();

  DataBlockStreamRef source_;
  uint64_t position_ = 0;
  uint64_t length_ = 0;
  bool length_known_ = false;
  bool rewind_needed_ = false;
  // The entries live in a resource-pool cache map; the index orders them by start (ranges never
  // overlap) and holds them weakly, so that an eviction simply leaves a gap.
  std::shared_ptr<CacheMap> cache_;
  std::mutex index_mutex_;
  std::map<uint64_t, std::weak_ptr<CacheEntry>> index_;
};

}  // namespace velloria::data_io
