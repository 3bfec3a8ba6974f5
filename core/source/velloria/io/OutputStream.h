// Output streams: the writer appends bytes through OutputStream; FileOutputStream gathers them in
// a growing buffer and writes them to a file in large writes, MemoryOutputStream keeps them.
#pragma once

#include "velloria/io/Memory.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace velloria::data_io {
namespace data_io_detail {

class OutputStream {
 public:
  virtual void Write(const void* bytes, size_t count) = 0;
  // Position of the next byte.
  virtual uint64_t Tell() = 0;
  virtual void Flush() = 0;

  void Write(std::string_view s) { Write(s.data(), s.size()); }

 protected:
  ~OutputStream() = default;
};

class FileOutputStream final : public OutputStream {
 public:
  static constexpr uint32_t kInitialCapacity = 4096;
  static constexpr uint32_t kFlushCapacity = 512000;

  // `create` set: the file is created when missing and written from its start (an existing file is
  // truncated). Unset: the existing file is opened for update and positioned at its end.
  // Failures raise kVellorRuntimeOperationErr.
  FileOutputStream(const std::string& path, bool create);
  // Closes without raising (Close reports failures; the destructor cannot).
  ~FileOutputStream();
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  using OutputStream::Write;
  void Write(const void* bytes, size_t count) override;
  uint64_t Tell() override;
  void Flush() override;
  // Flushes and closes the file; a failing close raises kVellorRuntimeOperationErr.
  void Close();

  uint64_t held() const { return held_; }
  size_t capacity() const { return buffer_.capacity(); }

 private:
  std::FILE* file_ = nullptr;
  int fd_ = -1;
  uint64_t held_ = 0;
  ByteBuffer buffer_;
  bool create_;
};

// Bytes kept in memory.
class MemoryOutputStream final : public OutputStream {
 public:
  using OutputStream::Write;
  void Write(const void* bytes, size_t count) override { buffer_.Append(static_cast<const uint8_t*>(bytes), count); }
  uint64_t Tell() override { return buffer_.size(); }
  void Flush() override {}
  std::span<const uint8_t> bytes() const { return {buffer_.data(), buffer_.size()}; }
  // Hands the bytes over (e.g. to a MemoryBufferDataStore); the stream is empty afterwards.
  ByteBuffer Take() { return std::move(buffer_); }

 private:
  ByteBuffer buffer_;
};

}  // namespace data_io_detail

using data_io_detail::FileOutputStream;
using data_io_detail::MemoryOutputStream;
using data_io_detail::OutputStream;

}  // namespace velloria::data_io
