/*
 * Turns rows of stored differences back into plain bytes, in PNG or TIFF manner as the constructor
 * decides. Decode picks the matching loop, which pulls input blocks through FetchInput and may
 * stop anywhere in a row, when either the input block or the output room runs out. The position in
 * the row, the neighbouring bytes and the running sums therefore live in members and carry over to
 * the next call. ResetDecoder puts them back to the start of a first row.
 */
#include "velloria/io/PredictorDataBlockStream.h"

#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velloria::data_io {

PredictorDataBlockStream::PredictorDataBlockStream(DataBlockStreamRef source, int32_t predictor, int32_t columns,
                                                   int32_t bits_per_component, int32_t colors)
    : FilteredDataBlockStream(std::move(source)), bpc_(bits_per_component) {
  // The values 10 to 15 are treated alike, because each PNG row names its own filter in its tag
  // byte.
  if (predictor == 2)
    png_ = false;
  else if (predictor >= 10 && predictor <= 15)
    png_ = true;
  else
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (columns < 1 || colors < 1 || colors > 6) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (bpc_ != 1 && bpc_ != 2 && bpc_ != 4 && bpc_ != 8 && bpc_ != 16) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // The product is taken in 64 bits, where it cannot overflow. Five columns of three 8-bit colors
  // give 120 bits, so 15 row bytes and, with the PNG tag, a row_length_ of 16.
  uint64_t bits = static_cast<uint64_t>(bpc_) * static_cast<uint64_t>(colors) * static_cast<uint64_t>(columns);
  uint64_t row_bytes = (bits + 7) / 8;
  uint64_t row_length = row_bytes + (png_ ? 1 : 0);
  if (row_length > UINT32_MAX) ThrowOverflowError();
  row_bytes_ = static_cast<uint32_t>(row_bytes);
  row_length_ = static_cast<uint32_t>(row_length);
  // Rounding up makes this 1 for a 1-bit single-color pixel, so the PNG filters then look back a
  // whole byte. The largest value, 16 bits by 6 colors, is 12.
  bpp_ = static_cast<uint32_t>((bpc_ * colors + 7) / 8);
  if (png_) {
    prev_.ResizeDiscarding(row_bytes_);
    cur_.ResizeDiscarding(row_bytes_);
    // The row above the first one counts as zeros.
    std::memset(prev_.data(), 0, row_bytes_);
  }
}

void PredictorDataBlockStream::ResetDecoder() {
  pos_ = 0;
  tag_ = 0;
  if (png_) std::memset(prev_.data(), 0, row_bytes_);
  pixel_byte_ = 0;
  std::memset(running_, 0, sizeof running_);
  high_ = 0;
}

size_t PredictorDataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  return png_ ? DecodePng(dst, capacity) : DecodeTiff(dst, capacity);
}

namespace {

// Picks the neighbour closest to a + b - c, ties going to a, then b. With a = 10, b = 20 and c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned.
inline uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

}  // namespace

size_t PredictorDataBlockStream::DecodePng(uint8_t* dst, size_t capacity) {
  size_t out = 0;
  uint8_t* cur = cur_.data();
  const uint8_t* prev = prev_.data();
  // A run leaves one byte of the output room unused, so at least two must be free for n to be 1 or
  // more and the loop to advance.
  while (capacity - out >= 2) {
    if (in_ == in_end_ && !FetchInput()) break;
    if (pos_ == 0) {
      tag_ = *in_++;
      if (tag_ > 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      pos_ = 1;
      continue;
    }
    // Decode a run of this row's bytes: bounded by the input block, the row and the output room.
    size_t i = pos_ - 1;
    size_t n = std::min<size_t>({InputLeft(), row_bytes_ - i, capacity - out - 1});
    const uint8_t* src = in_;
    size_t end = i + n;
    switch (tag_) {
      case 0:
        std::memcpy(cur + i, src, n);
        break;
      case 1:
        // The first bpp_ bytes of a row have no left neighbour and use 0. The bytes looked back at
        // may come from an earlier call, which is why the row is kept in cur_ and not read from
        // dst.
        for (; i < end; ++i, ++src) cur[i] = static_cast<uint8_t>(*src + (i >= bpp_ ? cur[i - bpp_] : 0));
        break;
      case 2:
        for (; i < end; ++i, ++src) cur[i] = static_cast<uint8_t>(*src + prev[i]);
        break;
      case 3:
        for (; i < end; ++i, ++src) {
          int left = i >= bpp_ ? cur[i - bpp_] : 0;
          cur[i] = static_cast<uint8_t>(*src + ((left + prev[i]) >> 1));
        }
        break;
      default:
        for (; i < end; ++i, ++src) {
          int left = i >= bpp_ ? cur[i - bpp_] : 0;
          int upper_left = i >= bpp_ ? prev[i - bpp_] : 0;
          cur[i] = static_cast<uint8_t>(*src + Paeth(left, prev[i], upper_left));
        }
        break;
    }
    // The filter loops have moved i but pos_ still marks where the run began.
    std::memcpy(dst + out, cur + (pos_ - 1), n);
    out += n;
    in_ += n;
    pos_ += static_cast<uint32_t>(n);
    if (pos_ == row_length_) {
      pos_ = 0;
      // The finished row becomes the row above. Swap exchanges the buffers, so both local pointers
      // must be fetched again.
      prev_.Swap(cur_);
      cur = cur_.data();
      prev = prev_.data();
    }
  }
  return out;
}

size_t PredictorDataBlockStream::DecodeTiff(uint8_t* dst, size_t capacity) {
  // An empty source still decodes to nothing; the error is raised only when there is input to
  // decode.
  if (bpc_ < 8) {
    if (in_ == in_end_ && !FetchInput()) return 0;
    ThrowReportedRuntimeError(kVellorRuntimeUnsupportedErr);
  }
  size_t out = 0;
  while (capacity - out >= 2) {
    if (in_ == in_end_ && !FetchInput()) break;
    uint8_t x = *in_++;
    if (bpc_ == 8) {
      // Sums wrap at 256: 200 + 100 gives 44.
      uint8_t v = static_cast<uint8_t>(x + running_[pixel_byte_]);
      running_[pixel_byte_] = v;
      dst[out++] = v;
    } else if ((pixel_byte_ & 1) == 0) {
      high_ = x;
    } else {
      // Samples are big-endian, and high_ holds the first byte even across calls. A running value
      // of 0x00FF plus the input 00 02 gives 0x0101, written as 01 01.
      uint16_t& r = running_[pixel_byte_ >> 1];
      r = static_cast<uint16_t>(r + (high_ << 8 | x));
      dst[out++] = static_cast<uint8_t>(r >> 8);
      dst[out++] = static_cast<uint8_t>(r);
    }
    if (++pixel_byte_ == bpp_) pixel_byte_ = 0;
    if (++pos_ == row_length_) {
      pos_ = 0;
      pixel_byte_ = 0;
      // Differences do not reach across rows, so the first pixel of a row is stored as it is.
      std::memset(running_, 0, sizeof running_);
    }
  }
  return out;
}

uint32_t PredictorDataBlockStream::GetMemorySize() {
  return AddMemorySize(FilteredDataBlockStream::GetMemorySize(),
                       sizeof(*this) - sizeof(FilteredDataBlockStream) + prev_.capacity() + cur_.capacity());
}

}  // namespace velloria::data_io
