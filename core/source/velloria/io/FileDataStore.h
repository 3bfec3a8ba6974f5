// A data store over a file on disk, read in aligned chunks with a small cache of recent chunks.
#pragma once

#include "velloria/io/DataStore.h"

#include <mutex>
#include <string>
#include <vector>

namespace velloria::data_io {

class FileDataStore final : public DataStore {
 public:
  static constexpr uint32_t kChunkSize = 64 * 1024;
  static constexpr size_t kCachedChunks = 16;

  // Opens `path` for reading; kVellorRuntimeBadFileErr when it cannot be opened or is no regular
  // file. The length is taken once, at opening.
  static std::shared_ptr<FileDataStore> Open(const std::string& path);
  ~FileDataStore() override;

 protected:
  DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override { return length_; }
  uint32_t DoGetMemorySize() override;

 public:
  FileDataStore(int fd, uint64_t length);

 private:
  // The chunk holding `offset`, read on a miss. Kept most recently used first.
  DataBlockRef Chunk(uint64_t chunk_start);

  int fd_;
  uint64_t length_;
  std::mutex mutex_;
  struct Cached {
    uint64_t start;
    DataBlockRef block;
  };
  std::vector<Cached> cache_;
};

}  // namespace velloria::data_io
