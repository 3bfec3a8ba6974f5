// Painting page areas into host surfaces: the surface protocol (check-out, check-in, refusals),
// the result and the overlay, cancellation, gray dithering, continuous pages with their borders
// and shadows, tiles against one paint, and the GPU fallback's bookkeeping.
#include "vellodoc/PDFRenderer.h"

#include "NavigationFixture.h"
#include "vellodoc/GrayDither.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFPaint.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::OpenedNavigation;
using Renderer = testing::RendererOf;

// A page of 100 x 50 points with a blue square at (10, 10)-(40, 40) and the given /Annots (the
// annotation appearance, object 3, is a red 40 x 30 form).
std::string PaintDocument(int pages, const std::string& annots, const std::vector<std::string>& extra = {}) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int appearance = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 30]", "1 0 0 rg 0 0 40 30 re f");
  const int content = b.AddStream("", "0 0 1 rg 10 10 30 30 re f");
  for (const std::string& body : extra) b.Add(body);
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents " +
                                 std::to_string(content) + " 0 R " + (i == 0 ? annots : std::string()) + " >>")) +
            " 0 R ";
  }
  (void)appearance;
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.Build(catalog);
}

// A square annotation at page-space (x0, y0)-(x0 + 40, y0 + 30) shown with the red form.
std::string Square(int x0, int y0, int flags = 4, const char* subtype = "Square") {
  return "<< /Type /Annot /Subtype /" + std::string(subtype) + " /Rect [" + std::to_string(x0) + " " +
         std::to_string(y0) + " " + std::to_string(x0 + 40) + " " + std::to_string(y0 + 30) +
         "] /F " + std::to_string(flags) + " /AP << /N 3 0 R >> >>";
}

// B, G, R of a pixel of a 514 surface.
std::array<int, 3> Pixel(const HeadlessSurface& s, int x, int y) {
  const uint8_t* p = s.pixels().data() + static_cast<size_t>(y) * s.rowBytes() + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2]};
}
constexpr std::array<int, 3> kWhite{255, 255, 255}, kBlue{255, 0, 0}, kRed{0, 0, 255};

// Puts the renderer's pages in one continuous column, 8 points apart and undecorated.
void ContinuousColumn(Renderer& r) {
  r->setPagingMode(zqdoc::kContinuousMode);
  zqdoc::PageDecoration d;
  d.pageGap = 8;
  r->setPageDecoration(d);
}

TEST(PDFPaintTest, GrayDitheringTables) {
  // Each case: mode, table (none), pixel position, gray in, gray out.
  struct Case {
    int mode, x, y, in, out;
  };
  const Case cases[] = {
      {1, 0, 0, 128, 0},   {1, 1, 0, 128, 255}, {2, 3, 3, 100, 170}, {2, 0, 3, 100, 85},
      {3, 5, 7, 0, 0},     {3, 5, 7, 255, 255}, {3, 1, 0, 100, 109}, {1, 6, 6, 128, 0},
      {2, 4, 0, 10, 0},    {0, 2, 2, 77, 77},
  };
  for (const Case& c : cases) {
    uint8_t v = static_cast<uint8_t>(c.in);
    ditherGrayRows(&v, c.x, c.y, 1, 1, 1, nullptr, c.mode);
    EXPECT_EQ(v, c.out) << "mode " << c.mode << " at (" << c.x << ", " << c.y << ") of " << c.in;
  }
  // Modes 3 keeps black and white everywhere; a table with mode 0 maps every pixel.
  std::vector<uint8_t> row(40);
  for (int i = 0; i < 40; ++i) row[static_cast<size_t>(i)] = i % 2 ? 255 : 0;
  std::vector<uint8_t> copy = row;
  ditherGrayRows(row.data(), 7, 3, 20, 2, 20, nullptr, 3);
  EXPECT_EQ(row, copy);
  std::vector<uint8_t> invert(256);
  for (int i = 0; i < 256; ++i) invert[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  ditherGrayRows(row.data(), 0, 0, 20, 2, 20, invert.data(), 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(row[static_cast<size_t>(i)], 255 - copy[static_cast<size_t>(i)]);
  // Nothing to do: no table and mode 0, no width, no rows.
  copy = row;
  ditherGrayRows(row.data(), 0, 0, 20, 2, 20, nullptr, 0);
  ditherGrayRows(row.data(), 0, 0, 0, 2, 20, invert.data(), 1);
  ditherGrayRows(row.data(), 0, 0, 20, 0, 20, invert.data(), 1);
  EXPECT_EQ(row, copy);
  // The phase comes from view coordinates: two tiles continue one pattern.
  std::vector<uint8_t> whole(12 * 5, 140), left(6 * 5, 140), right(6 * 5, 140);
  ditherGrayRows(whole.data(), 3, 2, 12, 5, 12, nullptr, 1);
  ditherGrayRows(left.data(), 3, 2, 6, 5, 6, nullptr, 1);
  ditherGrayRows(right.data(), 9, 2, 6, 5, 6, nullptr, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(whole[static_cast<size_t>(y * 12 + x)],
                x < 6 ? left[static_cast<size_t>(y * 6 + x)] : right[static_cast<size_t>(y * 6 + x - 6)]);
}

// A surface that answers another kind, or refuses its pixels.
class OddSurface final : public HeadlessSurface {
 public:
  OddSurface(int kind) : HeadlessSurface(514, 100, 50), kind_(kind) {}
  int getSurfaceKind() override { return kind_; }

 private:
  int kind_;
};

TEST(PDFPaintTest, RefusedPaintsLeaveTheSurfaceAlone) {
  OpenedNavigation opened(PaintDocument(1, ""));
  Renderer r(opened);
  // An empty rectangle never reaches the surface.
  HeadlessSurface surface(514, 100, 50);
  EXPECT_FALSE(r->paint(10, 0, 10, 50, &surface, 1));
  EXPECT_FALSE(r->paint(0, 5, 100, 4, &surface, 1));
  EXPECT_EQ(surface.checkOuts(), 0);
  EXPECT_EQ(surface.checkIns(), 0);
  ASSERT_EQ(r.client.errors().size(), 2u);
  EXPECT_EQ(r.client.errors()[0].rfind("W_PDF_INTERNAL_ERROR", 0), 0u) << r.client.errors()[0];
  EXPECT_NE(r.client.errors()[0].find("PDFRenderer::paint"), std::string::npos);
  // Pixels the surface does not have: checked out, refused, never checked in.
  EXPECT_FALSE(r->paint(0, 0, 200, 50, &surface, 1));
  EXPECT_EQ(surface.checkOuts(), 1);
  EXPECT_EQ(surface.checkIns(), 0);
  // Kinds no host makes, and a GPU surface without a render context.
  for (int kind : {2, -1, 1}) {
    OddSurface odd(kind);
    EXPECT_FALSE(r->paint(0, 0, 100, 50, &odd, 1));
    EXPECT_EQ(odd.checkOuts(), 0);
    EXPECT_EQ(odd.checkIns(), 0);
  }
  // A matrix that cannot be inverted paints nothing.
  r.client.clear();
  EXPECT_FALSE(r->paint(zqdoc::Matrix{1, 2, 2, 4, 0, 0}, 0, 0, 100, 50, &surface, 0, 1));
  EXPECT_EQ(surface.checkOuts(), 1);
  EXPECT_EQ(r.client.errors().size(), 1u);
  for (uint8_t b : surface.pixels()) ASSERT_EQ(b, 0xFF);
}

TEST(PDFPaintTest, ResultTellsWhetherTheOverlayDrew) {
  OpenedNavigation opened(PaintDocument(2, "/Annots [" + Square(50, 10) + "]"));
  Renderer r(opened);
  {
    // Page content alone answers false although the page was drawn.
    HeadlessSurface s(514, 100, 50);
    EXPECT_FALSE(r->paint(0, 0, 100, 50, &s, 1));
    EXPECT_EQ(Pixel(s, 20, 25), kBlue);
    EXPECT_EQ(Pixel(s, 70, 25), kWhite);
    EXPECT_EQ(s.checkOuts(), 1);
    EXPECT_EQ(s.checkIns(), 1);
  }
  {
    // The overlay draws onto what the surface holds.
    HeadlessSurface s(514, 100, 50);
    s.fill(0, 0, 100, 50, 0x00FF00);
    EXPECT_TRUE(r->paint(0, 0, 100, 50, &s, 2));
    EXPECT_EQ(Pixel(s, 70, 25), kRed);
    EXPECT_EQ(Pixel(s, 20, 25), (std::array<int, 3>{0, 255, 0}));
  }
  {
    HeadlessSurface s(514, 100, 50);
    EXPECT_TRUE(r->paint(0, 0, 100, 50, &s, 3));
    EXPECT_EQ(Pixel(s, 20, 25), kBlue);
    EXPECT_EQ(Pixel(s, 70, 25), kRed);
    // A rectangle away from the comment draws no overlay.
    HeadlessSurface t(514, 100, 50);
    EXPECT_FALSE(r->paint(0, 0, 40, 50, &t, 3));
    EXPECT_FALSE(r->hasOverlayContent(zqdoc::Matrix{}, 0, 0, 40, 50, 0, 2));
    EXPECT_TRUE(r->hasOverlayContent(zqdoc::Matrix{}, 40, 0, 100, 50, 0, 2));
    EXPECT_FALSE(r->hasOverlayContent(zqdoc::Matrix{}, 40, 0, 100, 50, 0, 1));
  }
  {
    // B-G-R-A pixels: what is drawn is opaque.
    HeadlessSurface s(34, 100, 50);
    EXPECT_TRUE(r->paint(0, 0, 100, 50, &s, 3));
    const uint8_t* blue = s.pixels().data() + 25 * s.rowBytes() + 20 * 4;
    const uint8_t* red = s.pixels().data() + 25 * s.rowBytes() + 70 * 4;
    EXPECT_EQ((std::array<int, 4>{blue[0], blue[1], blue[2], blue[3]}), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ((std::array<int, 4>{red[0], red[1], red[2], red[3]}), (std::array<int, 4>{0, 0, 255, 255}));
  }
  {
    // A page without comments.
    HeadlessSurface s(514, 100, 50);
    EXPECT_FALSE(r->paint(zqdoc::Matrix{}, 0, 0, 100, 50, &s, 1, 2));
    for (uint8_t b : s.pixels()) ASSERT_EQ(b, 0xFF);
  }
  EXPECT_TRUE(r.client.errors().empty());
}

TEST(PDFPaintTest, OverlayTestFollowsChangesOfTheComments) {
  OpenedNavigation opened(PaintDocument(2, "/Annots [" + Square(50, 10) + "]"));
  Renderer r(opened);
  // The page's comments are read once for many rectangles; a change of the document is seen by the
  // next question, on this page and not on the other.
  EXPECT_FALSE(r->hasOverlayContent(zqdoc::Matrix{}, 0, 0, 40, 50, 0, 2));
  EXPECT_TRUE(r->hasOverlayContent(zqdoc::Matrix{}, 40, 0, 100, 50, 0, 2));
  velloria::pdf::store::Store& store = *opened.doc->store();
  velloria::pdf::store::Dictionary square =
      velloria::pdf::document::GetPageDictionary(store, 0).GetRequiredArray("Annots").GetRequiredDictionary(0);
  velloria::pdf::store::Array rect = square.GetRequiredArray("Rect");
  rect.SetInteger(0, 0);
  EXPECT_TRUE(r->hasOverlayContent(zqdoc::Matrix{}, 0, 0, 40, 50, 0, 2));
  square.SetInteger("F", 2);  // hidden
  EXPECT_FALSE(r->hasOverlayContent(zqdoc::Matrix{}, 0, 0, 100, 50, 0, 2));
  square.SetInteger("F", 4);
  EXPECT_TRUE(r->hasOverlayContent(zqdoc::Matrix{}, 0, 0, 40, 50, 0, 2));
  EXPECT_FALSE(r->hasOverlayContent(zqdoc::Matrix{}, 0, 0, 100, 50, 1, 2));
}

TEST(PDFPaintTest, AnnotsElementThatIsNoDictionaryHidesNoOtherComment) {
  OpenedNavigation opened(PaintDocument(1, "/Annots [ 99 0 R (text) 7 " + Square(50, 10) + " ]"));
  Renderer r(opened);
  HeadlessSurface s(514, 100, 50);
  EXPECT_TRUE(r->paint(0, 0, 100, 50, &s, 3));
  EXPECT_EQ(Pixel(s, 70, 25), kRed);
  EXPECT_TRUE(opened.reports().empty());
}

TEST(PDFPaintTest, PrintSelectionTakesPrintedCommentsOnly) {
  // Flags of each annotation, its subtype, and whether printing takes it.
  struct Case {
    int flags;
    const char* subtype;
    bool printed;
  };
  const Case cases[] = {{4, "Square", true}, {0, "Square", false}, {6, "Square", false},
                        {4, "Link", false},  {5, "Circle", true}};
  std::string annots = "/Annots [";
  for (const Case& c : cases) annots += Square(50, 10, c.flags, c.subtype) + " ";
  OpenedNavigation opened(PaintDocument(1, annots + "]"));
  std::vector<velloria::pdf::store::Dictionary> shown, printed;
  opened.doc->commentManager()->collectOverlayAnnotations(shown, 0, 2);
  opened.doc->commentManager()->collectOverlayAnnotations(printed, 0, 2 | 16);
  EXPECT_EQ(shown.size(), std::size(cases));
  std::vector<int> printedFlags;
  for (const auto& d : printed) printedFlags.push_back(static_cast<int>(d.Get("F").NumberValue()));
  EXPECT_EQ(printedFlags, (std::vector<int>{4, 5}));
  // A page without /Annots has none.
  OpenedNavigation bare(PaintDocument(1, ""));
  std::vector<velloria::pdf::store::Dictionary> none;
  bare.doc->commentManager()->collectOverlayAnnotations(none, 0, 2);
  EXPECT_TRUE(none.empty());
}

TEST(PDFPaintTest, TheCommentBeingEditedIsLeftToTheEditor) {
  // The comments are objects 5 and 6 (after the appearance and the content).
  OpenedNavigation opened(PaintDocument(1, "/Annots [5 0 R 6 0 R]", {Square(50, 10, 4, "Text"), Square(10, 5, 4, "Ink")}));
  PDFCommentManager& comments = *opened.doc->commentManager();
  comments.populatePDFCommentListFromDocument(0);
  ASSERT_EQ(comments.commentsOfPage(0).size(), 2u);
  comments.editingComment = comments.commentsOfPage(0)[0].get();
  std::vector<velloria::pdf::store::Dictionary> list;
  comments.collectOverlayAnnotations(list, 0, 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Get("Subtype").NameValue(), "Ink");
  comments.editingComment = nullptr;
}

TEST(PDFPaintTest, CancelledPaintReportsIncompleteOnceAndChecksIn) {
  OpenedNavigation opened(PaintDocument(1, "/Annots [" + Square(50, 10) + "]"));
  opened.clearReports();
  Renderer r(opened);
  opened.client.setRefusePainting(true);
  HeadlessSurface s(514, 100, 50);
  r->paint(0, 0, 100, 50, &s, 3);
  EXPECT_EQ(r.client.paintsIncomplete(), 1);
  EXPECT_GE(opened.client.paintPolls(), 2);  // the page, then the overlay, asked
  EXPECT_EQ(s.checkIns(), 1);
  EXPECT_TRUE(r.client.errors().empty());
  EXPECT_TRUE(opened.reports().empty());
  opened.client.setRefusePainting(false);
  HeadlessSurface t(514, 100, 50);
  r->paint(0, 0, 100, 50, &t, 3);
  EXPECT_EQ(r.client.paintsIncomplete(), 1);
  EXPECT_EQ(Pixel(t, 20, 25), kBlue);
}

TEST(PDFPaintTest, PartialResultsAtMostEveryHalfSecondAndCancellation) {
  OpenedNavigation opened(PaintDocument(1, ""));
  Renderer r(opened);
  HeadlessSurface s(514, 10, 10);
  double now = 1000;
  PDFPaintClient client(opened.doc, r.renderer, &s, nullptr, [&] { return now; });
  r.client.setProgressive(true);
  // Milliseconds of each check, and the partial results shown after it.
  const std::pair<double, int> steps[] = {{1000, 0}, {1400, 0}, {1500, 0}, {1501, 1}, {1900, 1}, {2002, 2}};
  for (const auto& [t, blits] : steps) {
    now = t;
    client.CheckProgress();
    EXPECT_EQ(r.client.blits(), blits) << t;
  }
  // A host that wants none is never shown one.
  r.client.setProgressive(false);
  now = 5000;
  client.CheckProgress();
  EXPECT_EQ(r.client.blits(), 2);
  // A refusal stops the drawing with the reported cancellation.
  opened.client.setRefusePainting(true);
  try {
    client.CheckProgress();
    ADD_FAILURE() << "no cancellation";
  } catch (const velloria::error& e) {
    EXPECT_TRUE(e.Is("VelloDoc", 2));
    EXPECT_TRUE(e.reported);
  }
}

TEST(PDFPaintTest, GraySurfaceIsDitheredOverThePaintedRowsOnly) {
  OpenedNavigation opened(PaintDocument(1, ""));
  Renderer r(opened);
  HeadlessSurface s(0, 100, 50);
  s.setDitherMode(1);
  s.setTransferTable(std::vector<uint8_t>(256, 128));  // every gray becomes 128 before dithering
  EXPECT_FALSE(r->paint(0, 10, 100, 20, &s, 1));
  static constexpr uint8_t kRow0[6] = {71, 184, 99, 64, 177, 92};
  static constexpr uint8_t kRow4[6] = {142, 0, 227, 163, 21, 248};
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t v = s.pixels()[static_cast<size_t>(y) * s.rowBytes() + static_cast<size_t>(x)];
      if (y < 10 || y >= 20) {
        ASSERT_EQ(v, 0xFF) << x << "," << y;
      } else if (y == 12 || y == 16) {
        const uint8_t m = (y == 12 ? kRow0 : kRow4)[x % 6];
        ASSERT_EQ(v, 128 + m > 254 ? 255 : 0) << x << "," << y;
      }
    }
  // A layout other than gray is never dithered.
  HeadlessSurface colour(514, 100, 50);
  colour.setDitherMode(1);
  r->paint(0, 0, 100, 50, &colour, 1);
  EXPECT_EQ(Pixel(colour, 70, 25), kWhite);
}

// Paints the view area of `surface` whole into `whole` and as tiles of `tile` pixels into `tiled`.
void PaintWholeAndTiled(PDFRenderer* r, const zqdoc::Matrix& m, HeadlessSurface& whole, HeadlessSurface& tiled,
                        int tile, int flags) {
  r->paint(m, 0, 0, whole.width(), whole.height(), &whole, -1, flags);
  for (int y = 0; y < tiled.height(); y += tile)
    for (int x = 0; x < tiled.width(); x += tile)
      r->paint(m, x, y, std::min(x + tile, tiled.width()), std::min(y + tile, tiled.height()), &tiled, -1, flags);
}

TEST(PDFPaintTest, TilesGiveThePixelsOfOnePaint) {
  OpenedNavigation opened(PaintDocument(3, "/Annots [" + Square(50, 10) + " " + Square(70, 15, 4, "Circle") + "]"));
  Renderer r(opened);
  r->setEnvironmentMatrix(zqdoc::Matrix{2.3, 0, 0, 2.3, 0, 0});
  for (int mode : {zqdoc::kSinglePageMode, zqdoc::kContinuousMode}) {
    r->setPagingMode(mode);
    for (int flags : {1, 3}) {
      HeadlessSurface whole(514, 260, 420), tiled(514, 260, 420);
      PaintWholeAndTiled(r.renderer, zqdoc::Matrix{1, 0, 0, 1, 7.3, 5.6}, whole, tiled, 16, flags);
      EXPECT_EQ(whole.pixels(), tiled.pixels()) << "mode " << mode << " flags " << flags;
    }
  }
  EXPECT_TRUE(r.client.errors().empty());
}

TEST(PDFPaintTest, ContinuousBordersAndShadowsLieAroundEachPage) {
  OpenedNavigation opened(PaintDocument(3, ""));
  Renderer r(opened);
  r->setPagingMode(zqdoc::kContinuousMode);
  constexpr uint32_t kShadow = 0x00FF00, kTopLeft = 0xFF0000, kBottomRight = 0x0000FF;
  const std::array<int, 3> shadow{0, 255, 0}, topLeft{0, 0, 255}, bottomRight{255, 0, 0};
  for (double w1 : {1.0, 0.0}) {
    zqdoc::PageDecoration d;
    d.pageGap = 8;
    d.borderWidth = w1;
    d.shadowWidth = 1.5;
    d.shadowOffset = 2.5;
    d.shadowColor = kShadow;
    d.borderColorTopLeft = kTopLeft;
    d.borderColorBottomRight = kBottomRight;
    r->setPageDecoration(d);
    HeadlessSurface s(514, 140, 200);
    // The column starts at (20, 20); page k's top is 20 + k × (50 + 8).
    r->paint(zqdoc::Matrix{1, 0, 0, 1, 20, 20}, 0, 0, 140, 200, &s, -1, 1);
    for (int k = 0; k < 3; ++k) {
      const int top = 20 + k * 58, bottom = top + 50;
      SCOPED_TRACE("page " + std::to_string(k) + ", w1 " + std::to_string(w1));
      EXPECT_EQ(Pixel(s, 25, top + 25), kWhite);
      EXPECT_EQ(Pixel(s, 45, top + 25), kBlue);
      if (w1 == 1) {
        // Top band y -1 to 0.5 and left band x -1 to 0.5 of the page; bottom and right outside it.
        EXPECT_EQ(Pixel(s, 60, top - 1), topLeft);
        EXPECT_EQ(Pixel(s, 19, top + 25), topLeft);
        EXPECT_EQ(Pixel(s, 19, top - 1), topLeft);
        EXPECT_EQ(Pixel(s, 60, bottom), bottomRight);
        EXPECT_EQ(Pixel(s, 120, top + 25), bottomRight);
        // The shadow shows past the border: (w3 - w1, H)-(W + w1 + w2, H + w1 + w2).
        EXPECT_EQ(Pixel(s, 60, bottom + 1), shadow);
        EXPECT_EQ(Pixel(s, 121, top + 25), shadow);
        EXPECT_EQ(Pixel(s, 60, bottom + 3), kWhite);
      } else {
        EXPECT_EQ(Pixel(s, 60, top - 1), kWhite);
        EXPECT_EQ(Pixel(s, 19, top + 25), kWhite);
        EXPECT_EQ(Pixel(s, 60, bottom), shadow);
        EXPECT_EQ(Pixel(s, 120, top + 25), shadow);
        // The shadow starts w3 below the top and w3 right of the left edge.
        EXPECT_EQ(Pixel(s, 120, top + 1), kWhite);
        EXPECT_EQ(Pixel(s, 21, bottom), kWhite);
        EXPECT_EQ(Pixel(s, 60, bottom + 2), kWhite);
      }
    }
  }
}

// Three pages of 100 x 50 points with the blue square, the second under a chain of 2,000 page-tree
// nodes: past the depth to which a page inherits from its parents it cannot be read.
std::string MiddlePageTooDeep() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int content = b.AddStream("", "0 0 1 rg 10 10 30 30 re f");
  const std::string page = "/Type /Page /MediaBox [0 0 100 50] /Contents " + std::to_string(content) + " 0 R";
  const int first = b.Add("<< " + page + " /Parent 2 0 R >>");
  const int chain = b.Reserve();
  int parent = chain;
  for (int level = 1; level < 2000; ++level) {
    const int node = b.Reserve();
    b.Set(node, "<< /Type /Pages /Count 1 /Parent " + std::to_string(parent) + " 0 R /Kids [" +
                    std::to_string(node + 1) + " 0 R] >>");
    parent = node;
  }
  const int deep = b.Add("<< " + page + " /Parent " + std::to_string(parent) + " 0 R >>");
  b.Set(chain, "<< /Type /Pages /Count 1 /Parent 2 0 R /Kids [" + std::to_string(chain + 1) + " 0 R] >>");
  const int last = b.Add("<< " + page + " /Parent 2 0 R >>");
  (void)deep;
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Count 3 /Kids [" + std::to_string(first) + " 0 R " + std::to_string(chain) + " 0 R " +
                  std::to_string(last) + " 0 R] >>");
  return b.Build(catalog);
}

TEST(PDFPaintTest, AContinuousPaintDrawsThePagesAroundOneThatCannotBeRead) {
  OpenedNavigation opened(MiddlePageTooDeep());
  Renderer r(opened);
  ContinuousColumn(r);
  opened.clearReports();
  // The unreadable page keeps a letter page's place: the third page's top is 50 + 8 + 792 + 8 below
  // the first's, and the readable pages stand in the middle of the letter page's width.
  const int thirdTop = 20 + 858, left = 20 + (612 - 100) / 2;
  HeadlessSurface s(514, left + 120, thirdTop + 60);
  r->paint(zqdoc::Matrix{1, 0, 0, 1, 20, 20}, 0, 0, left + 120, thirdTop + 60, &s, -1, 1);
  for (int top : {20, thirdTop}) {
    SCOPED_TRACE(top);
    EXPECT_EQ(Pixel(s, left + 5, top + 25), kWhite);
    EXPECT_EQ(Pixel(s, left + 25, top + 25), kBlue);
  }
  // The page that could not be drawn is told as a failed paint.
  bool told = false;
  for (const std::string& text : opened.reports())
    told = told || (text.rfind("E_PDF_KZ3_DOC_EXCEPTION", 0) == 0 && text.find("PDFRenderer::paint velloria_runtime 2") !=
                                                                       std::string::npos);
  EXPECT_TRUE(told);
}

// Pages 100, 300 and 100 points wide, 50 high, each with the blue square at (10, 10)-(40, 40).
std::string MixedWidths() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int content = b.AddStream("", "0 0 1 rg 10 10 30 30 re f");
  std::string kids;
  for (const int width : {100, 300, 100})
    kids += std::to_string(b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                                 " 50] /Contents " + std::to_string(content) + " 0 R >>")) + " 0 R ";
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  return b.Build(catalog);
}

// In the continuous column a narrower page stands in the middle of the widest page's width: it is
// painted there, and its page space maps there, whichever page the navigation matrix is kept for.
TEST(PDFPaintTest, ContinuousNarrowerPagesStandInTheMiddleOfTheColumn) {
  OpenedNavigation opened(MixedWidths());
  Renderer r(opened);
  ContinuousColumn(r);
  HeadlessSurface s(514, 340, 200);
  r->paint(zqdoc::Matrix{1, 0, 0, 1, 20, 20}, 0, 0, 340, 200, &s, -1, 1);
  const struct {
    int page, left;
  } rows[] = {{0, 20 + 100}, {1, 20}, {2, 20 + 100}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    const int top = 20 + row.page * 58;
    EXPECT_EQ(Pixel(s, row.left - 5, top + 25), kWhite);
    EXPECT_EQ(Pixel(s, row.left + 5, top + 25), kWhite);
    EXPECT_EQ(Pixel(s, row.left + 25, top + 25), kBlue);
  }
  // The navigation matrix of the column, kept by the renderer for the page in the screen's middle,
  // is handed back as it was given; a page's space maps to its place in the column.
  for (const double y : {20.0, -100.0}) {
    SCOPED_TRACE(y);
    r->setNavigationMatrix(zqdoc::Matrix{1, 0, 0, 1, 20, y});
    zqdoc::Matrix back;
    r->getNavigationMatrix(&back);
    EXPECT_NEAR(back.e, 20, 1e-3);
    EXPECT_NEAR(back.f, y, 1e-3);
    const int32_t current = r->getPageRange(nullptr, nullptr);
    const FloatMatrix m = r->getPageToDeviceMatrix(0, current, r->navigationMatrix(), nullptr, true);
    EXPECT_NEAR(m.a * 0 + m.c * 50 + m.e, 120, 1e-3);
    EXPECT_NEAR(m.b * 0 + m.d * 50 + m.f, y, 1e-3);
  }
}

TEST(PDFPaintTest, ContinuousOverlayPaintDrawsComments) {
  OpenedNavigation opened(PaintDocument(2, "/Annots [" + Square(50, 10) + "]"));
  Renderer r(opened);
  r->setPagingMode(zqdoc::kContinuousMode);
  HeadlessSurface s(514, 140, 140);
  EXPECT_TRUE(r->paint(zqdoc::Matrix{1, 0, 0, 1, 20, 20}, 0, 0, 140, 140, &s, -1, 2));
  EXPECT_EQ(Pixel(s, 20 + 70, 20 + 25), kRed);
  EXPECT_EQ(Pixel(s, 20 + 20, 20 + 25), kWhite);  // no page content, no decoration
  EXPECT_EQ(Pixel(s, 60, 19), kWhite);
}

TEST(PDFPaintTest, VisiblePageRange) {
  OpenedNavigation opened(PaintDocument(4, ""));
  Renderer r(opened);
  const FloatMatrix identity;
  int32_t first = -1, end = -1;
  r->getVisiblePageRange(0, 0, 10, 10000, &first, &end, 2, identity);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(end, 3);
  r->setPagingMode(zqdoc::kContinuousMode);
  // Page tops 0, 58, 116, 174 (heights 50, gap 8).
  struct Case {
    int yMin, yMax, page, first, end;
  };
  const Case cases[] = {{0, 10, 0, 0, 1}, {0, 60, 0, 0, 2}, {55, 57, 0, 0, 1}, {0, 1000, 0, 0, 4},
                        {0, 10, 1, 1, 2}, {-60, -1, 2, 0, 2}};
  for (const Case& c : cases) {
    r->getVisiblePageRange(0, c.yMin, 50, c.yMax, &first, &end, c.page, identity);
    EXPECT_EQ(first, c.first) << c.yMin << ".." << c.yMax << " from page " << c.page;
    EXPECT_EQ(end, c.end) << c.yMin << ".." << c.yMax << " from page " << c.page;
  }
  r->getVisiblePageRange(0, 0, 50, 50, &first, &end, 0, FloatMatrix{0, 0, 0, 0, 0, 0});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 0);
}

// A GPU surface whose render context draws nothing: every paint goes to the CPU repaint, into a
// memory surface the surface hands out.
class FakeContext final : public gpu::gpuRenderContext {
 public:
  FakeContext() : gpu::gpuRenderContext(nullptr, nullptr, false) {}
  void updateTarget(const gpu::gpuIntRect&) override {}
  void setupViewportAndMatrices(gpu::gpuProgram*) override {}
  void copyTextureRegion(gpu::gpuFramebuffer&, gpu::gpuTexture2D&, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t) override {}
  void drawTextureQuad(gpu::gpuTexture2D&, gpu::gpuFramebuffer&, float, float, float, float, float, float, float,
                       float, bool) override {}
  void drawTexture(gpu::gpuTexture2D&, gpu::gpuFramebuffer&, float, float, float, float) override {}
  void resolveToOutput(int32_t, int32_t, int32_t, int32_t) override {}
  void finishPage(bool) override {}
  bool yieldToAnimation() override { return false; }
  gpu::gpuRenderContext* newScopedContext() override { return new FakeContext(); }
};

class GpuSurface final : public HeadlessSurface {
 public:
  GpuSurface() : HeadlessSurface(514, 100, 50) {}
  int getSurfaceKind() override { return zqdoc::kGpuSurface; }
  gpu::gpuRenderContext* acquireGpuRenderContext() override {
    ++acquired;
    return &context;
  }
  void releaseGpuRenderContext(gpu::gpuRenderContext*) override { ++released; }
  zqdoc::Surface* createCompatibleSurface(zqdoc::SurfaceKind kind, bool copyContents) override {
    copies.push_back(copyContents);
    EXPECT_EQ(kind, zqdoc::kMemorySurface);
    return new HeadlessSurface(514, 100, 50);
  }
  FakeContext context;
  int acquired = 0, released = 0;
  std::vector<bool> copies;
};

TEST(PDFPaintTest, GpuFailureIsRecordedAndRepaintedOnTheCpu) {
  OpenedNavigation opened(PaintDocument(1, "/Annots [" + Square(50, 10) + "]"));
  Renderer r(opened);
  GpuSurface s;
  r->paint(0, 0, 100, 50, &s, 1);
  ASSERT_EQ(r.client.gpuFallbacks().size(), 1u);
  EXPECT_EQ(r.client.gpuFallbacks()[0].first, 0);
  EXPECT_EQ(r.client.gpuFallbacks()[0].second.rfind("CPU fallback triggered for page 1 (page fallback) due to - ", 0), 0u)
      << r.client.gpuFallbacks()[0].second;
  EXPECT_EQ(opened.doc->gpuFlags(0), kGpuOverlay);
  // The page now goes to the CPU straight away; an overlay paint still tries the GPU.
  r->paint(0, 0, 100, 50, &s, 1);
  EXPECT_EQ(r.client.gpuFallbacks().size(), 1u);
  r->paint(0, 0, 100, 50, &s, 2);
  EXPECT_EQ(r.client.gpuFallbacks().size(), 2u);
  r->paint(0, 0, 100, 50, &s, 4);
  EXPECT_EQ(r.client.gpuFallbacks().size(), 3u);
  EXPECT_EQ(s.copies, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(s.acquired, 4);
  EXPECT_EQ(s.released, 4);
  // A GPU attempt checks the surface in without pixels; the recorded page made no attempt.
  EXPECT_EQ(s.checkOuts(), 0);
  EXPECT_EQ(s.checkIns(), 3);
}

// A continuous paint names the page it was drawing when the GPU gives up: a tile below the page at
// the view's top shows only the next page, and that page is recorded and told.
TEST(PDFPaintTest, ContinuousGpuFailureNamesThePageBeingDrawn) {
  OpenedNavigation opened(PaintDocument(3, ""));
  Renderer r(opened);
  ContinuousColumn(r);
  GpuSurface s;
  // Page 2 (index 1) spans rows 58 to 108 of the column.
  r->paint(zqdoc::Matrix{1, 0, 0, 1, 0, 0}, 0, 60, 100, 100, &s, -1, zqdoc::kPaintPage);
  ASSERT_EQ(r.client.gpuFallbacks().size(), 1u);
  EXPECT_EQ(r.client.gpuFallbacks()[0].first, 1);
  EXPECT_EQ(r.client.gpuFallbacks()[0].second.rfind("CPU fallback triggered for page 2 (page fallback) due to - ", 0), 0u)
      << r.client.gpuFallbacks()[0].second;
  EXPECT_EQ(opened.doc->gpuFlags(0), kGpuPageContent | kGpuOverlay);
  EXPECT_EQ(opened.doc->gpuFlags(1), kGpuOverlay);
}

}  // namespace
}  // namespace vellodoc
