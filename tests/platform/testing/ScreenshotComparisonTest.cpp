#include "platform/testing/ScreenshotComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace mira::platform {
namespace {

// A small page as a rasteriser draws it: a red rectangle whose edge pixels are partly covered, and
// a one-pixel black diagonal line with grey neighbours, over white.
struct Drawing {
  int size = 64;
  int shift = 0;           // the rectangle moved right by this many pixels
  int red = 255;           // the rectangle's red level
  double edgeCover = 0.5;  // the coverage of the rectangle's edge pixels
  int lineSide = 160;      // the level beside the line
  bool line = true;
};

Ref<Image> Draw(const Drawing& d) {
  Ref<Image> image = Image::blank(d.size, d.size);
  const auto mix = [](int ink, int paper, double cover) { return int(ink * cover + paper * (1 - cover) + 0.5); };
  for (int y = 0; y < d.size; ++y)
    for (int x = 0; x < d.size; ++x) {
      int r = 255, g = 255, b = 255;
      const int x0 = 16 + d.shift, x1 = 47 + d.shift, y0 = 16, y1 = 39;
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
        const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
        const double cover = edge ? d.edgeCover : 1.0;
        r = mix(d.red, 255, cover);
        g = b = mix(0, 255, cover);
      }
      if (d.line && x + y == d.size - 1) r = g = b = 0;
      else if (d.line && std::abs(x + y - (d.size - 1)) == 1) r = g = b = std::min({r, g, b, d.lineSide});
      image->mutablePixels()[size_t(y) * size_t(d.size) + size_t(x)] =
          0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
  return image;
}

TEST(CompareDrawingsTest, EdgesAntiAliasedOtherwiseAgreeAndShapesMovedRecolouredOrMissingDoNot) {
  const Ref<Image> cpu = Draw({});
  const struct {
    const char* what;
    Drawing gpu;
    bool agrees;
  } cases[] = {
      {"the same drawing", {}, true},
      {"edges and the line's sides anti-aliased otherwise", {.edgeCover = 0.4, .lineSide = 190}, true},
      {"the rectangle moved by two pixels", {.shift = 2}, false},
      {"the rectangle's red four levels off", {.red = 251}, false},
      {"the thin line missing", {.line = false}, false},
      {"another size", {.size = 65}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DrawingAgreement result = CompareDrawings(*Draw(c.gpu), *cpu);
    EXPECT_EQ(result.agrees, c.agrees) << result.message;
    EXPECT_FALSE(result.message.empty());
  }
}

}  // namespace
}  // namespace mira::platform
