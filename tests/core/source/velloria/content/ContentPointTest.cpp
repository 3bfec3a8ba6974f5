/*
 * Checks that the < and == of ContentPoint agree on positions given at glyph level and at
 * character level. Named cases pin down the edges where the two levels meet, and then random
 * points are compared in all pairs and triples to test the rules that sorting and ordered
 * containers rely on.
 */
#include "velloria/content/ContentPoint.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velloria::pdf::content {
namespace {

// Glyph (entry, string, glyph) with a position inside it: glyph level when count is 0.
ContentPoint At(uint32_t glyph, uint8_t charIndex, bool after, uint8_t count, uint32_t entry = 5) {
  ContentPoint p;
  p.page = 0;
  p.entryIndex = entry;
  p.stringIndex = 1;
  p.glyphIndex = glyph;
  p.charIndex = charIndex;
  p.isAfter = after ? 1 : 0;
  p.charCount = count;
  return p;
}

struct Case {
  const char* what;
  ContentPoint a, b;
  // Expected results of a < b and a == b. Both false means that the points differ and a does not
  // come first.
  bool less, equal;
};

TEST(ContentPointTest, SubGlyphEdgesOrderAndEqualAsTheEdgesTheyName) {
  const ContentPoint glyphBefore = At(2, 0, false, 0), glyphAfter = At(2, 0, true, 0);
  // With three characters in glyph 2, before char 0 is the glyph's own front edge and after char 2
  // is its back edge, so those pairs are equal. After char 0 and before char 1 stay distinct, in
  // that order.
  const Case cases[] = {
      {"glyph before = before char 0", glyphBefore, At(2, 0, false, 3), false, true},
      {"glyph after = after last char", glyphAfter, At(2, 2, true, 3), false, true},
      {"after char i < before char i+1", At(2, 0, true, 3), At(2, 1, false, 3), true, false},
      {"before char i < after char i", At(2, 1, false, 3), At(2, 1, true, 3), true, false},
      {"before char 1 < glyph after", At(2, 1, false, 3), glyphAfter, true, false},
      {"after last char not < glyph after", At(2, 2, true, 3), glyphAfter, false, true},
      {"glyph before < after char 0", glyphBefore, At(2, 0, true, 3), true, false},
      {"glyph before not < before char 0", glyphBefore, At(2, 0, false, 3), false, true},
      {"glyph after not < any char edge", glyphAfter, At(2, 0, false, 3), false, false},
      {"char edge not < glyph before", At(2, 1, false, 3), glyphBefore, false, false},
      {"glyph before < glyph after", glyphBefore, glyphAfter, true, false},
      {"after glyph g < before glyph g+1", glyphAfter, At(3, 0, false, 0), true, false},
      {"charCount is not compared", At(2, 1, true, 3), At(2, 1, true, 4), false, true},
      {"earlier entry first", At(9, 9, true, 10, 4), At(0, 0, false, 0, 5), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a < c.b, c.less) << c.what;
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    if (c.less) {
      EXPECT_FALSE(c.b < c.a) << c.what;
    }
  }
  ContentPoint lowPage = glyphBefore, highPage = glyphBefore;
  lowPage.page = -1;
  // Entry 0 sorts before the entry 5 of lowPage, so the expected order can only come from the
  // page. Read as unsigned, -1 would be the largest page and sort last.
  highPage.entryIndex = 0;
  EXPECT_TRUE(lowPage < highPage) << "pages compare as signed";
}

// Random positions over a few glyphs, each glyph with one character count (a glyph's normalised
// text has one length), at glyph level and at character level.
TEST(ContentPointTest, OrderIsAStrictWeakOrderAndEqualityAgreesWithIt) {
  std::mt19937 rng(46);
  // The count depends on the glyph alone because it decides which character is last: after char 1
  // is the back edge of a glyph with two characters but not of one with three.
  const uint8_t counts[4] = {1, 2, 3, 4};  // characters of glyph g
  std::vector<ContentPoint> points;
  // These ranges allow only 224 different positions, so 300 draws are sure to contain duplicates
  // as well as near neighbours.
  for (int i = 0; i < 300; ++i) {
    ContentPoint p;
    p.page = static_cast<int32_t>(rng() % 2);
    p.entryIndex = rng() % 2;
    p.stringIndex = rng() % 2;
    p.glyphIndex = rng() % 4;
    p.isAfter = rng() % 2;
    if (rng() % 2) {
      p.charCount = counts[p.glyphIndex];
      p.charIndex = static_cast<uint8_t>(rng() % p.charCount);
    }
    points.push_back(p);
  }
  auto equivalent = [](const ContentPoint& a, const ContentPoint& b) { return !(a < b) && !(b < a); };
  for (const auto& a : points) {
    ASSERT_FALSE(a < a);
    for (const auto& b : points) {
      ASSERT_EQ(a == b, equivalent(a, b));
      if (a < b) {
        ASSERT_FALSE(b < a);
      }
      for (const auto& c : points) {
        if (a < b && b < c) {
          ASSERT_TRUE(a < c);
        }
        // Equivalence must carry over from pair to pair too; a mere partial order could pass the
        // checks above and fail here.
        if (equivalent(a, b) && equivalent(b, c)) {
          ASSERT_TRUE(equivalent(a, c));
        }
      }
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::content
