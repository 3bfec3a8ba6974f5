// Undoes the TIFF predictor 2 and the PNG predictors 10 to 15 behind a Flate stream.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"
#include "velloria/io/Memory.h"

namespace velloria::data_io {

class PredictorDataBlockStream final : public FilteredDataBlockStream {
 public:
  // Parameters out of range raise kVellorRuntimeCorruptDataErr, sizes that overflow
  // kVellorRuntimeLimitErr, rows the heap cannot hold kVellorRuntimeOutOfMemoryErr.
  PredictorDataBlockStream(DataBlockStreamRef source, int32_t predictor, int32_t columns, int32_t bits_per_component,
                           int32_t colors);

  uint32_t GetMemorySize() override;
  uint32_t row_bytes() const { return row_bytes_; }

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
  void ResetDecoder() override;

 private:
  size_t DecodePng(uint8_t* dst, size_t capacity);
  size_t DecodeTiff(uint8_t* dst, size_t capacity);

  int32_t bpc_;
  bool png_;
  uint32_t row_bytes_;
  uint32_t row_length_;  // in the input: row bytes, plus the tag byte in PNG mode
  uint32_t bpp_;         // bytes per pixel, at least 1
  uint32_t pos_ = 0;     // position in the current input row
  // PNG
  uint8_t tag_ = 0;
  data_io_detail::ByteBuffer prev_;
  data_io_detail::ByteBuffer cur_;
  // TIFF
  uint32_t pixel_byte_ = 0;
  uint16_t running_[12] = {};  // per byte (8-bit samples) or per sample (16-bit samples)
  uint8_t high_ = 0;
};

}  // namespace velloria::data_io
