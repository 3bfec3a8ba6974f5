// libFuzzer target for one decode filter (chosen at build time by MIRA_FUZZ_FILTER). The first
// bytes of the input choose the decode parameters and the sizes the input is cut into.
#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Two levels are needed: MIRA_STR expands its argument before MIRA_STR2 quotes it. With # applied
// directly, the string would be the macro's own name rather than the filter it stands for.
#define MIRA_STR2(x) #x
#define MIRA_STR(x) MIRA_STR2(x)

namespace {

using namespace velloria::data_io;

// Serves the data in blocks whose sizes come from the input.
class CutStream final : public DataBlockStream {
 public:
  // A cut of 0 becomes 1 so that no block before the end is empty.
  CutStream(const uint8_t* data, size_t size, uint8_t cut) : data_(data), size_(size), cut_(cut ? cut : 1) {}
  DataBlockRef NextBlock() override {
    if (pos_ >= size_) return data_io_detail::EmptyBlock::Get();
    // 255 serves all the data as one block. With a cut of 3, blocks start at 0, 3 and 9 and hold
    // 3, 6 and 5 bytes, so boundaries fall at uneven places.
    size_t n = cut_ == 255 ? size_ - pos_ : std::min<size_t>(cut_ + (pos_ % 7), size_ - pos_);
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
  uint8_t cut_;
};

}  // namespace

// Takes four bytes of settings and feeds the rest through the chosen filter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  velloria::EngineLock engine(nullptr);
  std::string filter = MIRA_STR(MIRA_FUZZ_FILTER);
  uint8_t p0 = data[0], p1 = data[1], p2 = data[2], cut = data[3];
  // The chain keeps a pointer to params, so params is declared outside the try block and outlives
  // the stream built from it.
  DecodeParms params;
  std::vector<FilterSpec> chain;
  if (filter == "Flate") {
    chain = {{"FlateDecode"}};
  } else if (filter == "Predictor") {
    static const int32_t kPredictors[] = {2, 10, 11, 12, 13, 14, 15};
    static const int32_t kBits[] = {1, 2, 4, 8, 16};
    // p1 supplies two independent choices: 20 gives 1 + 20 % 6 = 3 colors and kBits[3] = 8 bits.
    // Columns runs from 1 to 766.
    params.Set("Predictor", kPredictors[p0 % 7]).Set("Colors", 1 + p1 % 6).Set("BitsPerComponent", kBits[(p1 / 6) % 5])
        .Set("Columns", 1 + p2 * 3);
    chain = {{"FlateDecode", &params}};
  } else if (filter == "LZW") {
    params.Set("EarlyChange", p0 & 1);
    chain = {{"LZWDecode", &params}};
  } else if (filter == "RunLength") {
    chain = {{"RunLengthDecode"}};
  } else if (filter == "ASCIIHex") {
    chain = {{"ASCIIHexDecode"}};
  } else if (filter == "ASCII85") {
    chain = {{"ASCII85Decode"}};
  } else if (filter == "CCITT") {
    // K covers -2 to 2, reaching negative, zero and positive values. Each flag has its own bit of
    // p1, while p2 sets both Rows, when bit 6 is on, and Columns.
    params.Set("K", static_cast<int32_t>(p0 % 5) - 2)
        .Set("EndOfLine", (p1 & 1) != 0)
        .Set("EncodedByteAlign", (p1 & 2) != 0)
        .Set("EndOfBlock", (p1 & 4) != 0)
        .Set("BlackIs1", (p1 & 8) != 0)
        .Set("DamagedRowsBeforeError", (p1 >> 4) & 3)
        .Set("Rows", (p1 & 64) ? p2 : 0)
        .Set("Columns", 1 + p2 * 13);
    chain = {{"CCITTFaxDecode", &params}};
  }
  try {
    DataBlockStreamRef s = std::make_shared<CutStream>(data + 4, size - 4, cut);
    s = BuildFilterChain(s, chain);
    // Bounded output: decoders may legitimately expand a lot.
    size_t total = 0;
    // At most 4096 blocks are pulled; an empty block ends the loop earlier.
    for (int i = 0; i < 4096; ++i) {
      DataBlockRef b = s->NextBlock();
      if (b->size == 0) break;
      total += b->size;
    }
    // Decoding one block after Rewind exercises the reset of a chain that has already run, perhaps
    // only partway.
    s->Rewind();
    s->NextBlock();
    (void)total;
  } catch (const velloria::error&) {
  }
  return 0;
}
