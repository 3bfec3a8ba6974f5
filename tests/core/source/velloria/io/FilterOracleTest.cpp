// The filters against qpdf: streams encoded here are decoded by qpdf and by the filter chain.
#include "velloria/runtime/Error.h"

#include "FilterTestUtil.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velloria::data_io {
namespace {

using namespace testing;

// Replaces each byte from index bpp on by its difference from the byte bpp earlier in the same
// row, modulo 256; the first pixel stays as it is. With bpp 3 the row 1 2 3 2 4 6 becomes 1 2 3 1
// 2 3. Both operands come from raw, so bytes already rewritten in out are never used. This fits
// 8-bit samples only, as no borrow passes between bytes.
std::string TiffEncode(const std::string& raw, size_t row_bytes, size_t bpp) {
  std::string out = raw;
  for (size_t r = 0; r * row_bytes < raw.size(); ++r)
    for (size_t i = row_bytes; i-- > bpp;) {
      // The bounds check on this index lets the last row be shorter than row_bytes.
      size_t at = r * row_bytes + i;
      if (at < out.size()) out[at] = static_cast<char>(raw[at] - raw[at - bpp]);
    }
  return out;
}

// Puts all cases into one PDF as stream objects, has qpdf decode each by object number and
// compares the result with DecodeWith on the same data. qpdf reads the dictionary text and
// DecodeWith reads filters and params, so the two must describe the same encoding.
TEST(FilterOracle, DecodedBytesEqualQpdf) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  struct Case {
    std::string name, dict, data;
    std::vector<FilterSpec> filters;
    DecodeParms params;
  };
  std::string text = Pseudo(30000, 5, 20);
  std::string binary = Pseudo(20000, 6, 256);
  std::vector<Case> cases;
  cases.push_back({"lzw early 1", "/Filter /LZWDecode", LzwEncode(text, 1), {{"LZWDecode"}}, {}});
  cases.push_back({"lzw early 0", "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", LzwEncode(binary, 0),
                   {{"LZWDecode"}}, {{"EarlyChange", 0}}});
  // Not compared: a table that fills up without a clear code, which qpdf refuses ("table full") and
  // we decode on with 12-bit codes (see Lzw.TableFullWithoutClearKeepsTwelveBitCodes).
  cases.push_back({"ascii85 over flate", "/Filter [/ASCII85Decode /FlateDecode]", Ascii85(Deflate(text)),
                   {{"ASCII85Decode"}, {"FlateDecode"}}, {}});
  // Length byte 2 copies three bytes, 0xFE repeats "!" 257 - 254 = 3 times, 0x7F copies the next
  // 128 bytes and 0x80 ends the data.
  cases.push_back({"runlength", "/Filter /RunLengthDecode",
                   std::string("\x02" "abc\xFE!\x7F", 7) + binary.substr(0, 128) + "\x80", {{"RunLengthDecode"}}, {}});
  // The odd last digit counts as if followed by 0, so "2>" gives 0x20.
  cases.push_back({"asciihex", "/Filter /ASCIIHexDecode", "48 65 6c6c 6F2>", {{"ASCIIHexDecode"}}, {}});
  for (int tag = 0; tag <= 4; ++tag) {
    std::string raw = Pseudo(3 * 7 * 40, 10u + tag, 256);
    cases.push_back({"png tag " + std::to_string(tag),
                     "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 7 >>",
                     Deflate(PngEncode(raw, 21, 3, tag)), {{"FlateDecode"}}, {{"Predictor", 12}, {"Colors", 3}, {"Columns", 7}}});
  }
  cases.push_back({"tiff 8 bit", "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 9 >>",
                   Deflate(TiffEncode(Pseudo(27 * 30, 21, 256), 27, 3)), {{"FlateDecode"}},
                   {{"Predictor", 2}, {"Colors", 3}, {"Columns", 9}}});
  // These bytes were never differenced: any data is valid as differences, so both decoders just
  // have to agree on the sums.
  cases.push_back({"tiff 16 bit", "/Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 16 /Columns 5 >>",
                   Deflate(Pseudo(10 * 20, 22, 256)), {{"FlateDecode"}},
                   {{"Predictor", 2}, {"BitsPerComponent", 16}, {"Columns", 5}}});

  mira::testkit::PdfBuilder pdf;
  std::vector<int> nums;
  for (const Case& c : cases) nums.push_back(pdf.AddStream(c.dict, c.data));
  int pages = pdf.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  int root = pdf.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  auto path = std::filesystem::temp_directory_path() / ("mira-oracle-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(path, std::ios::binary) << pdf.Build(root);

  for (size_t i = 0; i < cases.size(); ++i) {
    Case& c = cases[i];
    // The pointers are set only now that cases has stopped growing; set earlier, they would dangle
    // once push_back moved the elements.
    for (FilterSpec& f : c.filters) f.params = &c.params;
    auto r = mira::testkit::RunProcess({"qpdf", "--decode-level=specialized", "--show-object=" + std::to_string(nums[i]),
                                        "--filtered-stream-data", path.string()});
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    std::string ours = DecodeWith(c.data, c.filters, {13});
    // Size and content are compared apart, and as a bool, so that a failure does not print
    // thousands of binary bytes.
    EXPECT_EQ(ours.size(), r.out.size()) << c.name;
    EXPECT_TRUE(ours == r.out) << c.name;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velloria::data_io
