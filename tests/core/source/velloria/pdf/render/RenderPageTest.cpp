// Pages drawn by the renderer from small documents written by the test, checked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PageTestFixtures.h"
#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/RenderEvents.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using pagetest::Client;
using pagetest::Document;
using pagetest::Draw;
using pagetest::kSize;

using pagetest::Probe;  // x, y: device pixel (y down)

// One small page and the pixels it must show. The entries of objects become indirect objects from
// number 4 on, which is why resources refer to "4 0 R" and "5 0 R". Most rows stop at the probes,
// and catalogExtra then stays empty.
struct Case {
  const char* name;
  std::string content;
  std::string resources;
  std::vector<std::string> objects;
  // Rows count from the top while content counts from the bottom, so user y lands at 40 - y. The
  // form moved by 20 20 with a BBox of 5 covers user 20 to 25 and shows on rows 15 to 19: the
  // probe at 22,17 is blue, and 27,12 is inside the fill but outside the BBox, so it stays white.
  std::vector<Probe> probes;
  std::string catalogExtra = {};
};

// Tint 0 gives C0, white, and tint 1 gives C1, blue. The separation rows use tint 1, so with the
// name None a blue pixel would mean that the alternate space had been painted after all.
const std::string kRgbBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>";

std::vector<Case> Cases() {
  // In the rows with a pending W, the first path painted after the form (10 x 10) also becomes the
  // clip, so the 40 x 40 fill that follows adds nothing and 20,20 stays white. Where the form
  // leaves the path 30 30 5 5 behind, the probe at 32,7 falls inside that square: it would turn
  // black if the path were carried into the page's clip.
  return {
      {"fill", "1 0 0 rg 10 10 20 20 re f", "", {}, {{20, 20, 255, 0, 0}, {5, 5, 255, 255, 255}, {35, 35, 255, 255, 255}}},
      {"even-odd leaves the inner square empty", "0 0 1 rg 5 5 30 30 re 15 15 10 10 re f*", "", {},
       {{20, 20, 255, 255, 255}, {8, 20, 0, 0, 255}}},
      {"nonzero fills the inner square", "0 0 1 rg 5 5 30 30 re 15 15 10 10 re f", "", {}, {{20, 20, 0, 0, 255}}},
      {"stroke", "4 w 5 20 m 35 20 l S", "", {}, {{20, 19, 0, 0, 0}, {20, 20, 0, 0, 0}, {20, 10, 255, 255, 255}}},
      {"dashed stroke", "4 w [4 4] 0 d 0 20 m 40 20 l S", "", {}, {{2, 19, 0, 0, 0}, {6, 19, 255, 255, 255}}},
      {"rectangle clip", "10 10 10 10 re W n 0 g 0 0 40 40 re f", "", {},
       {{15, 25, 0, 0, 0}, {25, 25, 255, 255, 255}, {15, 15, 255, 255, 255}}},
      {"triangle clip", "0 0 m 40 0 l 0 40 l h W n 0 g 0 0 40 40 re f", "", {},
       {{5, 35, 0, 0, 0}, {35, 5, 255, 255, 255}}},
      {"two clips intersect", "0 0 20 40 re W n 0 0 40 20 re W n 0 g 0 0 40 40 re f", "", {},
       {{5, 35, 0, 0, 0}, {25, 35, 255, 255, 255}, {5, 5, 255, 255, 255}}},
      {"a clip ends with its block", "q 0 0 5 5 re W n Q 0 g 0 0 40 40 re f", "", {}, {{20, 20, 0, 0, 0}}},
      {"a clip outside the clip clips everything after it", "q -50 -50 5 5 re W n 0 g 0 0 40 40 re f Q", "", {},
       {{20, 20, 255, 255, 255}}},
      {"gray", "0.5 g 0 0 40 40 re f", "", {}, {{20, 20, 127, 127, 127}}},
      {"out-of-range components are clamped", "2 -1 0.5 rg 0 0 40 40 re f", "", {}, {{20, 20, 255, 0, 127}}},
      {"CMYK", "0 0 0 0 k 0 0 40 40 re f 1 0 0 0 k 0 0 20 40 re f", "", {}, {{30, 20, 255, 255, 255}}},
      {"separation through its tint transform", "/CS0 cs 1 scn 0 0 40 40 re f",
       "<< /ColorSpace << /CS0 [/Separation /Spot /DeviceRGB " + kRgbBlue + "] >> >>", {}, {{20, 20, 0, 0, 255}}},
      {"separation None paints nothing", "/CS0 cs 1 scn 0 0 40 40 re f",
       "<< /ColorSpace << /CS0 [/Separation /None /DeviceRGB " + kRgbBlue + "] >> >>", {}, {{20, 20, 255, 255, 255}}},
      {"separation None still clips", "/CS0 cs 1 scn 0 0 20 40 re W f 0 g 0 0 40 40 re f",
       "<< /ColorSpace << /CS0 [/Separation /None /DeviceRGB " + kRgbBlue + "] >> >>", {},
       {{10, 20, 0, 0, 0}, {30, 20, 255, 255, 255}}},
      {"indexed", "/CS0 cs 1 sc 0 0 40 40 re f", "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF000000FF00>] >> >>",
       {}, {{20, 20, 0, 255, 0}}},
      {"five operands in CMYK use the last four", "0.3 0 0 0 0 k 0 0 40 40 re f", "", {}, {{20, 20, 255, 255, 255}}},
      {"constant alpha", "/G0 gs 1 0 0 rg 0 0 40 40 re f", "<< /ExtGState << /G0 << /ca 0.5 >> >> >>", {},
       {{20, 20, 255, 128, 128}}},
      {"alpha above 1 is clamped", "/G0 gs 1 0 0 rg 0 0 40 40 re f", "<< /ExtGState << /G0 << /ca 7 >> >> >>", {},
       {{20, 20, 255, 0, 0}}},
      {"fill and stroke with equal alphas do not add up", "/G0 gs 1 0 0 rg 0 0 1 RG 10 w 10 10 20 20 re B",
       "<< /ExtGState << /G0 << /ca 0.5 /CA 0.5 >> >> >>", {}, {{11, 20, 128, 128, 255}, {20, 20, 255, 128, 128}}},
      {"a translucent stroke knocks out its opaque fill", "/G0 gs 1 0 0 rg 0 0 1 RG 10 w 10 10 20 20 re B",
       "<< /ExtGState << /G0 << /CA 0.5 >> >> >>", {}, {{11, 20, 128, 128, 255}, {20, 20, 255, 0, 0}}},
      {"line width from the ExtGState", "/G0 gs 0 20 m 40 20 l S", "<< /ExtGState << /G0 << /LW 10 >> >> >>", {},
       {{20, 16, 0, 0, 0}, {20, 10, 255, 255, 255}}},
      {"form with matrix and BBox clip", "/Fm0 Do", "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 5 5] /Matrix [1 0 0 1 20 20] /Resources << >>\nstream\n"
        "0 0 1 rg 0 0 10 10 re f"},
       {{22, 17, 0, 0, 255}, {27, 12, 255, 255, 255}, {10, 30, 255, 255, 255}}},
      {"form drawn twice", "/Fm0 Do 1 0 0 1 20 0 cm /Fm0 Do", "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>\nstream\n0 g 0 0 10 10 re f"},
       {{5, 35, 0, 0, 0}, {25, 35, 0, 0, 0}, {15, 35, 255, 255, 255}}},
      {"form without resources uses the page's", "/Fm0 Do",
       "<< /XObject << /Fm0 4 0 R >> /ExtGState << /G0 << /ca 0.5 >> >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 40 40]\nstream\n/G0 gs 0 g 0 0 40 40 re f"}, {{20, 20, 128, 128, 128}}},
      {"form without resources drawn twice", "/Fm0 Do 1 0 0 1 20 0 cm /Fm0 Do",
       "<< /XObject << /Fm0 4 0 R >> /ExtGState << /G0 << /ca 0.5 >> >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 10 10]\nstream\n/G0 gs 0 g 0 0 10 10 re f"},
       {{5, 35, 128, 128, 128}, {25, 35, 128, 128, 128}, {15, 35, 255, 255, 255}}},
      {"a W left pending at a form's end clips the next path painted after the form",
       "q /Fm0 Do Q 0 g 0 0 10 10 re f 0 0 40 40 re f", "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << >>\nstream\nq W Q"},
       {{5, 35, 0, 0, 0}, {20, 20, 255, 255, 255}}},
      {"a form's unpainted clipping path is dropped, its pending W is not",
       "/Fm0 Do 0 g 0 0 10 10 re f 0 0 40 40 re f", "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << >>\nstream\n30 30 5 5 re W"},
       {{5, 35, 0, 0, 0}, {32, 7, 255, 255, 255}, {20, 20, 255, 255, 255}}},
      {"W n at a form's end clips nothing after the form", "/Fm0 Do 0 g 0 0 40 40 re f",
       "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << >>\nstream\nW n"}, {{20, 20, 0, 0, 0}}},
      {"form rotated by the CTM is clipped to its rotated BBox",
       "0.7071 0.7071 -0.7071 0.7071 20 0 cm /Fm0 Do", "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>\nstream\n0 g -50 -50 100 100 re f"},
       {{20, 35, 0, 0, 0}, {20, 15, 255, 255, 255}, {5, 38, 255, 255, 255}}},
      {"hidden optional content", "/OC /oc1 BDC 0 g 0 0 20 40 re f EMC /OC /oc2 BDC 0 g 20 0 20 40 re f EMC",
       "<< /Properties << /oc1 4 0 R /oc2 5 0 R >> >>",
       {"<< /Type /OCG /Name (off) >>", "<< /Type /OCG /Name (on) >>"},
       {{10, 20, 255, 255, 255}, {30, 20, 0, 0, 0}},
       "/OCProperties << /OCGs [4 0 R 5 0 R] /D << /OFF [4 0 R] >> >>"},
      {"an unknown properties name hides nothing", "/OC /nothere BDC 0 g 0 0 40 40 re f EMC", "<< >>", {},
       {{20, 20, 0, 0, 0}}},
      {"hidden form", "/Fm0 Do", "<< /XObject << /Fm0 4 0 R >> >>",
       {"/Type /XObject /Subtype /Form /BBox [0 0 40 40] /OC 5 0 R /Resources << >>\nstream\n0 g 0 0 40 40 re f",
        "<< /Type /OCG /Name (off) >>"},
       {{20, 20, 255, 255, 255}},
       "/OCProperties << /OCGs [5 0 R] /D << /BaseState /OFF >> >>"},
  };
}

// Each row is drawn from a document of its own, so no state or cached resource passes from one row
// to the next.
TEST(RenderPageTest, PixelsMatchTheContent) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto pic = Draw(Document(c.content, c.resources, c.objects, c.catalogExtra));
    // The streamed part is evaluated only when the expectation fails, that is, when a failure is
    // present, so reading its code here never touches an empty value.
    EXPECT_FALSE(pic->client.failure) << "error " << pic->client.failure->code;
    pagetest::ExpectProbes(*pic, c.probes, 1);
  }
}

// Both lines run through pixel centres: user y 20.5 is device y 19.5, the middle of row 19, and x
// 20.5 is the middle of column 20.
TEST(RenderPageTest, ZeroWidthStrokesAreDrawnAsHairlines) {
  // Width 0 passes the bounds test (as 0.0001) and the stroker draws a one-pixel line.
  auto pic = Draw(Document("0 w 0 20.5 m 40 20.5 l S 0 w 20.5 0 m 20.5 40 l S", ""));
  EXPECT_FALSE(pic->client.failure);
  int darkest = 255, darkestVertical = 255;
  // The darkest of six rows is taken, so the test accepts a hairline that lands a row off or is
  // spread over two rows by antialiasing, but not one that is missing.
  for (int y = 17; y < 23; ++y) darkest = std::min(darkest, pic->At(10, y)[0]);
  // Row 30 is well away from the horizontal line on row 19, so the darkness found here can come
  // only from the vertical one.
  for (int x = 17; x < 23; ++x) darkestVertical = std::min(darkestVertical, pic->At(x, 30)[0]);
  EXPECT_LT(darkest, 200);
  EXPECT_LT(darkestVertical, 200);
  // A point far from both lines stays paper, which rules out a zero width being turned into a
  // broad stroke.
  EXPECT_EQ(pic->At(10, 5)[0], 255);
}

TEST(RenderPageTest, LongRunsOfClipsTakeNoStack) {
  // Each clip lasts to the end of its block; thousands in one block must not nest the play.
  std::string content;
  // There is no q here, so all 10,000 clips belong to the page's single block. The rectangle is
  // the whole page and the triangle is the same each time, so their intersection is that triangle
  // however often they are repeated.
  for (int i = 0; i < 5000; ++i) content += "0 0 40 40 re W n 0 0 m 40 0 l 0 40 l h W n ";
  content += "0 g 0 0 40 40 re f";
  auto pic = Draw(Document(content, ""));
  EXPECT_FALSE(pic->client.failure);
  // Pixel 5,35 is user 5.5,4.5, below the diagonal x + y = 40 and so inside the triangle. Pixel
  // 35,5 is user 35.5,34.5, beyond it, and must stay paper even after the last clip.
  EXPECT_EQ(pic->At(5, 35)[0], 0);
  EXPECT_EQ(pic->At(35, 5)[0], 255);
}

// The second argument of Draw asks for a gray page, where the first channel is enough to judge a
// pixel. The 0.5 gray square is the lower right quarter: row 30 is inside it, and row 10 in the
// same column is bare paper.
TEST(RenderPageTest, GrayPagesDrawInDeviceGray) {
  auto pic = Draw(Document("0 g 0 0 20 40 re f 0.5 g 20 0 20 20 re f", ""), true);
  EXPECT_FALSE(pic->client.failure);
  EXPECT_EQ(pic->At(10, 20)[0], 0);
  EXPECT_EQ(pic->At(30, 30)[0], 127);
  EXPECT_EQ(pic->At(30, 10)[0], 255);
}

TEST(RenderPageTest, TranslucentPaintOnGrayPagesMixesWithThePaper) {
  // A gray page keeps its alpha apart from its one-byte pixels; what is composited over the
  // paper must still be colour, never the alpha.
  struct GrayCase {
    const char* name;
    std::string content;
    int expected;  // at the centre
  };
  // The constant alphas apply to fills (ca). The rows choose one of these states by name, and a
  // row that needs an opaque base paints it before its gs.
  const std::string resources =
      "<< /ExtGState << /A4 << /ca 0.4 >> /A7 << /ca 0.7 >> /M << /ca 0.4 /BM /Multiply >> >> >>";
  // The expected values are alpha x source + (1 - alpha) x backdrop. Black at 0.4 over paper
  // leaves 0.6 x 255 = 153; half gray adds 0.4 x 127 to that, about 204; black at 0.7 over half
  // gray leaves 0.3 x 127, about 38. Multiply with white paper yields the source itself, black,
  // hence 153 again.
  const GrayCase cases[] = {
      {"black at 0.4", "/A4 gs 0 g 0 0 40 40 re f", 153},
      {"half gray at 0.4", "/A4 gs 0.5 g 0 0 40 40 re f", 204},
      {"white at 0.7", "/A7 gs 1 g 0 0 40 40 re f", 255},
      {"black at 0.7 over half gray", "0.5 g 0 0 40 40 re f /A7 gs 0 g 0 0 40 40 re f", 38},
      {"multiply at 0.4", "/M gs 0 g 0 0 40 40 re f", 153},
  };
  for (const GrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = Draw(Document(c.content, resources), true);
    EXPECT_FALSE(pic->client.failure);
    // One level of tolerance covers the rounding of 8-bit mixing. The fills cover the whole page,
    // so a second point away from the centre must show the same value.
    EXPECT_NEAR(pic->At(20, 20)[0], c.expected, 1);
    EXPECT_NEAR(pic->At(5, 30)[0], c.expected, 1);
  }
}

// Edges that fall on pixel boundaries must give no partly covered pixels, so the comparison is
// exact and covers the whole page, not a few probes.
TEST(RenderPageTest, ShapesOnPixelBoundariesCoverExactlyTheirPixels) {
  // Device rectangle [x0, x1) x [y0, y1) (y down) each content paints in black.
  struct EdgeCase {
    const char* name;
    std::string content;
    // x1 and y1 are the first column and row outside the shape. A rectangle "x y w h" in content
    // gives rows 40 - (y + h) up to 40 - y: "3 4 7 9" spans columns 3 to 10 and rows 27 to 36.
    int x0, y0, x1, y1;
  };
  // The rotated row maps x, y to 30 - y, x. Its rectangle, x 5 to 15 and y 5 to 25, therefore
  // covers device columns 5 to 25 and user y 5 to 15, which are rows 25 to 35.
  const EdgeCase cases[] = {
      {"fill", "0 g 10 12 20 16 re f", 10, 12, 30, 28},
      {"even-odd fill", "0 g 3 4 7 9 re f*", 3, 27, 10, 36},
      {"scaled", "2 0 0 2 0 0 cm 0 g 5 5 10 10 re f", 10, 10, 30, 30},
      {"rotated", "0 1 -1 0 30 0 cm 0 g 5 5 10 20 re f", 5, 25, 25, 35},
      {"clockwise path", "0 g 10 30 m 30 30 l 30 10 l 10 10 l h f", 10, 10, 30, 30},
      {"clipped", "8 8 24 24 re W n 0 g 0 0 40 40 re f", 8, 8, 32, 32},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same edges are checked on colour and on gray pages.
    for (bool gray : {false, true}) {
      auto pic = Draw(Document(c.content, ""), gray);
      EXPECT_FALSE(pic->client.failure);
      int wrong = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
          const int v = pic->At(x, y)[0];
          // The counter goes up for each wrong pixel, but only the first four are reported, so a
          // shape that is off by a whole row does not flood the log. The total is checked after
          // the loop.
          if (v != (in ? 0 : 255) && wrong++ < 4) ADD_FAILURE() << "pixel " << x << "," << y << " is " << v;
        }
      EXPECT_EQ(wrong, 0) << (gray ? "gray" : "rgb");
    }
  }
}

// The three forms are objects 4, 5 and 6. A check against the immediate parent alone would catch
// Fm0 but not Fm1, which comes back to itself one level further down.
TEST(RenderPageTest, FormsThatDrawThemselvesAreSkippedWithAnEvent) {
  // Fm0 draws itself directly; Fm1 through Fm2.
  const std::vector<std::string> objects = {
      "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << /XObject << /Fm0 4 0 R >> >>\nstream\n"
      "0 g 0 0 10 10 re f /Fm0 Do",
      "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << /XObject << /Fm2 6 0 R >> >>\nstream\n"
      "0 g 30 30 10 10 re f /Fm2 Do",
      "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << /XObject << /Fm1 5 0 R >> >>\nstream\n/Fm1 Do"};
  auto pic = Draw(Document("/Fm0 Do /Fm1 Do 0 g 15 15 10 10 re f", "<< /XObject << /Fm0 4 0 R /Fm1 5 0 R >> >>", objects));
  EXPECT_FALSE(pic->client.failure);
  EXPECT_EQ(pic->At(5, 35)[0], 0);   // Fm0 drew once
  EXPECT_EQ(pic->At(35, 5)[0], 0);   // Fm1 drew once
  EXPECT_EQ(pic->At(20, 20)[0], 0);  // the page went on after the forms
  // Events reach the client as vectors of three numbers, so the constant is copied into the same
  // shape to be compared whole.
  const std::vector<int32_t> selfDrawing(kEventSelfDrawing, kEventSelfDrawing + 3);
  int selfEvents = 0;
  for (const auto& e : pic->client.events) selfEvents += e == selfDrawing ? 1 : 0;
  // One event for Fm0 met inside itself and one for Fm1 met inside Fm2. More would mean that a
  // cycle was followed further before it was cut.
  EXPECT_EQ(selfEvents, 2);
}

// Each row paints the left half, meets its error, and then asks for a fill of the whole page. The
// right half is therefore black only if drawing went on past the error.
TEST(RenderPageTest, ErrorsEndThePageAndKeepWhatWasDrawn) {
  struct ErrorCase {
    const char* name;
    std::string content;
    int32_t code;
  };
  // The left half is painted before the nesting starts. The 200,000 q operators are never closed,
  // so each one opens a block inside the previous one, unlike the run of clips above, which stays
  // in one block.
  std::string deep = "0 g 0 0 20 40 re f ";
  for (int i = 0; i < 200000; ++i) deep += "q ";
  const ErrorCase cases[] = {
      {"a colour space that does not exist", "0 g 0 0 20 40 re f /Nothere cs 0 0 40 40 re f",
       kVellorRuntimeCorruptDataErr},
      {"q nested deeper than the stack allows", deep + "0 0 40 40 re f", kVellorRuntimeStackLimitErr},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = Draw(Document(c.content, "<< >>"));
    // This has to be an ASSERT because the next line reads the failure. It also ends the test, so
    // the remaining rows do not run after it.
    ASSERT_TRUE(pic->client.failure);
    EXPECT_EQ(pic->client.failure->code, c.code);
    EXPECT_EQ(pic->At(10, 20)[0], 0);    // drawn before the error
    EXPECT_EQ(pic->At(30, 20)[0], 255);  // not drawn after it
  }
}

// The fills overlap in columns 10 to 30, and with alpha 0.5 the overlap shows how they were
// combined. Red over paper is 255 128 128, and blue over that is 128 64 191. In a knockout group
// blue meets the paper instead, which gives 128 128 255.
TEST(RenderPageTest, PageGroupKnockoutAndMalformedGroups) {
  const std::string content = "/G0 gs 1 0 0 rg 0 0 30 40 re f 0 0 1 rg 10 0 30 40 re f";
  const std::string resources = "<< /ExtGState << /G0 << /ca 0.5 >> >> >>";
  struct GroupCase {
    // Entry added to the page dictionary; the empty string leaves the page without a group.
    const char* group;
    bool fails;
    Probe overlap;
  };
  // A group whose S is not Transparency counts as no group, so its K true must have no effect and
  // the row expects the same mix as the first one.
  const GroupCase cases[] = {
      {"", false, {20, 20, 128, 64, 191}},
      {"/Group << /S /Transparency /K false >>", false, {20, 20, 128, 64, 191}},
      // Knockout: the second fill replaces the first where both paint.
      {"/Group << /S /Transparency /K true >>", false, {20, 20, 128, 128, 255}},
      {"/Group << /S /Other /K true >>", false, {20, 20, 128, 64, 191}},
      // A group without /S is malformed: nothing of the page is drawn.
      {"/Group << /K true >>", true, {20, 20, 255, 255, 255}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.group);
    auto pic = Draw(Document(content, resources, {}, "", c.group));
    // The failure is compared rather than ruled out: the malformed group must report an error as
    // well as leave the paper untouched.
    EXPECT_EQ(pic->client.failure.has_value(), c.fails);
    const std::vector<int> rgb = pic->At(c.overlap.x, c.overlap.y);
    EXPECT_NEAR(rgb[0], c.overlap.r, 1);
    EXPECT_NEAR(rgb[1], c.overlap.g, 1);
    EXPECT_NEAR(rgb[2], c.overlap.b, 1);
  }
}

// These drawings use a record of their own, not the shared Draw helper, because the bounds are
// read from the record's caches after the page has been drawn.
TEST(RenderPageTest, ContentBoundsAreStoredOnlyAfterACompleteDrawing) {
  struct BoundsCase {
    const char* name;
    std::string content;
    bool stored;
    // Left, bottom, right and top in the page's user space, with y up, not in device pixels: "10
    // 12 5 6 re" gives 10, 12, 15, 18.
    float bounds[4];
  };
  // The stroke of width 2 grows by half its width times the square root of 2, about 1.4143, on
  // each side, its butt ends included. In the last row the first fill succeeds, yet its bounds
  // must not be kept, since they would pass for those of the whole page.
  const BoundsCase cases[] = {
      {"fill", "0 g 10 12 5 6 re f", true, {10, 12, 15, 18}},
      {"stroke grows by its reach", "2 w 1 M 5 10 m 20 10 l S", true, {5 - 1.4143f, 10 - 1.4143f, 20 + 1.4143f, 10 + 1.4143f}},
      {"clipped to the media box", "0 g -10 -10 100 20 re f", true, {0, 0, 40, 10}},
      {"a failed drawing stores nothing", "0 g 10 12 5 6 re f /Missing cs 0 0 1 1 re f", false, {0, 0, 0, 0}},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first so that it is destroyed last, after the record and the store that are used
    // within it.
    ThreadLocalStoreScope scope;
    // The text has a name and is declared before the store, so the view handed over below stays
    // valid for as long as the store and the record live.
    const std::string pdf = Document(c.content, "<< >>");
    auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
    DocumentRecord record(store);
    std::vector<uint8_t> px(kSize * kSize * 4, 255);
    Client client;
    // The matrix turns y over, sending user y to 40 - y, and the row length is four bytes for each
    // pixel.
    DrawPageIntoPixels(&client, record, 0, Matrix{1, 0, 0, -1, 0, kSize}, px.data(), kSize, kSize, kSize * 4, false);
    float b[4];
    // When nothing is stored the array may never have been written, so a row that expects no
    // bounds leaves the loop before reading it.
    ASSERT_EQ(record.caches().GetPageContentBounds(0, b), c.stored);
    if (!c.stored) continue;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], c.bounds[i], 1e-3) << i;
  }
}

// A reader done with a page drops what it alone left cached: the page's list, the page object, its
// content streams and the array listing them. Objects someone holds and those other pages share
// (resources) stay; the page draws as before.
TEST(RenderPageTest, ReleasingAPageDropsWhatItAloneCached) {
  ThreadLocalStoreScope scope;
  mira::testkit::PdfBuilder b;
  // The page names its parent and the page tree names its kid, so these numbers are reserved first
  // and their bodies set once the other numbers are known.
  const int catalog = b.Reserve(), pages = b.Reserve(), page = b.Reserve();
  const int first = b.AddStream("", "0 g 10 12 5 6 re f");
  const int second = b.AddStream("", "0 0 1 rg 20 20 8 8 re f");
  const int contents = b.Add("[" + std::to_string(first) + " 0 R " + std::to_string(second) + " 0 R]");
  const int resources = b.Add("<< /ProcSet [/PDF] >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " + std::to_string(kSize) + " " +
                  std::to_string(kSize) + "] /Resources " + std::to_string(resources) + " 0 R /Contents " +
                  std::to_string(contents) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(b.Build(catalog)));
  DocumentRecord record(store);
  // A fresh white buffer for each call, but the same record, so a later drawing meets whatever the
  // earlier one left cached.
  auto draw = [&] {
    std::vector<uint8_t> px(kSize * kSize * 4, 255);
    Client client;
    DrawPageIntoPixels(&client, record, 0, Matrix{1, 0, 0, -1, 0, kSize}, px.data(), kSize, kSize, kSize * 4, false);
    return px;
  };
  // This first drawing fills the caches and gives the pixels that the later ones must repeat.
  const std::vector<uint8_t> before = draw();
  // The shared pointer returned by the call is gone at the end of the statement. From then on the
  // weak one tells whether the cache itself still holds the list, without keeping it alive.
  std::weak_ptr<const document::PageDisplayList> list =
      record.caches().GetPageDisplayList(document::GetPageDictionary(*store, 0));
  // Weak for the same reason: a strong pointer kept by the test would count as a holder and stop
  // the object from being dropped.
  auto cached = [&](int number) { return std::weak_ptr<store::IndirectObject>(store->GetIndirectObject(number)); };
  std::weak_ptr<store::IndirectObject> pageObject = cached(page), firstStream = cached(first),
                                       listing = cached(contents), shared = cached(resources);
  // The two content streams differ only in this strong pointer, so whatever happens to one and not
  // the other is due to someone holding it.
  const std::shared_ptr<store::IndirectObject> held = store->GetIndirectObject(second);
  // Without this the checks after the release would also pass if the list had never been cached.
  ASSERT_FALSE(list.expired());
  record.caches().ReleasePage(0);
  EXPECT_TRUE(list.expired());
  EXPECT_TRUE(pageObject.expired());
  EXPECT_TRUE(firstStream.expired());
  EXPECT_TRUE(listing.expired());
  EXPECT_FALSE(shared.expired());
  // Pointer identity is compared: the store must still hand out the object that the caller holds,
  // not a second copy read from the file.
  EXPECT_EQ(store->GetIndirectObject(second), held);
  // The page, its first stream and its contents array now have to be read again, and the result
  // must match byte for byte.
  EXPECT_EQ(draw(), before);
  record.caches().ReleasePage(7);  // no such page: nothing happens
  EXPECT_EQ(draw(), before);
}

TEST(RenderPageTest, PageBoxIsTheCroppedMediaBoxOrTheMediaBox) {
  struct BoxCase {
    const char* entries;
    float box[4];
    int32_t rotation;
  };
  // In the last row the crop box starts at y 800, above the media box's top at 600. The two share
  // no area although their x ranges overlap, so the media box is used whole.
  const BoxCase cases[] = {
      {"/MediaBox [0 0 200 100]", {0, 0, 200, 100}, 0},
      {"/MediaBox [0 0 200 100] /CropBox [10 20 50 60] /Rotate 90", {10, 20, 50, 60}, 90},
      {"/MediaBox [0 0 800 600] /CropBox [600 800 1000 1000]", {0, 0, 800, 600}, 0},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.entries);
    ThreadLocalStoreScope scope;
    mira::testkit::PdfBuilder b;
    // The bodies refer to objects 2 and 3 by number, so these three calls must keep their order:
    // catalog, page tree, page.
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(std::string("<< /Type /Page /Parent 2 0 R ") + c.entries + " >>");
    const std::string pdf = b.Build(1);
    store::Store st(data_io::MakeMemoryStore(std::string_view(pdf)));
    float box[4];
    // No row expects -1, so a page without Rotate passes only if GetPageBox itself writes 0.
    int32_t rotation = -1;
    GetPageBox(document::GetPageDictionary(st, 0), box, rotation);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box[i], c.box[i]) << i;
    EXPECT_EQ(rotation, c.rotation);
  }
}

// The box does not start at the origin, so a matrix that forgets to subtract 10 and 20 misses the
// expected corner.
TEST(RenderPageTest, PageMatrixFollowsRotation) {
  const float box[4] = {10, 20, 110, 70};  // 100 x 50
  struct R {
    int32_t rotate, w, h;
    float ux, uy, dx, dy;  // the box's lower-left corner lands at (dx, dy)
  };
  // As the page turns clockwise its lower-left corner moves from the bottom left of the picture to
  // the top left, the top right and the bottom right. Quarter turns swap width and height, and -90
  // must act as 270.
  const R cases[] = {{0, 100, 50, 10, 20, 0, 50}, {90, 50, 100, 10, 20, 0, 0}, {180, 100, 50, 10, 20, 100, 0},
                     {270, 50, 100, 10, 20, 50, 100}, {-90, 50, 100, 10, 20, 50, 100}};
  for (const R& c : cases) {
    SCOPED_TRACE(c.rotate);
    int32_t w = 0, h = 0;
    const Matrix m = PageMatrix(box, c.rotate, 1.0f, w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // Points are row vectors: x becomes a x + c y + e and y becomes b x + d y + f. Unrotated, user
    // 10,20 must land at 0,50, the bottom edge of a picture 50 pixels high.
    EXPECT_FLOAT_EQ(m.a * c.ux + m.c * c.uy + m.e, c.dx);
    EXPECT_FLOAT_EQ(m.b * c.ux + m.d * c.uy + m.f, c.dy);
  }
  // A box without area is shown as a US Letter sheet.
  const float empty[4] = {0, 0, 0, 0};
  // Both start at 0, so the sheet size checked below can come only from the call. At scale 1 a
  // point is a pixel: 8.5 x 72 = 612 and 11 x 72 = 792.
  int32_t w = 0, h = 0;
  PageMatrix(empty, 0, 1.0f, w, h);
  EXPECT_EQ(w, 612);
  EXPECT_EQ(h, 792);
}

}  // namespace
}  // namespace velloria::pdf::render
