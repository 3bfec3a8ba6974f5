/*
 * Checks CCITT fax decoding against hand-written codes and against pages encoded by Ghostscript.
 * For the table, Bits packs a readable bit pattern into bytes, Fax runs the filter over them and
 * Hex makes the rows comparable as text. For Ghostscript, one page is rendered as PBM and through
 * several fax devices; ReadTiff extracts the coded strip and the tags from which the decode
 * parameters are chosen, and PbmRaster supplies the expected rows.
 */
#include "velloria/io/CCITTDataBlockStream.h"

#include "velloria/runtime/Error.h"

#include "FilterTestUtil.h"
#include "testkit/Process.h"
#include "testkit/EngineError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velloria::data_io {
namespace {

using namespace testing;

// "0101 1..." to bytes, most significant bit first, zero-padded.
std::string Bits(std::string_view s) {
  std::string out;
  int n = 0;
  uint8_t acc = 0;
  for (char c : s) {
    // Anything but 0 and 1 is skipped, so spaces can separate the codes in a pattern.
    if (c != '0' && c != '1') continue;
    acc = static_cast<uint8_t>(acc << 1 | (c == '1'));
    if (++n == 8) {
      out.push_back(static_cast<char>(acc));
      n = 0;
      acc = 0;
    }
  }
  // Left-aligns the last bits: "10011" leaves n = 5 and acc = 0x13, which becomes 0x98.
  if (n) out.push_back(static_cast<char>(acc << (8 - n)));
  return out;
}

std::string Fax(const std::string& data, const DecodeParms& p, std::vector<size_t> cuts = {}) {
  return DecodeWith(data, {{"CCITTFaxDecode", &p}}, std::move(cuts));
}

std::string Hex(const std::string& s) {
  std::string h;
  // The unsigned type matters: a negative char would be widened and print as more than two digits.
  // The buffer holds two digits and the terminator.
  for (unsigned char c : s) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    h += b;
  }
  return h;
}

// In the repair case the second row codes only 4 of 8 pixels, so the row before it is delivered
// again, giving C0 C0, and the next good row gives FF. The later short row ends the output, so the
// good row after it does not appear.
TEST(CCITT, Table) {
  // Eleven zeros and a one. The trailing space is dropped by Bits and only keeps joined patterns
  // readable.
  const char* eol = "000000000001 ";
  struct Case {
    const char* name;
    DecodeParms params;
    std::string data;
    // Rows are padded to whole bytes, and white is 1 unless BlackIs1 is set. Ten white pixels
    // therefore give FFC0: ten ones and six padding zeros.
    std::string expected_hex;
  } cases[] = {
      {"K0 one white row", {{"Columns", 8}}, Bits("10011"), "FF"},
      {"K0 BlackIs1", {{"Columns", 8}, {"BlackIs1", true}}, Bits("10011"), "00"},
      {"Columns 10 pads low bits with 0", {{"Columns", 10}}, Bits("00111"), "FFC0"},
      {"Columns 10 black row", {{"Columns", 10}}, Bits("00110101 0000100"), "0000"},
      // white 3, black 14, white 7: runs starting and ending inside bytes and spanning one
      {"runs across bytes", {{"Columns", 24}}, Bits("1000 00000111 1111"), "E0007F"},
      {"runs across bytes BlackIs1", {{"Columns", 24}, {"BlackIs1", true}}, Bits("1000 00000111 1111"), "1FFF80"},
      // white 3, black 17 to the end of a 20-pixel row: padding bits stay clear
      {"black run to a partial last byte", {{"Columns", 20}}, Bits("1000 0000011000"), "E00000"},
      {"black run to a partial last byte BlackIs1", {{"Columns", 20}, {"BlackIs1", true}}, Bits("1000 0000011000"),
       "1FFFF0"},
      {"K-1 EOFB ends the data", {{"K", -1}, {"Columns", 8}},
       Bits(std::string("11") + eol + eol + "11111111"), "FFFF"},
      {"Rows 2 without EndOfBlock", {{"K", -1}, {"Columns", 8}, {"Rows", 2}, {"EndOfBlock", false}},
       Bits("111"), "FFFF"},
      {"K-1 vertical and horizontal modes", {{"K", -1}, {"Columns", 16}, {"BlackIs1", true}},
       // row 1: H (white 2, black 3), V0 to the row end -> pixels 2..4 black
       // row 2: VR1 (b1 = 2 -> a1 = 3), VL1 (b2 = 5 -> 4): pixel 3 black only
       Bits("001 0111 10 1  011 010 1"), "3800" "1000"},
      {"K0 EndOfLine repairs a short row", {{"Columns", 8}, {"EndOfLine", true}, {"Rows", 10}, {"DamagedRowsBeforeError", 1}},
       Bits(std::string(eol) + "0111 0010" + eol + "1011" + eol + "10011" + eol + "1000" + eol + "10011"), "C0C0FF"},
      {"short row without Rows ends the data", {{"Columns", 8}, {"EndOfLine", true}, {"DamagedRowsBeforeError", 1}},
       Bits(std::string(eol) + "0111 0010" + eol + "1011" + eol + "10011"), "C0"},
      {"K>0 rows choose by tag bit", {{"K", 2}, {"Columns", 8}, {"EndOfLine", true}, {"BlackIs1", true}},
       // 1-D row: white 2 black 6; 2-D row: V0 V0 copies it
       Bits(std::string(eol) + "1 0111 0010 " + eol + "0 1 1 " + eol + "1" + eol + "1" + eol + "1" + eol + "1" + eol + "1" + eol + "1"),
       "3F3F"},
      {"EncodedByteAlign rows", {{"Columns", 8}, {"EncodedByteAlign", true}}, Bits("10011000 10011000 00111 000"), "FFFF"},
      {"uncompressed mode", {{"Columns", 8}, {"BlackIs1", true}},
       // extension, then "01" (white, black), "1" (black), exit after 3 whites with next colour white
       Bits("000000001111 01 1 000000001 0  1000"), "60"},
      {"input ending mid-row ends after the last complete row", {{"K", -1}, {"Columns", 8}}, Bits("1 001 0111"), "FF"},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(Hex(Fax(c.data, c.params)), c.expected_hex) << c.name;
    } catch (const error& e) {
      // An error is recorded under the name of its case, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": error " << e.code;
    }
  }
}

TEST(CCITT, CodesThatAreNoCodeRaiseCorruptData) {
  DecodeParms p{{"Columns", 8}};
  // The length is given because the literal starts with a NUL, at which a plain C string would
  // end.
  EXPECT_EQ(mira::testkit::ErrorCode([&] { Fax(std::string("\x00\x80\x00", 3), p); }), kVellorRuntimeCorruptDataErr);
  // With this width, adding 7 to round up to whole bytes gives exactly INT32_MAX. The data is
  // empty, so the limit must be enforced without any coded row.
  DecodeParms huge{{"Columns", INT32_MAX - 7}};
  EXPECT_EQ(mira::testkit::ErrorCode([&] { Fax("", huge); }), kVellorRuntimeLimitErr);
}

// Images drawn by Ghostscript, encoded by its fax devices (TIFF, one strip) and compared with its
// own PBM rendering of the same page.
struct Tiff {
  // These defaults stand when the file lacks the tag, so a missing fill order counts as 1.
  uint32_t width = 0, height = 0, compression = 0, t4options = 0, fill_order = 1;
  std::string strip;
  size_t strips = 0;
};

Tiff ReadTiff(const std::string& f) {
  Tiff t;
  // A TIFF file starts with "II" for little-endian or "MM" for big-endian, and all later numbers
  // follow that order.
  bool le = f.size() > 8 && f[0] == 'I';
  auto u16 = [&](size_t o) -> uint32_t {
    // at() throws on an offset outside the file, so a truncated file cannot be read past its end.
    uint8_t a = static_cast<uint8_t>(f.at(o)), b = static_cast<uint8_t>(f.at(o + 1));
    return le ? (a | b << 8) : (a << 8 | b);
  };
  auto u32 = [&](size_t o) -> uint32_t { return le ? (u16(o) | u16(o + 2) << 16) : (u16(o) << 16 | u16(o + 2)); };
  size_t ifd = u32(4);
  uint32_t n = u16(ifd);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The directory is a 2-byte entry count followed by 12-byte entries, so entry 1 starts at ifd
    // + 14.
    size_t e = ifd + 2 + 12 * i;
    uint32_t tag = u16(e), type = u16(e + 2), cnt = u32(e + 4);
    // Type 3 is a 16-bit value stored in the first two bytes of the 4-byte field. Read as 32 bits
    // in a big-endian file, 4 would come out as 0x00040000.
    uint32_t v = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256: t.width = v; break;
      case 257: t.height = v; break;
      case 259: t.compression = v; break;
      case 266: t.fill_order = v; break;
      case 292: t.t4options = v; break;
      // The value is the offset of the data only if there is a single strip, so the count is kept
      // for the caller to check.
      case 273: offset = v; t.strips = cnt; break;
      case 279: count = v; break;
    }
  }
  t.strip = f.substr(offset, count);
  return t;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// PBM raster rows (1 = black).
std::string PbmRaster(const std::string& pbm) {
  std::istringstream in(pbm);
  std::string magic, line;
  std::getline(in, magic);
  int w = 0, h = 0;
  while (std::getline(in, line)) {
    // Comment lines may stand between the magic and the size, so the first other line is taken as
    // width and height.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream(line) >> w >> h;
    break;
  }
  // getline has consumed the newline after the size, so the stream now stands on the first raster
  // byte.
  size_t at = static_cast<size_t>(in.tellg());
  return pbm.substr(at, static_cast<size_t>((w + 7) / 8) * h);
}

TEST(CCITT, MatchesGhostscriptFaxDevices) {
  if (!mira::testkit::HaveTool("gs")) GTEST_SKIP() << "gs not installed";
  // The process id keeps test runs at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("mira-ccitt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "page.ps") << "%!PS\n<< /PageSize [144 72] >> setpagedevice\n"
                                    "/Helvetica findfont 14 scalefont setfont 10 40 moveto (Fax CCITT 123) show\n"
                                    "5 5 moveto 130 20 lineto 3 setlinewidth stroke 100 30 20 0 360 arc fill\n"
                                    "0 0 moveto 144 0 lineto 1 setlinewidth stroke showpage\n";
  auto gs = [&](const std::string& device, const std::string& out) {
    // A MaxStripSize of 0 puts the whole page into one strip, which ReadTiff relies on.
    auto r = mira::testkit::RunProcess({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device, "-r150",
                                        "-dMaxStripSize=0", "-sOutputFile=" + (dir / out).string(),
                                        (dir / "page.ps").string()});
    return r.exit_code == 0;
  };
  ASSERT_TRUE(gs("pbmraw", "page.pbm"));
  std::string expected = PbmRaster(Slurp(dir / "page.pbm"));
  InsideEngine engine;
  for (const char* device : {"tiffg4", "tiffg3", "tiffg32d", "tiffcrle"}) {
    ASSERT_TRUE(gs(device, std::string(device) + ".tif")) << device;
    Tiff t = ReadTiff(Slurp(dir / (std::string(device) + ".tif")));
    ASSERT_EQ(t.strips, 1u) << device;
    ASSERT_EQ(t.fill_order, 1u) << device;
    // The end comes from the row count, not from an end code, and BlackIs1 matches the polarity of
    // PBM.
    DecodeParms p{{"Columns", static_cast<int32_t>(t.width)}, {"Rows", static_cast<int32_t>(t.height)},
                  {"BlackIs1", true}, {"EndOfBlock", false}};
    if (t.compression == 4) {
      p.Set("K", -1);
    } else if (t.compression == 3) {
      // Bit 0 of the T.4 options marks two-dimensional coding. Any positive K selects rows that
      // choose their coding by a tag bit.
      p.Set("K", (t.t4options & 1) ? 4 : 0).Set("EndOfLine", true);
    } else {
      p.Set("EncodedByteAlign", true);
    }
    // The page is 144 by 72 points, so at 150 dpi it has 300 by 150 pixels: 38 bytes per row and
    // 5700 in all.
    ASSERT_EQ(expected.size(), static_cast<size_t>((t.width + 7) / 8) * t.height);
    std::string got = Fax(t.strip, p);
    EXPECT_EQ(got.size(), expected.size()) << device;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary raster.
    EXPECT_TRUE(got == expected) << device;
    // The same through input blocks of random sizes down to one byte.
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      DataBlockStreamRef src = ChunkedStream::Random(t.strip, seed, seed == 1 ? 1 : 40);
      auto chain = BuildFilterChain(src, std::vector<FilterSpec>{{"CCF", &p}});
      // One block is read and dropped so that the rewind has to reset a decoder that has already
      // started.
      chain->NextBlock();
      chain->Rewind();
      EXPECT_TRUE(ReadAll(*chain) == expected) << device << " seed " << seed;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velloria::data_io
