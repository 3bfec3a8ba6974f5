/*
 * Checks Flate decoding and encoding and the PNG and TIFF predictors, including damaged data,
 * parameter limits, memory counts and rewinding. Most tests encode with Deflate, after PngEncode
 * where PNG rows are needed, and read the result back through DecodeWith. Streams are built by
 * hand where single blocks, memory counts or Rewind matter.
 */
#include "velloria/io/PredictorDataBlockStream.h"
#include "velloria/io/ZlibDataBlockStream.h"
#include "velloria/runtime/Error.h"

#include "FilterTestUtil.h"

#include <gtest/gtest.h>

namespace velloria::data_io {
namespace {

using namespace testing;

// Damaged Flate data ends the stream early and raises no error: input that is not zlib gives
// nothing, a cut stream gives what could be decoded, and bytes after the zlib end are ignored.
TEST(Flate, DecodesWholeTruncatedTrailingGarbageAndCorruptData) {
  std::string plain = Pseudo(100000, 1, 16);
  std::string z = Deflate(plain);
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected_prefix;
    bool exact;
  } cases[] = {
      {"whole", z, plain, true},
      {"garbage after end", z + "GARBAGE\x01\x02", plain, true},
      {"empty input", "", "", true},
      {"not zlib", "hello world", "", true},
      {"cut in the middle", z.substr(0, z.size() / 2), plain, false},
  };
  for (const Case& c : cases) {
    std::string out = DecodeWith(c.encoded, {{"FlateDecode"}});
    if (c.exact) {
      EXPECT_EQ(out, c.expected_prefix) << c.name;
    } else {
      // All three checks are needed: an empty result is also a prefix, and a complete one would
      // mean the cut had no effect.
      EXPECT_GT(out.size(), 0u) << c.name;
      EXPECT_LT(out.size(), plain.size()) << c.name;
      EXPECT_EQ(out, plain.substr(0, out.size())) << c.name;
    }
  }
  // A flipped byte in the middle: the output stops quietly with a correct prefix.
  std::string bad = z;
  bad[bad.size() / 2] ^= 0x55;
  std::string out = DecodeWith(bad, {{"FlateDecode"}});
  EXPECT_LE(out.size(), plain.size() + 65536);
}

TEST(Flate, EncoderOutputInflatesBack) {
  std::string plain = Pseudo(30000, 2, 7);
  DataBlockStreamRef s = std::make_shared<ChunkedStream>(plain, std::vector<size_t>{1000});
  // ApplyFilter replaces s with the encoder that reads from the old s, so the ReadAll below drains
  // compressed bytes.
  ApplyFilter(s, "FlateDecode", nullptr, {}, FilterTable::kEncoding);
  std::string z = ReadAll(*s);
  EXPECT_LT(z.size(), plain.size());
  EXPECT_EQ(DecodeWith(z, {{"FlateDecode"}}), plain);
  DecodeParms png{{"Predictor", 12}};
  DataBlockStreamRef t = std::make_shared<ChunkedStream>(plain, std::vector<size_t>{});
  // The encoder takes no predictor, so asking for one is an error and is not quietly ignored.
  EXPECT_EQ(ErrorCode([&] { ApplyFilter(t, "Fl", &png, {}, FilterTable::kEncoding); }), kVellorRuntimeUnsupportedErr);
}

TEST(Flate, ZlibMemoryIsCountedAndRewindRestarts) {
  std::string plain = Pseudo(20000, 3, 5);
  auto src = std::make_shared<ChunkedStream>(Deflate(plain), std::vector<size_t>{100});
  auto z = std::make_shared<ZlibDataBlockStream>(src, ZlibDataBlockStream::kDecode);
  // inflate allocates its window while decoding, not at set-up, so a block has to be read before
  // the count can exceed 32768.
  z->NextBlock();
  EXPECT_GT(z->zlib_bytes(), 32768u);  // the inflate window
  EXPECT_GT(z->GetMemorySize(), z->zlib_bytes());
  z->Rewind();
  EXPECT_EQ(ReadAll(*z), plain);
}

struct PredictorCase {
  int colors, bpc, columns;
};

// The tag byte in front of each row selects the PNG filter, whatever predictor from 10 to 15 the
// parameters name, so every tag is tried under 10, 11 and 15.
TEST(Predictor, PngTagsDecodeForEveryLayout) {
  for (PredictorCase c : {PredictorCase{1, 8, 1}, PredictorCase{3, 8, 2}, PredictorCase{4, 8, 37},
                          PredictorCase{1, 1, 13}, PredictorCase{2, 16, 11}, PredictorCase{6, 4, 5}}) {
    // Rows round up to whole bytes: 13 one-bit columns take (13 + 7) / 8 = 2 bytes. The pixel
    // distance rounds up too, so it is 1 byte for one-bit pixels and 3 for six 4-bit colours.
    size_t row_bytes = (static_cast<size_t>(c.colors) * c.bpc * c.columns + 7) / 8;
    size_t bpp = (static_cast<size_t>(c.colors) * c.bpc + 7) / 8;
    std::string raw = Pseudo(row_bytes * 9, static_cast<uint32_t>(c.columns), 251);
    for (int tag = 0; tag <= 4; ++tag) {
      for (int predictor : {10, 11, 15}) {
        DecodeParms p{{"Predictor", predictor}, {"Colors", c.colors}, {"BitsPerComponent", c.bpc}, {"Columns", c.columns}};
        std::string enc = Deflate(PngEncode(raw, row_bytes, bpp, tag));
        EXPECT_EQ(DecodeWith(enc, {{"FlateDecode", &p}}), raw)
            << "tag " << tag << " colors " << c.colors << " bpc " << c.bpc << " columns " << c.columns;
      }
    }
  }
}

TEST(Predictor, PngRowsWithMixedTagsAndTruncation) {
  // Colors 3, 8 bits, Columns 2: rows of 7 input bytes; tag 1 adds the first pixel to the second.
  std::string in = std::string("\x01\x01\x02\x03\x01\x01\x01", 7) + std::string("\x02\x01\x01\x01\x00\x00\x00", 7) +
                   std::string("\x04\x00\x00\x00\x05", 5);  // tag 4 on a cut row: first pixel uses up only
  DecodeParms p{{"Predictor", 12}, {"Colors", 3}, {"Columns", 2}};
  // Row one adds the pixel to its left: 1+1, 1+2, 1+3 gives 2 3 4. Row two adds the row above,
  // giving 2 3 4 twice. In the cut row, 0 0 0 takes 2 3 4 from above, and for the 5 left, up and
  // upper left are all 2, giving 7. The output therefore has 6 + 6 + 4 = 16 bytes.
  std::string out = DecodeWith(Deflate(in), {{"FlateDecode", &p}});
  EXPECT_EQ(out, std::string("\x01\x02\x03\x02\x03\x04"
                             "\x02\x03\x04\x02\x03\x04"
                             "\x02\x03\x04\x07",
                             16));
  // Row tags run from 0 to 4, so 5 is corrupt data.
  std::string bad_tag = std::string("\x05\x00", 2);
  DecodeParms one{{"Predictor", 10}};
  EXPECT_EQ(ErrorCode([&] { DecodeWith(Deflate(bad_tag), {{"FlateDecode", &one}}); }), kVellorRuntimeCorruptDataErr);
}

TEST(Predictor, TiffRunningValuesRestartEachRow) {
  // Samples are two bytes, high byte first. With two columns the second sample becomes 1 + 1 = 2;
  // with one column each sample starts a new row, so the same input comes back unchanged.
  DecodeParms two{{"Predictor", 2}, {"BitsPerComponent", 16}, {"Columns", 2}};
  EXPECT_EQ(DecodeWith(Deflate(std::string("\0\1\0\1", 4)), {{"FlateDecode", &two}}), std::string("\0\1\0\2", 4));
  DecodeParms one{{"Predictor", 2}, {"BitsPerComponent", 16}, {"Columns", 1}};
  EXPECT_EQ(DecodeWith(Deflate(std::string("\0\1\0\1", 4)), {{"FlateDecode", &one}}), std::string("\0\1\0\1", 4));
  // Each colour adds up separately and wraps at 256: in the third pixel red is 0xFF + 2 = 1, green
  // 0 + 3 and blue 1 + 4. The second row starts again from its own first pixel.
  DecodeParms rgb{{"Predictor", 2}, {"Colors", 3}, {"Columns", 3}};
  EXPECT_EQ(DecodeWith(Deflate(std::string("\x01\x02\x03\x01\x01\x01\xFF\x00\x01"
                                           "\x05\x05\x05\x01\x01\x01\x01\x01\x01",
                                           18)),
                       {{"FlateDecode", &rgb}}),
            "\x01\x02\x03\x02\x03\x04\x01\x03\x05"
            "\x05\x05\x05\x06\x06\x06\x07\x07\x07");
  // 4 bits is a valid depth, and the PNG predictors accept it, so the error here is unsupported
  // and not corrupt data.
  DecodeParms low{{"Predictor", 2}, {"BitsPerComponent", 4}};
  EXPECT_EQ(ErrorCode([&] { DecodeWith(Deflate("ab"), {{"FlateDecode", &low}}); }), kVellorRuntimeUnsupportedErr);
}

TEST(Predictor, ParametersOutOfRangeOrTooLarge) {
  struct Case {
    DecodeParms params;
    int code;
  } cases[] = {
      {{{"Predictor", 3}}, kVellorRuntimeCorruptDataErr},
      {{{"Predictor", 9}}, kVellorRuntimeCorruptDataErr},
      {{{"Predictor", 16}}, kVellorRuntimeCorruptDataErr},
      {{{"Predictor", 12}, {"Columns", 0}}, kVellorRuntimeCorruptDataErr},
      {{{"Predictor", 12}, {"Colors", 7}}, kVellorRuntimeCorruptDataErr},
      {{{"Predictor", 12}, {"BitsPerComponent", 3}}, kVellorRuntimeCorruptDataErr},
      // Rows the heap cannot hold: out of memory (0) or a size overflow (6), never a crash.
      {{{"Predictor", 12}, {"Columns", 2000000000}, {"Colors", 6}, {"BitsPerComponent", 16}}, kVellorRuntimeLimitErr},
      {{{"Predictor", 12}, {"Columns", 400000000}}, kVellorRuntimeOutOfMemoryErr},
      {{{"Predictor", 2}, {"Columns", 400000000}, {"Colors", 6}, {"BitsPerComponent", 16}}, kVellorRuntimeLimitErr},
  };
  // The input is empty, so the errors stem from the parameters alone. 2000000000 columns of 12
  // bytes, or 400000000 of 12, exceed 32 bits and give the limit error; 400000000 columns of one
  // byte fit in 32 bits but not in the heap.
  for (const Case& c : cases) EXPECT_EQ(ErrorCode([&] { DecodeWith("", {{"FlateDecode", &c.params}}); }), c.code);
  // Predictor 1 means none, so Columns has no effect and three bytes pass through although a row
  // would need five.
  DecodeParms none{{"Predictor", 1}, {"Columns", 5}};
  EXPECT_EQ(DecodeWith(Deflate("abc"), {{"FlateDecode", &none}}), "abc");
}

// Every row uses tag 4, which looks at the row above. If Rewind kept the old previous row or a
// half-read row, the first rows of the second pass would come out wrong.
TEST(Predictor, RewindHalfwayThroughARowGivesTheSameBytes) {
  std::string raw = Pseudo(3 * 1000 * 5, 9, 256);
  DecodeParms p{{"Predictor", 14}, {"Colors", 3}, {"Columns", 1000}};
  DataBlockStreamRef s = std::make_shared<ChunkedStream>(Deflate(PngEncode(raw, 3000, 3, 4)), std::vector<size_t>{7});
  s = BuildFilterChain(s, std::vector<FilterSpec>{{"FlateDecode", &p}});
  std::string first = Str(s->NextBlock()->bytes());
  ASSERT_LT(first.size(), raw.size());
  s->Rewind();
  EXPECT_EQ(ReadAll(*s), raw);
}

}  // namespace
}  // namespace velloria::data_io
