#include "platform/graphics/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/ScreenshotComparison.h"

namespace mira::platform {
namespace {

TEST(FontTest, NamesResolveThroughFontconfigAndUnknownNamesAnswerNone) {
  struct Case {
    const char* name;
    bool found, bold;
    const char* family;
  } cases[] = {
      {"DejaVu Sans", true, false, "DejaVu Sans"},
      {"LiberationSans", true, false, "Liberation Sans"},
      {"LiberationSans-Bold", true, true, "Liberation Sans"},
      // Device fonts this machine lacks open as their installed stand-ins.
      {"Arial-BoldMT", true, true, "Liberation Sans"},
      {"TimesNewRomanPSMT", true, false, "Liberation Serif"},
      {"Helvetica", true, false, "Nimbus Sans"},
      {"No Such Family 42", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    // The description alone, without measuring, is that of the font made, or of the system font.
    for (double size : {14.0, 7.25, 0.0}) {
      Ref<Font> made = Font::fontWithName(c.name, size);
      EXPECT_EQ(Font::pangoDescriptionWithName(c.name, size),
                (made ? made : Font::systemFontOfSize(size))->pangoDescription())
          << c.name << " " << size;
    }
    Ref<Font> f = Font::fontWithName(c.name, 14);
    EXPECT_EQ(bool(f), c.found) << c.name;
    if (!f) continue;
    EXPECT_EQ(f->isBold(), c.bold) << c.name;
    EXPECT_EQ(f->familyName(), c.family) << c.name;
    EXPECT_EQ(f->pointSize(), 14);
  }
}

TEST(FontTest, MetricsScaleWithSize) {
  Ref<Font> f = Font::systemFontOfSize(20);
  EXPECT_GT(f->ascender(), 15);
  EXPECT_LT(f->ascender(), 20);
  EXPECT_LT(f->descender(), -3);
  EXPECT_GT(f->descender(), -6);
  EXPECT_NEAR(f->lineHeight(), 23, 1.5);
  Ref<Font> big = f->fontWithSize(40);
  EXPECT_NEAR(big->lineHeight(), 2 * f->lineHeight(), 0.5);
  EXPECT_TRUE(Font::boldSystemFontOfSize(12)->isBold());
}

// Each name is looked up and each face and size measured once in the process: a font made again,
// in another order or on another thread, is the one made first, and faces that differ by size,
// weight or name stay apart.
TEST(FontTest, AFontMadeAgainIsTheFontMadeFirst) {
  struct Case {
    const char* name;
    double size;
  } cases[] = {{"LiberationSans", 12}, {"LiberationSans", 24}, {"LiberationSans-Bold", 12},
               {"DejaVu Sans", 12},    {"Arial-BoldMT", 18},   {"No Such Family 42", 12}};
  struct Made {
    bool found = false;
    std::string family;
    bool bold = false;
    double ascender = 0, descender = 0, lineHeight = 0;
    bool operator==(const Made&) const = default;
  };
  const auto make = [](const Case& c) {
    Made m;
    if (Ref<Font> f = Font::fontWithName(c.name, c.size)) {
      m = {true, f->familyName(), f->isBold(), f->ascender(), f->descender(), f->lineHeight()};
    }
    return m;
  };
  std::vector<Made> first;
  for (const Case& c : cases) first.push_back(make(c));
  EXPECT_FALSE(first.back().found);
  EXPECT_GT(first[1].lineHeight, 1.5 * first[0].lineHeight);
  EXPECT_FALSE(first[0].bold);
  EXPECT_TRUE(first[2].bold);
  EXPECT_EQ(first[3].family, "DejaVu Sans");
  for (size_t i = std::size(cases); i-- > 0;) EXPECT_EQ(make(cases[i]), first[i]) << cases[i].name;
  std::vector<Made> elsewhere(std::size(cases));
  std::thread([&] {
    for (size_t i = 0; i < std::size(cases); ++i) elsewhere[i] = make(cases[i]);
  }).join();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(elsewhere[i], first[i]) << cases[i].name;
  // The system fonts share the measurements of the same face and size.
  EXPECT_EQ(Font::systemFontOfSize(24)->lineHeight(), first[1].lineHeight);
}

TEST(TextTest, MeasuringFollowsWidthLinesAndBreakMode) {
  TextStyle st;
  st.font = Font::systemFontOfSize(16);
  const Size one = measureText("Reading", st);
  EXPECT_GT(one.width, 40);
  EXPECT_LT(one.width, 70);
  EXPECT_NEAR(one.height, st.font->lineHeight(), 1.01);
  EXPECT_EQ(one.width, std::ceil(one.width));

  const std::string longText = "the quick brown fox jumps over the lazy dog again and again";
  const Size wrapped = measureText(longText, st, {100, 0});
  EXPECT_LE(wrapped.width, 100);
  EXPECT_GE(wrapped.height, 3 * st.font->lineHeight() - 1);

  st.numberOfLines = 2;
  EXPECT_NEAR(measureText(longText, st, {100, 0}).height, 2 * st.font->lineHeight(), 2.5);
  st.numberOfLines = 0;
  EXPECT_NEAR(measureText(longText, st, {100, 40}).height, 2 * st.font->lineHeight(), 2.5);

  st.lineBreakMode = LineBreakMode::ByTruncatingTail;
  const Size tail = measureText(longText, st, {100, 0});
  EXPECT_LE(tail.width, 100);
  EXPECT_NEAR(tail.height, st.font->lineHeight(), 1.01);
}

// A box measured for a text holds all of it, however many lines it wraps to: the layout's own lines
// are a little shorter than the font's line height, and over many lines that adds up.
TEST(TextTest, ABoxMeasuredForTheTextHoldsEveryLine) {
  TextStyle st;
  st.font = Font::systemFontOfSize(21);
  st.lineBreakMode = LineBreakMode::ByWordWrapping;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "words that wrap ";
  for (double width : {120.0, 300.0, 620.0}) {
    SCOPED_TRACE(width);
    const Size all = measureText(text, st, {width, 0});
    EXPECT_EQ(measureText(text, st, {width, all.height}).height, all.height);
    // A box a line shorter shows a line less.
    EXPECT_LT(measureText(text, st, {width, all.height - st.font->lineHeight()}).height, all.height);
  }
}

TEST(TextTest, SecureTextIsDrawnAsBullets) {
  TextStyle st;
  st.font = Font::systemFontOfSize(16);
  st.secure = true;
  TextStyle bullets = st;
  bullets.secure = false;
  EXPECT_EQ(measureText("pässword", st), measureText("••••••••", bullets));

  auto a = GraphicsContext::imageContext({120, 24}, false, 1);
  auto b = GraphicsContext::imageContext({120, 24}, false, 1);
  drawText(*a, "secret!", Rect::make(0, 0, 120, 24), st);
  drawText(*b, "•••••••", Rect::make(0, 0, 120, 24), bullets);
  const ScreenshotResult same = CompareImages(*a->makeImage(), *b->makeImage(), {0, 0});
  EXPECT_TRUE(same.matches) << same.message;
}

TEST(TextTest, DrawingAlignsWithinTheRectangle) {
  TextStyle st;
  st.font = Font::boldSystemFontOfSize(14);
  st.color = Color::redColor();
  auto inkColumns = [&](TextAlignment align) {
    st.alignment = align;
    auto ctx = GraphicsContext::imageContext({200, 20}, false, 1);
    drawText(*ctx, "Mira", Rect::make(0, 0, 200, 20), st);
    Ref<Image> img = ctx->makeImage();
    int first = -1, last = -1;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 20; ++y)
        if (img->pixelAt(x, y).a > 0) {
          if (first < 0) first = x;
          last = x;
        }
    return std::pair{first, last};
  };
  const auto left = inkColumns(TextAlignment::Left), centre = inkColumns(TextAlignment::Center),
             right = inkColumns(TextAlignment::Right);
  EXPECT_LT(left.first, 3);
  EXPECT_GT(right.second, 196);
  EXPECT_NEAR((centre.first + centre.second) / 2.0, 100, 3);
}

}  // namespace
}  // namespace mira::platform
