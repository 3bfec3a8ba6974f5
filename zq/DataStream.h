// A stream over bytes in memory: a buffer (from a "data:" URL) or a string (a folder listing).
#pragma once

#include "zq/Stream.h"

namespace zqio {

class DataStream final : public zqutils::GuardedStream {
 public:
  // Copies both handles; installs the client when one is given.
  DataStream(const zq::String& contentType, const zq::Data& data, StreamClient* client);

  // A stream of the payload of an RFC 2397 "data:" URL, or none after "E_IO_NOT_DATA_URL" or
  // "E_IO_DATA_URL_SYNTAX" (reported to the client when one is given).
  static DataStream* createFromDataURL(const zq::String& url, StreamClient* client);

  uint32_t getSize() override { return 0; }
  const zq::String& contentType() const noexcept { return contentType_; }

 private:
  ~DataStream() override = default;
  void onRequestInfo() override;
  void onRequestBytes(uint32_t offset, uint32_t length) override;

  zq::String contentType_;
  zq::Data data_;
};

}  // namespace zqio
