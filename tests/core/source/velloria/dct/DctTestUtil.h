// JPEG encoding and block-stream helpers for the DCT tests.
#pragma once

#include "velloria/io/DataBlock.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/runtime/Error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace velloria::dct_testing {

// The colour space stored in the JPEG. kYCbCr and kRGB are both encoded from RGB input, and kCMYK
// and kYCCK from CMYK input.
enum class Layout { kGray, kYCbCr, kRGB, kCMYK, kYCCK };

struct JpegRecipe {
  Layout layout;
  int width;
  int height;
  bool progressive = false;
  int quality = 95;
};

inline int Components(Layout l) {
  switch (l) {
    case Layout::kGray:
      return 1;
    case Layout::kYCbCr:
    case Layout::kRGB:
      return 3;
    default:
      return 4;
  }
}

// A smooth test pattern that survives JPEG compression within a few levels.
inline std::vector<uint8_t> Pattern(int w, int h, int comps) {
  std::vector<uint8_t> px(size_t(w) * h * comps);
  // Values stay between 40 and 217 (40 + 99 + 39 + 39 for the fourth component), so the cast to a
  // byte never wraps and leaves no sharp edge.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < comps; ++c)
        px[(size_t(y) * w + x) * comps + c] = uint8_t(40 + x * 100 / w + y * 40 / h + c * 13);
  return px;
}

// Encodes `pixels` (w × h × components) with libjpeg's compressor.
inline std::string Encode(const JpegRecipe& s, const std::vector<uint8_t>& pixels) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before the compressor is created, because creation itself
  // can report errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null and 0 makes libjpeg allocate the buffer and grow it as needed; the caller
  // then owns it, hence the free below.
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = JDIMENSION(s.width);
  c.image_height = JDIMENSION(s.height);
  c.input_components = Components(s.layout);
  c.in_color_space = s.layout == Layout::kGray ? JCS_GRAYSCALE
                     : Components(s.layout) == 3 ? JCS_RGB
                                                 : JCS_CMYK;
  // The defaults depend on in_color_space, so it is set first. They store RGB input as YCbCr and
  // keep CMYK, and the calls below override that choice, so they must come after.
  jpeg_set_defaults(&c);
  if (s.layout == Layout::kRGB) jpeg_set_colorspace(&c, JCS_RGB);
  if (s.layout == Layout::kCMYK) jpeg_set_colorspace(&c, JCS_CMYK);
  if (s.layout == Layout::kYCCK) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, s.quality, TRUE);
  // The scan script depends on the stored colour space, so this follows the colour space calls.
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  size_t stride = size_t(s.width) * Components(s.layout);
  while (c.next_scanline < c.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the row. The vector must hold
    // stride times height bytes.
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), len);
  std::free(buf);
  return out;
}

// Serves bytes in blocks of `cut` bytes; optionally throws `fail` (or a thread termination) when
// asked for the block after `fail_after` blocks.
class TestStream final : public data_io::DataBlockStream {
 public:
  // A cut of 0 becomes 1, because an empty block would read as the end of the stream.
  explicit TestStream(std::string data, size_t cut = 4096) : data_(std::move(data)), cut_(cut ? cut : 1) {}

  data_io::DataBlockRef NextBlock() override {
    // With fail_after 2, two blocks are served and the third call throws. The count does not move
    // on a throw, so later calls throw again until Rewind resets it.
    if (fail_after >= 0 && blocks_ == fail_after) {
      if (terminate) throw ThreadTerminationException{};
      throw fail;
    }
    if (pos_ >= data_.size()) return data_io::data_io_detail::EmptyBlock::Get();
    size_t n = std::min(cut_, data_.size() - pos_);
    auto b = data_io::VariableMemoryBufferDataBlock::Copy(
        {reinterpret_cast<const uint8_t*>(data_.data()) + pos_, n});
    pos_ += n;
    ++blocks_;
    return b;
  }
  void Rewind() override {
    pos_ = 0;
    blocks_ = 0;
  }
  bool AtEnd() override { return pos_ >= data_.size(); }
  uint32_t GetMemorySize() override { return 0; }

  // A negative value turns failing off.
  int fail_after = -1;
  bool terminate = false;
  error fail;

 private:
  std::string data_;
  size_t cut_;
  size_t pos_ = 0;
  int blocks_ = 0;
};

// Every block of `s` until the empty one, with the size of each block.
inline std::vector<std::vector<uint8_t>> Rows(data_io::DataBlockStream& s, size_t limit = 100000) {
  std::vector<std::vector<uint8_t>> rows;
  // The limit stops a stream that never returns an empty block; rows beyond it are left unread
  // without notice.
  for (size_t i = 0; i < limit; ++i) {
    data_io::DataBlockRef b = s.NextBlock();
    if (b->size == 0) break;
    rows.emplace_back(b->data, b->data + b->size);
  }
  return rows;
}

}  // namespace velloria::dct_testing
