// RunLengthDecode: a length byte 0-127 copies the next length+1 bytes, 129-255 repeats the next
// byte 257-length times, 128 ends the data.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

namespace velloria::data_io {

class RunLengthDataBlockStream final : public FilteredDataBlockStream {
 public:
  explicit RunLengthDataBlockStream(DataBlockStreamRef source) : FilteredDataBlockStream(std::move(source)) {}

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
};

}  // namespace velloria::data_io
