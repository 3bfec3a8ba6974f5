#include "velloria/io/RunLengthDataBlockStream.h"

#include <algorithm>
#include <cstring>

namespace velloria::data_io {

size_t RunLengthDataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  size_t out = 0;
  for (;;) {
    if (in_ == in_end_ && !FetchInput()) return out;
    uint8_t length = *in_;
    if (length == 128) {
      exhausted_ = true;
      in_ = in_end_;
      return out;
    }
    size_t run = length < 128 ? length + 1u : 257u - length;
    if (run > capacity - out) return out;  // the next call starts at this length byte
    ++in_;
    if (length < 128) {
      // A literal run may straddle input blocks; input that ends inside it ends the data.
      while (run > 0) {
        if (in_ == in_end_ && !FetchInput()) {
          exhausted_ = true;
          return out;
        }
        size_t n = std::min(run, InputLeft());
        std::memcpy(dst + out, in_, n);
        in_ += n;
        out += n;
        run -= n;
      }
    } else {
      if (in_ == in_end_ && !FetchInput()) {
        exhausted_ = true;
        return out;
      }
      std::memset(dst + out, *in_++, run);
      out += run;
    }
  }
}

}  // namespace velloria::data_io
