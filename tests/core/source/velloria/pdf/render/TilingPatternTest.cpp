// Tiling patterns on pages written by the test, drawn in process and checked pixel by pixel.
#include "PageTestFixtures.h"
#include "velloria/pdf/render/TilingPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using pagetest::Picture;

// A page filled with pattern P (object 4, a stream `dict` + `cell`) through `fill`.
std::unique_ptr<Picture> DrawPattern(const std::string& dict, const std::string& cell,
                                     const std::string& fill = "/Pattern cs /P scn 0 0 40 40 re f",
                                     const std::string& spaces = "") {
  // A second /Resources key would make the dictionary ambiguous, so the empty one is added only
  // when `dict` brings none. The search is a plain text match over the whole of `dict`.
  const bool own_resources = dict.find("/Resources") != std::string::npos;
  const std::string pattern = "/PatternType 1 " + std::string(own_resources ? "" : "/Resources << >> ") + dict;
  // `spaces` lands beside /Pattern in the page's resources, which is how a case defines the /CS0
  // that its `fill` selects. The cell's content goes after the "stream" keyword, as the body of
  // object 4.
  return pagetest::Draw(pagetest::Document(fill, "<< " + spaces + " /Pattern << /P 4 0 R >> >>",
                                           {pattern + "\nstream\n" + cell}));
}

using pagetest::Probe;  // x, y: device pixel (y down: device y = 39 - page y)

// With a 10 by 10 cell at the page origin, the square covers page y 0 to 5, the bottom rows of the
// picture. Pixel (2, 37) is page y 2 and red; (2, 32) is page y 7 and white; (2, 27) is page y 12,
// which is y 2 of the copy above, and red again.
const std::string kRedCorner = "1 0 0 rg 0 0 5 5 re f";  // red in the cell's lower-left quarter

// Each row is one pattern drawn on a fresh page. In the overlap row the red bar lies at x 12 to 15
// of a cell repeated every 10, so the copy at 0 paints pixel 13 and the copy at -10 paints pixel
// 3, while 7 stays white. In the gap row the copies span -6000 to -2000 and 2000 to 6000, so the
// filled 0 to 40 meets neither. In the rotated row four copies meet at page point (20, 20), so the
// corner probes need different copies.
TEST(TilingPatternTest, CellsRepeatAsTheDictionarySays) {
  const struct {
    const char* what;
    // An empty `fill` stands for the default one; `spaces` is filled in only where the uncoloured
    // cells need a /Pattern space with an underlying colour space.
    std::string dict, cell, fill, spaces;
    std::vector<Probe> probes;
  } cases[] = {
      {"coloured cell", "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", kRedCorner, "", "",
       {{2, 37, 255, 0, 0}, {7, 37, 255, 255, 255}, {12, 37, 255, 0, 0}, {2, 27, 255, 0, 0}, {2, 32, 255, 255, 255}}},
      {"negative steps tile like their absolute values",
       "/PaintType 1 /TilingType 2 /BBox [0 0 10 10] /XStep -10 /YStep -10", kRedCorner, "", "",
       {{2, 37, 255, 0, 0}, {7, 37, 255, 255, 255}, {12, 37, 255, 0, 0}}},
      {"a BBox narrower than the step leaves a gap",
       "/PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 10 /YStep 10", "1 0 0 rg 0 0 10 10 re f", "", "",
       {{2, 37, 255, 0, 0}, {7, 37, 255, 255, 255}, {12, 37, 255, 0, 0}}},
      {"a BBox wider than the step overlaps the next copy",
       "/PaintType 1 /TilingType 1 /BBox [0 0 20 10] /XStep 10 /YStep 10", "1 0 0 rg 12 0 3 5 re f", "", "",
       {{3, 37, 255, 0, 0}, {13, 37, 255, 0, 0}, {7, 37, 255, 255, 255}}},
      {"a step far beyond the BBox leaves one copy", "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 100000000000.0 /YStep 100000000000.0",
       kRedCorner, "", "", {{2, 37, 255, 0, 0}, {12, 37, 255, 255, 255}, {2, 27, 255, 255, 255}}},
      {"uncoloured cell in the given colour", "/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
       "0 0 5 5 re f", "/CS0 cs 0 0 1 /P scn 0 0 40 40 re f", "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >>",
       {{2, 37, 0, 0, 255}, {7, 37, 255, 255, 255}}},
      {"singular matrix paints nothing",
       "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [0 0 0 0 5 5]", kRedCorner, "", "",
       {{2, 37, 255, 255, 255}, {20, 20, 255, 255, 255}}},
      {"zero-width BBox paints nothing", "/PaintType 1 /TilingType 1 /BBox [0 0 0 10] /XStep 10 /YStep 10",
       kRedCorner, "", "", {{2, 37, 255, 255, 255}}},
      {"cells below a pixel give their average colour",
       "/PaintType 1 /TilingType 1 /BBox [0 0 0.1 0.1] /XStep 0.1 /YStep 0.1", "1 0 0 rg 0 0 0.05 0.1 re f", "",
       "", {{5, 5, 255, 127, 127}, {30, 30, 255, 127, 127}}},
      {"a cell too large for a tile is drawn over the region",
       "/PaintType 1 /TilingType 1 /BBox [0 0 4000 4000] /XStep 4000 /YStep 4000", "1 0 0 rg 0 0 20 20 re f", "", "",
       {{5, 35, 255, 0, 0}, {30, 5, 255, 255, 255}}},
      {"an uncoloured cell too large for a tile", "/PaintType 2 /TilingType 1 /BBox [0 0 4000 4000] /XStep 4000 /YStep 4000",
       "0 0 20 20 re f", "/CS0 cs 0 0.5 0 /P scn 0 0 40 40 re f", "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >>",
       {{5, 35, 0, 127, 0}, {30, 5, 255, 255, 255}}},
      {"a rotated cell too large for a tile: every copy meeting the region is drawn",
       "/PaintType 1 /TilingType 1 /BBox [-5 -5 4005 4005] /XStep 4000 /YStep 4000 /Matrix [0.866 0.5 -0.5 0.866 20 20]",
       "0 0 1 rg -5 -5 4010 4010 re f", "", "",
       {{1, 1, 0, 0, 255}, {38, 1, 0, 0, 255}, {1, 38, 0, 0, 255}, {38, 38, 0, 0, 255}, {20, 19, 0, 0, 255}}},
      {"a region in the gap between large copies stays unpainted",
       "/PaintType 1 /TilingType 1 /BBox [0 0 4000 4000] /XStep 8000 /YStep 8000 /Matrix [1 0 0 1 -6000 -6000]",
       "1 0 0 rg 0 0 4000 4000 re f", "", "", {{5, 35, 255, 255, 255}, {30, 5, 255, 255, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The default has to be spelled out again here: passing an empty string would replace
    // DrawPattern's default argument and leave the page without content.
    auto pic = DrawPattern(c.dict, c.cell, c.fill.empty() ? "/Pattern cs /P scn 0 0 40 40 re f" : c.fill, c.spaces);
    // The streamed operand is evaluated only when the expectation fails, so `failure` is
    // dereferenced only when it is set.
    EXPECT_FALSE(pic->client.failure) << "error " << pic->client.failure->code;
    pagetest::ExpectProbes(*pic, c.probes, 3);
  }
}

// Object 4 is the pattern itself: its cell fills with it again (overlapping copies, twice per cell).
TEST(TilingPatternTest, ACellUsingItsOwnPatternDrawsTheRest) {
  // The dictionary has its own /Resources, so DrawPattern adds none and the name P inside the cell
  // resolves to object 4 again. The nested fills must neither fail the page nor stop the cell: the
  // red square comes after them in the content, so it shows that drawing went on.
  auto pic = DrawPattern(
      "/PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 10 /YStep 10 /Resources << /Pattern << /P 4 0 R >> >>",
      "/Pattern cs /P scn 0 0 10 10 re f 0 0 5 5 re f 1 0 0 rg 0 0 2 2 re f");
  EXPECT_FALSE(pic->client.failure);
  // Device (1, 38) is page (1, 1), inside the red 0 to 2 square. Device (7, 33) is page (7, 6),
  // which no copy's square reaches at steps of 10, so colour there could only come from the nested
  // fills.
  const std::vector<int> red = pic->At(1, 38), clear = pic->At(7, 33);
  EXPECT_EQ(red, (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(clear, (std::vector<int>{255, 255, 255}));
}

TEST(TilingPatternTest, MalformedPatternsAreCorrupt) {
  const struct {
    const char* what;
    std::string dict, fill;
  } cases[] = {
      {"XStep 0", "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10", ""},
      {"PaintType 3", "/PaintType 3 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""},
      {"TilingType missing", "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""},
      {"BBox with three numbers", "/PaintType 1 /TilingType 1 /BBox [0 0 10] /XStep 10 /YStep 10", ""},
      {"uncoloured pattern in a space without an underlying space",
       "/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""},
  };
  // The pages use DrawPattern's default fill, which selects plain /Pattern. That is what makes the
  // last row malformed: its dictionary is well formed, but an uncoloured cell has no space to take
  // its colour from.
  for (const auto& c : cases) {
    auto pic = DrawPattern(c.dict, kRedCorner);
    // This has to be an ASSERT, since the next line dereferences `failure`. It ends the whole
    // test, so the rows after a failing one are not run.
    ASSERT_TRUE(pic->client.failure) << c.what;
    EXPECT_EQ(pic->client.failure->code, kVellorRuntimeCorruptDataErr) << c.what;
  }
}

TEST(TilingPatternTest, OriginMovesByWholeSteps) {
  // Both offsets are whole numbers below 2^24, so float holds 1000003 and -1999993 exactly, and a
  // wrong result below cannot come from rounding in the input.
  const store::Matrix far{1, 0, 0, 1, 1e6f + 3, -2e6f + 7};
  mira::testkit::PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog >>");
  const int p = b.Add("<< /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 " +
                      std::to_string(far.e) + " " + std::to_string(far.f) + "] >>");
  const std::string pdf = b.Build(catalog);
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  const TilingPatternCell cell = ReadTilingPatternCell(store->ResolveReference({p, 0}).AsDictionary());
  EXPECT_NEAR(cell.matrix.e, 3, 1e-3);
  // -1999993 / 10 is -199999.3, which rounds to -199999 steps; taking those away leaves -3.
  // Rounding down instead would give 7. For `e`, 100000 steps leave 3.
  EXPECT_NEAR(cell.matrix.f, -3, 1e-3);  // the nearest whole step: 7 - 10
}

}  // namespace
}  // namespace velloria::pdf::render

namespace velloria::pdf::render {
namespace {

// True when the copy of `cell` translated by (tx, ty) has a BBox that meets the device rectangle
// `r` (widened by `margin` pixels) drawn with `device`: no separating axis among the edges of both.
bool CopyMeetsRegion(const TilingPatternCell& cell, const imaging_model::Matrix& device, double tx, double ty,
                     const imaging_model::IntRect& r, double margin) {
  // The corners run round the box, so corner k and corner (k + 1) & 3 always bound an edge.
  // Another order would turn some edges into diagonals and break the axis test below.
  const double bx[4] = {cell.bbox[0] + tx, cell.bbox[2] + tx, cell.bbox[2] + tx, cell.bbox[0] + tx};
  const double by[4] = {cell.bbox[1] + ty, cell.bbox[1] + ty, cell.bbox[3] + ty, cell.bbox[3] + ty};
  double qx[4], qy[4];
  for (int k = 0; k < 4; ++k) {
    qx[k] = device.a * bx[k] + device.c * by[k] + device.e;
    qy[k] = device.b * bx[k] + device.d * by[k] + device.f;
  }
  const double rx[4] = {r.x0 - margin, r.x1 + margin, r.x1 + margin, r.x0 - margin};
  const double ry[4] = {r.y0 - margin, r.y0 - margin, r.y1 + margin, r.y1 + margin};
  // Both shapes are convex, so if they are apart, a line parallel to an edge of one of them
  // separates them. The edges of both have to be tried: a slanted copy can be clear of a region's
  // corner although their extents in x and y overlap.
  const double* polys[2][2] = {{qx, qy}, {rx, ry}};
  for (const auto& poly : polys) {
    for (int k = 0; k < 4; ++k) {
      // The normal is left at the edge's own length, because the intervals compared are
      // projections on the same axis and scale together.
      const double nx = -(poly[1][(k + 1) & 3] - poly[1][k]), ny = poly[0][(k + 1) & 3] - poly[0][k];
      double a0 = HUGE_VAL, a1 = -HUGE_VAL, b0 = HUGE_VAL, b1 = -HUGE_VAL;
      for (int n = 0; n < 4; ++n) {
        const double pa = qx[n] * nx + qy[n] * ny, pb = rx[n] * nx + ry[n] * ny;
        a0 = std::min(a0, pa), a1 = std::max(a1, pa), b0 = std::min(b0, pb), b1 = std::max(b1, pb);
      }
      // With `<=`, shapes that merely touch do not meet. At scale 2, a copy spanning pattern x -12
      // to 0 ends at device x 0 and is clear of a region starting there.
      if (a1 <= b0 || b1 <= a0) return false;
    }
  }
  return true;
}

TEST(TilingPatternTest, DirectDrawingTakesTheCopiesThatMeetTheRegionRowByRow) {
  const struct {
    const char* what;
    imaging_model::Matrix device;
    float xstep, ystep;
    bool fewer;  // far fewer copies than the bounding range
  } cases[] = {
      {"axis-aligned", {2, 0, 0, -2, 0, 600}, 10, 10, false},
      {"quarter turn", {0, 2, 2, 0, 0, 0}, 10, 10, false},
      {"rotated by 30 degrees", {1.732f, 1, -1, 1.732f, 300, 0}, 10, 10, true},
      {"rotated by 45 degrees, negative steps", {1.414f, 1.414f, -1.414f, 1.414f, 300, -200}, -10, -10, true},
      {"skewed", {2, 0, 1.5f, 2, -200, 0}, 10, 10, true},
  };
  const imaging_model::IntRect region{0, 0, 400, 300};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TilingPatternCell cell;
    // At a step of 10, neighbouring copies share a strip 2 units wide, so a copy can reach the
    // region even when its step cell does not.
    cell.bbox[0] = 0, cell.bbox[1] = 0, cell.bbox[2] = 12, cell.bbox[3] = 12;  // overlapping copies
    cell.xstep = c.xstep, cell.ystep = c.ystep;
    std::vector<std::pair<double, double>> copies;
    ASSERT_TRUE(DirectPatternCopies(cell, c.device, region, 1 << 20, copies));
    // Every copy that meets the region is there, and none lies clear of it by more than a pixel
    // or two; no copy twice.
    std::set<std::pair<double, double>> got(copies.begin(), copies.end());
    EXPECT_EQ(got.size(), copies.size());
    // The region's bounding box in pattern space: what every copy of the old range had to meet.
    const imaging_model::Matrix& d = c.device;
    const double det = static_cast<double>(d.a) * d.d - static_cast<double>(d.b) * d.c;
    double px0 = HUGE_VAL, px1 = -HUGE_VAL, py0 = HUGE_VAL, py1 = -HUGE_VAL;
    for (double x : {region.x0, region.x1}) {
      for (double y : {region.y0, region.y1}) {
        // This is the inverse of the device matrix, applied to a corner of the region. It relies
        // on `det` not being zero, which holds for the matrices in the table.
        const double u = ((x - d.e) * d.d - (y - d.f) * d.c) / det, v = ((y - d.f) * d.a - (x - d.e) * d.b) / det;
        px0 = std::min(px0, u), px1 = std::max(px1, u), py0 = std::min(py0, v), py1 = std::max(py1, v);
      }
    }
    size_t meeting = 0, bounding = 0;
    // Offsets up to 2000 either way are tried. The region's corners land within about 300 units of
    // the pattern origin for these matrices, so no copy that meets it falls outside the loops.
    for (int j = -200; j <= 200; ++j) {
      for (int i = -200; i <= 200; ++i) {
        const double tx = i * 10.0, ty = j * 10.0;
        bounding += tx + 12 > px0 && tx < px1 && ty + 12 > py0 && ty < py1;
        const bool meets = CopyMeetsRegion(cell, c.device, tx, ty, region, 0);
        // The lookup compares doubles exactly, which works because the offsets are whole multiples
        // of 10. Negative steps give the same set of multiples, so the loops need not follow the
        // step's sign.
        const bool taken = got.count({tx, ty}) != 0;
        meeting += meets;
        if (meets) {
          EXPECT_TRUE(taken) << "copy " << i << "," << j << " missing";
        }
        if (taken) {
          // The two checks leave a band between them: a copy meeting the bare region must be
          // taken, one that misses it by less than 3 pixels may be, and one farther off must not.
          EXPECT_TRUE(CopyMeetsRegion(cell, c.device, tx, ty, region, 3)) << "copy " << i << "," << j;
        }
      }
    }
    ASSERT_GT(copies.size(), 0u);
    // Within each row the copies run in the order of the x step's sign, rows in that of the y step's.
    for (size_t k = 1; k < copies.size(); ++k) {
      const auto& [px, py] = copies[k - 1];
      const auto& [x, y] = copies[k];
      // Copies of a row must share exactly the same y. As y otherwise has to move strictly one
      // way, a row cannot be left and taken up again later.
      if (py == y) {
        EXPECT_TRUE(c.xstep < 0 ? x < px : x > px);
      } else {
        EXPECT_TRUE(c.ystep < 0 ? y < py : y > py);
      }
    }
    // Slanted rows take the outline's copies, not its bounding box's.
    if (c.fewer) {
      EXPECT_LT(copies.size(), meeting * 11 / 10);
      EXPECT_LT(copies.size(), bounding * 8 / 10);
    }
  }
}

TEST(TilingPatternTest, DirectDrawingCopiesAreCappedAndAGapHasNone) {
  TilingPatternCell cell;
  cell.bbox[2] = 1, cell.bbox[3] = 1;
  cell.xstep = 1, cell.ystep = 1;
  std::vector<std::pair<double, double>> copies;
  const imaging_model::Matrix rotated{1.732f, 1, -1, 1.732f, 300, 0};
  // The matrix scales lengths by 2, so the 400 by 300 region covers 120000 / 4 = 30000 square
  // units, or about 30000 unit cells, far over the cap of 1000. The call must report false and
  // hand back no partial list.
  EXPECT_FALSE(DirectPatternCopies(cell, rotated, {0, 0, 400, 300}, 1000, copies));
  EXPECT_TRUE(copies.empty());
  // An all-zero matrix has no inverse, so the region cannot be carried back into pattern space.
  EXPECT_FALSE(DirectPatternCopies(cell, {0, 0, 0, 0, 0, 0}, {0, 0, 400, 300}, 1000, copies));
  // A BBox narrower than the step, and the region in the gap.
  cell.bbox[2] = 10, cell.bbox[3] = 10;
  cell.xstep = 100, cell.ystep = 100;
  // On the device the copies span -40 to -30, then 60 to 70, in both directions, so the region 0
  // to 20 meets none. The result is true with an empty list: having nothing to draw is a valid
  // answer, distinct from the refusals above.
  EXPECT_TRUE(DirectPatternCopies(cell, {1, 0, 0, 1, -40, -40}, {0, 0, 20, 20}, 1000, copies));
  EXPECT_TRUE(copies.empty());
}

}  // namespace
}  // namespace velloria::pdf::render
