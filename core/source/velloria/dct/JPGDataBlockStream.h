// The DCTDecode filter: JPEG data decoded by libjpeg, one scanline per block.
//
// libjpeg reports fatal errors through its error manager; the stream records them (and anything
// reading the source throws) as an engine error and raises it once the library call has returned,
// so an error raised below the decoder reaches the caller unchanged.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

#include <cstdint>
#include <memory>

namespace velloria::data_io {

class JPGDataBlockStream : public FilteredDataBlockStream {
 public:
  // Reads the JPEG header (kVellorRuntimeCorruptDataErr for no data or a broken header).
  explicit JPGDataBlockStream(DataBlockStreamRef source);
  ~JPGDataBlockStream() override;

  // One block per output scanline of output width × components bytes; empty after the last.
  DataBlockRef NextBlock() override;
  // Starts decoding again from the first byte of the source, at full size.
  void Rewind() override;
  uint32_t GetMemorySize() override;

  // Starts decompression at 1/`reduction` (1, 2, 4 or 8) of the image size. False, changing
  // nothing, once decompression has started or for another reduction.
  bool StartDecompress(uint32_t reduction);
  bool started() const;
  uint32_t image_width() const;
  uint32_t image_height() const;
  // Size of the decoded image: the image size until decompression starts, then the output size.
  uint32_t output_width() const;
  uint32_t output_height() const;
  // Components per output pixel: 1 gray, 3 RGB, 4 CMYK (as stored), else the image's own count.
  uint32_t output_components() const;
  // Bytes of the whole-image buffers a multi-scan image keeps (0 for a single scan), and the memory
  // libjpeg may use in all: those buffers and its working rows, at most half the memory ceiling.
  // Decompression of an image whose buffers pass that half is refused (kVellorRuntimeOutOfMemoryErr).
  uint64_t whole_image_bytes() const;
  uint64_t decoder_memory_limit() const;

 protected:
  size_t Decode(uint8_t*, size_t) override;
  bool StopsAtInputEnd() const override { return false; }

 private:
  struct Decoder;
  friend struct Decoder;

  // The next stretch of compressed bytes for libjpeg (0 at the end, when stopping or after an error).
  size_t FillInputBuffer(const uint8_t** out);
  void ReadHeader();

  std::unique_ptr<Decoder> dec_;
  uint64_t whole_image_bytes_ = 0;
};

}  // namespace velloria::data_io
