// Image rows served out of a buffered reader: in place when a row lies within one block, copied
// when it straddles blocks, zero-padded once when the data ends inside (or before) a row.
#pragma once

#include "velloria/io/BufferedStream.h"
#include "velloria/io/ImagePipe.h"
#include "velloria/io/Memory.h"

namespace velloria::pdf::render {

class StreamImagePipe final : public ImagePipe {
 public:
  // Row size = (x1 * bits_per_pixel + 7) / 8; a size beyond 32 bits raises kVellorRuntimeLimitErr.
  StreamImagePipe(data_io::BufferedStream& reader, const ImageRect& rect, uint32_t bits_per_pixel);

  // A second short row raises kVellorRuntimeCorruptDataErr.
  const uint8_t* NextRow() override;
  ImageRect GetRect() const override { return rect_; }
  uint32_t RowBytes() const override { return row_bytes_; }
  uint32_t BitsPerPixel() const override { return bits_per_pixel_; }
  void SetRect(const ImageRect& rect) override;
  // A short row was served zero-padded (the data ended early).
  bool padded() const { return have_spare_; }
  // The error follows the padded row, which stays in its buffer.
  const uint8_t* RowBeforeDataError() const override { return have_spare_ ? spare_.data() : nullptr; }

 private:
  data_io::data_io_detail::ByteBuffer spare_;
  bool have_spare_ = false;
  data_io::BufferedStream& reader_;
  uint32_t row_bytes_ = 0;
  uint32_t bits_per_pixel_;
  ImageRect rect_;
  bool first_row_ = true;
  size_t served_ = 0;  // bytes of the reader the last row took
};

}  // namespace velloria::pdf::render
