/*
 * Checks a renderer client's page geometry, fit zooms, zooming about a point, link navigation and
 * painting against small PDFs built in memory and written to a scratch folder. Each test asks the
 * fixture for a client, drives it through OnDocumentThread and takes results back through locals
 * captured by reference. Expected values are worked out by hand in pixels, which equal points at
 * zoom 1 because the fixture fixes the resolution at 72. The fixture holds one document and one
 * client at a time, so asking for another destroys the first.
 */
#include "talvoreader/QorRendererClient.h"

#include <cmath>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorMemorySurface.h"
#include "testkit/ScratchDir.h"
#include "zq/FileOperations.h"

namespace talvoreader::testing {
namespace {

// A renderer client made directly (resolution 72: one pixel per point) for a file, on the
// document thread, with the screen, view mode and fit preference of the case.
class QorRendererClientTest : public ReaderAppTest {
 protected:
  void TearDown() override {
    // The client and document go before the base class tears down, because destroying them still
    // needs the document thread.
    close();
    ReaderAppTest::TearDown();
  }
  // Closes the previous client first, so a reference returned by an earlier call dangles once this
  // runs again. With load false no URL is set, which leaves the client without a renderer for the
  // tests of that state.
  QorRendererClient& make(const std::string& pdf, int32_t w, int32_t h, PDFViewMode mode = kViewModeContinuous,
                          int32_t fitPreference = kFitPage, bool load = true) {
    close();
    // The counter gives each call its own file name, so a test that loops over rows never reuses
    // the path of an earlier document.
    path_ = WriteFile(dir_.path / ("doc" + std::to_string(++files_) + ".pdf"), pdf);
    doc_ = std::make_unique<QorDocument>(path_);
    OnDocumentThread([&] {
      client_ = std::make_unique<QorRendererClient>(doc_.get(), w, h, 72.0f, mode, fitPreference);
      if (load) client_->setDocumentURL(zqio::pathToFileURL(path_));
      // The mode goes to the constructor and is then set again, but only on a client that did
      // load.
      if (client_->isLoaded()) client_->setViewMode(mode);
    });
    return *client_;
  }
  void close() {
    // The client was built on a raw pointer to the document, so it is reset first, on the document
    // thread. Both make() and TearDown() call this, hence the test for a client that was never
    // made or is already gone.
    if (client_) OnDocumentThread([&] { client_.reset(); });
    DestroyDocument(doc_);
  }
  // Returns a copy of the navigation matrix read on the document thread: a is the horizontal zoom,
  // d the vertical one, e and f the offsets of the content on the screen.
  zqdoc::Matrix matrix() {
    zqdoc::Matrix m;
    OnDocumentThread([&] { client_->getRenderer()->getNavigationMatrix(&m); });
    return m;
  }

  mira::testkit::ScratchDir dir_{"mira-qorrendererclient-"};
  std::string path_;
  int files_ = 0;
  std::unique_ptr<QorDocument> doc_;
  std::unique_ptr<QorRendererClient> client_;
};

// Page geometry: sizes in pixels at zoom 1, boxes sorted and clipped to the media box, rotations,
// and the uniform flags that keep one element when every page agrees.
TEST_F(QorRendererClientTest, PageGeometryAndUniformFlags) {
  const std::string letter = "[0 0 612 792]";
  struct Row {
    const char* name;
    std::vector<PageSpec> pages;
    bool uniformSize, uniformGeometry;
    std::vector<QorPageGeometry> geometry;  // as stored
    std::vector<std::pair<double, double>> sizes;
  };
  // Size is compared after rotation, geometry before it. A 792 x 612 box turned by 270 shows as
  // 612 x 792, so it shares its size with a letter page while the geometries differ. The crop box
  // [400 500 -10 -20] sorts to -10 -20 400 500, and clipping to the media box lifts its lower
  // corner to 0 0.
  const std::vector<Row> rows = {
      {"three equal pages", {{letter}, {letter}, {letter}}, true, true, {{0, 0, 612, 792, 0}}, {{612, 792}}},
      {"one page larger",
       {{letter}, {"[0 0 842 1191]"}, {letter}},
       false,
       false,
       {{0, 0, 612, 792, 0}, {0, 0, 842, 1191, 0}, {0, 0, 612, 792, 0}},
       {{612, 792}, {842, 1191}, {612, 792}}},
      {"same size, other rotation",
       {{"[0 0 500 500]"}, {"[0 0 500 500]", "", 90}},
       true,
       false,
       {{0, 0, 500, 500, 0}, {0, 0, 500, 500, 90}},
       {{500, 500}}},
      {"rotated landscape box shows as portrait",
       {{letter}, {"[0 0 792 612]", "", 270}},
       true,
       false,
       {{0, 0, 612, 792, 0}, {0, 0, 792, 612, 270}},
       {{612, 792}}},
      {"crop box clipped to the media box and sorted",
       {{letter, "[400 500 -10 -20]"}},
       true,
       true,
       {{0, 0, 400, 500, 0}},
       {{400, 500}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QorRendererClient& c = make(MakePdf(r.pages), 800, 600);
    ASSERT_TRUE(c.isLoaded());
    const double *w = nullptr, *h = nullptr;
    const QorPageGeometry* g = nullptr;
    bool us = false, ug = false;
    c.getPagesGeometry(&w, &h, us, &g, ug);
    EXPECT_EQ(us, r.uniformSize);
    EXPECT_EQ(ug, r.uniformGeometry);
    // The loops run over the expected entries, not the pages: when a flag says uniform, only
    // element 0 stands for all pages and nothing past it may be read.
    for (size_t i = 0; i < r.geometry.size(); ++i) {
      EXPECT_EQ(g[i], r.geometry[i]) << i << ": " << g[i].x0 << " " << g[i].y0 << " " << g[i].x1 << " " << g[i].y1
                                     << " " << g[i].rotation;
    }
    for (size_t i = 0; i < r.sizes.size(); ++i) {
      EXPECT_DOUBLE_EQ(w[i], r.sizes[i].first) << i;
      EXPECT_DOUBLE_EQ(h[i], r.sizes[i].second) << i;
    }
  }
}

TEST_F(QorRendererClientTest, WithoutARendererTheGeometryIsTheStandardPage) {
  QorRendererClient& c = make(MakePdf({{}}), 800, 600, kViewModeContinuous, kFitPage, false);
  EXPECT_FALSE(c.isLoaded());
  OnDocumentThread([&] { c.computePagesGeometry(); });
  const double *w = nullptr, *h = nullptr;
  const QorPageGeometry* g = nullptr;
  bool us = false, ug = false;
  c.getPagesGeometry(&w, &h, us, &g, ug);
  EXPECT_TRUE(us && ug);
  // The standard page is 612 x 792 points; widths and heights are multiplied by the client's
  // scale, while the stored box stays in points.
  EXPECT_EQ(w[0], 612.0 * c.scale());
  EXPECT_EQ(h[0], 792.0 * c.scale());
  EXPECT_EQ(g[0], (QorPageGeometry{0, 0, 612, 792, 0}));
  double fit = 0;
  // With no renderer the fit zoom is 1, even for page -1 and with no place to store the fit mode.
  OnDocumentThread([&] { fit = c.getFitZoom(nullptr, -1); });
  EXPECT_EQ(fit, 1.0);
}

// Fit zooms of a 612 x 792 page (or an empty one) for each view mode, fit preference and screen.
TEST_F(QorRendererClientTest, FitZooms) {
  struct Row {
    const char* name;
    std::string media;
    PDFViewMode mode;
    int32_t preference, w, h;
    double zoom;
    int32_t fitMode;
  };
  // Fit page leaves 12 pixels in all: on a 1000 x 700 screen the height gives 688 / 792 = 0.87 and
  // the width 988 / 612 = 1.61, and the smaller wins. Fit width on the same screen uses the full
  // 1000 pixels. The continuous row asks for kFitPage but gets kFitWidth, so the preference does
  // not count there.
  const std::vector<Row> rows = {
      {"continuous: fit width", "[0 0 612 792]", kViewModeContinuous, kFitPage, 800, 600, 800.0 / 612, kFitWidth},
      {"single, fit page with margins", "[0 0 612 792]", kViewModeSinglePage, kFitPage, 1000, 700, 688.0 / 792,
       kFitPage},
      {"single, portrait page on a landscape screen: fit width", "[0 0 612 792]", kViewModeSinglePage, kFitWidth,
       1000, 700, 1000.0 / 612, kFitWidth},
      {"single, portrait screen: fit page", "[0 0 612 792]", kViewModeSinglePage, kFitWidth, 700, 1000, 688.0 / 612,
       kFitWidth},
      // Empty boxes: whatever size the engine gives them, the zoom stays finite and positive.
      {"zero-width page", "[0 0 0 792]", kViewModeContinuous, kFitPage, 800, 600, 0, kFitWidth},
      {"zero-size page, fit page", "[0 0 0 0]", kViewModeSinglePage, kFitPage, 800, 600, 0, kFitPage},
      {"empty screen never gives zoom 0", "[0 0 612 792]", kViewModeSinglePage, kFitPage, 0, 0, 1.0, kFitPage},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QorRendererClient& c = make(MakePdf({{r.media}}), r.w, r.h, r.mode, r.preference);
    ASSERT_TRUE(c.isLoaded());
    int32_t fitMode = 0;
    double zoom = 0;
    OnDocumentThread([&] { zoom = c.getFitZoom(&fitMode, 0); });
    // A zoom of 0 in a row means no exact value is expected; the finite and positive check below
    // still applies.
    if (r.zoom > 0) {
      EXPECT_NEAR(zoom, r.zoom, 1e-9);
    }
    EXPECT_TRUE(std::isfinite(zoom) && zoom > 0) << zoom;
    EXPECT_EQ(fitMode, r.fitMode);
    // Applying the fit carries the zoom into the navigation matrix, where a division by an empty
    // page size would show up as an infinite or undefined entry.
    OnDocumentThread([&] { c.setFitMode(kFitPage); });
    const zqdoc::Matrix m = matrix();
    EXPECT_TRUE(std::isfinite(m.a) && m.a > 0 && std::isfinite(m.e) && std::isfinite(m.f));
  }
}

// Zooming about a point: capped at the maximum zoom, snapping to the fit zoom within 0.01 when
// zooming out, centring content narrower than the screen and never leaving a gap at an edge of
// wider content.
TEST_F(QorRendererClientTest, ZoomAboutPoint) {
  QorRendererClient& c = make(MakePdf({{}}), 700, 1000, kViewModeSinglePage, kFitPage);
  ASSERT_TRUE(c.isLoaded());
  const double fit = 688.0 / 612;
  auto zoomBy = [&](double factor, double x, double y) {
    OnDocumentThread([&] { c.zoomAboutPoint(factor, x, y); });
    return matrix();
  };
  OnDocumentThread([&] { c.setFitMode(kFitPage); });
  zqdoc::Matrix m = matrix();
  EXPECT_NEAR(m.a, fit, 1e-5);
  // The fitted page is 688 pixels wide on a 700-pixel screen, so the left offset is 6; it is about
  // 890 high on 1000, so the top offset is about 55.
  EXPECT_NEAR(m.e, (700 - 612 * fit) / 2, 1e-4);  // centred both ways
  EXPECT_NEAR(m.f, (1000 - 792 * fit) / 2, 1e-4);

  struct Step {
    const char* name;
    double factor, x, y;
    double zoom;  // expected, or 0 for "unchanged"
    int32_t fitMode;
  };
  // The steps form a chain, each starting from the zoom the one before left, so their order
  // matters. From the fit zoom 1.124, a factor of 1.5 gives 1.686; the next factor would land on
  // 1.129, which is 0.005 from the fit and therefore snaps back to 1.124.
  const Step steps[] = {
      {"a point off the screen is ignored", 2.0, 701, 10, 0, kFitPage},
      {"zooming in stops at the maximum", 100.0, 350, 500, c.maximumZoom(), kFitCustom},
      {"zooming out far snaps to the fit zoom", 0.01, 350, 500, fit, kFitPage},
      {"zooming in a little", 1.5, 100, 100, fit * 1.5, kFitCustom},
      {"landing within 0.01 of fit snaps", (fit + 0.005) / (fit * 1.5), 100, 100, fit, kFitPage},
      {"a factor that is not a number is ignored", std::nan(""), 100, 100, 0, kFitPage},
  };
  double previous = fit;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    m = zoomBy(s.factor, s.x, s.y);
    // An expected zoom of 0 selects the previous one, which shows that an ignored call left the
    // matrix alone.
    EXPECT_NEAR(m.a, s.zoom ? s.zoom : previous, 1e-4);
    EXPECT_EQ(m.a, m.d);
    EXPECT_EQ(c.fitMode(), s.fitMode);
    previous = m.a;
    // Zooming in keeps an offset that would open a gap; zooming out clamps it.
    if (s.factor > 1) continue;
    // The step whose factor is not a number also gets here, since comparing it with 1 is false;
    // its offsets must still be those of the fitted page.
    const double cw = 612 * m.a, ch = 792 * m.a;
    if (cw <= 700) {
      EXPECT_NEAR(m.e, (700 - cw) / 2, 1e-4);
    } else {
      // Wider content must cover the screen: an offset above 0 would bare the left edge, one below
      // 700 - cw the right. Content 1000 wide may thus sit anywhere from -300 to 0.
      EXPECT_LE(m.e, 0);
      EXPECT_GE(m.e, 700 - cw - 1e-4);
    }
    if (ch <= 1000) {
      EXPECT_NEAR(m.f, (1000 - ch) / 2, 1e-4);
    } else {
      EXPECT_LE(m.f, 0);
      EXPECT_GE(m.f, 1000 - ch - 1e-4);
    }
  }
}

TEST_F(QorRendererClientTest, CustomFitModeKeepsTheZoomWithinLimits) {
  QorRendererClient& c = make(MakePdf({{}}), 700, 1000, kViewModeSinglePage, kFitPage);
  const double fit = 688.0 / 612;
  // The matrix is written directly to start from a zoom outside the limits. A zoom of 0.5 is
  // raised to the fit zoom and the mode turns into kFitPage; 9 is lowered to the maximum and stays
  // kFitCustom.
  OnDocumentThread([&] {
    c.getRenderer()->setNavigationMatrix(zqdoc::Matrix{0.5, 0, 0, 0.5, 0, 0});
    c.setFitMode(kFitCustom);
  });
  EXPECT_NEAR(matrix().a, fit, 1e-5);
  EXPECT_EQ(c.fitMode(), kFitPage);
  OnDocumentThread([&] {
    c.getRenderer()->setNavigationMatrix(zqdoc::Matrix{9, 0, 0, 9, -100, -100});
    c.setFitMode(kFitCustom);
  });
  EXPECT_EQ(matrix().a, c.maximumZoom());
  EXPECT_EQ(c.fitMode(), kFitCustom);
  OnDocumentThread([&] { c.setFitMode(kFitWidth); });
  // Fit width has no margin: 700 / 612 = 1.144, against 688 / 612 = 1.124 for fit page.
  EXPECT_NEAR(matrix().a, 700.0 / 612, 1e-5);
  EXPECT_EQ(c.fitMode(), kFitWidth);
}

// Links of the document's own URL followed by a location go there; links to other files, and
// links shorter than the document's URL, are left alone.
TEST_F(QorRendererClientTest, InternalLinksNavigate) {
  QorRendererClient& c = make(MakePdf({{}, {}, {}}), 800, 600, kViewModeSinglePage);
  ASSERT_TRUE(c.isLoaded());
  int32_t page = -1;
  std::string bookmark;
  OnDocumentThread([&] {
    // Positions count from 0, so 2 is the last of the three pages. The caller releases the
    // location, here after its bookmark text has been copied out.
    zqdoc::Location* l = c.getDocument()->getLocationFromPagePosition(2);
    ASSERT_NE(l, nullptr);
    bookmark = std::string(l->getBookmark().view());
    l->release();
  });
  const std::string url(c.documentURL().view());
  // The links that must do nothing come first, while the client is still on page 0; the one that
  // moves to page 2 has to stay last. The third link is the document's URL less one character, the
  // longest that is still too short.
  const std::vector<std::pair<std::string, int32_t>> links = {
      {"f", 0}, {"file:///elsewhere.pdf" + bookmark, 0}, {url.substr(0, url.size() - 1), 0}, {url + bookmark, 2}};
  for (const auto& row : links) {
    const std::string& link = row.first;
    const int32_t expected = row.second;
    OnDocumentThread([&] {
      c.navigateToURL(zq::String(link), nullptr);
      page = c.getRenderer()->getPageRange(nullptr, nullptr);
    });
    EXPECT_EQ(page, expected) << link;
  }
}

TEST_F(QorRendererClientTest, ThumbnailWithoutARendererPaintsNothing) {
  QorRendererClient& c = make(MakePdf({{}}), 800, 600, kViewModeContinuous, kFitPage, false);
  QorMemorySurface surface(40, 50);
  // Preset to the opposite of the expected answer, so the check cannot pass unless the call's
  // result was stored.
  bool painted = true;
  OnDocumentThread([&] { painted = c.paintRectForThumbnail(&surface, 40, 50, 0); });
  EXPECT_FALSE(painted);
  EXPECT_EQ(surface.checkOuts(), 0);
  // The 8000 bytes still hold the 0xFF they started with, so not even a background was filled.
  EXPECT_EQ(surface.pixels(), std::vector<uint8_t>(40 * 50 * 4, 0xFF));
  ASSERT_FALSE(c.reportedErrors().empty());
  EXPECT_EQ(c.reportedErrors().back().code, 8);
}

TEST_F(QorRendererClientTest, ThumbnailFitsThePage) {
  QorRendererClient& c = make(MakePdf({{}, {"[0 0 792 612]"}}), 800, 600);
  QorMemorySurface surface(100, 100);
  bool ok = false;
  OnDocumentThread([&] { ok = c.paintRectForThumbnail(&surface, 100, 100, 1); });
  EXPECT_TRUE(ok);
  // A landscape page in a square: gray bands above and below, white paper in the middle.
  auto pixel = [&](int x, int y) { return surface.pixels()[(static_cast<size_t>(y) * 100 + x) * 4]; };
  // The 792 x 612 page shrinks by 100 / 792 to about 77 rows, leaving some 11 gray rows above and
  // below. Rows 2 and 97 fall in those bands, and column 99 is already paper because the page
  // takes the full width.
  EXPECT_EQ(pixel(50, 2), 0xC0);
  EXPECT_EQ(pixel(99, 50), 0xFF);
  EXPECT_EQ(pixel(50, 97), 0xC0);
  bool negative = true;
  OnDocumentThread([&] { negative = c.paintRectForThumbnail(&surface, 100, 100, -1); });
  EXPECT_FALSE(negative);
}

// Single-page painting: a rectangle off the page answers false without painting the page (the
// background is filled); a continuous area painted in tiles equals one paint of the area.
TEST_F(QorRendererClientTest, PaintingPageAreas) {
  QorRendererClient& c = make(MakePdf({{}, {"[0 0 400 300]"}, {}}), 600, 800, kViewModeSinglePage);
  ASSERT_TRUE(c.isLoaded());
  QorMemorySurface off(50, 50);
  bool ok = true;
  // Page 2 (400 x 300 at zoom 1) is centred: it spans y 250..550 on an 800-pixel screen.
  OnDocumentThread([&] { ok = c.paintRect(&off, QorRect{0, 0, 50, 50}, 1.0, QorPoint{0, 0}, 1); });
  // The page spans x 100..500, so the 50 x 50 area at the origin misses it. The gray pixel
  // together with a check-out count of 0 shows that the background fill is not counted as a
  // check-out.
  EXPECT_FALSE(ok);
  EXPECT_EQ(off.checkOuts(), 0);
  EXPECT_EQ(off.pixels()[0], 0xC0);
  QorMemorySurface on(50, 50);
  // The origin is now the page's top left corner, 100,250, so the whole area lies on paper.
  OnDocumentThread([&] { ok = c.paintRect(&on, QorRect{0, 0, 50, 50}, 1.0, QorPoint{100, 250}, 1); });
  EXPECT_TRUE(ok);
  EXPECT_GT(on.checkOuts(), 0);

  // This call destroys the client behind c, which must not be used from here on.
  QorRendererClient& cc = make(MakePdf({{}, {"[0 0 400 300]"}, {}}), 600, 800, kViewModeContinuous);
  ASSERT_TRUE(cc.isLoaded());
  // 256 divides neither side, so the last column is 88 pixels wide and the last row 188 high; the
  // std::min calls below trim those tiles to the area.
  constexpr int32_t kW = 600, kH = 700, kTile = 256;
  QorMemorySurface whole(kW, kH), tiled(kW, kH);
  const QorPoint origin{30, 500};
  OnDocumentThread([&] {
    EXPECT_TRUE(cc.paintRect(&whole, QorRect{0, 0, kW, kH}, 1.25, origin, -1));
    for (int32_t y = 0; y < kH; y += kTile)
      for (int32_t x = 0; x < kW; x += kTile)
        cc.paintRect(&tiled, QorRect{x, y, std::min(kW, x + kTile), std::min(kH, y + kTile)}, 1.25, origin, -1);
  });
  // Compares all 600 x 700 x 4 bytes, so a single pixel that differs along a tile seam fails the
  // test.
  EXPECT_TRUE(whole.pixels() == tiled.pixels());
}

}  // namespace
}  // namespace talvoreader::testing
