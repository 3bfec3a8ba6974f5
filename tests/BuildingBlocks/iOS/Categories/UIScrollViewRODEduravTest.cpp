#include "BuildingBlocks/iOS/Categories/UIScrollView+RODEdurav.h"

#include <gtest/gtest.h>

namespace {

using mira::platform::EdgeInsets;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Size;

TEST(UIScrollViewRODEduravTest, OffsetsAreClampedToTheScrollableRange) {
  struct Case {
    Size content;
    EdgeInsets inset;
    Point offset, expected;
  };
  const Case cases[] = {
      {{1000, 400}, {}, {900, 100}, {680, 0}},      // past the end; content lower than the view
      {{1000, 400}, {}, {-20, -5}, {0, 0}},         // before the start
      {{0, 0}, {}, {-20, -5}, {-20, -5}},           // no content: unchanged
      {{1000, 1000}, {}, {300, 400}, {300, 400}},   // inside the range
      {{1000, 1000}, {10, 20, 30, 40}, {900, 900}, {740, 560}},  // insets widen the range
  };
  auto scroll = make<mira::ui::ScrollView>(Rect::make(0, 0, 320, 480));
  for (const Case& c : cases) {
    scroll->setContentSize(c.content);
    scroll->setContentInset(c.inset);
    const Point got = UIScrollView_RODEdurav::normalizedContentOffset(*scroll, c.offset);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
  }
}

}  // namespace
