// CFF programs and Type 2 charstrings from small fonts assembled here: structure checks, limits
// on hostile charstrings, accented characters and per-Font-DICT matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FontBuilders.h"
#include "FreeTypeOracle.h"
#include "velloria/fonts/CFF.h"
#include "velloria/fonts/CharstringHints.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::fonts {
namespace {

using testing::BuildCff;
using testing::Bytes;
using testing::CffRecipe;
using testing::CS;

constexpr int kRMoveTo = 21, kRLineTo = 5, kEndChar = 14, kCallSubr = 10, kReturn = 11, kHStemHM = 18,
              kHintMask = 19, kDiv = 0x0C0C;

std::shared_ptr<parsers::CFF> Make(const Bytes& bytes) {
  return std::make_shared<parsers::CFF>(testing::StoreOf(bytes));
}

using mira::testkit::ErrorCode;

// The outline as drawing asks for it.
std::vector<PathPoint> Outline(const parsers::CFF& font, uint32_t glyph, Matrix m = Matrix{1, 0, 0, 1, 0, 0},
                               Matrix* answer_out = nullptr) {
  GlyphPath path;
  Matrix answer;
  font.GetGlyphOutline(path, answer, glyph, m);
  if (answer_out) *answer_out = answer;
  return path.points();
}

CffRecipe Basic() {
  CffRecipe s;
  s.charstrings.push_back(CS().Op(kEndChar).b);
  s.charstrings.push_back(CS().N(10).N(20).Op(kRMoveTo).N(30).N(0).N(0).N(40).Op(kRLineTo).Op(kEndChar).b);
  return s;
}

TEST(CFFTest, ReadsAMinimalFontAndItsOutline) {
  auto font = Make(BuildCff(Basic()));
  EXPECT_EQ(font->GetGlyphCount(), 2u);
  EXPECT_EQ(font->GetGlyphLookupKind(), kLookupByName);
  const auto pts = Outline(*font, 1);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[0].kind, imaging_model::kPathMove);
  EXPECT_FLOAT_EQ(pts[2].x, 40);
  EXPECT_FLOAT_EQ(pts[2].y, 60);
  EXPECT_EQ(pts[3].kind, imaging_model::kPathClose);
  // A leading width operand on the moveto leaves the outline unchanged.
  CffRecipe w = Basic();
  w.charstrings[1] = CS().N(99).N(10).N(20).Op(kRMoveTo).N(30).N(0).N(0).N(40).Op(kRLineTo).Op(kEndChar).b;
  const auto with_width = Outline(*Make(BuildCff(w)), 1);
  ASSERT_EQ(with_width.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(std::memcmp(&pts[i], &with_width[i], sizeof(PathPoint)), 0);
}

TEST(CFFTest, SameGlyphsInsideAnOpenTypeWrapper) {
  const Bytes cff = BuildCff(Basic());
  Bytes otf(1000, 0);
  std::memcpy(otf.data(), "OTTO\0\1", 6);
  std::memcpy(otf.data() + 12, "CFF ", 4);
  otf[12 + 8 + 2] = 1000 >> 8;
  otf[12 + 8 + 3] = 1000 & 0xFF;
  otf.insert(otf.end(), cff.begin(), cff.end());
  auto store = testing::StoreOf(otf);
  EXPECT_EQ(DetectFontProgramKind(store), kFontProgramCFF);
  auto wrapped = std::make_shared<parsers::CFF>(store);
  const auto a = Outline(*wrapped, 1), b = Outline(*Make(cff), 1);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(PathPoint)), 0);
}

TEST(CFFTest, StructuralFaultsAreCorruptData) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    CffRecipe recipe;
  };
  CffRecipe two = Basic();
  two.fonts_in_name_index = 2;
  std::vector<Case> cases = {
      {"two fonts", [](Bytes&) {}, two},
      {"major version 2", [](Bytes& b) { b[0] = 2; }, Basic()},
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, Basic()},
      {"CharStrings offsets not monotonic",
       [](Bytes& b) {
         // The CharStrings INDEX is the last big INDEX with 4-byte offsets holding 1, 2, ...: make
         // its second offset smaller than its first by finding the pattern 00 00 00 01 00 00 00 02.
         const uint8_t pat[] = {0, 0, 0, 1, 0, 0, 0, 2};
         for (size_t i = b.size() - sizeof pat; i > 0; --i)
           if (std::memcmp(&b[i], pat, sizeof pat) == 0) {
             b[i + 3] = 3;
             return;
           }
       },
       Basic()},
  };
  for (auto& c : cases) {
    Bytes bytes = BuildCff(c.recipe);
    c.spoil(bytes);
    EXPECT_EQ(ErrorCode([&] { Make(bytes); }), kVellorRuntimeCorruptDataErr) << c.name;
    std::shared_ptr<Font> font;
    CreateFontProgram(font, kFontProgramCFF, testing::StoreOf(bytes), false);
    EXPECT_FALSE(font) << c.name;
  }
}

TEST(CFFTest, RealOperands) {
  struct Case {
    Bytes nibbles;
    float value;  // NaN: corrupt data
  };
  const float bad = NAN;
  const std::vector<Case> cases = {
      {{0x1A, 0x25, 0xFF}, 1.25f},
      {{0xE2, 0xB3, 0xFF}, -2000.0f},
      {{0x2E, 0x1F}, bad},                                   // minus after a digit
      {{0x1A, 0x2A, 0x3F}, bad},                             // second point
      {{0x1D, 0xFF}, bad},                                   // reserved nibble
      {{0x1B, 0x21, 0x47, 0x48, 0x36, 0x47, 0xFF}, bad},     // exponent 2147483647: out of range, at once
      {{0x1C, 0x21, 0x47, 0x48, 0x36, 0x47, 0xFF}, 0.0f},    // tiny
      {{0x12, 0x34}, bad},                                   // cut short
  };
  for (const Case& c : cases) {
    std::vector<parsers::DictOperand> stack;
    if (std::isnan(c.value)) {
      EXPECT_EQ(ErrorCode([&] {
                  parsers::CFF::ReadRealOperand(stack, c.nibbles.data(), 0, static_cast<uint32_t>(c.nibbles.size()));
                }),
                kVellorRuntimeCorruptDataErr);
    } else {
      parsers::CFF::ReadRealOperand(stack, c.nibbles.data(), 0, static_cast<uint32_t>(c.nibbles.size()));
      ASSERT_EQ(stack.size(), 1u);
      EXPECT_FLOAT_EQ(stack[0].value, c.value);
    }
  }
}

TEST(CFFTest, SubroutineBiasFollowsTheSubroutineCount) {
  for (auto [count, bias] : std::vector<std::pair<int, int>>{{1239, 107}, {1240, 1131}, {33900, 32768}}) {
    CffRecipe s = Basic();
    s.local_subrs.assign(static_cast<size_t>(count), CS().Op(kReturn).b);
    s.local_subrs[0] = CS().N(0).N(77).Op(kRLineTo).Op(kReturn).b;
    s.charstrings[1] = CS().N(0).N(0).Op(kRMoveTo).N(-bias).Op(kCallSubr).Op(kEndChar).b;
    const auto pts = Outline(*Make(BuildCff(s)), 1);
    ASSERT_GE(pts.size(), 2u) << count;
    EXPECT_FLOAT_EQ(pts[1].y, 77) << count;
  }
}

CffRecipe Chain(int depth) {
  // Subroutine k calls k + 1; the last draws. The charstring calls subroutine 0.
  CffRecipe s = Basic();
  for (int k = 0; k < depth; ++k)
    s.local_subrs.push_back(k + 1 < depth ? CS().N(k + 1 - 107).Op(kCallSubr).Op(kReturn).b
                                          : CS().N(0).N(5).Op(kRLineTo).Op(kReturn).b);
  s.charstrings[1] = CS().N(0).N(0).Op(kRMoveTo).N(-107).Op(kCallSubr).Op(kEndChar).b;
  return s;
}

TEST(CFFTest, HostileCharstringsAreBounded) {
  EXPECT_EQ(Outline(*Make(BuildCff(Chain(10))), 1).size(), 3u);
  EXPECT_EQ(ErrorCode([&] { Outline(*Make(BuildCff(Chain(11))), 1); }), kVellorRuntimeCorruptDataErr);

  // Fan-out: each of ten levels calls the next ten times (10^10 calls) – stopped by the budget.
  CffRecipe fan = Basic();
  for (int k = 0; k < 10; ++k) {
    CS body;
    for (int i = 0; i < 10; ++i) {
      if (k + 1 < 10) body.N(k + 1 - 107).Op(kCallSubr);
      else body.N(1).N(1).Op(kRLineTo);
    }
    fan.local_subrs.push_back(body.Op(kReturn).b);
  }
  fan.charstrings[1] = CS().N(0).N(0).Op(kRMoveTo).N(-107).Op(kCallSubr).Op(kEndChar).b;
  EXPECT_EQ(ErrorCode([&] { Outline(*Make(BuildCff(fan)), 1); }), kVellorRuntimeCorruptDataErr);

  // Division by zero gives a finite result.
  CffRecipe div = Basic();
  div.charstrings[1] = CS().N(0).N(0).Op(kRMoveTo).N(10).N(0).Op(kDiv).N(50).Op(kRLineTo).Op(kEndChar).b;
  for (const PathPoint& p : Outline(*Make(BuildCff(div)), 1)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

  // A stack overflow, a return at top level and an escape at the end are corrupt data.
  for (const Bytes& body : {Bytes(49, 139), CS().Op(kReturn).b, Bytes{12}}) {
    CffRecipe s = Basic();
    s.charstrings[1] = body;
    EXPECT_EQ(ErrorCode([&] { Outline(*Make(BuildCff(s)), 1); }), kVellorRuntimeCorruptDataErr);
  }
}

TEST(CFFTest, HintMaskAllowsAtMost96Stems) {
  for (int stems : {96, 97}) {
    CS cs;
    int left = stems;
    while (left > 0) {
      const int now = std::min(left, 24);
      for (int i = 0; i < now; ++i) cs.N(10).N(5);
      cs.Op(kHStemHM);
      left -= now;
    }
    cs.Op(kHintMask);
    for (int i = 0; i < (stems + 7) / 8; ++i) cs.Raw({0xFF});
    cs.N(0).N(0).Op(kRMoveTo).N(5).N(5).Op(kRLineTo).Op(kEndChar);
    CffRecipe s = Basic();
    s.charstrings[1] = cs.b;
    auto font = Make(BuildCff(s));
    if (stems == 96) {
      EXPECT_EQ(Outline(*font, 1).size(), 3u);
    } else {
      EXPECT_EQ(ErrorCode([&] { Outline(*font, 1); }), kVellorRuntimeCorruptDataErr);
    }
  }
}

TEST(CFFTest, EndcharAccentPlacesAccentByDisplacement) {
  CffRecipe s;
  s.charset = {34, 125, 200};  // A, acute, aacute
  s.charstrings.push_back(CS().Op(kEndChar).b);
  s.charstrings.push_back(CS().N(0).N(0).Op(kRMoveTo).N(20).N(0).Op(kRLineTo).Op(kEndChar).b);
  s.charstrings.push_back(CS().N(0).N(0).Op(kRMoveTo).N(0).N(10).Op(kRLineTo).Op(kEndChar).b);
  s.charstrings.push_back(CS().N(100).N(-50).N(65).N(194).Op(kEndChar).b);
  auto font = Make(BuildCff(s));
  EXPECT_EQ(font->GetGlyphNames()[3], "aacute");
  const auto pts = Outline(*font, 3);
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_FLOAT_EQ(pts[0].x, 100);  // accent at the displacement
  EXPECT_FLOAT_EQ(pts[0].y, -50);
  EXPECT_FLOAT_EQ(pts[3].x, 0);    // base at the origin
  EXPECT_FLOAT_EQ(pts[4].x, 20);
  // An accented character inside an accented character is corrupt data.
  s.charstrings[2] = CS().N(0).N(0).N(65).N(194).Op(kEndChar).b;
  EXPECT_EQ(ErrorCode([&] { Outline(*Make(BuildCff(s)), 3); }), kVellorRuntimeCorruptDataErr);
}

TEST(CFFTest, MatrixSplitKeepsHintingUpright) {
  auto font = Make(BuildCff(Basic()));
  Matrix answer;
  auto pts = Outline(*font, 1, Matrix{2, 0, 0, -3, 0, 0}, &answer);
  EXPECT_EQ(answer.a, 1);
  EXPECT_EQ(answer.d, -1);
  EXPECT_FLOAT_EQ(pts[2].y, 180);  // upright: 60 x |d|
  pts = Outline(*font, 1, Matrix{0.866f, 0.5f, -0.5f, 0.866f, 0, 0}, &answer);
  EXPECT_FLOAT_EQ(answer.b, 0.5f);
  EXPECT_FLOAT_EQ(pts[2].y, 60);  // charstring units
}

// Vertical hinting against hand-computed positions. Blue zones: baseline [-10, 0] and x-height
// [500, 510]; stems 0..50 (baseline), 450..505 (x-height) and 200..280 (free). At 12 pixels per em
// overshoots are suppressed (shift 0.3486): the zones' rows are 0 and 6, the x-height stem moves by
// -0.06 and the free stem rounds down onto row 3 (the smaller move). At 48 pixels per em the zone
// edges round to the nearest row (an overshoot of BlueShift, 7, or more stays a row above the
// zone) and the free stem moves up 0.4 onto row 10.
CffRecipe ZoneRecipe() {
  CffRecipe s = Basic();
  testing::DictInt(s.private_entries, -10);
  testing::DictInt(s.private_entries, 10);
  testing::DictInt(s.private_entries, 500);
  testing::DictInt(s.private_entries, 10);
  testing::DictOp(s.private_entries, 6);  // BlueValues
  auto glyph = [](int top_of_x_stem, bool mask_second_only) {
    CS cs;
    cs.N(0).N(50).N(150).N(80).N(170).N(top_of_x_stem - 450).Op(kHStemHM);
    if (mask_second_only) cs.Op(kHintMask).Raw({0x40});
    cs.N(0).N(0).Op(kRMoveTo);
    for (int y : {0, 50, 200, 280, 450, top_of_x_stem, 250, 100}) cs.N(0).N(y).Op(kRLineTo).N(0).N(-y).Op(kRLineTo);
    cs.Op(kEndChar);
    return cs.b;
  };
  s.charstrings[1] = glyph(505, false);
  s.charstrings.push_back(glyph(510, false));
  s.charstrings.push_back(glyph(505, true));
  return s;
}

TEST(CFFTest, HorizontalStemsAndZonesLandOnRows) {
  auto font = Make(BuildCff(ZoneRecipe()));
  struct Row {
    uint32_t glyph;
    float ppem;
    std::vector<float> rows;  // device y of 0, 50, 200, 280, 450, x stem top, 250, 100
  };
  const Row table[] = {
      {1, 12, {0, 0.6f, 2.04f, 3.0f, 5.34f, 6.0f, 2.64f, 1.08f}},
      {1, 48, {0, 2.4f, 10.0f, 13.84f, 21.36f, 24.0f, 12.4f, 4.9333f}},
      {2, 48, {0, 2.4f, 10.0f, 13.84f, 22.12f, 25.0f, 12.4f, 4.9333f}},
      // Only the free stem enabled: nothing is held to a zone.
      {3, 12, {-0.36f, 0.24f, 2.04f, 3.0f, 5.04f, 5.7f, 2.64f, 0.84f}},
  };
  for (const Row& r : table) {
    const float sc = r.ppem / 1000;
    const auto pts = Outline(*font, r.glyph, Matrix{sc, 0, 0, sc, 0, 0});
    ASSERT_EQ(pts.size(), 2 + 2 * r.rows.size()) << r.glyph;
    for (size_t i = 0; i < r.rows.size(); ++i)
      EXPECT_NEAR(pts[1 + 2 * i].y, r.rows[i], 1e-3) << "glyph " << r.glyph << " at " << r.ppem << " point " << i;
  }
}

// Drawing hints outlines at every size, small or large, whatever the x scale and the y direction;
// the stem limit holds at every size.
TEST(CFFTest, DrawingHintsEverySize) {
  auto font = Make(BuildCff(ZoneRecipe()));
  const auto plain = Outline(*font, 1);  // charstring units
  for (const Matrix& m : {Matrix{0.008f, 0, 0, 0.008f, 0, 0}, Matrix{0.0099f, 0, 0, 0.0099f, 0, 0},
                          Matrix{0.01f, 0, 0, 0.01f, 0, 0}, Matrix{0.012f, 0, 0, 0.012f, 0, 0},
                          Matrix{0.048f, 0, 0, 0.048f, 0, 0}, Matrix{0.02f, 0, 0, -0.02f, 0, 0},
                          Matrix{0.008f, 0, 0, 0.02f, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << m.a << " " << m.d);
    const auto drawn = Outline(*font, 1, m);
    ASSERT_EQ(drawn.size(), plain.size());
    bool moved = false;
    for (size_t i = 0; i < drawn.size(); ++i) moved = moved || std::fabs(drawn[i].y - plain[i].y * std::fabs(m.d)) > 1e-3f;
    EXPECT_TRUE(moved) << "the hinter moves this glyph at every size";
  }

  CS many;
  for (int left = 97; left > 0; left -= 24) {
    for (int i = 0; i < std::min(left, 24); ++i) many.N(10).N(5);
    many.Op(kHStemHM);
  }
  many.N(0).N(0).Op(kRMoveTo).N(5).N(5).Op(kRLineTo).Op(kEndChar);
  CffRecipe s = Basic();
  s.charstrings[1] = many.b;
  auto crowded = Make(BuildCff(s));
  for (float ppem : {8.0f, 48.0f})
    EXPECT_EQ(ErrorCode([&] { Outline(*crowded, 1, Matrix{ppem / 1000, 0, 0, ppem / 1000, 0, 0}); }),
              kVellorRuntimeCorruptDataErr)
        << ppem;
}

// Overlapping, zero-width, ghost, repeated and far-out stems are dropped or kept without disturbing
// the outline's order: every point stays finite and the map stays monotonic in y.
TEST(CFFTest, DegenerateStemsKeepTheMapMonotonic) {
  CffRecipe s = Basic();
  testing::DictInt(s.private_entries, -10);
  testing::DictInt(s.private_entries, 10);
  testing::DictOp(s.private_entries, 6);
  CS cs;
  const int stems[][2] = {{0, 50}, {-25, 60}, {-60, 0}, {0, -21}, {-1, -20}, {30000, -30000}, {-30000, 100},
                          {10, 0}, {0, 0}, {0, 0}, {-5, 200}};
  for (const auto& st : stems) cs.N(st[0]).N(st[1]);
  cs.Op(kHStemHM);
  cs.N(0).N(-200).Op(kRMoveTo);
  for (int i = 0; i < 40; ++i) cs.N(1).N(20).Op(kRLineTo);
  cs.Op(kEndChar);
  s.charstrings[1] = cs.b;
  auto font = Make(BuildCff(s));
  for (float ppem : {8.0f, 12.0f, 48.0f, 1000.0f}) {
    const auto pts = Outline(*font, 1, Matrix{ppem / 1000, 0, 0, ppem / 1000, 0, 0});
    ASSERT_EQ(pts.size(), 42u);
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
      ASSERT_TRUE(std::isfinite(pts[i].y));
      EXPECT_GE(pts[i].y, pts[i - 1].y) << "point " << i << " at " << ppem;
    }
  }
}

TEST(CFFTest, OvershootSuppressionFollowsBlueScale) {
  parsers::FontDictRecord fd;
  fd.blue_count = 4;
  const float blues[] = {-15, 0, 450, 465};
  std::copy(blues, blues + 4, fd.blue_values);
  parsers::BlueZones zones;
  zones.Build(fd, 0.012f);
  EXPECT_TRUE(zones.suppress_overshoot());
  EXPECT_NEAR(zones.shift(), (1 - 0.012f / 0.039625f) * 0.5f, 1e-6);
  zones.Build(fd, 0.048f);
  EXPECT_FALSE(zones.suppress_overshoot());
  EXPECT_EQ(zones.zone(1).target, 22);  // floor(0.048 x 450 + 0.5)
  // A zone taller than 1/BlueScale lowers BlueScale; a reversed pair is dropped.
  fd.blue_values[3] = 500;
  fd.blue_values[1] = -20;
  zones.Build(fd, 0.012f);
  EXPECT_EQ(zones.count(), 1);
  EXPECT_FLOAT_EQ(zones.blue_scale(), 1.0f / 50);
}

CffRecipe Cid(std::vector<std::vector<float>> matrices, std::vector<std::pair<uint16_t, uint8_t>> ranges) {
  CffRecipe s = Basic();
  s.charstrings.push_back(s.charstrings[1]);
  s.cid = true;
  s.fd_matrices = std::move(matrices);
  s.fd_ranges = std::move(ranges);
  return s;
}

TEST(CFFTest, CidFontsUseTheirFontDictMatrices) {
  auto font = Make(BuildCff(Cid({{0.001f, 0, 0, 0.001f, 0, 0}, {0.002f, 0, 0, 0.002f, 0, 0}}, {{0, 0}, {2, 1}})));
  EXPECT_EQ(font->GetGlyphLookupKind(), kLookupByIndex);
  EXPECT_TRUE(font->charset_identity());
  EXPECT_FLOAT_EQ(font->GetFontMatrix()[0], 0.001f);
  // Glyph 2 uses Font DICT 1, whose matrix is twice the first: it draws twice as large.
  const auto a = Outline(*font, 1, Matrix{1, 0, 0, 1, 0, 0}), b = Outline(*font, 2, Matrix{1, 0, 0, 1, 0, 0});
  ASSERT_EQ(a.size(), b.size());
  EXPECT_FLOAT_EQ(b[2].x, 2 * a[2].x);
  EXPECT_FLOAT_EQ(b[2].y, 2 * a[2].y);
  // An FDSelect entry naming a missing Font DICT is corrupt data.
  EXPECT_EQ(ErrorCode([&] { Make(BuildCff(Cid({{}}, {{0, 0}, {2, 3}}))); }), kVellorRuntimeCorruptDataErr);
}

TEST(FontTest, DetectsProgramKinds) {
  struct Case {
    std::string bytes;
    int32_t kind;
  };
  std::string otto_tt("OTTO\0\0\0\0\0\0\0\0", 12), typ1("typ1\0\1\0\0\0\0\0\0CFF ", 16);
  const std::vector<Case> cases = {
      {"", kFontProgramUnknown},
      {std::string("\1\0\4\4", 4), kFontProgramCFF},
      {"%!PS-AdobeFont-1.0: X", kFontProgramType1},
      {"%!FontType1-1.0 X", kFontProgramType1},
      {std::string("\x80\x01\0\0\0\0", 6), kFontProgramType1},
      {otto_tt, kFontProgramTrueType},
      {typ1, kFontProgramCFF},
      {"true", kFontProgramTrueType},
      {"hello world!!!", kFontProgramUnknown},
  };
  for (const Case& c : cases) {
    auto store = std::make_shared<data_io::MemoryBufferDataStore>(std::string_view(c.bytes));
    EXPECT_EQ(DetectFontProgramKind(store), c.kind) << c.bytes;
  }
  auto short_store = std::make_shared<data_io::MemoryBufferDataStore>(std::string_view("ab"));
  EXPECT_EQ(ErrorCode([&] { DetectFontProgramKind(short_store); }), kVellorRuntimeCorruptDataErr);
}

TEST(FontTest, RasterScaleAndBitmapLimits) {
  auto font = Make(BuildCff(Basic()));
  struct Case {
    Matrix m;
    std::pair<int32_t, int32_t> scale;
  };
  for (const Case& c : std::vector<Case>{{{12, 0, 0, 12, 0, 0}, {4, 1}},
                                         {{28, 0, 0, 28, 0, 0}, {2, 1}},
                                         {{24, 0, 0, 24, 0, 0}, {2, 1}},
                                         {{40, 0, 0, 40, 0, 0}, {1, 1}},
                                         {{0, 12, -12, 0, 0, 0}, {1, 4}},
                                         {{10, 3, -3, 10, 0, 0}, {1, 1}}})
    EXPECT_EQ(font->GetRasterScale(c.m), c.scale);
  BitmapStore store;
  EXPECT_EQ(ErrorCode([&] { BitmapCache::AllocateBitmap(store, IntRect{0, 0, 70000, 70000}); }),
            kVellorRuntimeLimitErr);
  EXPECT_EQ(ErrorCode([&] { BitmapCache::AllocateBitmap(store, IntRect{0, 0, 20000, 1}); }), kVellorRuntimeLimitErr);
  Bitmap* b = BitmapCache::AllocateBitmap(store, IntRect{0, 0, 3, 2});
  Bitmap::Init(b, IntRect{0, 0, 3, 2});
  EXPECT_EQ(b->total_size, Bitmap::kHeaderSize + 6);
  EXPECT_EQ(ErrorCode([&] { Bitmap::Init(b, IntRect{2, 0, 1, 2}); }), kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::fonts
