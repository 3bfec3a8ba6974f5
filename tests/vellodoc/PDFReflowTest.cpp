// The renderer in reflow mode: entering it, the layout of the current page for the screen, the
// screen-by-screen page turns, a page that cannot be reflowed shown as a fitted picture, and the
// screen size and scale changes that lay the page out again.
#include "vellodoc/PDFRenderer.h"

#include "NavigationFixture.h"
#include "vellodoc/PDFLocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using testing::OpenedNavigation;
using ReflowRenderer = testing::RendererOf;

const char* const kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
// One line of text: 33.80 units high in an 80-unit column (two lines), 18.80 in a wide one.
const char* const kText = "BT /F1 12 Tf 72 700 Td (Hello World again) Tj ET";
// No text at all: a 300 x 200 rectangle at (10, 20), which the reflow cannot lay out.
const char* const kPicture = "10 20 300 200 re f";

TEST(PDFReflowTest, EnteringReflowLaysTheCurrentPageOutForTheScreen) {
  OpenedNavigation opened(PdfBuilder::Pages({kText}, kHelvetica));
  ReflowRenderer r(opened);
  r->setScreenSize(80, 20);
  r->setNavigationMatrix({2, 0, 0, 2, 5, 5});
  r.client.clear();
  EXPECT_EQ(r->setPagingMode(2), 2);
  EXPECT_EQ(r->getPagingMode(), 2);
  EXPECT_EQ(r.client.layoutChanges(), 1);
  EXPECT_EQ(r.client.navigationChanges(), 1);
  EXPECT_TRUE(r.client.errors().empty()) << r.client.errors()[0];
  EXPECT_EQ(r->navigationMatrix().a, 1);
  EXPECT_EQ(r->navigationMatrix().e, 0);
  EXPECT_EQ(r->reflowWidth(), 80);
  EXPECT_EQ(r->reflowStep(), 20);
  EXPECT_NEAR(r->reflowHeight(), 33.8, 1e-3);
  EXPECT_FALSE(r->fitContent());
  auto* anchor = dynamic_cast<PDFLocation*>(r->reflowAnchor());
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->page(), 0);
  // A wider screen lays the page out again on one line.
  r->setScreenSize(600, 20);
  EXPECT_NEAR(r->reflowHeight(), 18.8, 1e-3);
  double w = 0, h = 0;
  r->getNaturalSize(&w, &h, nullptr);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 20);
  // Leaving reflow keeps the identity matrix it set.
  EXPECT_EQ(r->setPagingMode(0), 0);
  EXPECT_EQ(r->navigationMatrix().a, 1);
}

TEST(PDFReflowTest, PageTurnsStepThroughTheScreensOfEachPage) {
  OpenedNavigation opened(PdfBuilder::Pages({kText, kText}, kHelvetica));
  ReflowRenderer r(opened);
  r->setScreenSize(80, 20);
  r->setPagingMode(2);
  struct Step {
    bool forward;
    bool answer;
    int32_t page;
    float offset;
  };
  // Each page is two screens (33.80 units, steps of 20).
  const Step steps[] = {
      {false, false, 0, 0}, {true, true, 0, 20}, {true, true, 1, 0},  {true, true, 1, 20},
      {true, false, 1, 20}, {false, true, 1, 0}, {false, true, 0, 20}, {false, true, 0, 0},
      {false, false, 0, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(s.forward ? r->nextPage() : r->previousPage(), s.answer);
    EXPECT_EQ(r->currentPage(), s.page);
    EXPECT_EQ(r->reflowOffset(), s.offset);
  }
  EXPECT_TRUE(r.client.errors().empty());
  // A jump to another page starts at its top.
  r->nextPage();
  r->setAndCheckCurrentPage(1);
  EXPECT_EQ(r->reflowOffset(), 0);
}

TEST(PDFReflowTest, PageWithoutTextIsAFittedPicture) {
  OpenedNavigation opened(PdfBuilder::Pages({kPicture, kPicture, kText}, kHelvetica));
  ReflowRenderer r(opened);
  r->setScreenSize(400, 600);
  r->setEnvironmentMatrix({2, 0, 0, 2, 0, 0});
  r->setPagingMode(2);
  ASSERT_TRUE(r->fitContent());
  // The content is 300 x 200 at display (10, 572): with a point of margin on each side the width
  // decides the scale and the picture is centred vertically.
  const float z = 400.0f / 302.0f;
  const FloatMatrix& F = r->fitContentMatrix();
  EXPECT_NEAR(F.a, z, 1e-4);
  EXPECT_NEAR(F.d, z, 1e-4);
  EXPECT_NEAR(F.e, z * (1 - 10), 0.05);
  EXPECT_NEAR(F.f, z * (1 - 572) + (600 - z * 202) / 2, 0.05);
  // The page reaches the device through the display matrix, F, the navigation and the
  // environment matrix: the content's top-left corner lands one point (scaled) inside.
  const FloatMatrix M = r->getPageToDeviceMatrix(0, 0, r->navigationMatrix(), nullptr, true);
  EXPECT_NEAR(M.a * 10 + M.c * 220 + M.e, 2 * z, 0.1);
  EXPECT_NEAR(M.b * 10 + M.d * 220 + M.f, 2 * (z + (600 - z * 202) / 2), 0.1);
  // A picture is one screen: the page turns at once, and back.
  EXPECT_TRUE(r->nextPage());
  EXPECT_EQ(r->currentPage(), 1);
  EXPECT_TRUE(r->nextPage());
  EXPECT_EQ(r->currentPage(), 2);
  EXPECT_FALSE(r->fitContent());
  EXPECT_TRUE(r->previousPage());
  EXPECT_EQ(r->currentPage(), 1);
  EXPECT_EQ(r->reflowOffset(), 0);
}

TEST(PDFReflowTest, ScreensWithoutHeightTurnWholePagesAndNeverLoop) {
  // Reflow needs a column of at least 20 units: a narrower screen is reported and leaves the
  // page's last layout; a screen of no height cannot step within a page.
  OpenedNavigation opened(PdfBuilder::Pages({kText, kText}, kHelvetica));
  ReflowRenderer r(opened);
  r->setScreenSize(80, 0);
  r->setPagingMode(2);
  EXPECT_TRUE(r->nextPage());
  EXPECT_EQ(r->currentPage(), 1);
  EXPECT_FALSE(r->nextPage());
  EXPECT_TRUE(r->previousPage());
  EXPECT_EQ(r->currentPage(), 0);
  EXPECT_EQ(r->reflowOffset(), 0);
  opened.clearReports();
  r->setScreenSize(10, 300);
  EXPECT_TRUE(opened.hostSaw("PDFRenderer::updateReflowPageUnitInfo"));
  EXPECT_EQ(r->getPagingMode(), 2);
}

// The extent of the dark pixels of a painted surface: columns [x0, x1) and rows [y0, y1); all
// zero when nothing dark was painted.
struct Ink {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool any() const { return x1 > x0; }
};
Ink InkOf(const HeadlessSurface& s) {
  Ink ink{s.width(), 0, s.height(), 0};
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint8_t* p = s.pixels().data() + static_cast<size_t>(y) * s.rowBytes() + static_cast<size_t>(x) * 4;
      if (p[0] < 128 && p[1] < 128 && p[2] < 128) {
        ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x + 1);
        ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y + 1);
      }
    }
  return ink.x1 > ink.x0 ? ink : Ink{};
}

Ink Paint(ReflowRenderer& r, int width, int height) {
  HeadlessSurface surface(514, width, height);
  (void)r->paint(0, 0, width, height, &surface, zqdoc::kPaintPage);
  EXPECT_TRUE(r.client.errors().empty()) << r.client.errors()[0];
  return InkOf(surface);
}

TEST(PDFReflowTest, PaintingShowsTheReflowedTextOfTheScreen) {
  OpenedNavigation opened(PdfBuilder::Pages({kText, kText}, kHelvetica));
  ReflowRenderer r(opened);
  // Text at twice its size; a column 80 units wide holds "Hello World" and then "again".
  r->setEnvironmentMatrix({2, 0, 0, 2, 0, 0});
  r->setScreenSize(80, 20);
  // The page itself has its text 92 units below the top: nothing of it in the first 40 pixels.
  EXPECT_FALSE(Paint(r, 160, 40).any());
  r->setPagingMode(2);
  const Ink first = Paint(r, 160, 40);
  ASSERT_TRUE(first.any());
  EXPECT_LE(first.x1, 160);
  // The next screen shows the line the column wrapped to: shorter than the first.
  ASSERT_TRUE(r->nextPage());
  const Ink second = Paint(r, 160, 40);
  ASSERT_TRUE(second.any());
  EXPECT_LT(second.x1 - second.x0, first.x1 - first.x0);
  // The next page's first screen shows its own text as the first page's did.
  ASSERT_TRUE(r->nextPage());
  ASSERT_EQ(r->getPageRange(nullptr, nullptr), 1);
  const Ink next = Paint(r, 160, 40);
  EXPECT_TRUE(next.any());
  EXPECT_EQ(next.x1 - next.x0, first.x1 - first.x0);
  ASSERT_TRUE(r->previousPage());
  // A wider screen lays the whole line out on one row: wider than either wrapped line.
  ASSERT_TRUE(r->previousPage());
  r->setScreenSize(300, 20);
  const Ink wide = Paint(r, 600, 40);
  ASSERT_TRUE(wide.any());
  EXPECT_GT(wide.x1 - wide.x0, first.x1 - first.x0 + 20);
  // A larger text scale draws the same screen larger.
  r->setEnvironmentMatrix({3, 0, 0, 3, 0, 0});
  r->setScreenSize(200, 20);
  const Ink larger = Paint(r, 600, 60);
  ASSERT_TRUE(larger.any());
  EXPECT_GT(larger.y1 - larger.y0, wide.y1 - wide.y0);
}

}  // namespace
}  // namespace vellodoc
