// Random access over a sequential DataBlockStream: blocks read from the stream are cached by the
// byte ranges they cover, and a request before the stream's position rewinds it.
#pragma once

#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"

#include <map>
#include <mutex>

namespace velloria::data_io {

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

 private:
  struct Entry {
    DataBlockRef block;
    uint64_t start;
    uint32_t size;
  };
  // The cached entry covering `x`, or null.
  const Entry* Find(uint64_t x);
  // Reads the source up to the block covering `x` and caches the part not yet cached.
  Entry Create(uint64_t x);
  void RewindSource();

  DataBlockStreamRef source_;
  uint64_t position_ = 0;
  uint64_t length_ = 0;
  bool length_known_ = false;
  bool rewind_needed_ = false;
  std::mutex cache_mutex_;
  std::map<uint64_t, Entry> cache_;  // by start; ranges never overlap
};

}  // namespace velloria::data_io
