/*
 * Checks how filter names resolve, how filters are chained, and how FilteredDataBlockStream cuts
 * its output into blocks. Name and error cases call FindFilterByName and ApplyFilter directly,
 * while decoding cases go through DecodeWith, which wraps the encoded string in a ChunkedStream,
 * builds the chain and drains it. CopyFilter changes no bytes, so the block sizes seen in the last
 * test come from the base class alone.
 */
#include "velloria/io/FilterChain.h"

#include "velloria/io/FilteredDataBlockStream.h"
#include "velloria/runtime/Error.h"

#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velloria::data_io {
namespace {

using namespace testing;

TEST(FilterChain, NamesAbbreviationsAndUnknownFilters) {
  // The bool admits the short names: "Fl" resolves with true and gives null with false. Matching
  // is case-sensitive, and the encoding table is separate from the default one.
  EXPECT_NE(FindFilterByName("FlateDecode", false), nullptr);
  EXPECT_NE(FindFilterByName("Fl", true), nullptr);
  EXPECT_EQ(FindFilterByName("Fl", false), nullptr);
  EXPECT_EQ(FindFilterByName("flatedecode", true), nullptr);
  EXPECT_EQ(FindFilterByName("RunLengthDecode", true, FilterTable::kEncoding), nullptr);
  EXPECT_NE(FindFilterByName("Fl", true, FilterTable::kEncoding), nullptr);
  auto src = std::make_shared<ChunkedStream>("x", std::vector<size_t>{});
  DataBlockStreamRef s = src;
  EXPECT_EQ(ErrorCode([&] { ApplyFilter(s, "Foo", nullptr); }), kVellorRuntimeUnsupportedErr);
  EXPECT_EQ(ErrorCode([&] { ApplyFilter(s, "AHx", nullptr, FilterContext{false, false}); }),
            kVellorRuntimeUnsupportedErr);
  // Image codecs are installed by higher layers; JBIG2 is never allowed in an inline image.
  EXPECT_EQ(ErrorCode([&] { ApplyFilter(s, "DCTDecode", nullptr); }), kVellorRuntimeUnsupportedErr);
  EXPECT_EQ(ErrorCode([&] { ApplyFilter(s, "JBIG2Decode", nullptr, FilterContext{true, true}); }),
            kVellorRuntimeCorruptDataErr);
}

TEST(FilterChain, EachFilterReadsTheOutputOfTheOneBefore) {
  std::string plain = "Hello, filters";
  std::string hex;
  for (unsigned char c : plain) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  hex += ">";
  // Hex is applied first and Flate second, so decoding has to undo Flate first, in the order the
  // filters are listed.
  std::string encoded = Deflate(hex);
  EXPECT_EQ(DecodeWith(encoded, {{"FlateDecode"}, {"ASCIIHexDecode"}}), plain);
  EXPECT_EQ(DecodeWith(encoded, {{"Fl"}, {"AHx"}}), plain);
  // ASCII85 of the LZW data.
  const std::string lzw_a85 = Ascii85(LzwEncode(plain, 1));
  EXPECT_EQ(DecodeWith(lzw_a85, {{"A85"}, {"LZW"}}), plain);
  EXPECT_EQ(DecodeWith(lzw_a85, {{"ASCII85Decode"}, {"LZWDecode"}}), plain);
  EXPECT_EQ(DecodeWith("abc", {}), "abc");
}

TEST(FilterChain, ParameterTypesAreChecked) {
  // 8.0 is a whole number but held as a real; it is refused, not converted to an integer.
  DecodeParms real_bpc{{"Predictor", 12}, {"BitsPerComponent", 8.0}};
  EXPECT_EQ(ErrorCode([&] { DecodeWith("", {{"FlateDecode", &real_bpc}}); }), kVellorRuntimeCorruptDataErr);
  DecodeParms bad_bool{{"BlackIs1", 1}};
  EXPECT_EQ(ErrorCode([&] { DecodeWith("", {{"CCITTFaxDecode", &bad_bool}}); }), kVellorRuntimeCorruptDataErr);
  DecodeParms early0{{"EarlyChange", 0}};
  std::string data = Pseudo(5000, 3, 4);
  EXPECT_EQ(DecodeWith(LzwEncode(data, 0), {{"LZWDecode", &early0}}), data);
}

// A filter that copies its input, so the base's block rules can be seen.
class CopyFilter final : public FilteredDataBlockStream {
 public:
  explicit CopyFilter(DataBlockStreamRef source) : FilteredDataBlockStream(std::move(source)) {}

 protected:
  // Stops when dst is full or HaveInput finds no more source bytes, so a short count means the
  // input has ended. Moving in_ forward is what consumes input; without it the same bytes would be
  // copied again.
  size_t Decode(uint8_t* dst, size_t capacity) override {
    size_t out = 0;
    while (out < capacity && HaveInput()) {
      size_t n = std::min(capacity - out, InputLeft());
      std::memcpy(dst + out, in_, n);
      in_ += n;
      out += n;
    }
    return out;
  }
};

TEST(FilteredDataBlockStream, HoldsBackOneByteSoTheLastBlockCarriesTheEnd) {
  InsideEngine engine;
  // The last size repeats, so {1} gives 4097 one-byte blocks and {4096, 1} ends with a block of a
  // single byte.
  for (auto cuts : std::vector<std::vector<size_t>>{{5000}, {4097}, {1}, {4096, 1}}) {
    auto f = std::make_shared<CopyFilter>(std::make_shared<ChunkedStream>(std::string(4097, 'x'), cuts));
    std::vector<uint32_t> sizes;
    for (int i = 0; i < 4; ++i) sizes.push_back(f->NextBlock()->size);
    if (cuts[0] >= 4097) {
      EXPECT_EQ(sizes, (std::vector<uint32_t>{4095, 2, 0, 0}));
    } else {
      EXPECT_EQ(sizes[0], 4095u);
      EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], 4097u);
      EXPECT_EQ(sizes[3], 0u);
    }
    EXPECT_TRUE(f->AtEnd());
    // Rewinding after the end must bring back the held byte as well, or the text would come out
    // short.
    f->Rewind();
    EXPECT_EQ(ReadAll(*f), std::string(4097, 'x'));
  }
}

}  // namespace
}  // namespace velloria::data_io
