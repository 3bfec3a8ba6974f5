// ASCIIHexDecode: pairs of hexadecimal digits, white space skipped, '>' or any other byte ends the
// data; an odd final digit is the high half of a last byte.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

namespace velloria::data_io {

class AsciiHexDataBlockStream final : public FilteredDataBlockStream {
 public:
  explicit AsciiHexDataBlockStream(DataBlockStreamRef source) : FilteredDataBlockStream(std::move(source)) {}

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
  void ResetDecoder() override { high_ = kNone; }

 private:
  static constexpr uint8_t kNone = 255;
  uint8_t high_ = kNone;
};

}  // namespace velloria::data_io
