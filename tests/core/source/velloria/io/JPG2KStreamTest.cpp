// The JPXDecode stream over the jp2k library: rows of tiles equal the library's own decode, reduced
// decoding, the filter table entry and the mapping of library codes to engine errors.
#include <gtest/gtest.h>

#include "../../../../external/jp2k/JP2KFixtures.h"
#include "../../../../external/jp2k/JP2KTestHost.h"
#include "IoTestUtil.h"
#include "velloria/io/DataBlock.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/runtime/Error.h"

namespace {

using velloria::pdf::render::JPG2KStream;

velloria::data_io::DataBlockStreamRef Source(const std::vector<uint8_t>& b) {
  return std::make_shared<velloria::data_io::DataStoreStream>(
      velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(b)));
}

// Every byte the stream delivers.
std::vector<uint8_t> Drain(velloria::data_io::DataBlockStream& s) {
  const std::string all = velloria::data_io::testing::ReadAll(s);
  // Iterators do not convert to uint8_t, so the braces pick the range constructor and not a
  // two-element list.
  return {all.begin(), all.end()};
}

// A tiled lossless codestream made by opj_compress from a small picture.
std::vector<uint8_t> TiledCodestream() {
  const std::string pgm = jp2ktest::TempPath("stream.ppm"), j2k = jp2ktest::TempPath("stream.j2k");
  {
    // The inner block closes the file, and so flushes it, before opj_compress reads it.
    std::ofstream f(pgm, std::ios::binary);
    f << "P6\n50 37\n255\n";
    // A row has 50 * 3 = 150 bytes, so i / 150 is the row number and adds one to the pattern per
    // row.
    for (int i = 0; i < 50 * 37 * 3; ++i) f.put(static_cast<char>((i * 7 + i / 150) & 0xFF));
  }
  // Tiles of 16 × 16 do not divide 50 × 37: there are 4 × 3 of them, the last column 2 pixels wide
  // and the last row 5 high. Two resolutions mean one decomposition level, on which the reduction
  // test relies.
  auto r = mira::testkit::RunProcess({"opj_compress", "-i", pgm, "-o", j2k, "-t", "16,16", "-n", "2"}, 60);
  // A failed run gives an empty vector, which callers have to check before using it.
  std::vector<uint8_t> bytes = r.exit_code == 0 ? jp2ktest::ReadFile(j2k) : std::vector<uint8_t>{};
  std::filesystem::remove(pgm);
  std::filesystem::remove(j2k);
  return bytes;
}

TEST(JPG2KStreamTest, TileRowsMatchTheLibraryAtFullAndReducedSize) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::vector<uint8_t> bytes = TiledCodestream();
  ASSERT_FALSE(bytes.empty());
  for (uint32_t reduction : {1u, 2u, 3u, 64u}) {
    SCOPED_TRACE(reduction);
    JPG2KStream s(Source(bytes));
    EXPECT_EQ(s.channels(), 3u);
    uint32_t w = 0, h = 0;
    // The return value is the reduction really used, which can be smaller than the one asked for:
    // 2, 3 and 64 all give 2 here. w and h receive the reduced size, 25 × 19 for a reduction of 2.
    const uint32_t used = s.StartReducedDecoding(reduction, &w, &h);
    EXPECT_EQ(used, reduction == 1 ? 1u : 2u);  // one decomposition level caps the reduction at 2
    const int levelsDown = used == 1 ? 0 : 1;
    // The argument is -1 at full size and -2 one level down, so the library's own decode has the
    // same size as the stream's.
    const jp2ktest::Decoded ref = jp2ktest::DecodeBytes(bytes, -1 - levelsDown);  // over the engine's table
    ASSERT_EQ(ref.code, 0);
    EXPECT_EQ(static_cast<int>(w), ref.width);
    EXPECT_EQ(static_cast<int>(h), ref.height);
    EXPECT_EQ(Drain(s), ref.pixels);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.StartReducedDecoding(2, &w, &h), 0u);  // too late once decoding started
  }
}

TEST(JPG2KStreamTest, FilterTableBuildsTheStream) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::vector<uint8_t> bytes = TiledCodestream();
  // The JPXDecode entry has to be installed before ApplyFilter can build the stream.
  velloria::pdf::render::InstallJPXDecodeFilter();
  auto stream = Source(bytes);
  velloria::data_io::ApplyFilter(stream, "JPXDecode", nullptr);
  // With no reduction asked for, the stream delivers the full 5550 bytes.
  EXPECT_EQ(Drain(*stream).size(), 50u * 37u * 3u);
}

TEST(JPG2KStreamTest, UndecodableDataIsCorrupt) {
  // Nothing at all, bytes that are no codestream, and a codestream whose size marker claims 41
  // bytes but breaks off after 9.
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, std::vector<uint8_t>(64, 0x41), {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 1, 2, 3, 4, 5, 6, 7}};
  for (const auto& in : inputs) {
    try {
      // Construction and draining share one try block, so the error may come from either step.
      JPG2KStream s(Source(in));
      Drain(s);
      ADD_FAILURE() << "no error";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, velloria::kVellorRuntimeCorruptDataErr);
    }
  }
}

// A JP2 wrapper around the tiled codestream with the given colour boxes (colr).
std::vector<uint8_t> Jp2With(const std::vector<uint8_t>& codestream, const std::vector<std::vector<uint8_t>>& colrs) {
  auto box = [](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& payload) {
    // A box length counts its own four bytes and the four of the type, so a 14-byte payload gives
    // 22. It is written high byte first.
    const uint32_t len = static_cast<uint32_t>(payload.size() + 8);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(len >> s));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
  };
  std::vector<uint8_t> header;
  // Height comes before width, and both must agree with the 50 × 37 picture in TiledCodestream.
  box(header, "ihdr", {0, 0, 0, 37, 0, 0, 0, 50, 0, 3, 7, 7, 0, 0});
  for (const auto& c : colrs) box(header, "colr", c);
  std::vector<uint8_t> file = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  box(file, "jp2h", header);
  box(file, "jp2c", codestream);
  return file;
}

// Each colr payload starts with the method (1 for a numbered colour space, 2 for an ICC profile),
// the precedence and the approximation. A four-byte number or the profile itself follows.
TEST(JPG2KStreamTest, ColourSpaceFollowsPrecedenceThenApproximation) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::vector<uint8_t> cs = TiledCodestream();
  using C = velloria::pdf::render::JPG2KColorChoice;
  {
    JPG2KStream s(Source(cs));  // raw codestream: by channel count
    EXPECT_EQ(s.ChooseColorSpace().kind, C::kRGB);
  }
  {
    // Greyscale at precedence 1 loses to an ICC profile at precedence 0.
    JPG2KStream s(Source(Jp2With(cs, {{1, 1, 0, 0, 0, 0, 17}, {2, 0, 1, 'I', 'C', 'C'}})));
    C c = s.ChooseColorSpace();
    EXPECT_EQ(c.kind, C::kICC);
    // The profile comes as a pointer and a length with no terminating zero, so the string is built
    // from both.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.icc), c.icc_length), "ICC");
  }
  {
    // Equal precedence: approximation 1 beats 0 (which counts as 5).
    JPG2KStream s(Source(Jp2With(cs, {{1, 0, 0, 0, 0, 0, 12}, {1, 0, 1, 0, 0, 0, 16}})));
    // The first box has approximation 0 and so ranks as 5; the second has 1 and wins, and its
    // number 16 selects RGB.
    EXPECT_EQ(s.ChooseColorSpace().kind, C::kRGB);
  }
  {
    // The stream is built outside the try block: an unsupported colour space must not fail
    // construction, only ChooseColorSpace.
    JPG2KStream s(Source(Jp2With(cs, {{1, 0, 0, 0, 0, 0, 14}})));  // CIELab
    try {
      s.ChooseColorSpace();
      ADD_FAILURE() << "no error";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, velloria::kVellorRuntimeUnsupportedErr);
      EXPECT_TRUE(e.reported);
    }
  }
}

// An 8 × 6 RGBA picture: colour gradients and an alpha ramp that reaches 0 and 255.
std::vector<uint8_t> RgbaPixels() {
  std::vector<uint8_t> px;
  // Alpha is x * 32, so it runs from 0 to 192 over the first seven columns. The last is set to 255
  // because 7 * 32 is only 224.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      px.insert(px.end(), {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 40), 100,
                           static_cast<uint8_t>(x == 7 ? 255 : x * 32)});
  return px;
}

// Takes count bytes at offset first out of every pixel of stride bytes: (px, 4, 0, 3) gives the
// colours and (px, 4, 3, 1) the alpha. The size of px must be a multiple of stride, or the last
// copy would run past its end.
std::vector<uint8_t> Plane(const std::vector<uint8_t>& px, size_t stride, size_t first, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < px.size(); i += stride) out.insert(out.end(), px.begin() + i + first, px.begin() + i + first + count);
  return out;
}

TEST(JPG2KStreamTest, AlphaChannelIsDeliveredApartFromTheColours) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::vector<uint8_t> px = RgbaPixels();
  const std::vector<uint8_t> cs = jp2ktest::MakeCodestream(8, 6, 4, px);
  ASSERT_FALSE(cs.empty());
  const std::vector<uint8_t> rgb = Plane(px, 4, 0, 3), alpha = Plane(px, 4, 3, 1);
  struct Case {
    const char* name;
    uint16_t alphaType;  // 0: no channel definitions
    int32_t kind;
  } cases[] = {{"opacity", 1, 0}, {"premultiplied opacity", 2, 1}, {"no channel definitions", 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<jp2ktest::Jp2Box> boxes = {jp2ktest::EnumeratedColour(16)};
    // Each entry holds a channel, its type and the colour it belongs to. Channels 0 to 2 are
    // colours 1 to 3; channel 3 has the alpha type and 0, for the whole picture.
    if (c.alphaType) boxes.push_back(jp2ktest::ChannelDefinitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, c.alphaType, 0}}));
    const std::vector<uint8_t> file = jp2ktest::MakeJp2(cs, 8, 6, 4, boxes);
    {
      JPG2KStream s(Source(file));
      EXPECT_EQ(s.alpha_kind(), c.kind);
      EXPECT_EQ(s.HasAlphaChannel(), c.alphaType != 0);
      // The codestream has four components, yet three are reported and drained, even where no
      // definition names the fourth as alpha.
      EXPECT_EQ(s.channels(), 3u);
      EXPECT_EQ(Drain(s), rgb);
    }
    if (!c.alphaType) continue;
    {
      JPG2KStream s(Source(file));
      // Switches the stream from the colours to the alpha, so it then has one channel.
      s.SelectChannels(0);
      EXPECT_EQ(s.channels(), 1u);
      EXPECT_EQ(Drain(s), alpha);
    }
    {
      // Colours pre-blended with black come back divided by the alpha (0 where it is 0).
      JPG2KStream s(Source(file));
      // Dividing is up to the caller and works for both alpha types, not just the premultiplied
      // one.
      s.SetUnpremultiply(true);
      std::vector<uint8_t> expected = rgb;
      for (size_t i = 0; i < expected.size(); ++i) {
        const uint32_t a = alpha[i / 3];
        // Rounds to nearest and caps at 255. A colour of 100 with alpha 128 gives (25500 + 64) /
        // 128 = 199; with alpha 32 it would be 797 and becomes 255.
        expected[i] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (expected[i] * 255u + a / 2) / a));
      }
      EXPECT_EQ(Drain(s), expected);
    }
  }
  // Without a non-colour component there is no alpha to deliver.
  JPG2KStream s(Source(TiledCodestream()));
  // Selecting the alpha succeeds even though there is none; the error comes when data is read.
  s.SelectChannels(0);
  EXPECT_THROW(Drain(s), velloria::error);
}

TEST(JPG2KStreamTest, PaletteImagesDeliverTheirIndicesUnscaled) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  std::vector<uint8_t> indices;
  // The indices are only 0, 1 and 2, so any stretching to the full 8-bit range would show.
  for (int i = 0; i < 8 * 6; ++i) indices.push_back(static_cast<uint8_t>(i % 3));
  const std::vector<uint8_t> cs = jp2ktest::MakeCodestream(8, 6, 1, indices);
  ASSERT_FALSE(cs.empty());
  std::vector<jp2ktest::Jp2Box> boxes = jp2ktest::RgbPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  boxes.insert(boxes.begin(), jp2ktest::EnumeratedColour(16));
  JPG2KStream s(Source(jp2ktest::MakeJp2(cs, 8, 6, 1, boxes)));
  EXPECT_TRUE(s.ChooseColorSpace().indexed);
  EXPECT_EQ(s.index_bits(), 8);
  // The palette has three columns, but the stream delivers one index per pixel and leaves the
  // lookup to its reader.
  EXPECT_EQ(s.channels(), 1u);
  EXPECT_EQ(Drain(s), indices);
}

TEST(JPG2KStreamTest, LibraryCodesMapToEngineErrors) {
  const std::pair<int, int32_t> table[] = {
      {8, velloria::kVellorRuntimeOutOfMemoryErr}, {9, velloria::kVellorRuntimeOutOfMemoryErr},
      {1, velloria::kVellorRuntimeCorruptDataErr}, {10, velloria::kVellorRuntimeCorruptDataErr},
      {27, velloria::kVellorRuntimeCorruptDataErr}, {28, velloria::kVellorRuntimeOperationErr},
      {29, velloria::kVellorRuntimeUnsupportedErr}, {31, velloria::kVellorRuntimeUnsupportedErr},
      {32, velloria::kVellorRuntimeOperationErr}, {33, velloria::kVellorRuntimeOperationErr},
  };
  // Several library codes share one engine error, so the code is printed to tell which entry
  // failed.
  for (const auto& [code, engine] : table) EXPECT_EQ(velloria::pdf::render::MapJP2KError(code), engine) << code;
}

}  // namespace
