/*
 * Checks rectangle and transform arithmetic with small numbers that can be followed by hand, then
 * URL parsing and escaping.
 */
#include "platform/foundation/Geometry.h"

#include <gtest/gtest.h>

#include "platform/foundation/URL.h"

namespace mira::platform {
namespace {

TEST(GeometryTest, RectanglesAndTransforms) {
  const Rect a = Rect::make(0, 0, 10, 10), b = Rect::make(5, 5, 10, 10);
  EXPECT_EQ(a.intersection(b), Rect::make(5, 5, 5, 5));
  EXPECT_TRUE(a.intersection(Rect::make(20, 20, 1, 1)).isEmpty());
  EXPECT_EQ(a.unionWith(b), Rect::make(0, 0, 15, 15));
  // A negative size extends left and up from the origin, so the origin moves to 10-4=6 and 10-6=4
  // and the size turns positive.
  EXPECT_EQ(Rect::make(10, 10, -4, -6).standardized(), Rect::make(6, 4, 4, 6));
  // The near edges belong to the rectangle and the far edges do not, so adjoining rectangles never
  // share a point.
  EXPECT_TRUE(a.containsPoint({0, 0}));
  EXPECT_FALSE(a.containsPoint({10, 5}));
  // The insets are top, left, bottom, right: x=2, y=1, width 10-2-4=4, height 10-1-3=6.
  EXPECT_EQ(a.insetBy(EdgeInsets{1, 2, 3, 4}), Rect::make(2, 1, 4, 6));
  EXPECT_EQ(Rect::make(0.5, 0.5, 1, 1).integral(), Rect::make(0, 0, 2, 2));
  // Scales first and translates second: (1,1) becomes (2,3), then (3,4). The other order would
  // give (4,6).
  const auto t = AffineTransform::scale(2, 3).concat(AffineTransform::translation(1, 1));
  EXPECT_EQ(t.apply(Point{1, 1}), (Point{3, 4}));
  const Point back = t.inverted().apply(Point{3, 4});
  EXPECT_DOUBLE_EQ(back.x, 1);
  EXPECT_DOUBLE_EQ(back.y, 1);
  // A scale of 0 cannot be undone; the transform then comes back unchanged.
  EXPECT_EQ(AffineTransform::scale(0, 1).inverted(), AffineTransform::scale(0, 1));
  EXPECT_EQ(t.apply(Rect::make(0, 0, 1, 1)), Rect::make(1, 1, 2, 3));
}

TEST(GeometryTest, URLsParseAndRejectMalformedText) {
  auto u = URL::URLWithString("https://example.org/a%20b/file.pdf?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->host(), "example.org");
  EXPECT_EQ(u->path(), "/a b/file.pdf");
  EXPECT_EQ(u->query(), "x=1");
  EXPECT_EQ(u->fragment(), "frag");
  EXPECT_EQ(u->lastPathComponent(), "file.pdf");
  EXPECT_EQ(u->pathExtension(), "pdf");
  const URL f = URL::fileURLWithPath("/tmp/a b#.pdf");
  // The # must be escaped, or parsing the text again would take ".pdf" for a fragment.
  EXPECT_EQ(f.absoluteString(), "file:///tmp/a%20b%23.pdf");
  EXPECT_EQ(URL::URLWithString(f.absoluteString())->path(), "/tmp/a b#.pdf");
  for (const char* bad : {"no scheme", "", "://x", "a b:c", "x:%zz", "x:%4"}) EXPECT_FALSE(URL::URLWithString(bad)) << bad;
  Error e{"MiraDomain", 7, Value()};
  EXPECT_NE(e.localizedDescription().find("MiraDomain"), std::string::npos);
}

}  // namespace
}  // namespace mira::platform
