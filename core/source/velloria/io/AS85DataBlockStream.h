// ASCII85Decode: groups of five digits '!'..'u' make four bytes, 'z' four zero bytes, '~' (or any
// byte outside the alphabet) ends the data.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

namespace velloria::data_io {

class AS85DataBlockStream final : public FilteredDataBlockStream {
 public:
  explicit AS85DataBlockStream(DataBlockStreamRef source) : FilteredDataBlockStream(std::move(source)) {}

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
  void ResetDecoder() override { count_ = 0; }

 private:
  uint8_t digits_[5] = {};
  int count_ = 0;
};

}  // namespace velloria::data_io
