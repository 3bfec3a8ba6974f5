// Band regions: rectangles, span and band merging, gaps.
#include <gtest/gtest.h>

#include <vector>

#include "velloria/pdf/render/BandRegion.h"

namespace velloria::imaging_model {
namespace {

// Each inner vector is one AddSpan call as {x0, x1, value}, fed in order to a single list, so a
// result shows what later spans did to earlier ones.
std::vector<Span> SpansOf(const std::vector<std::vector<int32_t>>& added) {
  SpanList list;
  for (const auto& s : added) list.AddSpan(s[0], s[1], s[2]);
  return list.spans();
}

TEST(BandRegionTest, Rectangle) {
  // Both x edges are 10, so the width is zero although the rectangle is 20 rows high. Such input
  // gives no bands, and the bounds collapse to all zeros.
  const BandRegion empty(IntRect{10, 20, 10, 40});
  EXPECT_TRUE(empty.bands().empty());
  EXPECT_EQ(empty.bounds().x0 | empty.bounds().y0 | empty.bounds().x1 | empty.bounds().y1, 0);

  const BandRegion r(IntRect{10, 20, 30, 40});
  ASSERT_EQ(r.bands().size(), 1u);
  EXPECT_EQ(r.bands()[0].y0, 20);
  EXPECT_EQ(r.bands()[0].y1, 40);
  EXPECT_EQ(r.bands()[0].spans.spans(), (std::vector<Span>{{10, 30, 1}}));
  // Rows are half-open: 39 is the last row inside 20 to 40, and 40 already lies outside.
  EXPECT_EQ(r.BandOfRow(39), &r.bands()[0]);
  EXPECT_EQ(r.BandOfRow(40), nullptr);
  EXPECT_EQ(r.BandOfRow(19), nullptr);
}

TEST(BandRegionTest, SpansMergeAndKeepInnerGapsOnly) {
  struct Case {
    std::vector<std::vector<int32_t>> added;
    std::vector<Span> expected;
  };
  const Case cases[] = {
      {{{0, 5, 1}, {5, 9, 0}, {9, 12, 1}}, {{0, 5, 1}, {5, 9, 0}, {9, 12, 1}}},
      {{{0, 5, 1}, {5, 8, 1}}, {{0, 8, 1}}},
      {{{0, 5, 1}, {5, 8, 1}, {8, 10, 0}}, {{0, 8, 1}}},
      {{{0, 3, 0}, {3, 8, 1}}, {{3, 8, 1}}},
      {{{0, 3, 1}, {3, 8, 2}}, {{0, 3, 1}, {3, 8, 2}}},
  };
  // Touching spans join only when their values match. A zero span survives between two nonzero
  // ones but is dropped at either end of the list.
  for (const Case& c : cases) EXPECT_EQ(SpansOf(c.added), c.expected);
}

TEST(BandRegionTest, BandsMergeAndGapsAreExplicit) {
  BandRegion region(IntRect{0, 0, 0, 0});
  SpanList list;
  list.AddSpan(0, 5, 1);
  region.AddBand(0, 2, list);
  // This band touches the previous one and has equal spans, so the two become a single band from 0
  // to 4.
  region.AddBand(2, 4, list);
  region.AddBand(4, 6, SpanList());
  region.AddBand(6, 8, list);
  region.AddBand(8, 9, SpanList());  // a trailing gap is not stored
  const auto& bands = region.bands();
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].y0, 0);
  EXPECT_EQ(bands[0].y1, 4);
  EXPECT_EQ(bands[1].y0, 4);
  EXPECT_EQ(bands[1].y1, 6);
  EXPECT_TRUE(bands[1].spans.spans().empty());
  EXPECT_EQ(bands[2].y0, 6);
  EXPECT_EQ(bands[2].y1, 8);
  // A row inside an inner gap finds the stored empty band, not null.
  EXPECT_EQ(region.BandOfRow(5), &bands[1]);
}

}  // namespace
}  // namespace velloria::imaging_model
