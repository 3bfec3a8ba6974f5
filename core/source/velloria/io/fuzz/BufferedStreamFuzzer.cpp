// libFuzzer target for the buffered reader: the input is both the data (cut into blocks of sizes
// taken from it) and a program of Peek / PeekUntilClass / SkipLine / Consume operations.
#include "velloria/io/BufferedStream.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <cstring>

namespace {

using namespace velloria::data_io;

// Cuts the input into raw blocks whose lengths depend only on the byte at each block's start, so
// Rewind reproduces the same cuts.
class CutStream final : public DataBlockStream {
 public:
  CutStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  DataBlockRef NextBlock() override {
    if (pos_ >= size_) return data_io_detail::EmptyBlock::Get();
    // A block is 1 to 16 bytes, never empty, since an empty block means the end. A first byte of
    // 35 gives 1 + 35 % 16 = 4 bytes, or fewer at the end of the data.
    size_t n = std::min<size_t>(1 + data_[pos_] % 16, size_ - pos_);
    auto b = MakeBlock<RawDataBlock>(data_ + pos_, static_cast<uint32_t>(n));
    pos_ += n;
    return b;
  }
  void Rewind() override { pos_ = 0; }
  bool AtEnd() override { return pos_ >= size_; }
  uint32_t GetMemorySize() override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  velloria::EngineLock engine(nullptr);
  uint8_t classes[256] = {};
  for (uint8_t c : {' ', '\n', '\r', '/', '[', ']', '<', '>'}) classes[c] = 1;
  BufferedDataBlockStream reader(std::make_shared<CutStream>(data, size));
  uint64_t expect_position = 0;
  for (size_t step = 0; step < 10000; ++step) {
    // The program wraps around the input, so even two bytes can drive all 10000 steps.
    uint8_t op = data[step % size];
    if (!reader.FillBuffer()) break;
    switch (op % 4) {
      case 0: {
        // The length runs from 1 to 64. For op 20 this peeks 6 bytes but consumes at most 20 % 3 =
        // 2, so the next operation starts inside the run just seen.
        auto s = reader.Peek(op / 4 + 1);
        // The run is the data at the position.
        if (s.size() && std::memcmp(s.data(), data + reader.position, std::min<size_t>(s.size(), size - reader.position)))
          __builtin_trap();
        reader.Consume(std::min<size_t>(s.size(), op % 3));
        break;
      }
      case 1: {
        auto s = reader.PeekUntilClass(op % 3, classes, 1);
        if (s.size() && std::memcmp(s.data(), data + reader.position, s.size())) __builtin_trap();
        reader.Consume(s.size());
        break;
      }
      case 2:
        reader.SkipLine();
        break;
      default:
        reader.Consume(1);
    }
    // No operation may move the position backwards; staying in place is allowed.
    if (reader.position < expect_position) __builtin_trap();
    expect_position = reader.position;
  }
  return 0;
}
