// The comment wrapper and its property dictionaries: defaults of absent properties, the rectangle
// normalised, the text colour standing in for a missing colour, the NoZoom flag, the dictionaries
// the changes carry, the popup colour blend and the ranges values are kept in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "vellodoc/CommentInterface.h"

namespace talvoreader {
namespace {

// Dictionaries here are keyed by integer ids wrapped as values, so this helper serves for keys as
// well as for whole-number properties.
vqt::Value I(int n) { return vqt::Value::fromInt(n); }
vqt::Value F(float f) { return vqt::Value::fromFloat(f); }

// Keys 26 to 29 hold x0, y0, x1, y1 as given, with no sorting, so a caller can store a rectangle
// upside down on purpose.
vqt::Dict Rect(float a, float b, float c, float d) {
  vqt::Dict r(4);
  r.set(I(26), F(a));
  r.set(I(27), F(b));
  r.set(I(28), F(c));
  r.set(I(29), F(d));
  return r;
}

TEST(PVCommentTest, AbsentPropertiesAnswerTheirDefaults) {
  PVComment c(nullptr, vqt::Dict(1));
  // The manager tests expect getToolHandlerForType(8) to answer null, so this default matches no
  // handler.
  EXPECT_EQ(c.getType(), 8);
  EXPECT_EQ(c.getPageNum(), -1);
  // Filled with recognisable values first: a getRect that answers false must leave its output
  // untouched.
  QorRealRect r{1, 2, 3, 4};
  EXPECT_FALSE(c.getRect(r));
  EXPECT_EQ(r, (QorRealRect{1, 2, 3, 4}));
  float red = 7, green = 7, blue = 7;
  EXPECT_FALSE(c.getColor(red, green, blue));
  EXPECT_EQ(red, 7);
  EXPECT_EQ(c.getFontSize(), -1.0f);
  // Unlike the two getters above, getTextPosition overwrites its outputs when the properties are
  // absent: 9 becomes 0.
  double x = 9, y = 9;
  c.getTextPosition(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(c.isZoomable());
  EXPECT_EQ(c.getComment(), nullptr);
}

TEST(PVCommentTest, AccessorTable) {
  struct Row {
    const char* name;
    std::function<void(vqt::Dict&)> fill;
    // Returns void because the ASSERT macros need it; a failed one leaves only its own lambda, and
    // the remaining rows still run.
    std::function<void(const PVComment&)> check;
  };
  const std::vector<Row> rows = {
      {"rectangle stored upside down reads normalised",
       [](vqt::Dict& d) { d.set(I(1), Rect(30, 40, 10, 20)); },
       [](const PVComment& c) {
         QorRealRect r;
         ASSERT_TRUE(c.getRect(r));
         EXPECT_EQ(r, (QorRealRect{10, 20, 30, 40}));
       }},
      {"a rectangle that is no dictionary counts as absent", [](vqt::Dict& d) { d.set(I(1), F(3)); },
       [](const PVComment& c) {
         QorRealRect r;
         EXPECT_FALSE(c.getRect(r));
       }},
      {"free text colour comes from id 45",
       [](vqt::Dict& d) {
         // The nested dictionary uses the same ids 33 to 35 as a comment's own colour, which this
         // row leaves unset so that the fallback is taken.
         vqt::Dict t(3);
         t.set(I(33), F(0.25f));
         t.set(I(34), F(0.5f));
         t.set(I(35), F(0.75f));
         d.set(I(45), t);
       },
       [](const PVComment& c) {
         float r = 0, g = 0, b = 0;
         ASSERT_TRUE(c.getColor(r, g, b));
         EXPECT_EQ(r, 0.25f);
         EXPECT_EQ(g, 0.5f);
         EXPECT_EQ(b, 0.75f);
       }},
      {"a colour without blue and no text colour is no colour",
       [](vqt::Dict& d) {
         // Red and green alone are not enough: the outputs must keep their 5 rather than receive a
         // partly read colour.
         d.set(I(33), F(1));
         d.set(I(34), F(0));
       },
       [](const PVComment& c) {
         float r = 5, g = 5, b = 5;
         EXPECT_FALSE(c.getColor(r, g, b));
         EXPECT_EQ(r, 5);
       }},
      {"flags 8 is NoZoom", [](vqt::Dict& d) { d.set(I(2), I(8)); },
       [](const PVComment& c) { EXPECT_FALSE(c.isZoomable()); }},
      {"flags 4 (print) zooms", [](vqt::Dict& d) { d.set(I(2), I(4)); },
       [](const PVComment& c) { EXPECT_TRUE(c.isZoomable()); }},
      {"type, page, font size and text position",
       [](vqt::Dict& d) {
         d.set(I(31), I(5));
         d.set(I(16), I(3));
         d.set(I(7), F(14));
         d.set(I(46), F(2));
         d.set(I(47), F(3));
       },
       [](const PVComment& c) {
         EXPECT_EQ(c.getType(), 5);
         EXPECT_EQ(c.getPageNum(), 3);
         EXPECT_EQ(c.getFontSize(), 14.0f);
         double x = 0, y = 0;
         c.getTextPosition(x, y);
         EXPECT_EQ(x, 2);
         EXPECT_EQ(y, 3);
       }},
      {"text position needs both ids", [](vqt::Dict& d) { d.set(I(46), F(2)); },
       [](const PVComment& c) {
         // With only id 46 set, x must come back as 0, neither the stored 2 nor the initial 1.
         double x = 1, y = 1;
         c.getTextPosition(x, y);
         EXPECT_EQ(x, 0);
         EXPECT_EQ(y, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh dictionary per row keeps properties from leaking into the next. The 4 is no upper
    // limit, since one row sets five keys.
    vqt::Dict d(4);
    row.fill(d);
    PVComment c(nullptr, d);
    row.check(c);
  }
}

TEST(PVCommentTest, ChangeDictionariesCarryFloats) {
  vqt::Dict d(1);
  PVCommentToolHandler::buildPropertyDict(d, {0.1, 2, 3.5, 4});
  const vqt::Dict r = vqt::Dict::cast(d.get(I(1)));
  // Stops here if id 1 holds no dictionary, before anything is read from it.
  ASSERT_FALSE(r.isNull());
  EXPECT_TRUE(r.get(I(26)).isFloat());
  // An immediate float keeps the float's bits but its lowest: within one unit of 0.1f.
  EXPECT_FLOAT_EQ(r.get(I(26)).toFloat(), 0.1f);
  // Exact comparison works because 3.5 has a zero lowest bit as a float, unlike 0.1f above.
  EXPECT_EQ(r.get(I(28)).toFloat(), 3.5f);
  vqt::Dict c(3);
  PVCommentToolHandler::addColorToDict(c, 1, 0.5f, 0);
  EXPECT_EQ(c.get(I(34)).toFloat(), 0.5f);
  // Exactly three entries: the colour adds red, green and blue and nothing else.
  EXPECT_EQ(c.count(), 3u);
}

TEST(PVCommentTest, PopupColoursBlendTowardsWhite) {
  float outer[3] = {1, 0, 0}, inner[3] = {1, 0, 0};
  // The second argument is the share of the colour that stays, and the array is changed in place:
  // with 0.2 a channel of 0 becomes 0 * 0.2 + 0.8 = 0.8, while a channel of 1 stays 1.
  blendColorWithWhite(outer, 0.2f);
  blendColorWithWhite(inner, 0.05f);
  EXPECT_FLOAT_EQ(outer[0], 1.0f);
  EXPECT_FLOAT_EQ(outer[1], 0.8f);
  EXPECT_FLOAT_EQ(outer[2], 0.8f);
  EXPECT_FLOAT_EQ(inner[1], 0.95f);
}

TEST(PVCommentTest, ValuesAreKeptInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Row {
    // One input with both expected results: unit is limited to 0..1 and width to 0..100, so 2
    // gives 1 and 2, and 250 gives 1 and 100.
    float in, unit, width;
  } rows[] = {{-1, 0, 0}, {0.5f, 0.5f, 0.5f}, {2, 1, 2}, {250, 1, 100}, {nan, 0, 0}, {inf, 1, 100}, {-inf, 0, 0}};
  for (const Row& r : rows) {
    // NaN must come out as 0. A NaN passed through would fail here, since it never compares equal,
    // not even to itself.
    EXPECT_EQ(clampUnit(r.in), r.unit) << r.in;
    EXPECT_EQ(clampWidth(r.in), r.width) << r.in;
  }
}

}  // namespace
}  // namespace talvoreader
