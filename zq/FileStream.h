// A stream over a local file, delivering at most 4096 bytes per `bytesReady`.
#pragma once

#include <cstdio>

#include "zq/Stream.h"

namespace zqio {

class FileStream final : public zqutils::GuardedStream {
 public:
  // Opens the file of a "file://" URL; errors go to the client given. The caller checks `isOpen`
  // and releases the stream when it is not.
  FileStream(const zq::String& url, StreamClient* client);

  bool isOpen() const noexcept { return file_ != nullptr; }
  // Installing none also closes the file.
  void setStreamClient(StreamClient* client) override;
  // Measures the file again; the last measured size once the file is closed.
  uint32_t getSize() override;
  const zq::String& contentType() const noexcept { return contentType_; }

  static constexpr uint32_t kDeliverySize = 4096;

 private:
  ~FileStream() override;
  void onRequestInfo() override;
  void onRequestBytes(uint32_t offset, uint32_t length) override;
  void close() noexcept;

  FILE* file_ = nullptr;
  uint32_t size_ = 0;
  zq::String contentType_;
};

}  // namespace zqio
