// The decoding threads of JPEG 2000 images: rows of tiles come out the same on one thread and on
// the pool, at full and at reduced size, with the alpha channel too.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "../../../../../external/jp2k/JP2KFixtures.h"
#include "../../io/IoTestUtil.h"
#include "velloria/io/DataBlock.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/pdf/render/JPXImageStream.h"

namespace velloria::pdf::render {
namespace {

// Decodes the whole stream with the thread count set at the time. A reduction of 1 means full
// size. The channel selection and the reduction are both set before the first read.
std::vector<uint8_t> Rows(const std::vector<uint8_t>& bytes, uint32_t reduction, bool alpha) {
  JPG2KStream s(std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(std::span<const uint8_t>(bytes))));
  if (alpha) s.SelectChannels(0);
  uint32_t w = 0, h = 0;
  s.StartReducedDecoding(reduction, &w, &h);
  const std::string all = data_io::testing::ReadAll(s);
  return {all.begin(), all.end()};
}

TEST(JPXImageStreamTest, DecodingThreadsLeaveTheRowsUnchanged) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  // With tiles of 160 x 100 this size gives two columns and two rows, the last ones only 141 wide
  // and 87 high, so partial tiles are covered too.
  const int w = 301, h = 187;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(11);
  // 1204 is the bytes in a row, 301 x 4, so the values drift from row to row. The fixed seed gives
  // the same noise on every run.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7 / 5 + (i / 1204) * 3 + rng() % 17) & 0xFF);
  const std::vector<uint8_t> lossy = jp2ktest::MakeCodestream(w, h, 4, px, 5, {"-I", "-t", "160,100"});
  const std::vector<uint8_t> lossless = jp2ktest::MakeCodestream(w, h, 4, px, 5, {"-b", "32,32"});
  ASSERT_FALSE(lossy.empty() || lossless.empty());
  // The channel definitions make channels 0 to 2 the colours and channel 3 the opacity of the
  // whole image.
  const std::vector<uint8_t> file = jp2ktest::MakeJp2(
      lossy, w, h, 4,
      {jp2ktest::EnumeratedColour(16), jp2ktest::ChannelDefinitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}})});
  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
    uint32_t reduction;
    bool alpha;
  } cases[] = {
      {"irreversible tiles", lossy, 1, false},
      {"irreversible tiles reduced", lossy, 4, false},
      {"reversible", lossless, 1, false},
      {"alpha channel", file, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetJPXDecodeThreads(1);
    const std::vector<uint8_t> alone = Rows(c.bytes, c.reduction, c.alpha);
    // Two empty results would compare equal, so the baseline must hold data.
    ASSERT_FALSE(alone.empty());
    for (size_t threads : {2, 5}) {
      SetJPXDecodeThreads(threads);
      // Compared inside EXPECT_TRUE, so a mismatch doesn't print both images in full.
      EXPECT_TRUE(Rows(c.bytes, c.reduction, c.alpha) == alone) << threads << " threads";
    }
  }
  // The thread count outlives each stream, so it is put back to one for whatever runs next.
  SetJPXDecodeThreads(1);
}

}  // namespace
}  // namespace velloria::pdf::render
