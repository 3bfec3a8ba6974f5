#include "zq/FileStream.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "zq/FileOperations.h"

namespace zqio {

namespace {

// The end position of a file that fits the 32-bit sizes of the stream protocol.
bool fitsStream(off_t position) {
  return position >= 0 && static_cast<uint64_t>(position) <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

FileStream::FileStream(const zq::String& url, StreamClient* client) {
  GuardedStream::setStreamClient(client);
  auto fail = [client](const char* error) {
    if (client) client->reportError(error);
  };
  const zq::String path = fileURLToPath(url);
  if (path.isNull()) {
    fail("E_IO_UNSUPPORTED_URL");
    return;
  }
  contentType_ = zq::String(mimeTypeForPath(path));
  file_ = std::fopen(reinterpret_cast<const char*>(path.bytes()), "rb");
  if (!file_) {
    fail("E_IO_CANNOT_OPEN");
    return;
  }
  if (fseeko(file_, 0, SEEK_END) != 0) {
    close();
    fail("E_IO_CANNOT_SEEK");
    return;
  }
  const off_t end = ftello(file_);
  // A file of 4 GiB or more cannot be described by the protocol's sizes.
  if (!fitsStream(end)) {
    close();
    fail("E_IO_CANNOT_GET_FILE_SIZE");
    return;
  }
  size_ = static_cast<uint32_t>(end);
}

FileStream::~FileStream() { close(); }

void FileStream::close() noexcept {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void FileStream::setStreamClient(StreamClient* client) {
  GuardedStream::setStreamClient(client);
  if (!client) close();
}

uint32_t FileStream::getSize() {
  if (!file_) return size_;
  if (fseeko(file_, 0, SEEK_END) != 0) {
    if (client()) client()->reportError("F_IO_CANNOT_SEEK");
    return size_;
  }
  const off_t end = ftello(file_);
  if (!fitsStream(end)) {
    if (client()) client()->reportError("F_IO_CANNOT_GET_FILE_SIZE");
    return std::numeric_limits<uint32_t>::max();
  }
  size_ = static_cast<uint32_t>(end);
  return size_;
}

void FileStream::onRequestInfo() {
  if (!client()) return;
  client()->totalLengthReady(size_);
  if (client()) client()->propertyReady("Content-Type", contentType_);
  if (client()) client()->propertiesReady();
}

void FileStream::onRequestBytes(uint32_t offset, uint32_t length) {
  if (!client()) return;
  if (!file_) {
    client()->bytesReady(offset, zq::Data(), true);
    return;
  }
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    client()->reportError("E_IO_CANNOT_SEEK");
    if (client()) client()->bytesReady(offset, zq::Data(), true);
    return;
  }
  uint8_t buffer[kDeliverySize];
  uint64_t position = offset;
  // Delivery offsets stay within 32 bits: a range running past 4 GiB stops there.
  uint64_t remaining = std::min<uint64_t>(length, (uint64_t{1} << 32) - offset);
  while (remaining > 0 && client() && file_) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kDeliverySize));
    const size_t got = std::fread(buffer, 1, n, file_);
    if (got == 0 && position < size_) {
      client()->reportError("E_IO_READ");
      if (client()) client()->bytesReady(static_cast<uint32_t>(position), zq::Data(), true);
      return;
    }
    const zq::TransientData view(buffer, got);
    client()->bytesReady(static_cast<uint32_t>(position), view, got < n);
    if (got < n) return;
    position += got;
    remaining -= n;
  }
}

}  // namespace zqio
