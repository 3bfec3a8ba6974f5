// Arbitrary text as a "data:" URL (and with the scheme put in front): the stream is made and read
// whole, in one request and in 4096-byte pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zq/DataStream.h"

namespace {

class Sink final : public zqio::StreamClient {
 public:
  void propertyReady(const zq::String&, const zq::String& value) override { (void)value.length(); }
  void totalLengthReady(uint32_t length) override { total = length; }
  void propertiesReady() override {}
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override {
    const uint8_t* p = data.bytes();
    for (size_t i = 0; i < data.length(); ++i) sum += p[i];
    // The end of the latest piece, not a running sum, so it doubles as the next offset to ask for.
    read = offset + data.length();
    ended = end;
  }
  void reportError(const zq::String&) override {}
  uint64_t total = 0, read = 0;
  unsigned sum = 0;
  bool ended = false;
};

void readAll(const std::string& url) {
  Sink sink;
  zqio::DataStream* s = zqio::DataStream::createFromDataURL(zq::String(url.data(), url.size()), &sink);
  if (!s) return;
  s->requestInfo();
  s->requestBytes(0, 0xFFFFFFFFu);
  // The stream must deliver everything before requestBytes returns, as nothing here waits for it.
  if (!sink.ended || sink.read != sink.total) std::abort();
  sink.read = 0;
  sink.ended = false;
  // Data of 5000 bytes takes two rounds, up to 4096 and then up to 5000. The guard ends the loop
  // after 2^20 rounds if the end is never reported.
  for (int guard = 0; !sink.ended && guard < 1 << 20; ++guard) s->requestBytes(static_cast<uint32_t>(sink.read), 4096);
  if (sink.read != sink.total) std::abort();
  // Released while the sink, a local that the stream was given by address, is still alive.
  s->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  readAll(text);
  readAll("data:" + text);
  return 0;
}
