// The renderer of the document layer: its life with the document, page geometry and the
// continuous layout, navigation (destinations, the host's matrices, page turning, the initial view)
// and the link cache of the current page.
#include "vellodoc/PDFRenderer.h"

#include "NavigationFixture.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFLocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::NavigationDocument;
using testing::OpenedNavigation;
using testing::RendererOf;

// Pages with the given page-dictionary entries (boxes, /Rotate, /Annots), catalog extras and
// extra objects numbered after the pages (page i is object 3 + i).
std::string PagesDocument(const std::vector<std::string>& pages, const std::string& catalogExtra = "",
                          const std::vector<std::string>& extra = {}) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  std::string kids;
  for (const std::string& entries : pages)
    kids += std::to_string(b.Add("<< /Type /Page /Parent 2 0 R " + entries + " >>")) + " 0 R ";
  for (const std::string& body : extra) b.Add(body);
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return b.Build(catalog);
}

std::shared_ptr<PDFDest> Dest(int32_t type, int32_t page) {
  auto d = std::make_shared<PDFDest>();
  d->type = type;
  d->page = page;
  return d;
}

TEST(PDFRendererTest, InitialStateAndConstantAnswers) {
  OpenedNavigation opened(NavigationDocument(3, ""));
  RendererOf r(opened);
  ASSERT_NE(r.renderer, nullptr);
  EXPECT_EQ(r->getPagingMode(), 0);
  EXPECT_EQ(r->currentPage(), 0);
  EXPECT_EQ(r->screenWidth(), 500.0);
  EXPECT_EQ(r->getFeatureCode(), 11);
  EXPECT_TRUE(r->isSupportedKind(2));
  EXPECT_FALSE(r->isSupportedKind(3));
  EXPECT_EQ(r->getReferenceValue(), 12.0);
  EXPECT_EQ(r->reportsTrueA(), 1);
  EXPECT_EQ(r->reportsTrueB(), 1);
  EXPECT_EQ(r->pageDecoration().pageGap, 8.0);
  EXPECT_TRUE(r->isFirstPage());
  int first = -1, last = -1;
  EXPECT_EQ(r->getPageRange(&first, &last), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  // Not validated against the page count.
  zqdoc::Location* far = r->getLocationForPage(10);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->getPagePosition(), 10.0);
  far->release();
}

TEST(PDFRendererTest, LastRendererOfAReleasedDocumentDestroysIt) {
  HeadlessClient client;
  auto* doc = static_cast<PDFDocument*>(client.createDocument());
  client.open(*doc, makeDataURL(NavigationDocument(2, "")));
  void* context = createEngineContext();
  HeadlessRendererClient rc;
  zqdoc::Renderer* a = doc->createRenderer(&rc);
  zqdoc::Renderer* b = doc->createRenderer(&rc);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(static_cast<PDFRenderer*>(b)->nextRenderer(), a);
  zqdoc::Location* held = a->getCurrentLocation();
  doc->release();  // the renderers keep it
  a->release();
  // A location outlives the renderer that made it.
  EXPECT_EQ(held->getPagePosition(), 0.0);
  held->release();
  EXPECT_EQ(b->getLinkCount(), 0);
  b->release();  // the document goes with its last renderer (ASan sees a leak otherwise)
  destroyEngineContext(context);
}

TEST(PDFRendererTest, PageGeometryByRotationAndBoxes) {
  struct Row {
    const char* entries;
    double width, height, x0, y0, x1, y1;
    int rotation;
    bool reported;
  };
  const Row rows[] = {
      {"/MediaBox [0 0 612 792] /Rotate 90", 792, 612, 0, 0, 612, 792, 90, false},
      {"/MediaBox [0 0 612 792] /Rotate -90", 792, 612, 0, 0, 612, 792, 270, false},
      {"/MediaBox [0 0 612 792] /Rotate 540", 612, 792, 0, 0, 612, 792, 180, false},
      {"/MediaBox [0 0 612 792] /CropBox [10 20 1000 500]", 602, 480, 10, 20, 612, 500, 0, false},
      {"/MediaBox [0 0 612 792] /Rotate 45", 612, 792, -1, -1, -1, -1, -1, true},
      // A crop box without area shows the media box; a media box without area a letter page.
      {"/MediaBox [0 0 800 600] /CropBox [0 0 0 0]", 800, 600, 0, 0, 800, 600, 0, false},
      {"/MediaBox [0 0 0 0]", 612, 792, 0, 0, 612, 792, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entries);
    OpenedNavigation opened(PagesDocument({row.entries}));
    RendererOf r(opened);
    opened.clearReports();
    double w = -1, h = -1, x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    int rot = -1;
    r->getPageGeometry(&w, &h, 0, &x0, &y0, &x1, &y1, &rot);
    EXPECT_EQ(w, row.width);
    EXPECT_EQ(h, row.height);
    EXPECT_EQ(x0, row.x0);
    EXPECT_EQ(y1, row.y1);
    EXPECT_EQ(rot, row.rotation);
    EXPECT_EQ(opened.hostSaw("PDFRenderer::getPageGeometry"), row.reported);
  }
}

TEST(PDFRendererTest, DisplayMatrixPutsTheShownTopLeftAtTheOrigin) {
  OpenedNavigation opened(PagesDocument({"/MediaBox [0 0 612 792] /Rotate 90"}));
  RendererOf r(opened);
  const FloatMatrix d = r->getPageDisplayMatrix(0);
  EXPECT_EQ(d.a, 0);
  EXPECT_EQ(d.b, 1);
  EXPECT_EQ(d.c, 1);
  EXPECT_EQ(d.d, 0);
  // (612, 792) of user space is the bottom-right corner (792, 612) of the display.
  EXPECT_EQ(d.a * 612 + d.c * 792 + d.e, 792);
  EXPECT_EQ(d.b * 612 + d.d * 792 + d.f, 612);
}

TEST(PDFRendererTest, AllPagesDataStaysInsideTheCallersArrays) {
  OpenedNavigation opened(PagesDocument({"/MediaBox [0 0 100 200]", "/MediaBox [0 0 300 400] /Rotate 90",
                                         "/MediaBox [0 0 500 600]"}));
  RendererOf r(opened);
  // Sentinels after `count` entries must survive.
  for (int count : {-1, 0, 1, 2, 3, 5}) {
    SCOPED_TRACE(count);
    const size_t room = 6;
    std::vector<double> w(room, -7), h(room, -7), x0(room, -7), y0(room, -7), x1(room, -7), y1(room, -7);
    std::vector<int> rot(room, -7);
    r->getAllPagesData(count, w.data(), h.data(), x0.data(), y0.data(), x1.data(), y1.data(), rot.data());
    const double widths[] = {100, 400, 500, 612, 612};
    for (size_t i = 0; i < room; ++i) {
      if (static_cast<int>(i) < count) {
        EXPECT_EQ(w[i], widths[i]) << i;
      } else {
        EXPECT_EQ(w[i], -7) << i;
        EXPECT_EQ(rot[i], -7) << i;
      }
    }
  }
  // A missing array: nothing is written.
  std::vector<double> w(3, -7), h(3), x0(3), y0(3), x1(3), y1(3);
  r->getAllPagesData(3, w.data(), h.data(), x0.data(), y0.data(), x1.data(), y1.data(), nullptr);
  EXPECT_EQ(w[0], -7);
}

TEST(PDFRendererTest, ContinuousLayoutStacksPagesWithGaps) {
  OpenedNavigation opened(PagesDocument(
      {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 792 612]", "/MediaBox [0 0 612 792]"}));
  RendererOf r(opened);
  EXPECT_EQ(r->setPagingMode(3), 3);
  EXPECT_EQ(r.client.layoutChanges(), 1);
  EXPECT_EQ(r->pageTop(1), 800);
  EXPECT_EQ(r->pageTop(2), 1420);
  double w = 0, h = 0;
  bool fixed = true;
  r->getNaturalSize(&w, &h, &fixed);
  EXPECT_EQ(w, 792);
  EXPECT_EQ(h, 2212);
  EXPECT_FALSE(fixed);
  // Modes 1 and 4, and the current mode, change and tell nothing.
  r.client.clear();
  EXPECT_EQ(r->setPagingMode(1), 3);
  EXPECT_EQ(r->setPagingMode(4), 3);
  EXPECT_EQ(r->setPagingMode(3), 3);
  EXPECT_EQ(r.client.layoutChanges() + r.client.navigationChanges(), 0);
}

TEST(PDFRendererTest, ContinuousHostMatrixFindsThePageAndComesBack) {
  OpenedNavigation opened(NavigationDocument(4, ""));
  RendererOf r(opened);
  r->setPagingMode(3);
  r->setNavigationMatrix({1, 0, 0, 1, 0, -1600});
  EXPECT_EQ(r->currentPage(), 2);
  EXPECT_EQ(r->navigationMatrix().f, 0);
  zqdoc::Matrix back;
  r->getNavigationMatrix(&back);
  EXPECT_EQ(back.f, -1600);
  // Just above page 2's top: page 1.
  r->setNavigationMatrix({2, 0, 0, 2, 0, -3198});
  EXPECT_EQ(r->currentPage(), 1);
  r->getNavigationMatrix(&back);
  EXPECT_EQ(back.a, 2);
  EXPECT_EQ(back.f, -3198);
}

TEST(PDFRendererTest, ScreenBeginningAndEndNameTheFirstAndLastVisiblePages) {
  // Four pages of 792 with gaps of 8 (tops 0, 800, 1600, 2400) on a 500 x 500 screen.
  struct Row {
    int mode;
    double f;  // the host's vertical translation in continuous mode
    int32_t first, last;
  };
  const Row rows[] = {
      {3, 0, 0, 0},       // page 0 alone
      {3, -600, 0, 1},    // the bottom of page 0 and the top of page 1
      {3, -1400, 1, 2},   // pages 1 and 2
      {3, -2400, 3, 3},   // the last page: the screen ends on it, not past it
      {3, -2900, 3, 3},   // below the last page
      {0, 0, 2, 2},       // single page: the current page
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.f);
    OpenedNavigation opened(NavigationDocument(4, ""));
    RendererOf r(opened);
    r->setPagingMode(row.mode);
    if (row.mode == 3) r->setNavigationMatrix({1, 0, 0, 1, 0, row.f});
    else r->setAndCheckCurrentPage(2);
    auto* begin = dynamic_cast<PDFLocation*>(r->getScreenBeginning());
    auto* end = dynamic_cast<PDFLocation*>(r->getScreenEnd());
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(begin->kind(), PDFLocation::kPage);
    EXPECT_EQ(begin->page(), row.first);
    EXPECT_EQ(end->page(), row.last);
    begin->release();
    end->release();
  }
}

TEST(PDFRendererTest, MarkedAreaIsTheDrawnContentInDisplaySpace) {
  struct Row {
    const char* page;  // page dictionary entries
    int mode;
    double area[4];
  };
  const Row rows[] = {
      // The rectangle 10 20 300 200 in user space, shown with y downward.
      {"/MediaBox [0 0 612 792] /Contents 4 0 R", 0, {10, 572, 310, 772}},
      // Turned a quarter: user x becomes display y.
      {"/MediaBox [0 0 612 792] /Rotate 90 /Contents 4 0 R", 0, {20, 10, 220, 310}},
      // A page that draws nothing: the measurement's empty box at the user-space origin.
      {"/MediaBox [0 0 612 792]", 0, {0, 792, 0, 792}},
      // Continuous mode: the whole stacked document.
      {"/MediaBox [0 0 612 792] /Contents 4 0 R", 3, {0, 0, 612, 792}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.page) + " mode " + std::to_string(row.mode));
    mira::testkit::PdfBuilder b;
    const int catalog = b.Reserve();
    const int tree = b.Reserve();
    b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(tree, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(std::string("<< /Type /Page /Parent 2 0 R ") + row.page + " >>");
    b.AddStream("", "10 20 300 200 re f");
    OpenedNavigation opened(b.Build(catalog));
    RendererOf r(opened);
    r->setPagingMode(row.mode);
    double a[4] = {-1, -1, -1, -1};
    r->getMarkedArea(&a[0], &a[1], &a[2], &a[3]);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], row.area[i], 1.0) << i;
    EXPECT_TRUE(r.client.errors().empty());
  }
}

TEST(PDFRendererTest, SingularMatrixIsReportedAndGoesToPageZero) {
  OpenedNavigation opened(NavigationDocument(3, ""));
  RendererOf r(opened);
  r->setAndCheckCurrentPage(2);
  r->setNavigationMatrix({2, 0, 0, 2, 5, 5});
  r.client.clear();
  r->setNavigationMatrix({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r->currentPage(), 0);
  EXPECT_EQ(r->navigationMatrix().a, 2);
  ASSERT_EQ(r.client.errors().size(), 1u);
  EXPECT_EQ(r.client.errors()[0].rfind("E_PDF_INTERNAL_ERROR", 0), 0u);
  EXPECT_NE(r.client.errors()[0].find("PDFRenderer::setNavigationMatrix"), std::string::npos);
}

TEST(PDFRendererTest, CurrentPageIsClampedAndReported) {
  struct Row {
    int32_t asked, page;
    bool reported;
  };
  const Row rows[] = {{3, 2, false}, {4, 2, true}, {-1, 0, true}, {1, 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    OpenedNavigation opened(NavigationDocument(3, ""));
    RendererOf r(opened);
    r->setAndCheckCurrentPage(row.asked);
    EXPECT_EQ(r->currentPage(), row.page);
    EXPECT_EQ(!r.client.errors().empty(), row.reported);
    if (!r.client.errors().empty()) {
      EXPECT_EQ(r.client.errors()[0].rfind("W_PDF_INTERNAL_ERROR", 0), 0u);
    }
  }
  // Destinations on the page count go to the last page and report.
  OpenedNavigation opened(NavigationDocument(3, ""));
  RendererOf r(opened);
  r->setCurrentPageAndMatrix(Dest(PDFDest::kFit, 3));
  EXPECT_EQ(r->currentPage(), 2);
  EXPECT_EQ(r.client.errors().size(), 1u);
}

TEST(PDFRendererTest, PageTurningStopsAtBothEnds) {
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    OpenedNavigation opened(NavigationDocument(2, ""));
    RendererOf r(opened);
    r->setPagingMode(mode);
    EXPECT_FALSE(r->previousPage());
    EXPECT_TRUE(r->nextPage());
    EXPECT_TRUE(r->isLastPage());
    EXPECT_FALSE(r->nextPage());
    EXPECT_EQ(r->currentPage(), 1);
    EXPECT_TRUE(r->previousPage());
    EXPECT_EQ(r->currentPage(), 0);
  }
}

TEST(PDFRendererTest, DestinationsPlaceTheView) {
  // Page 612 x 792 on a 306 x 500 screen.
  struct Row {
    const char* name;
    int32_t type, given;
    float left, top, right, bottom, zoom;
    float a, e, f;
  };
  const Row rows[] = {
      // Fit: the width limits; centred vertically.
      {"Fit", PDFDest::kFit, 0, 0, 0, 0, 0, 0, 0.5f, 0, (500 - 396) / 2.0f},
      // FitH 792: the page's top at the screen's top.
      {"FitH", PDFDest::kFitH, 0, 0, 792, 0, 0, 0, 0.5f, 0, 0},
      // FitV 100: height fit, x = 100 at the left edge (within the clamp).
      {"FitV", PDFDest::kFitV, 0, 100, 0, 0, 0, 0, 500 / 792.0f, -100 * 500 / 792.0f, 0},
      // FitV 600: clamped so that the page's right edge stays at the screen's.
      {"FitV clamped", PDFDest::kFitV, 0, 600, 0, 0, 0, 0, 500 / 792.0f, 306 - 612 * 500 / 792.0f, 0},
      // XYZ 100 700 2: (100, 700) at the top-left corner.
      {"XYZ", PDFDest::kXYZ, PDFDest::kLeftTopZoom, 100, 700, 0, 0, 2, 2, -200, -184},
      // FitR over a zero-size box falls back to Fit.
      {"FitR empty", PDFDest::kFitR, 0, 10, 10, 10, 10, 0, 0.5f, 0, (500 - 396) / 2.0f},
      // A zero zoom gives no view: Fit instead.
      {"XYZ zero zoom", PDFDest::kXYZ, PDFDest::kLeftTopZoom, 0, 792, 0, 0, 0, 0.5f, 0, (500 - 396) / 2.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenedNavigation opened(NavigationDocument(2, ""));
    RendererOf r(opened);
    r->setScreenSize(306, 500);
    auto d = Dest(row.type, 1);
    d->given = row.given;
    d->left = row.left;
    d->top = row.top;
    d->right = row.right;
    d->bottom = row.bottom;
    d->zoom = row.zoom;
    r->setCurrentPageAndMatrix(d);
    EXPECT_EQ(r->currentPage(), 1);
    EXPECT_FLOAT_EQ(r->navigationMatrix().a, row.a);
    EXPECT_FLOAT_EQ(r->navigationMatrix().e, row.e);
    EXPECT_FLOAT_EQ(r->navigationMatrix().f, row.f);
  }
}

TEST(PDFRendererTest, DestinationWithoutAnySizeKeepsTheView) {
  // A page without area is a letter page.
  OpenedNavigation opened(PagesDocument({"/MediaBox [0 0 0 0]"}));
  RendererOf r(opened);
  double w = 0, h = 0;
  r->getPageSize(&w, &h, 0);
  EXPECT_EQ(w, 612);
  EXPECT_EQ(h, 792);
  // A screen without area: no zoom fits, the view stays.
  r->setScreenSize(0, 0);
  r->setNavigationMatrix({3, 0, 0, 3, 1, 2});
  for (int32_t type : {PDFDest::kFitH, PDFDest::kFitV, PDFDest::kFit, PDFDest::kFitR}) r->applyDestination(*Dest(type, 0));
  EXPECT_EQ(r->navigationMatrix().a, 3);
  EXPECT_EQ(r->navigationMatrix().e, 1);
  EXPECT_EQ(r->navigationMatrix().f, 2);
}

TEST(PDFRendererTest, InitialViewFromTheOpenAction) {
  struct Row {
    const char* openAction;
    int answer;
    int32_t page;
  };
  const Row rows[] = {
      {"/OpenAction [4 0 R /Fit]", 2, 1},
      {"/OpenAction << /S /GoTo /D [5 0 R /XYZ null null null] >>", 2, 2},
      // Past the end: clamped to the last page (and reported).
      {"/OpenAction [1000 /Fit]", 2, 2},
      // Names are not resolved here.
      {"/OpenAction /Chapter", 1, 0},
      {"/OpenAction << /S /GoTo /D (chapter) >>", 1, 0},
      {"/OpenAction << /S /JavaScript /JS (x) >>", 1, 0},
      {"", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.openAction);
    OpenedNavigation opened(NavigationDocument(3, row.openAction));
    RendererOf r(opened);
    EXPECT_EQ(r->handleNamedEvent(zq::String("open")), row.answer);
    EXPECT_EQ(r->currentPage(), row.page);
  }
  OpenedNavigation opened(NavigationDocument(3, "/OpenAction [4 0 R /Fit]"));
  RendererOf r(opened);
  EXPECT_EQ(r->handleNamedEvent(zq::String("close")), 0);
  EXPECT_EQ(r->currentPage(), 0);
}

TEST(PDFRendererTest, LinkCacheCountsPageLinksAndKeepsURIs) {
  // Page 0 carries the annotations; objects 6.. are extra.
  const std::vector<std::string> pages = {
      "/MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R]",
      "/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"};
  const std::vector<std::string> extra = {
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (x.html) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D (chapter1) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest /Missing >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo >> >>",
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /A << /S /URI /URI (http://example.org/a) >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
  };
  OpenedNavigation opened(PagesDocument(
      pages, "/Names << /Dests << /Names [(chapter1) [4 0 R /XYZ 0 0 0]] >> >> /Dests << >>", extra));
  RendererOf r(opened);
  EXPECT_EQ(r->getLinkCount(), 2);
  const auto& cache = r->linkCache();
  ASSERT_EQ(cache.size(), 4u);
  EXPECT_EQ(cache[1]->type, PDFDest::kURI);
  // Relative against the document's own URL.
  EXPECT_EQ(cache[1]->text, (opened.dir.path / "x.html").string().insert(0, "file://"));
  EXPECT_EQ(cache[3]->text, "http://example.org/a");
  zqdoc::Location *start = nullptr, *end = nullptr, *target = nullptr;
  ASSERT_TRUE(r->getLinkInfo(1, &start, &end, &target));
  EXPECT_EQ(static_cast<PDFLocation*>(start)->linkIndex(), 2);
  EXPECT_EQ(static_cast<PDFLocation*>(end)->kind(), PDFLocation::kLinkEnd);
  EXPECT_EQ(target->getPagePosition(), 1.0);
  start->release();
  end->release();
  target->release();
  EXPECT_FALSE(r->getLinkInfo(2, &start, &end, &target));
  EXPECT_EQ(start, nullptr);
  // The missing name and the GoTo without /D were reported and skipped.
  EXPECT_TRUE(opened.hostSaw("PDFPageLinkIterator::iterate"));
  // A page change empties the cache; the next page has none.
  r->nextPage();
  EXPECT_EQ(r->getLinkCount(), 0);
  EXPECT_FALSE(r->getLinkInfo(0, &start, &end, &target));
}

TEST(PDFRendererTest, URIBaseOfTheCatalog) {
  OpenedNavigation opened(PagesDocument({"/MediaBox [0 0 612 792] /Annots [4 0 R]"},
                                        "/URI << /Base (http://example.org/docs/) >>",
                                        {"<< /Subtype /Link /A << /S /URI /URI (a/b.html#top) >> >>"}));
  RendererOf r(opened);
  EXPECT_EQ(r->getLinkCount(), 0);
  ASSERT_EQ(r->linkCache().size(), 1u);
  EXPECT_EQ(r->linkCache()[0]->text, "http://example.org/docs/a/b.html#top");
}

TEST(PDFRendererTest, AbsoluteURIsKeepTheirEscapes) {
  struct Row {
    const char* uri;
    const char* text;
  };
  const Row rows[] = {
      {"http://example.org/a%2Cb/c+d?q=1%262#x%20y", "http://example.org/a%2Cb/c+d?q=1%262#x%20y"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"HTTPS://example.org/%2F", "HTTPS://example.org/%2F"},
      // Relative references are resolved against the base.
      {"c%2Cd.html", "http://example.org/docs/c,d.html"},
      {"1:2.html", "http://example.org/docs/1:2.html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    OpenedNavigation opened(PagesDocument({"/MediaBox [0 0 612 792] /Annots [4 0 R]"},
                                          "/URI << /Base (http://example.org/docs/) >>",
                                          {std::string("<< /Subtype /Link /A << /S /URI /URI (") + row.uri + ") >> >>"}));
    RendererOf r(opened);
    ASSERT_EQ(r->linkCache().size(), 1u);
    EXPECT_EQ(r->linkCache()[0]->text, row.text);
  }
}

}  // namespace
}  // namespace vellodoc
