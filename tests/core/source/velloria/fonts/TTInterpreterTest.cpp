// The TrueType instruction interpreter on hand-made programs: arithmetic and rounding edge cases,
// budgets, CVT bounds, point bounds and DELTA matching.
#include <gtest/gtest.h>

#include <vector>

#include "velloria/fonts/TTInterpreter.h"

namespace velloria::fonts {
namespace {

struct Machine {
  TTGlobals g;
  TTZone twilight, glyph;

  explicit Machine(uint32_t cvt_count = 10) {
    g.max_stack = 64;
    g.stack.assign(64, 0);
    g.storage.assign(8, 0);
    g.cvt_count = cvt_count;
    g.cvt.assign(std::max<uint32_t>(cvt_count, 256), 0);
    g.fdefs.assign(4, TTDefinition{});
    g.idefs.assign(2, TTDefinition{});
    g.ppem = 12;
    g.main_scale = parsers::TTScale::Make(12 << 16, 2048);
    twilight.Resize(4);
    twilight.ends = {3};
    twilight.bound = 4;
    glyph.Resize(4 + 8);  // four outline points and the phantom points
    glyph.ends = {3};
    glyph.bound = 4 + 4;
    g.program_kind = 2;
  }
  // Runs `code` as a glyph program; the font program holds `fpgm` (function definitions).
  int32_t Run(std::vector<uint8_t> code, std::vector<uint8_t> fpgm = {}) {
    if (!fpgm.empty()) {
      g.fpgm = fpgm;
      int32_t rc = TrueTypeInterpreter::RunFontProgram(twilight, glyph, g);
      if (rc) return rc;
    }
    g.program_kind = 2;
    g.gs = g.defaults;
    return TrueTypeInterpreter::Execute(twilight, glyph, g, code);
  }
};

// PUSHB helpers.
std::vector<uint8_t> PushB(std::initializer_list<uint8_t> v) {
  std::vector<uint8_t> out;
  out.push_back(0x40);
  out.push_back(uint8_t(v.size()));
  for (uint8_t b : v) out.push_back(b);
  return out;
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts)
    for (uint8_t b : p) out.push_back(b);
  return out;
}

TEST(TTInterpreter, ResultCodesOfProgramsAtTheirLimits) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    std::vector<uint8_t> fpgm;
    int32_t expected;
  } cases[] = {
      {"SWAP on one element", Cat({PushB({1}), {0x23}}), {}, kTTErrStackUnderflow},
      {"DIV by zero", Cat({PushB({2, 0}), {0x62}}), {}, kTTErrDivideByZero},
      {"a backward jump forever ends on the jump budget", {0xB8, 0xFF, 0xFD, 0x1C}, {}, kTTErrJumpBudget},
      {"self-calling function", Cat({PushB({0}), {0x2B}}), Cat({PushB({0}), {0x2C}, PushB({0}), {0x2B, 0x2D}}),
       kTTErrCallDepth},
      {"LOOPCALL with a huge count stops on the instruction budget",
       Cat({{0xB8, 0x7F, 0xFF, 0xB0, 0x10, 0x60}, {0xB8, 0x7F, 0xFF, 0x63}, {0xB0, 0x00, 0x2A}}),
       Cat({PushB({0}), {0x2C, 0x2D}}), kTTErrInstructionBudget},
      {"FDEF in a glyph program", Cat({PushB({0}), {0x2C, 0x2D}}), {}, kTTErrFdefInGlyph},
      {"0x7B is no instruction", {0x7B}, {}, kTTErrBadOpcode},
      {"IF without EIF", Cat({PushB({0}), {0x58, 0x20}}), {}, kTTErrNoEif},
      {"point past the glyph's points and first four phantoms", Cat({PushB({8}), {0x2E}}), {}, kTTErrBadPoint},
      {"first phantom points are reachable", Cat({PushB({7}), {0x2E}}), {}, 0},
      {"WCVTP past the CVT count", Cat({PushB({200, 1}), {0x44}}), {}, kTTErrBadCvt},
      {"RCVT past 256", Cat({{0xB8, 0x01, 0x00}, {0x45}}), {}, kTTErrBadCvt},
      {"storage index outside", Cat({PushB({8}), {0x43}}), {}, kTTErrBadStorage},
      {"ENDF outside a definition", {0x2D}, {}, kTTErrBadOpcode},
      // SPVTL's first point lies in zp2 and its second in zp1: each is checked against its own zone.
      {"SPVTL point past the twilight zone of zp2", Cat({PushB({0}), {0x15}, PushB({0, 6}), {0x06}}), {},
       kTTErrBadPoint},
      {"SDPVTL point past the twilight zone of zp1", Cat({PushB({0}), {0x14}, PushB({6, 0}), {0x86}}), {},
       kTTErrBadPoint},
      {"SPVTL points within their zones", Cat({PushB({0}), {0x15}, PushB({6, 3}), {0x07}}), {}, 0},
  };
  for (auto& c : cases) {
    Machine m;
    EXPECT_EQ(m.Run(c.code, c.fpgm), c.expected) << c.what;
  }
}

TEST(TTInterpreter, ArithmeticAndRoundingAnswers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    int32_t top;
  } cases[] = {
      {"DIV 2 by 3 truncates", Cat({PushB({2, 3}), {0x62}}), 42},
      {"ODD of 32 after RTDG", Cat({{0x3D}, PushB({32}), {0x56}}), 1},
      {"ODD of 96 after RTDG", Cat({{0x3D}, PushB({96}), {0x56}}), 0},
      {"GETINFO 1 is the version", Cat({PushB({1}), {0x88}}), 37},
      {"GETINFO 6 upright", Cat({PushB({6}), {0x88}}), 0},
      {"GETINFO 32 no grayscale", Cat({PushB({32}), {0x88}}), 0},
      {"SROUND 0x48 rounds 40 to 64", Cat({PushB({0x48}), {0x76}, PushB({40}), {0x68}}), 64},
      {"SROUND 0x48 rounds 31 to 0", Cat({PushB({0x48}), {0x76}, PushB({31}), {0x68}}), 0},
      {"RCVT of an entry between the count and 256 reads zero", Cat({PushB({200}), {0x45}}), 0},
      {"MPPEM", {0x4B}, 12},
      {"RTHG of 0 keeps the half grid", Cat({{0x19}, PushB({0}), {0x68}}), 32},
  };
  for (auto& c : cases) {
    Machine m;
    ASSERT_EQ(m.Run(c.code), 0) << c.what;
    EXPECT_EQ(m.g.stack[0], c.top) << c.what;
  }
}

TEST(TTInterpreter, CvtReadsFailWithoutAnyCvt) {
  Machine m(0);
  EXPECT_EQ(m.Run(Cat({PushB({0}), {0x45}})), kTTErrBadCvt);
}

TEST(TTInterpreter, DeltaPairsMatchWhateverTheirOrder) {
  // At 12 ppem with delta base 9, nibble 3 applies. The matching pair sits below a larger nibble,
  // so a search that assumes sorted pairs would miss it.
  Machine m;
  // pairs (arg, point): (0x3F -> +8 steps of 1/8 px = +64, point 1), (0x5F, point 2); n = 2
  auto code = Cat({PushB({0x3F, 1, 0x5F, 2, 2}), {0x01, 0x5D}});
  ASSERT_EQ(m.Run(code), 0);
  EXPECT_EQ(m.glyph.cx[1], 64);
  EXPECT_EQ(m.glyph.cx[2], 0);
  EXPECT_EQ(m.glyph.touch[1] & 1, 1);
}

// SDS and SDB take whatever the program pushes: a shift outside 0..31 is held to that range and a
// base at the top of the 32-bit range matches no ppem (no overflow on the way).
TEST(TTInterpreter, DeltaShiftAndBaseAtTheirExtremes) {
  const std::vector<uint8_t> int_max = {0xB8, 0x80, 0x00, 0xB8, 0x80, 0x00, 0x63, 0xB0, 128, 0x63,
                                        0xB8, 0x10, 0x00, 0x63, 0xB0, 1, 0x61};  // 2^31 wraps; minus 1
  struct Case {
    const char* what;
    std::vector<uint8_t> setup;
    int32_t moved;
  } cases[] = {
      {"a negative shift shifts by nothing", {0xB8, 0xFF, 0xFF, 0x5F}, 8 * 64},
      {"a shift past 31 shifts by 31", Cat({PushB({40}), {0x5F}}), 0},
      {"a base near the top of the range", Cat({int_max, {0x5E}}), 0},
  };
  for (auto& c : cases) {
    Machine m;
    ASSERT_EQ(m.Run(Cat({c.setup, PushB({0x3F, 1, 1}), {0x01, 0x5D}})), 0) << c.what;  // +8 steps on point 1
    EXPECT_EQ(m.glyph.cx[1], c.moved) << c.what;
  }
}

TEST(TTInterpreter, NoHintingBelowTwoPixelsPerEm) {
  Machine m;
  m.g.ppem = 1;
  EXPECT_EQ(m.Run({0x7B}), 0);  // the run ends before its first instruction
}

TEST(TTInterpreter, TwilightPointsSurviveBetweenGlyphPrograms) {
  Machine m;
  m.twilight.touch.assign(4, 0);
  // SZP0 0, MIAP with CVT 3 (64) on twilight point 1
  m.g.cvt[3] = 128;
  ASSERT_EQ(m.Run(Cat({PushB({0}), {0x13}, PushB({1, 3}), {0x3E}})), 0);
  EXPECT_EQ(m.twilight.cx[1], 128);
  ASSERT_EQ(m.Run({}), 0);
  EXPECT_EQ(m.twilight.cx[1], 128);
}

// Points that a hostile program has spread across the whole 32-bit range: differences, cross
// products and moves leave 32 bits, yet the instructions complete and move their points (the
// sanitizer build checks that no signed overflow occurs on the way).
TEST(TTInterpreter, InstructionsOnFarApartPointsComplete) {
  const int32_t far = 0x40000000;
  struct Case {
    const char* what;
    int32_t cx[4], cy[4], ox[4];
    std::vector<uint8_t> code;
    uint32_t point;
    uint8_t touched;
  } cases[] = {
      {"ISECT of lines 0-1 and 2-3", {-far, far, -far, far}, {-far, far, far, -far}, {},
       Cat({PushB({4, 0, 1, 2, 3}), {0x0F}}), 4, 3},
      // rp1 = 0 and rp2 = 1 one unit apart originally but far apart now: point 2 lands far out.
      {"IP far beyond its references", {0, far, -far, 0}, {}, {0, 1, 4, 0},
       Cat({{0x01}, PushB({0}), {0x11}, PushB({1}), {0x12}, PushB({2}), {0x39}}), 2, 1},
  };
  for (auto& c : cases) {
    Machine m;
    for (int i = 0; i < 4; ++i) m.glyph.cx[i] = c.cx[i], m.glyph.cy[i] = c.cy[i], m.glyph.ox[i] = c.ox[i];
    ASSERT_EQ(m.Run(c.code), 0) << c.what;
    EXPECT_EQ(m.glyph.touch[c.point], c.touched) << c.what;
  }
}

// SPVFS normalises its vector the way the reference rasterizer does for these vectors: the
// components are truncated (nearest rounding would give 15693,-4708 or -15288,5892), whatever
// the sign quadrant and magnitude.
TEST(TTInterpreter, VectorsFromStackAreNormalisedByTruncation) {
  struct Case {
    int dx, dy;
    int32_t x, y;
  } cases[] = {
      {1, 0, 16384, 0},          {0, -1, 0, -16384},         {1, 1, 11585, 11585},
      {3, 4, 9830, 13107},       {-3, 4, -9830, 13107},      {100, 7, 16344, 1144},
      {30, -9, 15693, -4707},    {-96, 37, -15287, 5892},    {8, -14, 8128, -14225},
      {5, 20, 3973, 15894},      {-1, -26366, 0, -16384},    {1, 751, 21, 16384},
      {-7140, -9133, -10091, -12907}, {32767, -32768, 11585, -11585},
  };
  for (const Case& c : cases) {
    Machine m;
    const std::vector<uint8_t> code = {0xB9, uint8_t(c.dx >> 8), uint8_t(c.dx), uint8_t(c.dy >> 8), uint8_t(c.dy),
                                       0x0A, 0x0C};  // PUSHW dx dy, SPVFS, GPV
    ASSERT_EQ(m.Run(code), 0) << c.dx << "," << c.dy;
    EXPECT_EQ(m.g.stack[0], c.x) << c.dx << "," << c.dy;
    EXPECT_EQ(m.g.stack[1], c.y) << c.dx << "," << c.dy;
    // Line-based setters see coordinate differences far past 16 bits: exact multiples give the
    // same answer, and the zero vector the x axis.
    int32_t x = 0, y = 0;
    TTNormalizeVector(int64_t(c.dx) * 65536, int64_t(c.dy) * 65536, &x, &y);
    EXPECT_EQ(x, c.x) << c.dx << "," << c.dy;
    EXPECT_EQ(y, c.y) << c.dx << "," << c.dy;
  }
  int32_t x = 0, y = 0;
  TTNormalizeVector(0, 0, &x, &y);
  EXPECT_EQ(x, 16384);
  EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace velloria::fonts
