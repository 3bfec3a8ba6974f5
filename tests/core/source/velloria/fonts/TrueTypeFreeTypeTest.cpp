// TrueType programs against FreeType (test-only oracle): cmap lookups, unhinted outlines in font
// units and hinted outlines (FreeType's v35 interpreter) for the Debian DejaVu and Liberation fonts,
// and small probe programs for single instructions and loader rules.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TTCMapOracle.h"
#include "TTProbeFont.h"
#include "velloria/fonts/TTScaler.h"
#include "velloria/fonts/TTStandardNames.h"
#include "velloria/fonts/TrueType.h"

namespace velloria::fonts::parsers {
namespace {

// Every face of Debian's fonts-dejavu-core and fonts-liberation2.
const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf",
};

std::shared_ptr<const std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return nullptr;
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(f),
                                                      std::istreambuf_iterator<char>());
}

using testing::BuildProbeFont;
using testing::FreeTypeNormalizer;
using testing::FreeTypeV35;
using testing::ProbeGlyph;
using testing::PushWords;

// Points of the glyph FreeType loaded against ours relative to the horizontal origin (FreeType
// places the hinted origin at x = 0); true when equal.
bool SameOutline(const FT_Outline& o, const TTGlyphPoints& p) {
  if (uint32_t(o.n_points) != p.n_outline || size_t(o.n_contours) != p.ends.size()) return false;
  const int32_t origin = p.x[p.n_outline];
  for (int i = 0; i < o.n_points; ++i) {
    if (o.points[i].x != p.x[i] - origin || o.points[i].y != p.y[i]) return false;
    if ((o.tags[i] & 1) != (p.on[i] & 1)) return false;
  }
  for (int c = 0; c < o.n_contours; ++c)
    if (o.contours[c] != p.ends[c]) return false;
  return true;
}

// The largest coordinate difference (26.6) between FreeType's points and ours, -1 when the
// outlines differ in structure.
int32_t MaxDeviation(const FT_Outline& o, const TTGlyphPoints& p) {
  if (uint32_t(o.n_points) != p.n_outline || size_t(o.n_contours) != p.ends.size()) return -1;
  const int32_t origin = p.x[p.n_outline];
  int32_t worst = 0;
  for (int i = 0; i < o.n_points; ++i) {
    worst = std::max<int32_t>(worst, std::abs(int32_t(o.points[i].x) - (p.x[i] - origin)));
    worst = std::max<int32_t>(worst, std::abs(int32_t(o.points[i].y) - p.y[i]));
  }
  return worst;
}

class TrueTypeVsFreeType : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes_ = ReadFile(GetParam());
    if (!bytes_) GTEST_SKIP() << "font not installed: " << GetParam();
    ASSERT_EQ(FT_New_Memory_Face(ft_.lib, bytes_->data(), FT_Long(bytes_->size()), 0, &face_), 0);
    font_ = std::make_unique<TrueType>(bytes_);
  }
  void TearDown() override {
    if (face_) FT_Done_Face(face_);
  }
  bool SameOutline(const TTGlyphPoints& p) { return parsers::SameOutline(face_->glyph->outline, p); }

  FreeTypeV35 ft_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  FT_Face face_ = nullptr;
  std::unique_ptr<TrueType> font_;
};

TEST_P(TrueTypeVsFreeType, CMapLookupsMatchFreeType) {
  ASSERT_TRUE(font_->HasCMap());
  for (int kind = 0; kind < 4; ++kind) {
    for (bool symbolic : {false, true}) {
      const auto theirs = testing::FreeTypeCMapLookup(face_, kind, symbolic);
      ASSERT_TRUE(theirs.has_value()) << "kind " << kind;
      const auto ours = font_->CMapLookup(kind, symbolic);
      for (int code = 0; code < 256; ++code)
        EXPECT_EQ(ours[code], (*theirs)[code]) << "kind " << kind << (symbolic ? " symbolic" : "") << " code " << code;
    }
  }
}

TEST_P(TrueTypeVsFreeType, UnhintedOutlinesMatchFreeTypeInFontUnits) {
  uint32_t n = font_->GetGlyphCount();
  uint32_t mismatches = 0;
  for (uint32_t g = 0; g < n; ++g) {
    ASSERT_EQ(FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    TTGlyphPoints p;
    ASSERT_TRUE(font_->LoadGlyphUnits(g, &p)) << "glyph " << g;
    if (!SameOutline(p)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

// Glyph sizes whose own program fails in these fonts (a point index past the glyph's points, an
// instruction left without its argument): the run is abandoned and the glyph drawn unhinted, where
// FreeType skips the faulty instruction and goes on.
struct FaultyGlyphs {
  const char* file;
  uint32_t glyph_sizes;
};
constexpr FaultyGlyphs kFaultyPrograms[] = {
    {"DejaVuSans.ttf", 26},                  // uni019C and uni0250 run IP on an empty stack
    {"DejaVuSans-Bold.ttf", 6},              // uni05D8 and uniFB38 shift point 33 of 28 at 8-10 ppem
    {"DejaVuSansMono-Bold.ttf", 1},          // uni0414 runs SLOOP on an empty stack at 13 ppem
    {"LiberationMono-Regular.ttf", 12},      // uni266B interpolates point 33 of 32 (9-40 ppem)
    {"LiberationMono-Bold.ttf", 12},
    {"LiberationMono-Italic.ttf", 12},
    {"LiberationMono-BoldItalic.ttf", 12},
};

// Glyphs with a component whose transform is not a +-1 diagonal: the component is grid-fitted at
// the size its transform gives and converted back, where FreeType fits it at the glyph's size and
// transforms the result. These differ by design and are held within one pixel of FreeType.
struct ScaledComponentGlyph {
  const char* file;
  uint32_t glyph;
};
constexpr ScaledComponentGlyph kScaledComponentGlyphs[] = {
    {"DejaVuSansMono-Bold.ttf", 209},  // dcaron: the caron scaled by 1.022 x 1.019
};

// Hinted outlines of every glyph at 8-40 ppem against FreeType's v35 interpreter: wherever the
// glyph's program runs to its end, every point must agree; programs failing on a fault of the font
// are counted apart and held to the list above.
TEST_P(TrueTypeVsFreeType, HintedOutlinesAgainstFreeTypeV35) {
  const int sizes[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 32, 40};
  const uint32_t n = font_->GetGlyphCount();
  uint32_t total = 0, mismatches = 0, failed = 0, by_design = 0;
  auto scaled_component = [&](uint32_t g) {
    for (const auto& k : kScaledComponentGlyphs)
      if (k.glyph == g && std::string(GetParam()).ends_with(std::string("/") + k.file)) return true;
    return false;
  };
  // FreeType is asked for monochrome hinting: the engine's GETINFO never reports grayscale, and
  // fonts such as Liberation take other branches when it does.
  for (int ppem : sizes) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, ppem), 0);
    for (uint32_t g = 0; g < n; ++g) {
      ASSERT_EQ(FT_Load_Glyph(face_, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO), 0);
      TTGlyphPoints p;
      ++total;
      ASSERT_TRUE(font_->LoadGlyphPoints(g, ppem, true, &p)) << "glyph " << g << " at " << ppem << " ppem";
      if (!p.hinted && font_->scaler().hinting()) {
        ++failed;
        continue;
      }
      if (scaled_component(g)) {
        const int32_t deviation = MaxDeviation(face_->glyph->outline, p);
        by_design += deviation != 0;
        EXPECT_TRUE(deviation >= 0 && deviation <= 64) << "glyph " << g << " at " << ppem << " ppem: " << deviation;
        continue;
      }
      if (!SameOutline(p)) {
        ++mismatches;
        ADD_FAILURE() << "glyph " << g << " at " << ppem << " ppem differs";
      }
    }
  }
  std::printf("[hinted] %s: %u of %u glyph sizes differ from FreeType v35 (%u not compared: drawn unhinted after a "
              "fault of their own program; %u within a pixel by design: scaled components)\n",
              GetParam(), mismatches, total, failed, by_design);
  RecordProperty("hinted_mismatches", int(mismatches));
  RecordProperty("hinted_total", int(total));
  RecordProperty("program_faults", int(failed));
  uint32_t known = 0;
  for (const auto& f : kFaultyPrograms)
    if (std::string(GetParam()).ends_with(std::string("/") + f.file)) known = f.glyph_sizes;
  EXPECT_EQ(failed, known);
}

// The normalisation against FreeType's on a fixed sample of 16-bit vectors (all sign quadrants,
// near the axes, small and large magnitudes): every one must come out the same, to the last bit.
TEST(TrueTypeVectorNormalisation, AgreesWithFreeTypeOnEveryVector) {
  std::vector<std::pair<int64_t, int64_t>> vectors;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, int64_t(seed >> 8); };
  for (int i = 0; i < 3000; ++i) {
    const int64_t range = int64_t(1) << (1 + next() % 15);
    const int64_t a = next() % (2 * range + 1) - range, b = next() % (2 * range + 1) - range;
    if (a || b) vectors.push_back({a, b});
    if (i % 3 == 0) vectors.push_back({a ? a : 1, next() % 7 - 3});
  }
  uint32_t same = 0;
  for (auto [dx, dy] : vectors) {
    int32_t x = 0, y = 0, fx = 0, fy = 0;
    TTNormalizeVector(dx, dy, &x, &y);
    FreeTypeNormalizer::Normalize(dx, dy, &fx, &fy);
    same += x == fx && y == fy;
  }
  std::printf("[normalise] %u of %zu vectors as FreeType normalises them\n", same, vectors.size());
  EXPECT_EQ(same, vectors.size());
}

INSTANTIATE_TEST_SUITE_P(SystemFonts, TrueTypeVsFreeType, ::testing::ValuesIn(kFonts));

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes the stack's top value into the x of point k (SVTCA x first).
std::vector<uint8_t> WriteX(int k) { return Cat({PushWords({k}), {0x23, 0x48}}); }

// Each probe is a font of small glyph programs; every glyph must come out of both interpreters
// with the same hinted points.
TEST(TrueTypeProbesVsFreeType, InstructionsAndLoaderRulesMatchFreeType) {
  const std::vector<std::pair<int16_t, int16_t>> four = {{0, 0}, {500, 0}, {0, 0}, {0, 0}};
  const std::vector<std::pair<int16_t, int16_t>> five = {{37, 91}, {-200, 55}, {0, 0}, {0, 0}, {0, 0}};
  const uint8_t kSvtcaX = 0x01, kSpvfs = 0x0A, kSfvfs = 0x0B, kGpv = 0x0C, kGfv = 0x0D, kShpix = 0x38;
  // Reports RCVT and MPPEM along x (points 1, 2) and y (points 3, 4), then CVT 1 written along y
  // and read along x (point 0).
  const std::vector<uint8_t> cvt_axes =
      Cat({{kSvtcaX}, PushWords({1, 0}), {0x45, 0x48}, PushWords({2}), {0x4B, 0x48}, {0x00}, PushWords({3, 0}),
           {0x45, 0x48}, PushWords({4}), {0x4B, 0x48}, PushWords({1, 300}), {0x44, kSvtcaX}, PushWords({0, 1}),
           {0x45, 0x48}});
  // Original distances (MD) along y and x into points 3 and 4, then IP of point 2 between points 0
  // and 1 after point 1 moved, along y.
  const std::vector<uint8_t> per_axis =
      Cat({{0x00}, PushWords({3, 0, 1}), {0x4A, 0x48}, {kSvtcaX}, PushWords({4, 0, 1}), {0x4A, 0x48}, {0x00},
           PushWords({1, 200}), {0x48}, PushWords({2, 0, 1}), {0x12, 0x11, 0x39}});
  struct Probe {
    const char* name;
    std::vector<ProbeGlyph> glyphs;
    std::vector<int16_t> cvt;
    int ppem;
    uint16_t units_per_em = 2048;
    int ppem_y = 0;  // non-square pixels: ppem by ppem_y (0: square)
  } probes[] = {
      {"MD 0x49 measures current and 0x4A original distances",
       {{four, Cat({{kSvtcaX}, PushWords({1, 100}), {kShpix}, PushWords({2, 1, 0}), {0x49}, {0x48},
                    PushWords({3, 1, 0}), {0x4A}, {0x48}})}},
       {},
       32},
      {"SPVFS and SFVFS normalise their vectors",
       {{five, Cat({PushWords({3, 4}), {kSpvfs, kGpv}, PushWords({16000, -3000}), {kSfvfs, kGfv, kSvtcaX},
                    WriteX(4), WriteX(3), WriteX(2), WriteX(1)})}},
       {},
       32},
      {"a move along a slanted freedom vector divides by the floored dot product",
       {{five, Cat({PushWords({3, 4}), {kSpvfs}, PushWords({1, 1}), {kSfvfs}, PushWords({0, 20000}), {0x48},
                    PushWords({1, -15000}), {0x48}})},
        {five, Cat({PushWords({-5, 12}), {kSpvfs}, PushWords({7, 2}), {kSfvfs}, PushWords({0, -7700, 1, 14050}),
                    {0x48, 0x48}})}},
       {},
       32},
      {"a freedom vector nearly perpendicular to the projection vector moves as if parallel",
       {{five, Cat({PushWords({16384, 0}), {kSpvfs}, PushWords({-300, 16381}), {kSfvfs}, PushWords({0, 500}),
                    {0x48}})}},
       {},
       32},
      {"ISECT places the point in 26.6 fixed point",
       {{{{-3, 887}, {-1263, 578}, {-621, -1347}, {-1148, 276}, {0, 0}}, Cat({PushWords({4, 0, 1, 2, 3}), {0x0F}})},
        {{{934, 534}, {875, 368}, {-1219, -1117}, {-395, 441}, {0, 0}}, Cat({PushWords({4, 0, 1, 2, 3}), {0x0F}})}},
       {},
       13},
      {"SHZ shifts the points of zp2 whatever zone number it pops",
       {{five, Cat({{kSvtcaX}, PushWords({1, 64}), {kShpix}, PushWords({0, 1}), {0x12, 0x36}})}},
       {},
       32},
      {"CVT entries are scaled with the factor's low six bits cleared, points with the full factor",
       {{five, Cat({{kSvtcaX}, PushWords({0}), {0x45}, WriteX(0), PushWords({1}), {0x45}, WriteX(1),
                    PushWords({2}), {0x45}, WriteX(2), PushWords({3}), {0x45}, WriteX(3)})}},
       {550, 4001, -77, 2047},
       8,
       1000},
      {"MUL rounds the product's magnitude, halves away from zero for either sign",
       {{five, Cat({{kSvtcaX}, PushWords({1, -144, 34}), {0x63, 0x48}, PushWords({2, 144, 34}), {0x63, 0x48},
                    PushWords({3, 144, -33}), {0x63, 0x48}})}},
       {},
       32},
      {"MPS answers the ppem", {{four, Cat({{0x4C, kSvtcaX}, WriteX(2), {0x4B}, WriteX(3)})}}, {}, 13},
      {"every glyph starts from the CVT and storage the control-value program left",
       {{four, Cat({{kSvtcaX}, PushWords({0, 500}), {0x44}, PushWords({0, 700}), {0x42}, PushWords({0}), {0x16},
                    PushWords({0, 300}), {0x48}})},
        {four, Cat({{kSvtcaX}, PushWords({0}), {0x45}, WriteX(1), PushWords({0}), {0x43}, WriteX(2),
                    PushWords({0}), {0x15}, PushWords({0}), {0x46}, PushWords({1}), {0x15}, WriteX(3)})}},
       {100},
       32},
      {"each component's program starts from the CVT the control-value program left",
       {{{{0, 0}}, Cat({PushWords({0, 0}), {0x45}, PushWords({64}), {0x60, 0x44}})},
        {four, Cat({{kSvtcaX}, PushWords({0}), {0x45}, WriteX(1)})},
        {{}, {kSvtcaX}, 0, {0, 1}}},
       {100},
       32},
      {"a composite's program sees its advance phantom point's original position unrounded",
       {{four, {}}, {{}, Cat({{kSvtcaX}, PushWords({1, 5}), {0x47, 0x48}, PushWords({2, 5}), {0x46, 0x48}}), 0, {0}}},
       {},
       13},
      {"a composite with its component's metrics and a program grid-fits the lent phantom points",
       {{five, Cat({{kSvtcaX}, PushWords({5, -40}), {kShpix}, PushWords({6, -40}), {kShpix}}), 30},
        {{},
         Cat({{kSvtcaX}, PushWords({0, 6}), {0x46, 0x48}, PushWords({1, 6}), {0x47, 0x48}, PushWords({2, 5}),
              {0x47, 0x48}}),
         0,
         {0},
         0x0200}},
       {},
       32},
      {"with wide pixels, CVT reads and writes and MPPEM along an axis are in that axis' pixels",
       {{five, cvt_axes}},
       {1000, 0},
       16,
       2048,
       12},
      {"with tall pixels, CVT reads and writes and MPPEM along an axis are in that axis' pixels",
       {{five, cvt_axes}},
       {1000, 0},
       12,
       2048,
       16},
      {"with non-square pixels, a CVT entry written along a slanted vector is stored rounded",
       {{five, Cat({PushWords({16012, -3471}), {kSpvfs}, PushWords({1, 62}), {0x44}, PushWords({3, 1}),
                    {0x45, kSvtcaX, 0x48}})}},
       {0, 0},
       16,
       2048,
       12},
      {"with non-square pixels, original distances and interpolation scale font units per axis",
       {{five, per_axis}},
       {},
       16,
       2048,
       11},
      {"IP between references with one original position keeps the raw original offset",
       {{{{0, 0}, {500, 0}, {300, 0}, {0, 0}},
         Cat({{kSvtcaX}, PushWords({0, 64}), {kShpix}, PushWords({2, 0, 0}), {0x11, 0x12}, {0x39}})}},
       {},
       16},
      {"the phantom points are rounded where they lie and the outline keeps its scaled place",
       {{five, {kSvtcaX}, 100},
        {five, {}, -100},
        {five, {kSvtcaX}, 150},
        {five, Cat({{kSvtcaX}, PushWords({6}), {0x46}, WriteX(2), PushWords({5}), {0x46}, WriteX(3)}), 60}},
       {},
       16},
  };
  FreeTypeV35 ft;
  for (const Probe& probe : probes) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(BuildProbeFont(probe.glyphs, probe.cvt, probe.units_per_em));
    TrueType ours(bytes);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(ft.lib, bytes->data(), FT_Long(bytes->size()), 0, &face), 0) << probe.name;
    const int ppem_y = probe.ppem_y ? probe.ppem_y : probe.ppem;
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, FT_UInt(probe.ppem), FT_UInt(ppem_y)), 0);
    for (uint32_t g = 0; g < probe.glyphs.size(); ++g) {
      ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO), 0);
      TTGlyphPoints p;
      ASSERT_TRUE(ours.LoadGlyphPoints(g, probe.ppem, ppem_y, true, &p)) << probe.name;
      EXPECT_EQ(ours.scaler().last_status(), 0) << probe.name;
      EXPECT_TRUE(SameOutline(face->glyph->outline, p)) << probe.name << ", glyph " << g;
    }
    FT_Done_Face(face);
  }
}

}  // namespace
}  // namespace velloria::fonts::parsers
