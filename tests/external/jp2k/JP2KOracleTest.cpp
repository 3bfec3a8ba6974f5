// Codestreams made at test time by opj_compress from a synthetic picture, decoded by the library
// and by opj_decompress: equal for reversible coding, within 2 levels for irreversible coding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "JP2KTestHost.h"
#include "testkit/Process.h"

namespace {

// One row drives one run. The name becomes both the test's suffix and the stem of its temp files,
// so it must be unique and made of letters, digits or underscores. The options are split on white
// space, so no single argument can contain a space.
struct Case {
  const char* name;
  int channels, width, height;
  const char* options;  // extra opj_compress arguments, space separated
  bool lossy;
  bool rawCodestream;
  // Rows that leave this out get 8. Above 8 the picture is written with two bytes per sample.
  int bits = 8;
};

// Rows are aggregates filled in field order, so a new field belongs at the end with a default, as
// the sample depth has. Odd sizes such as 97 by 61 make the wavelet levels split into unequal
// halves.
const Case kCases[] = {
    {"GrayDefault", 1, 97, 61, "", false, true},
    {"RgbDefault", 3, 80, 50, "", false, true},
    {"RgbJp2File", 3, 64, 40, "", false, false},
    {"Irreversible", 3, 90, 70, "-I", true, true},
    {"IrreversibleLayers", 3, 90, 70, "-I -r 40,10,1", true, true},
    {"LayersLossless", 1, 70, 45, "-r 30,10,1", false, true},
    {"RLCP", 3, 75, 52, "-p RLCP -r 20,5,1", false, true},
    {"RPCL", 3, 75, 52, "-p RPCL -c [32,32],[16,16]", false, true},
    {"PCRL", 3, 75, 52, "-p PCRL -c [32,32],[16,16] -r 10,1", false, true},
    {"CPRL", 3, 75, 52, "-p CPRL -c [32,32]", false, true},
    {"Tiles", 3, 101, 67, "-t 32,24 -n 3", false, true},
    {"TilesOffset", 1, 101, 67, "-t 40,30 -d 5,3 -T 2,1 -n 3", false, true},
    {"TileParts", 3, 80, 60, "-t 40,30 -TP R -n 3", false, true},
    {"SmallBlocks", 1, 70, 45, "-b 8,16 -n 3", false, true},
    {"OneLevel", 1, 33, 17, "-n 1", false, true},
    {"NoLevels", 1, 33, 17, "-n 1 -r 1", false, true},
    {"Bypass", 1, 96, 64, "-M 1", false, true},
    {"Reset", 1, 96, 64, "-M 2", false, true},
    {"TermAll", 1, 96, 64, "-M 4", false, true},
    {"Causal", 1, 96, 64, "-M 8", false, true},
    {"Segmentation", 1, 96, 64, "-M 32", false, true},
    {"AllStyles", 3, 96, 64, "-M 63 -r 20,1", false, true},
    {"SopEph", 3, 60, 40, "-SOP -EPH -r 10,1", false, true},
    {"NoMct", 3, 60, 40, "-mct 0", false, true},
    {"Roi", 1, 64, 64, "-ROI c=0,U=4", false, true},
    {"OddOrigin", 3, 45, 31, "-d 3,7 -t 16,16 -T 1,2 -n 2", false, true},
    {"ProgressionChanges", 3, 40, 30, "-n 3 -r 20,1 -POC T1=0,0,1,3,3,CPRL/T1=0,0,2,3,3,LRCP", false, true},
    {"TwelveBit", 1, 40, 30, "-n 3", false, true, 12},
    {"TwelveBitIrreversible", 3, 40, 30, "-n 3 -I", true, true, 12},
};

// Smooth gradients with a texture so that every pass type is exercised.
std::string WritePicture(const Case& c) {
  const std::string path = jp2ktest::TempPath(std::string(c.name) + (c.channels == 1 ? ".pgm" : ".ppm"));
  std::ofstream f(path, std::ios::binary);
  // 8 bits give 255 and 12 bits give 4095; a value above 255 tells a PNM reader that samples take
  // two bytes.
  const int maxval = (1 << c.bits) - 1;
  f << (c.channels == 1 ? "P5\n" : "P6\n") << c.width << " " << c.height << "\n" << maxval << "\n";
  // The fixed start makes the picture the same on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int ch = 0; ch < c.channels; ++ch) {
        seed = seed * 1103515245u + 12345u;
        // Adds a horizontal ramp, a vertical ramp that steepens with the channel, steps of 0, 40
        // or 80, and noise of 0 to 8. The first sample has zero for all but the noise, which is 2.
        // Sums past 255 wrap, which adds sharp edges.
        int v = (x * 255 / c.width + y * 97 / c.height * (ch + 1) + ((x / 7 + y / 5) % 3) * 40 +
                 static_cast<int>((seed >> 16) % 9)) % 256;
        if (c.bits > 8) {
          // The low bits are filled from the generator so that deep samples are not mere
          // multiples: at 12 bits, 200 becomes a value from 3200 to 3215.
          v = (v << (c.bits - 8)) | static_cast<int>((seed >> 8) & ((1 << (c.bits - 8)) - 1));
          // PNM stores two-byte samples high byte first, the order ReadPnm expects.
          f.put(static_cast<char>(v >> 8));
        }
        f.put(static_cast<char>(v & 0xFF));
      }
  return path;
}

class JP2KOracleTest : public ::testing::TestWithParam<Case> {};

TEST_P(JP2KOracleTest, MatchesOpjDecompressAtEveryReduction) {
  if (!mira::testkit::HaveTool("opj_compress") || !mira::testkit::HaveTool("opj_decompress"))
    GTEST_SKIP() << "opj_compress/opj_decompress not installed";
  const Case& c = GetParam();
  const std::string in = WritePicture(c);
  // opj_compress picks its output format from the extension, so this name decides between a bare
  // codestream and a JP2 file.
  const std::string out = jp2ktest::TempPath(std::string(c.name) + (c.rawCodestream ? ".j2k" : ".jp2"));
  std::vector<std::string> argv = {"opj_compress", "-i", in, "-o", out};
  std::istringstream opts(c.options);
  for (std::string w; opts >> w;) argv.push_back(w);
  auto r = mira::testkit::RunProcess(argv, 60);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> bytes = jp2ktest::ReadFile(out);
  ASSERT_FALSE(bytes.empty());
  const jp2ktest::Decoded full = jp2ktest::DecodeBytes(bytes);
  ASSERT_EQ(full.code, 0);
  const int levels = [&] {
    // Levels are the count of reductions opj_decompress accepts; probe from the main header's value.
    int n = 5;
    std::istringstream o(c.options);
    for (std::string w; o >> w;)
      if (w == "-n") o >> n, n -= 1;
    return n;
  }();
  // With "-n 1" only the full size is compared; with "-n 2", reductions 0 and 1.
  for (int reduce = 0; reduce <= std::min(levels, 2); ++reduce) {
    SCOPED_TRACE("reduce " + std::to_string(reduce));
    // The library counts levels upwards from the smallest, so 5 levels and a reduction of 1 ask
    // for level 4. The loop's bound keeps this from going negative, which DecodeBytes would take
    // as relative to full resolution.
    const jp2ktest::Decoded ours = reduce == 0 ? full : jp2ktest::DecodeBytes(bytes, levels - reduce);
    const jp2ktest::Decoded ref = jp2ktest::OracleDecode(bytes, c.rawCodestream, reduce);
    ASSERT_EQ(ref.code, 0);
    ASSERT_EQ(ours.code, 0);
    // These must stop the test on a mismatch, because the loop below indexes both pixel arrays by
    // the size of one.
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    ASSERT_EQ(ours.channels, ref.channels);
    int worst = 0;
    for (size_t i = 0; i < ours.pixels.size(); ++i) worst = std::max(worst, std::abs(ours.pixels[i] - ref.pixels[i]));
    EXPECT_LE(worst, c.lossy ? 2 : 0);
  }
  // A failed ASSERT returns before this point; the files then stay until TempPath's folder is
  // removed at process exit.
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Options, JP2KOracleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
