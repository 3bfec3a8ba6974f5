// Writes a stream into a local file. The bytes go to a temporary file beside the target, asked for
// from the running offset until the source marks the end; only then is the file flushed, synced
// and renamed over the target. A source error, a delivery out of order or a failed write leaves
// the target untouched and reports "E_IO_WRITE".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zq/Stream.h"

namespace zqio {

class FileWriter final : public StreamClient {
 public:
  // Takes over the source (released when the operation ends). The listener gets `reportError` on
  // failure and `finished` with the owner in every case.
  static void start(zq::Unknown* owner, const zq::String& url, Stream* source, PartitionListener* listener);

  void propertyReady(const zq::String&, const zq::String&) override {}
  void totalLengthReady(uint32_t) override {}
  void propertiesReady() override {}
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override;
  void reportError(const zq::String& message) override;

 private:
  FileWriter(Stream* source) : source_(source) {}
  ~FileWriter() override;
  // The error text, or none when the target holds the stream's bytes.
  const char* run(const std::string& path);
  bool commit(const std::string& path);

  Stream* source_;
  FILE* file_ = nullptr;
  std::string tempPath_;
  uint64_t written_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace zqio
