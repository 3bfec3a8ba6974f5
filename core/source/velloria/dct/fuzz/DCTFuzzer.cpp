// libFuzzer target over the DCTDecode stream. The first input byte chooses the reduction (1, 2, 4 or
// 8); the rest is the JPEG data, served in one block.
#include "velloria/dct/JPGStream.h"
#include "velloria/io/DataBlock.h"
#include "velloria/runtime/Error.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace velloria::data_io;

class BytesStream final : public DataBlockStream {
 public:
  BytesStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  DataBlockRef NextBlock() override {
    if (done_ || size_ == 0) return data_io_detail::EmptyBlock::Get();
    done_ = true;
    return MakeBlock<RawDataBlock>(data_, static_cast<uint32_t>(size_));
  }
  void Rewind() override { done_ = false; }
  bool AtEnd() override { return done_; }
  uint32_t GetMemorySize() override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool done_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  uint32_t reduction = 1u << (data[0] & 3);
  try {
    velloria::pdf::render::JPGStream s(std::make_shared<BytesStream>(data + 1, size - 1));
    uint32_t w = 0, h = 0;
    s.image_stream().ReduceResolution(reduction, &w, &h);
    // Bounded by the output height (at most 65500 rows).
    for (;;) {
      DataBlockRef b = s.NextBlock();
      if (b->size == 0) break;
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
