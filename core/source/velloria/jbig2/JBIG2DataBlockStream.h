// The JBIG2Decode filter: reads the image stream (and its JBIG2Globals) to the end, decodes the
// page at the first block and serves the bitmap as one block.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/io/DataBlockStream.h"
#include "velloria/io/FilterChain.h"

namespace velloria::data_io {

class JBIG2DataBlockStream final : public DataBlockStream {
 public:
  // `globals` is null when the image has no JBIG2Globals.
  JBIG2DataBlockStream(DataBlockStreamRef source, DataBlockStreamRef globals);
  ~JBIG2DataBlockStream() override;

  // The page as height rows of (width + 7) / 8 bytes, 1 = white. Data that cannot be decoded
  // raises engine error 2; engine errors from deep inside the decoder pass on as they are.
  DataBlockRef NextBlock() override;
  void Rewind() override { done_ = false; }
  bool AtEnd() override { return done_; }
  uint32_t GetMemorySize() override;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  void Decode();

  std::vector<uint8_t> globals_;
  std::vector<uint8_t> page_;
  uint8_t* bitmap_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool decoded_ = false;
  bool done_ = false;
};

// Filter parameters that can also give the /JBIG2Globals stream implement this; the object
// layer's /DecodeParms adapter is the one that can.
class JBIG2GlobalsSource {
 public:
  virtual ~JBIG2GlobalsSource() = default;
  // The globals stream's bytes as a stream, or null when the parameters name none.
  virtual DataBlockStreamRef GetJBIG2Globals() const = 0;
};

// The JBIG2Decode factory of the filter table, and its installation there.
void JBIG2DecodeFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext& ctx);
void InstallJBIG2DecodeFilter();

}  // namespace velloria::data_io
