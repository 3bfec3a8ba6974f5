#include "zq/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "zq/FileOperations.h"

namespace zqio {

namespace {

// The largest request the protocol's signed readers accept at once.
constexpr uint32_t kRequestLength = 2147483647;

}  // namespace

void FileWriter::start(zq::Unknown* owner, const zq::String& url, Stream* source, PartitionListener* listener) {
  FileWriter writer(source);
  const zq::String path = fileURLToPath(url);
  const char* error = nullptr;
  if (path.isNull()) {
    error = "E_IO_UNSUPPORTED_URL";
  } else {
    error = writer.run(std::string(path.view()));
  }
  if (error) {
    if (writer.source_) writer.source_->reportWriteError(error);
    if (listener) listener->reportError(error);
  }
  if (writer.source_) std::exchange(writer.source_, nullptr)->release();
  if (listener) listener->finished(owner);
}

FileWriter::~FileWriter() {
  if (file_) std::fclose(file_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  if (source_) source_->release();
}

const char* FileWriter::run(const std::string& path) {
  if (!source_) return "E_IO_CANNOT_OPEN";
  makeParentFolders(path);
  std::string pattern = path + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "E_IO_CANNOT_OPEN";
  tempPath_.assign(name.data());
  // A file replaced keeps its permissions; a new one gets those of a file made with "wb" under
  // the usual umask.
  struct stat st {};
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    return "E_IO_CANNOT_OPEN";
  }
  source_->setStreamClient(this);
  // Every stream of this system delivers inside the request; a request that brings neither bytes
  // nor the end would never finish.
  while (!ended_ && !failed_) {
    if (written_ > std::numeric_limits<uint32_t>::max()) {
      failed_ = true;
      break;
    }
    const uint64_t before = written_;
    source_->requestBytes(static_cast<uint32_t>(written_), kRequestLength);
    if (!ended_ && written_ == before) failed_ = true;
  }
  source_->setStreamClient(nullptr);
  if (failed_ || !commit(path)) return "E_IO_WRITE";
  return nullptr;
}

bool FileWriter::commit(const std::string& path) {
  FILE* f = std::exchange(file_, nullptr);
  const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed || std::rename(tempPath_.c_str(), path.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  tempPath_.clear();
  return true;
}

void FileWriter::bytesReady(uint32_t offset, const zq::Data& data, bool end) {
  if (ended_ || failed_) return;
  const size_t n = data.length();
  if (n > 0) {
    if (offset != written_ || std::fwrite(data.bytes(), 1, n, file_) != n) {
      failed_ = true;
      return;
    }
    written_ += n;
  }
  if (end) ended_ = true;
}

void FileWriter::reportError(const zq::String&) { failed_ = true; }

}  // namespace zqio
