/*
 * Checks the stream that decodes a JBIG2 page and serves its pixels as blocks. Each test assembles
 * segments by hand, wraps the bytes in a memory-backed stream and pulls blocks, so decoding errors
 * surface from NextBlock. The factory is tested with and without a parameter object that supplies
 * the global segments.
 */
#include <gtest/gtest.h>

#include "JBIG2TestStreams.h"
#include "velloria/io/DataStore.h"
#include "velloria/jbig2/JBIG2DataBlockStream.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace {

using namespace jbig2test;
using velloria::data_io::DataBlockStreamRef;
using velloria::data_io::DataStoreStream;
using velloria::data_io::JBIG2DataBlockStream;

DataBlockStreamRef Over(const Bytes& b) {
  return std::make_shared<DataStoreStream>(velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(b)));
}

// Row 0 white 3 / black 2 (MMR), on an 8 x 2 page.
Bytes TwoRowPage() {
  // The bits code row 0 as a horizontal pair, white 3 and black 2, followed by a vertical code for
  // the rest; row 1 repeats it with three vertical codes.
  return Cat({Segment(0, 48, {}, 1, PageInfo(8, 2)),
              Segment(1, 38, {}, 1, Cat({RegionInfo(8, 2, 0, 0), {0x01}, Bits("001 1000 11 1  1 1 1")}))});
}

// Answers each plain lookup with the caller's default, so the globals are the one thing the
// factory can learn from it.
class GlobalsParams final : public velloria::data_io::FilterParams, public velloria::data_io::JBIG2GlobalsSource {
 public:
  explicit GlobalsParams(Bytes g) : globals_(std::move(g)) {}
  int32_t GetInteger(std::string_view, int32_t d) const override { return d; }
  bool GetBoolean(std::string_view, bool d) const override { return d; }
  DataBlockStreamRef GetJBIG2Globals() const override { return Over(globals_); }

 private:
  Bytes globals_;
};

TEST(JBIG2DataBlockStream, ServesThePageOnceAndAgainAfterRewind) {
  JBIG2DataBlockStream s(Over(TwoRowPage()), nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_FALSE(s.AtEnd());
    auto block = s.NextBlock();
    ASSERT_EQ(block->size, 2u);
    // The row is 00011000 with 1 as black; the stream serves it inverted, 0xE7.
    EXPECT_EQ(block->data[0], 0xE7);
    EXPECT_EQ(block->data[1], 0xE7);
    EXPECT_TRUE(s.AtEnd());
    // Reading past the end gives an empty block, not a null one, and Rewind makes the page
    // available again.
    EXPECT_TRUE(s.NextBlock()->empty());
    s.Rewind();
  }
  EXPECT_EQ(s.width(), 8u);
  EXPECT_EQ(s.height(), 2u);
}

TEST(JBIG2DataBlockStream, UndecodableDataIsCorrupt) {
  // The low six bits of the flags byte hold the type: 0xA0 & 0x3F = 32.
  JBIG2DataBlockStream s(Over(Bytes(40, 0xA0)), nullptr);  // segment type 32 does not exist
  EXPECT_EQ(mira::testkit::ErrorCode([&] { s.NextBlock(); }), velloria::kVellorRuntimeCorruptDataErr);
  // Deep corruption is an engine error, and the shared tables are released on the way out.
  Bytes truncated = Cat({Segment(0, 48, {}, 1, PageInfo(8, 2)),
                         Segment(1, 38, {}, 1, Cat({RegionInfo(8, 2, 0, 0), {0x01}, Bits("001 1000")}))});
  // The row data breaks off after the white run, before the black run of the pair.
  JBIG2DataBlockStream t(Over(truncated), nullptr);
  EXPECT_THROW(t.NextBlock(), velloria::error);
}

TEST(JBIG2DataBlockStream, FactoryTakesGlobalsFromTheParameters) {
  // A page that needs a global symbol dictionary (segment 0) through an empty text region.
  Bytes dict = {0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 1};
  Bytes codes = Bits("1110000 1110101 111111 00000");
  dict.insert(dict.end(), codes.begin(), codes.end());
  dict.insert(dict.end(), {0x81, 0x42, 0x24, 0x18});
  Bytes flags = Bits("0 0000  0 0001");
  dict.insert(dict.end(), flags.begin(), flags.end());
  // The text region refers to segment 0, which these page bytes do not contain.
  Bytes page = Cat({Segment(1, 48, {}, 1, PageInfo(8, 1)),
                    Segment(2, 6, {0}, 1, Cat({RegionInfo(8, 8, 0, 0), {0, 0}, {0, 0, 0, 0}, {0, 0, 0xFF, 0xAC}}))});
  GlobalsParams params(Segment(0, 0, {}, 0, dict));
  DataBlockStreamRef s = Over(page);
  // The factory replaces the stream passed by reference, so s now yields decoded pixels: 8 x 1
  // makes one byte.
  velloria::data_io::JBIG2DecodeFactory(s, &params, {});
  EXPECT_EQ(s->NextBlock()->size, 1u);
  // Without the globals the region's reference is missing and nothing decodes.
  DataBlockStreamRef bare = Over(page);
  velloria::data_io::JBIG2DecodeFactory(bare, nullptr, {});
  EXPECT_THROW(bare->NextBlock(), velloria::error);
}

}  // namespace
