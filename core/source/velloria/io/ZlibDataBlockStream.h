// Flate (zlib format) decoding and encoding through the system zlib, with zlib's memory taken
// from the engine heap and counted.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

#include <memory>

struct z_stream_s;

namespace velloria::data_io {

class ZlibDataBlockStream final : public FilteredDataBlockStream {
 public:
  enum Mode : bool { kDecode = false, kEncode = true };

  ZlibDataBlockStream(DataBlockStreamRef source, Mode mode);
  ~ZlibDataBlockStream() override;

  uint32_t GetMemorySize() override;
  // Bytes zlib currently holds.
  uint32_t zlib_bytes() const { return zlib_bytes_; }

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
  void ResetDecoder() override;

 private:
  static void* ZAlloc(void* opaque, unsigned items, unsigned size);
  static void ZFree(void* opaque, void* p);

  uint32_t zlib_bytes_ = 0;
  Mode mode_;
  std::unique_ptr<z_stream_s> z_;
};

}  // namespace velloria::data_io
