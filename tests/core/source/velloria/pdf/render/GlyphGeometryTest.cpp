/*
 * Checks how glyph layout turns strings and text arrays into glyph records, pen positions, bounds
 * and run boxes. Each layout test builds a text state over the fake font, constructs the geometry
 * from that state, a run matrix and a text matrix, then adds text. Adding text moves the caller's
 * text matrix, so the tests read the pen displacement from its e and f fields as well as from the
 * records. With the default widths and size 10, a horizontal glyph covers 5 units, which is the
 * base of most expected numbers.
 */
#include "velloria/pdf/render/GlyphGeometry.h"

#include <gtest/gtest.h>

#include <string>

#include "FakePDFFont.h"
#include "velloria/content/DLEntry.h"
#include "velloria/objectstore/Value.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {
namespace {

using testing::FakePDFFont;

TextLayoutState State(bool vertical = false) {
  TextLayoutState s;
  s.font = std::make_shared<FakePDFFont>(vertical);
  s.fontSize = 10;
  return s;
}

void Show(GlyphGeometryInfo& info, const std::string& s, Matrix& tm) {
  info.AddString(reinterpret_cast<const uint8_t*>(s.data()), s.size(), tm);
}

// The item points into the bytes of s without copying them, so the string must outlive the item.
// Callers therefore keep their strings in named variables.
content::TextArrayItem Str(const std::string& s) {
  return content::TextArrayItem{store::kStringTag, 0, static_cast<uint32_t>(s.size()), 0,
                                reinterpret_cast<const uint8_t*>(s.data())};
}
content::TextArrayItem Num(float n) { return content::TextArrayItem{store::kRealTag, n, 0, 0, nullptr}; }

// Pen advance of one string under a table of text states.
TEST(GlyphGeometryTest, AdvanceFollowsSpacingScalingAndWritingMode) {
  struct Case {
    const char* what;
    bool vertical;
    float tc, tw, th;
    std::string text;
    float dx, dy;  // total displacement of Tm (identity at the start)
  };
  // With Th 0.5 and Tc 1, each glyph of "AB" moves 0.5 * 10 * 0.5 + 0.5 = 3, giving 6 in all. The
  // last vertical case moves 2 * (-10 + 1) + 3 = -15, with Th left out.
  const Case cases[] = {
      {"word spacing on a space", false, 0, 2, 1, " ", 0.5f * 10 + 2, 0},
      {"no word spacing on other codes", false, 0, 2, 1, "A", 5, 0},
      {"character spacing scaled by Th", false, 1, 0, 0.5f, "AB", 2 * (0.5f * 10 * 0.5f + 0.5f), 0},
      {"vertical advance", true, 0, 0, 1, "AB", 0, -20},
      {"vertical spacing not scaled by Th", true, 1, 3, 0.5f, "A ", 0, 2 * (-10.0f + 1) + 3},
  };
  for (const Case& c : cases) {
    TextLayoutState s = State(c.vertical);
    s.charSpacing = c.tc, s.wordSpacing = c.tw, s.horizontalScaling = c.th;
    Matrix tm;
    GlyphGeometryInfo info(s, Matrix{}, tm);
    Show(info, c.text, tm);
    EXPECT_FLOAT_EQ(tm.e, c.dx) << c.what;
    EXPECT_FLOAT_EQ(tm.f, c.dy) << c.what;
    ASSERT_EQ(info.glyphs().size(), c.text.size()) << c.what;
    EXPECT_FLOAT_EQ(info.glyphs().back().afterX, c.dx) << c.what;
  }
}

TEST(GlyphGeometryTest, VerticalOriginsSitLeftOfThePen) {
  TextLayoutState s = State(true);
  Matrix tm{1, 0, 0, 1, 100, 200};
  GlyphGeometryInfo info(s, Matrix{}, tm);
  Show(info, "A", tm);
  const GlyphGeometryRecord& g = info.glyphs()[0];
  // The vertical origin (0.5, 0.88) is scaled by size 10 and subtracted from the pen, giving 95
  // and 191.2, while the pen itself stays at 100.
  EXPECT_FLOAT_EQ(g.originX, 100 - 0.5f * 10);
  EXPECT_FLOAT_EQ(g.originY, 200 - 0.88f * 10);
  EXPECT_FLOAT_EQ(g.penX, 100);
}

TEST(GlyphGeometryTest, RiseMovesAlongTheTextMatrixYAxis) {
  TextLayoutState s = State();
  s.rise = 3;
  Matrix upright;
  GlyphGeometryInfo a(s, Matrix{}, upright);
  Show(a, "A", upright);
  EXPECT_FLOAT_EQ(a.glyphs()[0].originY, 3);
  Matrix turned{0, 1, -1, 0, 0, 0};  // a quarter turn
  GlyphGeometryInfo b(s, Matrix{}, turned);
  Show(b, "A", turned);
  // The turned matrix sends text-space y to negative x, so a rise of 3 becomes -3 in x.
  EXPECT_FLOAT_EQ(b.glyphs()[0].originX, -3);
  EXPECT_FLOAT_EQ(b.glyphs()[0].originY, 0);
  EXPECT_FLOAT_EQ(turned.f, 5);  // the advance runs along user y; the rise is not kept in Tm
  EXPECT_FLOAT_EQ(turned.e, 0);
}

TEST(GlyphGeometryTest, TextArraysAdjustThePenAndRecordAdjustments) {
  std::string a = "A", b = "B";
  const content::TextArrayItem items[] = {Str(a), Num(-500), Str(b)};
  const content::TextArrayItem* ptrs[] = {&items[0], &items[1], &items[2]};
  Matrix tm;
  GlyphGeometryInfo info(State(), Matrix{}, tm);
  float end[2];
  info.AddTextArray(ptrs, 3, tm, end);
  ASSERT_EQ(info.glyphs().size(), 2u);
  // Array numbers are thousandths of an em and are subtracted: -500 moves the pen forward by 0.5 *
  // 10 = 5. The pen goes 0, 5, 10, 15.
  EXPECT_FLOAT_EQ(info.glyphs()[1].penX - info.glyphs()[0].afterX, 5);
  EXPECT_EQ(info.adjustments(), (std::vector<float>{0, -0.5f, 0}));
  EXPECT_FLOAT_EQ(end[0], 15);

  const content::TextArrayItem only = Num(-250);
  const content::TextArrayItem* one[] = {&only};
  Matrix tm2;
  GlyphGeometryInfo moved(State(), Matrix{}, tm2);
  moved.AddTextArray(one, 1, tm2, end);
  // An array with only a number moves the pen by 2.5 but records no glyph and no string start.
  EXPECT_TRUE(moved.glyphs().empty());
  EXPECT_TRUE(moved.stringStarts().empty());
  EXPECT_FLOAT_EQ(tm2.e, 2.5f);
}

TEST(GlyphGeometryTest, BadArrayElementKeepsWhatWasLaidOut) {
  std::string a = "AB";
  content::TextArrayItem items[] = {Str(a), Num(0)};
  // A name is neither a string nor a number. The error comes after "AB" is laid out, and neither
  // the glyphs nor the pen move to 10 are rolled back.
  items[1].tag = store::kNameTag;
  const content::TextArrayItem* ptrs[] = {&items[0], &items[1]};
  Matrix tm;
  GlyphGeometryInfo info(State(), Matrix{}, tm);
  float end[2];
  EXPECT_THROW(info.AddTextArray(ptrs, 2, tm, end), velloria::error);
  EXPECT_EQ(info.glyphs().size(), 2u);
  EXPECT_FLOAT_EQ(tm.e, 10);
}

TEST(GlyphGeometryTest, EmptyRunsAndGlyphPositions) {
  Matrix tm;
  GlyphGeometryInfo info(State(), Matrix{2, 0, 0, 2, 1, 1}, tm);
  Show(info, "", tm);
  // An empty string still records its start, although it adds no glyph.
  EXPECT_EQ(info.stringStarts(), std::vector<int32_t>{0});
  float b[4];
  info.ComputeBounds(b);
  // Without glyphs the box stays inverted, minimum above maximum, and asking for an end position
  // throws.
  EXPECT_EQ(b[0], FLT_MAX);
  EXPECT_EQ(b[2], -FLT_MAX);
  float p[2];
  EXPECT_THROW(info.GetEndPosition(p), velloria::error);
  Show(info, "AB", tm);
  info.GetGlyphOrigin(p, 1, 1, 2, true);
  // Halfway through glyph 1, which runs from 5 to 10. The run matrix is not applied here; it would
  // give 16.
  EXPECT_FLOAT_EQ(p[0], 7.5f);
  info.GetEndPosition(p);
  EXPECT_FLOAT_EQ(p[0], 21);  // pen 10 through the run matrix
  // Two glyphs were laid out, so index 2 is one past the last.
  EXPECT_THROW(info.GetGlyphOrigin(p, 2, 0, 1, true), velloria::error);
  info.ComputeBounds(b);
  EXPECT_FLOAT_EQ(b[0], 0);
  EXPECT_FLOAT_EQ(b[2], 10);
  EXPECT_LT(b[1], 0);  // descent below the baseline
  EXPECT_GT(b[3], 0);
}

TEST(GlyphGeometryTest, RunQuadsBreakWhereMarked) {
  Matrix tm;
  GlyphGeometryInfo info(State(), Matrix{}, tm);
  Show(info, "ABCD", tm);
  std::vector<imaging_model::PathPoint> one, two;
  info.AppendRunQuads(one, 0.65f);
  // Each box takes five points, so one break turns 5 points into 10.
  EXPECT_EQ(one.size(), 5u);
  info.glyphs()[2].breakHere = 1;
  info.AppendRunQuads(two, 0.65f);
  ASSERT_EQ(two.size(), 10u);
  EXPECT_FLOAT_EQ(two[1].x, 10);  // first box ends at glyph 2's pen
  // Point 5 opens the second box, which starts at the same x where the first one ends.
  EXPECT_FLOAT_EQ(two[5].x, 10);
}

TEST(GlyphGeometryTest, NoFontIsCorruptData) {
  TextLayoutState s;
  // A try block is used because the error code matters as well as the type; reaching ADD_FAILURE
  // means that the constructor accepted a state without a font.
  try {
    GlyphGeometryInfo info(s, Matrix{}, Matrix{});
    ADD_FAILURE();
  } catch (const velloria::error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
}

}  // namespace
}  // namespace velloria::pdf::render
