/*
 * Gathers written bytes in a buffer that doubles as it fills, so that many small writes reach the
 * file as few large ones. Write appends to the buffer, Flush empties it into the stdio file, and
 * Tell adds the bytes still held to the file's position. Once Close has cleared file_, Write,
 * Flush and Tell raise.
 */
#include "velloria/io/OutputStream.h"

#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloria::data_io::data_io_detail {

namespace {

[[noreturn]] void Fail() { ThrowRuntimeError(kVellorRuntimeOperationErr); }

}  // namespace

FileOutputStream::FileOutputStream(const std::string& path, bool create) : create_(create) {
  // A new file is written from its start: truncating keeps an older, longer file's tail from
  // surviving behind the new end.
  int flags = create ? (O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDWR | O_CLOEXEC);
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) {
    LogFlow("FileOutputStream constructor: Error in ::open call - %d", errno);
    Fail();
  }
  file_ = ::fdopen(fd_, create ? "w+b" : "r+b");
  if (!file_) {
    ::close(fd_);
    fd_ = -1;
    Fail();
  }
  // The FILE owns the descriptor by now, so fclose releases both. A throwing constructor gets no
  // destructor call, hence the clean-up here.
  if (!create && ::fseeko(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
    fd_ = -1;
    Fail();
  }
  buffer_.ResizeDiscarding(kInitialCapacity);
  buffer_.Resize(0);
}

FileOutputStream::~FileOutputStream() {
  if (!file_) return;
  try {
    Flush();
  } catch (const error&) {
  }
  std::fclose(file_);
}

void FileOutputStream::Write(const void* bytes, size_t count) {
  if (!file_) Fail();
  size_t needed = CheckedAdd(buffer_.size(), count);
  if (needed > buffer_.capacity()) {
    uint64_t cap = buffer_.capacity() ? buffer_.capacity() : kInitialCapacity;
    while (cap < needed) {
      cap *= 2;
      if (cap > UINT32_MAX) ThrowOverflowError();
    }
    ByteBuffer grown;
    grown.ResizeDiscarding(static_cast<size_t>(cap));
    grown.Resize(0);
    grown.Append(buffer_.data(), buffer_.size());
    buffer_ = std::move(grown);
  }
  buffer_.Append(static_cast<const uint8_t*>(bytes), count);
  held_ = buffer_.size();
  // Requested capacities double from 4096, so 524288 is the first above kFlushCapacity, reached
  // once more than 262144 bytes are held. A file opened for update is not flushed here.
  if (create_ && buffer_.capacity() > kFlushCapacity) Flush();
}

void FileOutputStream::Flush() {
  if (!file_) Fail();
  if (held_ && std::fwrite(buffer_.data(), 1, held_, file_) != held_) Fail();
  if (std::fflush(file_) != 0) Fail();
  if (::fseeko(file_, 0, SEEK_END) != 0) Fail();
  // Going back to a small buffer resets the capacity; with the grown one kept, each later Write to
  // a created file would flush.
  ByteBuffer fresh;
  fresh.ResizeDiscarding(kInitialCapacity);
  fresh.Resize(0);
  buffer_ = std::move(fresh);
  held_ = 0;
}

uint64_t FileOutputStream::Tell() {
  if (!file_) Fail();
  off_t at = ::ftello(file_);
  if (at < 0) Fail();
  return static_cast<uint64_t>(at) + held_;
}

void FileOutputStream::Close() {
  if (!file_) return;
  // Flush needs file_ set, so it is cleared only afterwards, on failure too, which keeps the
  // destructor from closing the file twice.
  std::FILE* f = file_;
  try {
    Flush();
  } catch (...) {
    file_ = nullptr;
    std::fclose(f);
    throw;
  }
  file_ = nullptr;
  if (std::fclose(f) != 0) Fail();
}

}  // namespace velloria::data_io::data_io_detail
