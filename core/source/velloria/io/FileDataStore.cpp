/*
 * Serves a regular file as blocks cut from chunks aligned to 64 KB, keeping up to 16 recent chunks
 * in a list ordered by use. A read rounds its offset down to a chunk start, gets that chunk from
 * the list or from disk under the mutex, and returns it whole or as a view past the skipped bytes.
 */
#include "velloria/io/FileDataStore.h"

#include "velloria/runtime/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velloria::data_io {

std::shared_ptr<FileDataStore> FileDataStore::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowRuntimeError(kVellorRuntimeBadFileErr, "cannot open file");
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowRuntimeError(kVellorRuntimeBadFileErr, "not a regular file");
  }
  try {
    // The descriptor belongs to the store only once it is constructed; if allocation fails no
    // destructor runs, so it is closed here.
    return std::make_shared<FileDataStore>(fd, static_cast<uint64_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

FileDataStore::FileDataStore(int fd, uint64_t length) : DataStore(true), fd_(fd), length_(length) {}

FileDataStore::~FileDataStore() { ::close(fd_); }

DataBlockRef FileDataStore::Chunk(uint64_t chunk_start) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].start == chunk_start) {
      Cached hit = cache_[i];
      cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
      cache_.insert(cache_.begin(), hit);
      return hit.block;
    }
  }
  // The start must lie below length_, which DoGetBlock checks, or the subtraction would wrap. For
  // a 100000-byte file, the chunk at 65536 wants 34464 bytes.
  uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, length_ - chunk_start));
  auto block = MakeBlock<VariableMemoryBufferDataBlock>(want);
  uint32_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd_, block->storage() + got, want - got, static_cast<off_t>(chunk_start + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowRuntimeError(kVellorRuntimeOperationErr, "read error");
    }
    if (r == 0) break;  // the file shrank since it was opened
    got += static_cast<uint32_t>(r);
  }
  DataBlockRef result = block;
  // The view hides the unread tail of the buffer, and this short chunk is what gets cached.
  if (got < want) result = MakeBlock<data_io_detail::SubRangeBlock>(block, block->data, got);
  if (cache_.size() >= kCachedChunks) cache_.pop_back();
  cache_.insert(cache_.begin(), Cached{chunk_start, result});
  return result;
}

DataBlockRef FileDataStore::DoGetBlock(uint64_t offset) {
  if (offset >= length_) return data_io_detail::EmptyBlock::Get();
  // Offset 70000 gives chunk start 65536 and a skip of 4464.
  uint64_t chunk_start = offset - offset % kChunkSize;
  DataBlockRef chunk = Chunk(chunk_start);
  uint64_t skip = offset - chunk_start;
  if (skip >= chunk->size) return data_io_detail::EmptyBlock::Get();
  if (skip == 0) return chunk;
  return MakeBlock<OffsetDataBlock>(std::move(chunk), static_cast<uint32_t>(skip));
}

uint32_t FileDataStore::DoGetMemorySize() {
  std::lock_guard<std::mutex> guard(mutex_);
  uint64_t total = sizeof(*this);
  for (const Cached& c : cache_) total += c.block->GetMemorySize();
  return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

}  // namespace velloria::data_io
