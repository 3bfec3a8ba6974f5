/*
 * Checks rectangular clip regions as they are queried row by row. SetRow or NextRow selects the
 * row, RunEnd then returns where the run starting at x stops, and inside() tells whether that run
 * lies in the clip, so it is read after RunEnd.
 */
#include "velloria/imaging_model/ClipRegion.h"

#include "PaintHelpers.h"

#include <gtest/gtest.h>

namespace velloria::imaging_model {
namespace {

TEST(ClipRegionTest, RectangleRunEnds) {
  TestHeap heap;
  ClipRegion r(heap, IntRect{10, 0, 20, 5});
  struct Q {
    int32_t y, x, limit, end;
    bool inside;
  } table[] = {{2, 3, 100, 10, false}, {2, 12, 100, 20, true},  {2, 25, 100, 100, false},
               {2, 12, 15, 15, true},  {2, 3, 8, 8, false},     {5, 12, 100, 100, false},
               {-1, 12, 100, 100, false}, {0, 10, 100, 20, true}, {4, 19, 100, 20, true}};
  // On row 2, x = 3 lies left of the clip and its run ends at 10, while x = 12 runs to 20, or to
  // 15 if the limit is 15. Row 5 is already outside.
  for (const Q& q : table) {
    r.SetRow(q.y);
    EXPECT_EQ(r.RunEnd(q.x, q.limit), q.end) << q.y << "," << q.x;
    EXPECT_EQ(r.inside(), q.inside) << q.y << "," << q.x;
  }
}

TEST(ClipRegionTest, IntersectionsOfRectangles) {
  TestHeap heap;
  struct Case {
    IntRect a, b, expected;
    bool empty;
  } table[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, false},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {20, 20, 20, 20}, true},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 0}, true},
      {{-5, -5, 5, 5}, {-10, 0, 10, 1}, {-5, 0, 5, 1}, false},
  };
  for (const Case& c : table) {
    ClipRegion a(heap, c.a), b(heap, c.b);
    ClipRegion i(heap, a, b);
    EXPECT_TRUE(i.is_rectangle());
    EXPECT_EQ(i.empty(), c.empty);
    // Bounds are compared only for non-empty results; an empty region is judged by inside() below.
    if (!c.empty) {
      EXPECT_EQ(i.bounds().x0, c.expected.x0);
      EXPECT_EQ(i.bounds().y0, c.expected.y0);
      EXPECT_EQ(i.bounds().x1, c.expected.x1);
      EXPECT_EQ(i.bounds().y1, c.expected.y1);
    }
    for (int32_t y = -12; y < 32; y += 3) {
      i.SetRow(y);
      for (int32_t x = -12; x < 32; x += 2) {
        const int32_t end = i.RunEnd(x, 40);
        const bool in = !c.empty && x >= c.expected.x0 && x < c.expected.x1 && y >= c.expected.y0 &&
                        y < c.expected.y1;
        EXPECT_EQ(i.inside(), in) << x << "," << y;
        // A run must advance past x, or a caller stepping from run to run would never finish.
        EXPECT_GT(end, x);
      }
    }
  }
}

TEST(ClipRegionTest, NextRowTracksRange) {
  TestHeap heap;
  ClipRegion r(heap, IntRect{0, 2, 4, 4});
  r.SetRow(0);
  bool seen[6];
  for (int y = 0; y < 6; ++y) {
    // Called for its effect on inside(); the returned end is not needed.
    r.RunEnd(1, 10);
    seen[y] = r.inside();
    r.NextRow();
  }
  const bool expected[6] = {false, false, true, true, false, false};
  for (int y = 0; y < 6; ++y) EXPECT_EQ(seen[y], expected[y]) << y;
}

}  // namespace
}  // namespace velloria::imaging_model
