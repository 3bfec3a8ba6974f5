#include "talvoreader/QorDocViewNavigationState.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorUtils.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFRenderer.h"

namespace talvoreader::testing {
namespace {

using vellodoc::PDFDest;

// What the navigation state tells its manager, in order.
struct Recorder : QorDocViewNavigationListener {
  void updateHandlersZoom(double zoom, QorSize galley, QorPoint scroll, bool) override {
    log.push_back("zoom");
    lastZoom = zoom;
    lastGalley = galley;
    lastScroll = scroll;
  }
  void pageNumChanged(QorPageNum page, bool) override { log.push_back("page " + std::to_string(page)); }
  void notifyViewModeChanged(PDFViewMode mode) override { log.push_back("mode " + std::to_string(mode)); }
  std::vector<std::string> log;
  double lastZoom = 0;
  QorSize lastGalley;
  QorPoint lastScroll;
};

// Page tables owned by the test: sizes in pixels at zoom 1, crop boxes in page units.
struct Pages {
  std::vector<double> widths, heights;
  std::vector<QorPageGeometry> geometry;
  bool uniformSize = false, uniformGeometry = false;
  int32_t count = 0;
  QorPageTables tables() const {
    return {widths.data(), heights.data(), uniformSize, geometry.data(), uniformGeometry, count};
  }
};

// Pages of the given sizes at one pixel per page unit, unrotated.
Pages Sized(const std::vector<std::pair<double, double>>& sizes, double scale = 1.0) {
  Pages p;
  for (const auto& [w, h] : sizes) {
    p.widths.push_back(w * scale);
    p.heights.push_back(h * scale);
    p.geometry.push_back({0, 0, w, h, 0});
  }
  p.count = static_cast<int32_t>(sizes.size());
  return p;
}

Pages Uniform(int32_t count, double w, double h) {
  Pages p = Sized({{w, h}});
  p.uniformSize = p.uniformGeometry = true;
  p.count = count;
  return p;
}

class QorDocViewNavigationStateTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().dpiOverride = 72;  // one pixel per page unit at zoom 1
    sharedApp().tabletOverride = 1;
    sharedApp().viewMode = kViewModeContinuous;
  }
  void TearDown() override {
    sharedApp().dpiOverride = 0;
    sharedApp().tabletOverride = -1;
    sharedApp().viewMode = kViewModeContinuous;
    QorDocViewNavigationState::setPageMarginForViewMode(kViewModeSinglePage, 6.0);
    ReaderClockTest::TearDown();
  }
  QorDocViewNavigationState& make(const Pages& pages, int32_t w, int32_t h) {
    pages_ = pages;
    state_ = std::make_unique<QorDocViewNavigationState>(&rec, pages_.tables(), nullptr, w, h);
    return *state_;
  }
  // Shown first with a stored position of the mode and page.
  QorDocViewNavigationState& show(const Pages& pages, int32_t w, int32_t h, PDFViewMode mode, QorPageNum page = 0) {
    QorDocViewNavigationState& s = make(pages, w, h);
    QorLastViewedPosition p;
    p.page = page;
    p.viewMode = mode;
    s.applyInitialPosition(p);
    rec.log.clear();
    return s;
  }
  Recorder rec;
  Pages pages_;
  std::unique_ptr<QorDocViewNavigationState> state_;
};

// Continuous pages stack with equal gaps and no gap after the last, each narrower page in the
// middle of the widest one's column; the gap is 4 pixels at the continuous fit zoom.
TEST_F(QorDocViewNavigationStateTest, ContinuousLayoutStacksPagesWithEqualGaps) {
  struct Row {
    const char* name;
    Pages pages;
    QorSize screen;
    double zoom;
    std::vector<QorPoint> origins;
    QorSize content;
  } rows[] = {
      {"uniform sizes use the first page's", Uniform(3, 200, 300), {400, 600}, 2.0, {{0, 0}, {0, 604}, {0, 1208}}, {400, 1808}},
      {"mixed sizes, widest in the middle", Sized({{200, 300}, {100, 100}, {400, 200}}), {400, 600}, 1.0,
       {{100, 0}, {150, 304}, {0, 408}}, {400, 608}},
      {"one short page is centred", Uniform(1, 100, 100), {400, 600}, 4.0, {{0, 100}}, {400, 400}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QorDocViewNavigationState& s = show(r.pages, r.screen.width, r.screen.height, kViewModeContinuous);
    EXPECT_EQ(s.getViewMode(), kViewModeContinuous);
    EXPECT_EQ(s.getFitMode(), kFitWidth);
    EXPECT_DOUBLE_EQ(s.getZoom(), r.zoom);
    EXPECT_DOUBLE_EQ(s.getPageGap() * s.getZoom(), 4.0);
    for (QorPageNum p = 0; p < r.pages.count; ++p) {
      const QorPoint o = s.getPageOrigin(p, -1, QorDocViewNavigationState::kViewModeNone);
      EXPECT_EQ(o.x, r.origins[p].x) << "page " << p;
      EXPECT_EQ(o.y, r.origins[p].y) << "page " << p;
    }
    EXPECT_EQ(s.getContentSize().width, r.content.width);
    EXPECT_EQ(s.getContentSize().height, r.content.height);
    const QorRect last = s.getPageRect(r.pages.count - 1);
    EXPECT_EQ(last.y1 - s.getCurrentCenteringOffset().y, r.content.height) << "no gap after the last page";
  }
}

// Spreads: both pages fitted in landscape; in portrait the left page fills the width less the
// margins and the gap; a last page alone keeps the spreads' zoom when sizes are uniform; the
// shorter page of a spread is centred against the taller one.
TEST_F(QorDocViewNavigationStateTest, TwoUpSpreadsFitAndPlaceTheirPages) {
  std::vector<std::pair<double, double>> mixedLast(4, {200, 300});
  mixedLast.push_back({210, 300});
  struct Row {
    const char* name;
    Pages pages;
    QorSize screen;
    QorPageNum page;
    double zoom;
    QorSize layout;
    QorPoint left, right;  // right x -1: no right page
  } rows[] = {
      {"landscape fits both pages", Uniform(4, 200, 300), {1000, 600}, 0, 588.0 / 300, {790, 588}, {105, 6}, {503, 6}},
      {"portrait fits the left page", Uniform(4, 200, 300), {600, 1000}, 2, 582.0 / 200, {1170, 873}, {0, 63}, {588, 63}},
      {"uniform last page alone takes the spreads' zoom", Uniform(5, 200, 300), {1000, 1000}, 4, 982.0 / 400,
       {491, 737}, {254, 131}, {-1, -1}},
      {"mixed sizes: the last page alone is fitted alone", Sized(mixedLast), {1000, 1000}, 4, 988.0 / 300,
       {692, 988}, {154, 6}, {-1, -1}},
      {"the shorter page is centred vertically", Sized({{200, 300}, {200, 200}}), {1000, 600}, 1, 588.0 / 300,
       {790, 588}, {105, 6}, {503, 104}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QorDocViewNavigationState& s = show(r.pages, r.screen.width, r.screen.height, kViewModeTwoUp, r.page);
    EXPECT_EQ(s.getCurrentPage(), r.page & ~1);
    EXPECT_EQ(s.getFitMode(), kFitPage);
    EXPECT_NEAR(s.getZoom(), r.zoom, 1e-12);
    const QorSize layout = s.getLayoutSizeRounded(kViewModeTwoUp, s.getZoom(), r.page);
    EXPECT_EQ(layout.width, r.layout.width);
    EXPECT_EQ(layout.height, r.layout.height);
    const QorPageNum left = r.page & ~1;
    const QorPoint l = s.getPageOrigin(left, s.getZoom(), kViewModeTwoUp);
    EXPECT_EQ(l.x, r.left.x);
    EXPECT_EQ(l.y, r.left.y);
    if (r.right.x >= 0) {
      const QorPoint o = s.getPageOrigin(left + 1, s.getZoom(), kViewModeTwoUp);
      EXPECT_EQ(o.x, r.right.x);
      EXPECT_EQ(o.y, r.right.y);
      EXPECT_EQ(o.x - s.getPageRect(left).x1, 6) << "6 pixels between the pages at the fit zoom";
      EXPECT_EQ(s.getPageAtGalleyPoint(o.x, o.y, -1, kViewModeTwoUp), left + 1);
      EXPECT_EQ(s.getPageAtGalleyPoint(o.x - 1, o.y, -1, kViewModeTwoUp), left);
    }
  }
}

// Custom zooms below the fit zoom snap back to it and its own fit mode; above the idiom's cap they
// are capped unless the fit zoom is larger; unset double-tap zooms follow the fit zoom with a
// floor per idiom.
TEST_F(QorDocViewNavigationStateTest, ZoomLimitsByIdiom) {
  struct Row {
    const char* name;
    bool tablet;
    Pages pages;
    double asked;
    double zoom;
    int32_t fitMode;
    double maximum, doubleTap;
  } rows[] = {
      {"tablet custom zoom kept", true, Uniform(3, 200, 300), 3.0, 3.0, kFitCustom, 4.5, 2.8},
      {"tablet cap 4.5", true, Uniform(3, 200, 300), 6.0, 4.5, kFitCustom, 4.5, 2.8},
      {"phone cap 3.0", false, Uniform(3, 200, 300), 6.0, 3.0, kFitCustom, 3.0, 2.8},
      {"below the fit zoom snaps to fit width", true, Uniform(3, 200, 300), 1.5, 2.0, kFitWidth, 4.5, 2.8},
      {"a fit zoom above the cap is the maximum", false, Uniform(3, 20, 30), 25.0, 20.0, kFitCustom, 20.0, 28.0},
      {"phone double-tap floor 0.7", false, Uniform(3, 2000, 3000), 0.1, 0.2, kFitWidth, 3.0, 0.7},
      {"tablet double-tap floor 1.0", true, Uniform(3, 2000, 3000), 0.1, 0.2, kFitWidth, 4.5, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sharedApp().tabletOverride = r.tablet ? 1 : 0;
    QorDocViewNavigationState& s = show(r.pages, 400, 600, kViewModeContinuous);
    s.setZoomAndScrollOffset(r.asked, 0, 0);
    EXPECT_NEAR(s.getZoom(), r.zoom, 1e-9);
    EXPECT_EQ(s.getFitMode(), r.fitMode);
    EXPECT_NEAR(s.getMaximumZoom(), r.maximum, 1e-9);
    EXPECT_NEAR(s.getDoubleTapZoom(), r.doubleTap, 1e-9);
    s.setDoubleTapZoom(1.25);
    EXPECT_EQ(s.getDoubleTapZoom(), 1.25);
  }
  // A custom zoom stays custom while it is above the fit zoom; a wider screen puts it below.
  sharedApp().tabletOverride = 1;
  QorDocViewNavigationState& s = show(Uniform(3, 200, 300), 400, 600, kViewModeContinuous);
  s.setZoomAndScrollOffset(2.5, 0, 0);
  s.setScreenSize(450, 600);
  EXPECT_EQ(s.getFitMode(), kFitCustom);
  EXPECT_DOUBLE_EQ(s.getZoom(), 2.5);
  s.setScreenSize(600, 600);
  EXPECT_EQ(s.getFitMode(), kFitWidth);
  EXPECT_DOUBLE_EQ(s.getZoom(), 3.0);
}

// Zooms equal to four decimals are the same zoom: no change and nothing told.
TEST_F(QorDocViewNavigationStateTest, ZoomsEqualToFourDecimalsAreOneZoom) {
  struct Row {
    double a, b;
    bool equal;
  } rows[] = {{1.00004, 1.00009, true}, {1.0001, 1.0, false}, {-0.00005, 0.00005, true}, {2.0, 2.00009, true},
              {2.0, 2.0001, false}};
  for (const Row& r : rows) EXPECT_EQ(utils::isEqualWithPrecision(r.a, r.b), r.equal) << r.a << " " << r.b;

  QorDocViewNavigationState& s = show(Uniform(3, 200, 300), 400, 600, kViewModeContinuous);
  s.setZoomAndScrollOffset(2.00009, 0, 0);
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(s.getFitMode(), kFitWidth);
  s.setZoomAndScrollOffset(2.0001, 0, 0);
  EXPECT_EQ(rec.log, std::vector<std::string>{"zoom"});
  EXPECT_EQ(s.getFitMode(), kFitCustom);
  EXPECT_DOUBLE_EQ(s.getZoom(), 2.0001);
}

// goToPage per mode: continuous keeps the horizontal scroll and reports no page change; single
// page reports each new page and nothing for the current one; two-up goes to the spread's left
// page and scrolls to the page asked for.
TEST_F(QorDocViewNavigationStateTest, GoToPageByMode) {
  {
    SCOPED_TRACE("continuous");
    QorDocViewNavigationState& s = show(Uniform(5, 200, 300), 400, 600, kViewModeContinuous);
    s.setZoomAndScrollOffset(4.0, 120, 0);
    rec.log.clear();
    s.goToPage(3, false);
    EXPECT_EQ(rec.log, std::vector<std::string>{"zoom"});
    EXPECT_EQ(s.getScrollOffset().x, 120);
    EXPECT_EQ(s.getScrollOffset().y, s.getPageOrigin(3, -1, kViewModeContinuous).y);
    EXPECT_EQ(s.getCurrentPage(), 3);
    EXPECT_EQ(rec.lastScroll.x, 120);
  }
  {
    SCOPED_TRACE("single page");
    QorDocViewNavigationState& s = show(Sized({{200, 300}, {300, 200}, {200, 300}}), 400, 600, kViewModeSinglePage);
    s.goToPage(1, true);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"page 1", "zoom"}));
    EXPECT_EQ(s.getCurrentPage(), 1);
    EXPECT_NEAR(s.getZoom(), 388.0 / 300, 1e-12) << "fit page of the landscape page";
    rec.log.clear();
    s.goToPage(1, true);
    EXPECT_EQ(rec.log, std::vector<std::string>{"zoom"});
  }
  {
    SCOPED_TRACE("two-up, portrait");
    QorDocViewNavigationState& s = show(Uniform(5, 200, 300), 600, 1000, kViewModeTwoUp);
    s.goToPage(3, false);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"page 2", "zoom"}));
    EXPECT_EQ(s.getCurrentPage(), 2);
    EXPECT_EQ(s.getScrollOffset().x, s.getGalleySize().width - s.getVisibleSize().width) << "the right page";
    EXPECT_EQ(s.getIndicatorPage(), 3);
    // A custom zoom is kept within the spread and given up for another.
    s.setZoomAndScrollOffset(4.0, 0, 0);
    s.goToPage(2, false);
    EXPECT_DOUBLE_EQ(s.getZoom(), 4.0);
    s.goToPage(0, false);
    EXPECT_EQ(s.getFitMode(), kFitPage);
    EXPECT_NEAR(s.getZoom(), 582.0 / 200, 1e-12);
  }
}

// Changing mode keeps the page in view, tells mode, page and zoom in that order, and makes the
// mode the preferred one (reflow excepted).
TEST_F(QorDocViewNavigationStateTest, ViewModeChangeKeepsThePage) {
  QorDocViewNavigationState& s = show(Uniform(6, 200, 300), 400, 600, kViewModeContinuous);
  s.goToPage(3, false);
  s.setScrollOffset(0, s.getScrollOffset().y + 100);
  rec.log.clear();
  s.setViewMode(kViewModeSinglePage);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"mode 2", "page 3", "zoom"}));
  EXPECT_EQ(s.getCurrentPage(), 3);
  EXPECT_EQ(sharedApp().viewMode, kViewModeSinglePage);
  // In portrait two-up the spread is wider than the screen: going to page 3 scrolls to it.
  s.setViewMode(kViewModeTwoUp);
  EXPECT_EQ(s.getCurrentPage(), 2);
  EXPECT_EQ(s.getIndicatorPage(), 3);
  s.setViewMode(kViewModeReflow);
  EXPECT_EQ(s.getViewMode(), kViewModeReflow);
  EXPECT_EQ(s.getCurrentPage(), 3) << "scrolled to the spread's right end: its right page";
  EXPECT_EQ(sharedApp().viewMode, kViewModeTwoUp);
  s.setViewMode(kViewModeContinuous);
  EXPECT_EQ(s.getCurrentPage(), 3);
  rec.log.clear();
  s.setViewModeAndPage(QorDocViewNavigationState::kViewModeNone, 3);
  EXPECT_TRUE(rec.log.empty()) << "same mode and page: nothing";
}

// The binary search answers the last page whose top is at or above y; the hit test answers the
// page containing the point or -2 in the gaps.
TEST_F(QorDocViewNavigationStateTest, PagesAtGalleyPoints) {
  QorDocViewNavigationState& s =
      show(Sized({{200, 300}, {100, 100}, {400, 200}, {300, 300}, {50, 80}}), 400, 600, kViewModeContinuous);
  for (QorPageNum p = 0; p < 5; ++p) {
    const QorRect r = s.getPageRect(p);
    EXPECT_EQ(s.getPageAtGalleyY(r.y0, -1, kViewModeContinuous), p);
    if (p > 0) {
      EXPECT_EQ(s.getPageAtGalleyY(r.y0 - 1, -1, kViewModeContinuous), p - 1);
    }
    EXPECT_EQ(s.hitTestPage((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, -1, kViewModeContinuous), p);
    EXPECT_EQ(s.hitTestPage(r.x1 + 1, r.y0, -1, kViewModeContinuous), QorDocViewNavigationState::kNoPage);
    if (p < 4) {
      EXPECT_EQ(s.hitTestPage(r.x0, r.y1 + 1, -1, kViewModeContinuous), QorDocViewNavigationState::kNoPage);
    }
  }
  s.setScrollOffset(0, s.getContentSize().height);
  EXPECT_EQ(s.getIndicatorPage(), 4) << "scrolled to the bottom";
}

// Page -> galley -> page for every rotation, at a device scale of 2 and a crop box off the origin:
// the page's visual top-left corner is its origin and the crop box fills its rectangle.
TEST_F(QorDocViewNavigationStateTest, ConversionsForEveryRotation) {
  sharedApp().dpiOverride = 144;
  struct Row {
    int32_t rotation;
    zq::RealPoint topLeft;  // the corner shown at the page's origin
  } rows[] = {{0, {10, 220}}, {90, {10, 20}}, {180, {110, 20}}, {270, {110, 220}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rotation);
    const bool sideways = r.rotation % 180 != 0;
    Pages pages = Sized({{sideways ? 200 : 100, sideways ? 100 : 200}, {100, 100}}, 2.0);
    pages.geometry[0] = {10, 20, 110, 220, r.rotation};
    QorDocViewNavigationState& s = show(pages, 600, 800, kViewModeContinuous);
    const double zoom = s.getZoom();
    const QorRect rect = s.getPageRect(0);
    const zq::RealPoint o = s.pagePointToGalley(r.topLeft, 0);
    EXPECT_EQ(o.x, rect.x0);
    EXPECT_EQ(o.y, rect.y0);
    const QorRect box = s.pageRectToGalleyIntegral({10, 20, 110, 220}, 0, -1, kViewModeContinuous);
    EXPECT_EQ(box.x0, rect.x0);
    EXPECT_EQ(box.y0, rect.y0);
    EXPECT_NEAR(box.x1, rect.x1, 1);
    EXPECT_NEAR(box.y1, rect.y1, 1);
    std::mt19937 rng(r.rotation + 1);
    std::uniform_real_distribution<double> ux(10, 110), uy(20, 220);
    const double pixel = 1.0 / (zoom * 2.0);
    for (int i = 0; i < 200; ++i) {
      const zq::RealPoint p{ux(rng), uy(rng)};
      EXPECT_TRUE(s.isDocPointOnPage(p, 0));
      const zq::RealPoint g = s.pagePointToGalley(p, 0);
      EXPECT_EQ(s.hitTestPage(int32_t(g.x), int32_t(g.y), -1, kViewModeContinuous), 0);
      const zq::RealPoint back = s.galleyPointToPage(g, 0);
      ASSERT_LE(std::fabs(back.x - p.x), pixel);
      ASSERT_LE(std::fabs(back.y - p.y), pixel);
      const zq::RealPoint v = s.pagePointToView(p, 0);
      const zq::RealPoint backFromView = s.viewPointToPage(v, 0);
      ASSERT_DOUBLE_EQ(backFromView.x, back.x);
    }
    EXPECT_FALSE(s.isDocPointOnPage({9.9, 100}, 0));
    EXPECT_FALSE(s.isDocPointOnPage({50, 50}, 2)) << "no such page";
  }
  // Lengths and the navigation matrix at zoom 3 and device scale 2.
  QorDocViewNavigationState& s = show(Uniform(2, 200, 200), 400, 600, kViewModeContinuous);
  s.setZoomAndScrollOffset(3.0, 30, 40);
  EXPECT_DOUBLE_EQ(s.pixelsToDocUnits(30, false), 5.0);
  EXPECT_DOUBLE_EQ(s.pixelsToDocUnits(30, true), 15.0);
  EXPECT_DOUBLE_EQ(s.docLengthToView(10, false), 60.0);
  EXPECT_EQ(s.docLengthToViewRounded(0.25, false), 2);
  EXPECT_EQ(s.docPointToView({10, 20}).y, 120);
  const zqdoc::Matrix m = s.getNavigationMatrix();
  EXPECT_DOUBLE_EQ(m.a, 3.0);
  EXPECT_DOUBLE_EQ(m.d, 3.0);
  EXPECT_DOUBLE_EQ(m.e, (s.getCurrentCenteringOffset().x - s.getScrollOffset().x) / 2.0);
  EXPECT_DOUBLE_EQ(m.f, (s.getCurrentCenteringOffset().y - s.getScrollOffset().y) / 2.0);
}

// Destinations: an XYZ destination puts its left-top point at the view's top-left; fit
// destinations take their zooms; a zoom not above the fit zoom is the fit zoom; nothing for an
// invalid destination or a page that does not exist.
TEST_F(QorDocViewNavigationStateTest, NavigateToDestinations) {
  auto dest = [](int32_t type, int32_t given, int32_t page, float l, float t, float r, float b, float z) {
    PDFDest d;
    d.type = type;
    d.given = given;
    d.page = page;
    d.left = l;
    d.top = t;
    d.right = r;
    d.bottom = b;
    d.zoom = z;
    return d;
  };
  struct Row {
    const char* name;
    PDFViewMode mode;
    PDFDest dest;
    double zoom;
    int32_t fitMode;
    QorPoint pageTopLeftInView;  // where the destination's point lands; x -1: not checked
  } rows[] = {
      {"XYZ with zoom, continuous", kViewModeContinuous, dest(PDFDest::kXYZ, PDFDest::kLeftTopZoom, 2, 50, 250, 0, 0, 3),
       3.0, kFitCustom, {0, 0}},
      {"XYZ with zoom, single page", kViewModeSinglePage, dest(PDFDest::kXYZ, PDFDest::kLeftTopZoom, 1, 40, 200, 0, 0, 4),
       4.0, kFitCustom, {0, 0}},
      {"XYZ zoom below the fit zoom", kViewModeContinuous, dest(PDFDest::kXYZ, PDFDest::kLeftTopZoom, 1, 0, 300, 0, 0, 0.5),
       2.0, kFitWidth, {0, 0}},
      {"FitH", kViewModeContinuous, dest(PDFDest::kFitH, PDFDest::kNone, 2, 0, 150, 0, 0, 0), 2.0, kFitWidth, {-1, 0}},
      {"FitR", kViewModeContinuous, dest(PDFDest::kFitR, PDFDest::kNone, 1, 50, 250, 150, 200, 0), 4.0, kFitCustom, {0, 0}},
      {"Fit", kViewModeSinglePage, dest(PDFDest::kFit, PDFDest::kNone, 2, 0, 0, 0, 0, 0), 388.0 / 200, kFitPage, {-1, -1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QorDocViewNavigationState& s = show(Uniform(4, 200, 300), 400, 600, r.mode);
    s.navigateToLocation(r.dest);
    EXPECT_NEAR(s.getZoom(), r.zoom, 1e-6);
    EXPECT_EQ(s.getFitMode(), r.fitMode);
    EXPECT_EQ(s.getIndicatorPage(), r.dest.page);
    const zq::RealPoint v = s.pagePointToView({r.dest.left, r.dest.top}, r.dest.page);
    if (r.pageTopLeftInView.x >= 0) {
      EXPECT_EQ(v.x, r.pageTopLeftInView.x);
    }
    if (r.pageTopLeftInView.y >= 0) {
      EXPECT_EQ(v.y, r.pageTopLeftInView.y);
    }
    EXPECT_EQ(rec.log.back(), "zoom");
    if (r.mode == kViewModeSinglePage) {
      EXPECT_EQ(rec.log.front(), "page " + std::to_string(r.dest.page));
    }
  }
  // A top of 0 is the page's bottom edge: the page is shown from its top rather than scrolled away.
  QorDocViewNavigationState& c = show(Uniform(4, 200, 300), 400, 600, kViewModeContinuous);
  c.navigateToLocation(dest(PDFDest::kXYZ, PDFDest::kLeftTop, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(c.getScrollOffset().y, c.getPageRect(1).y0);
  // Not seen, the page keeps the horizontal scroll only where it is on the page.
  c.setZoomAndScrollOffset(4, 400, 0);
  c.navigateToLocation(dest(PDFDest::kXYZ, PDFDest::kNone, 2, 0, 0, 0, 0, 0));
  EXPECT_EQ(c.getScrollOffset().x, 400);
  EXPECT_EQ(c.getIndicatorPage(), 2);

  QorDocViewNavigationState& s = show(Uniform(4, 200, 300), 400, 600, kViewModeSinglePage);
  s.navigateToLocation(dest(PDFDest::kInvalid, PDFDest::kNone, 2, 0, 0, 0, 0, 0));
  s.navigateToLocation(dest(PDFDest::kFit, PDFDest::kNone, 4, 0, 0, 0, 0, 0));
  s.navigateToLocation(dest(PDFDest::kFit, PDFDest::kNone, -1, 0, 0, 0, 0, 0));
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(s.getCurrentPage(), 0);
}

// A search hit already in view moves nothing; one outside is centred; in single-page mode another
// page is shown first.
TEST_F(QorDocViewNavigationStateTest, NavigateToHighlight) {
  QorDocViewNavigationState& s = show(Uniform(4, 200, 300), 400, 600, kViewModeContinuous);
  s.navigateToHighlight(0, {20, 250, 60, 280});
  EXPECT_TRUE(rec.log.empty());
  s.navigateToHighlight(2, {20, 250, 60, 270});
  EXPECT_EQ(rec.log, std::vector<std::string>{"zoom"});
  const QorRect hit = s.pageRectToGalleyIntegral({20, 250, 60, 270}, 2, -1, kViewModeContinuous);
  EXPECT_EQ(hit.y0 - s.getScrollOffset().y, 300 - 20) << "centred vertically";

  QorDocViewNavigationState& single = show(Uniform(4, 200, 300), 400, 600, kViewModeSinglePage);
  single.navigateToHighlight(3, {20, 250, 60, 270});
  EXPECT_EQ(rec.log, (std::vector<std::string>{"page 3", "zoom"}));
  EXPECT_EQ(single.getCurrentPage(), 3);
}

// Pages without width or height count as one point: every zoom, gap and coordinate stays finite;
// stored positions that cannot be shown open on page 0 at a finite zoom.
TEST_F(QorDocViewNavigationStateTest, EmptyPagesAndUnusableStoredPositions) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Position {
    const char* name;
    QorLastViewedPosition p;
    QorPageNum page;
  } positions[] = {
      {"NaN zoom", {1, {0, 0}, nan, 0, 2}, 1},
      {"infinite zoom", {1, {0, 0}, inf, 0, 1}, 1},
      {"negative zoom", {1, {5, 5}, -2.5, 0, 5}, 1},
      {"huge offsets", {2, {INT32_MAX, INT32_MAX}, 1e300, 0, 1}, 2},
      {"negative offsets", {2, {INT32_MIN, INT32_MIN}, 3, 0, 2}, 2},
      {"negative page", {-7, {0, 0}, 2, 0, 2}, 0},
      {"page past the end", {INT32_MAX, {0, 0}, 2, 0, 2}, 0},
      {"unknown mode", {1, {0, 0}, 2, 0, 77}, 1},
  };
  std::vector<std::pair<const char*, Pages>> documents = {
      {"zero-width and zero-height pages", Sized({{0, 300}, {200, 0}, {0, 0}, {200, 300}})},
      {"uniform empty pages", Uniform(3, 0, 0)},
      {"NaN sizes", Sized({{nan, nan}, {inf, 5}, {200, 300}})},
  };
  for (const auto& [docName, pages] : documents) {
    for (PDFViewMode preferred : {kViewModeContinuous, kViewModeSinglePage, kViewModeTwoUp}) {
      sharedApp().viewMode = preferred;
      for (const Position& pos : positions) {
        SCOPED_TRACE(std::string(docName) + ", " + pos.name + ", preferred " + std::to_string(preferred));
        QorDocViewNavigationState& s = make(pages, 400, 600);
        s.applyInitialPosition(pos.p);
        EXPECT_TRUE(std::isfinite(s.getZoom()) && s.getZoom() > 0) << s.getZoom();
        EXPECT_TRUE(std::isfinite(s.getPageGap()));
        EXPECT_LE(s.getZoom(), s.getMaximumZoom());
        const QorPageNum expected = s.getViewMode() == kViewModeTwoUp ? pos.page & ~1 : pos.page;
        if (s.getViewMode() != kViewModeContinuous) {
          EXPECT_EQ(s.getCurrentPage(), expected);
        }
        const QorSize g = s.getGalleySize();
        EXPECT_GE(s.getScrollOffset().x, 0);
        EXPECT_GE(s.getScrollOffset().y, 0);
        EXPECT_LE(s.getScrollOffset().x, g.width - s.getVisibleSize().width < 0 ? 0 : g.width - s.getVisibleSize().width);
        EXPECT_LE(s.getScrollOffset().y, g.height - s.getVisibleSize().height < 0 ? 0 : g.height - s.getVisibleSize().height);
        const zqdoc::Matrix m = s.getNavigationMatrix();
        EXPECT_TRUE(std::isfinite(m.a) && std::isfinite(m.e) && std::isfinite(m.f));
        for (PDFDest::Type type : {PDFDest::kFitH, PDFDest::kFitV, PDFDest::kFit, PDFDest::kFitR}) {
          PDFDest d;
          d.type = type;
          d.page = 2;
          d.right = 1e-30f;
          d.bottom = 1e-30f;
          s.navigateToLocation(d);
          ASSERT_TRUE(std::isfinite(s.getZoom()) && s.getZoom() > 0) << "destination type " << type;
          ASSERT_TRUE(std::isfinite(s.galleyPointToPage({10, 10}, 2).x));
        }
      }
    }
  }
}

// A zoom at which the galley would pass the 32-bit range is lowered to the largest that fits.
TEST_F(QorDocViewNavigationStateTest, GalleyStaysInsideThe32BitRange) {
  QorDocViewNavigationState& s = show(Uniform(2000000, 200, 3000), 400, 600, kViewModeContinuous);
  EXPECT_GT(s.getContentSize().height, 0);
  s.setZoomAndScrollOffset(4.5, 0, 0);
  EXPECT_LT(s.getZoom(), 4.5);
  EXPECT_GT(s.getContentSize().height, 2000000000);
  s.setScrollOffset(0, INT32_MAX);
  EXPECT_EQ(s.getScrollOffset().y, s.getContentSize().height - 600);
  EXPECT_EQ(s.getCurrentPage(), 1999999);
  s.goToPage(1999999, false);
  EXPECT_EQ(s.getIndicatorPage(), 1999999);
}

// Stored positions read back: the mode, the page (a spread's left page in two-up), the zoom within
// the fit zoom and the maximum, and the offset clamped into the galley.
TEST_F(QorDocViewNavigationStateTest, InitialPositionsReadBack) {
  const Pages pages = Sized({{200, 300}, {300, 200}, {200, 300}, {250, 250}, {200, 300}, {400, 300}, {180, 260}});
  std::mt19937 rng(72);
  const PDFViewMode modes[] = {kViewModeContinuous, kViewModeSinglePage, kViewModeTwoUp};
  const QorSize screens[] = {{400, 600}, {600, 400}};
  for (int i = 0; i < 1000; ++i) {
    const PDFViewMode mode = modes[rng() % 3];
    const QorSize screen = screens[rng() % 2];
    sharedApp().tabletOverride = int(rng() % 2);
    QorPageNum page = QorPageNum(rng() % pages.count);
    if (mode == kViewModeTwoUp) page &= ~1;
    // The fit zoom and maximum of the page in that mode, from a state shown there first.
    QorDocViewNavigationState& probe = show(pages, screen.width, screen.height, mode, page);
    const double fit = probe.getFitZoom(), maximum = probe.getMaximumZoom();
    QorLastViewedPosition p;
    p.viewMode = mode;
    p.page = page;
    p.zoom = std::uniform_real_distribution<double>(fit * 0.5, maximum * 1.5)(rng);
    const double zoom = std::clamp(p.zoom, fit, maximum);
    if (mode == kViewModeContinuous) {
      const QorRect r = probe.getPageRectAtZoom(page, zoom, mode);
      p.scrollOffset = {int32_t(rng() % 2000), r.y0 + int32_t(rng() % uint32_t(r.y1 - r.y0))};
    } else {
      p.scrollOffset = {int32_t(rng() % 3000) - 500, int32_t(rng() % 3000) - 500};
    }
    SCOPED_TRACE("position " + std::to_string(i) + ": mode " + std::to_string(mode) + " page " +
                 std::to_string(page) + " zoom " + std::to_string(p.zoom));
    QorDocViewNavigationState& s = make(pages, screen.width, screen.height);
    s.applyInitialPosition(p);
    ASSERT_EQ(s.getViewMode(), mode);
    ASSERT_NEAR(s.getZoom(), zoom, 1e-4);
    const QorSize g = s.getGalleySize();
    // A zoom outside the limits moves the offset with it; only positions this reader writes
    // (zooms within the limits) keep their offsets.
    if (p.zoom < fit || p.zoom > maximum) {
      if (mode != kViewModeContinuous) {
        ASSERT_EQ(s.getCurrentPage(), page);
      }
      continue;
    }
    const int32_t x = std::clamp(p.scrollOffset.x, 0, std::max(g.width - s.getVisibleSize().width, 0));
    const int32_t y = std::clamp(p.scrollOffset.y, 0, std::max(g.height - s.getVisibleSize().height, 0));
    ASSERT_EQ(s.getScrollOffset().x, x);
    ASSERT_EQ(s.getScrollOffset().y, y);
    if (mode != kViewModeContinuous || y == p.scrollOffset.y) {
      ASSERT_EQ(s.getCurrentPage(), page);
    }
  }
}

// The per-mode margin table and the single-page fit modes.
TEST_F(QorDocViewNavigationStateTest, SinglePageFitModesAndMargins) {
  QorDocViewNavigationState& s = show(Uniform(2, 200, 300), 400, 600, kViewModeSinglePage);
  EXPECT_NEAR(s.getZoom(), 388.0 / 200, 1e-12) << "fit page: the width limits";
  s.setSinglePageFitMode(kFitWidth);
  s.applyFitMode(kFitWidth);
  EXPECT_NEAR(s.getZoom(), 388.0 / 200, 1e-12);
  QorDocViewNavigationState::setPageMarginForViewMode(kViewModeSinglePage, 0);
  s.applyFitMode(kFitWidth);
  EXPECT_DOUBLE_EQ(s.getZoom(), 2.0);
  EXPECT_EQ(QorDocViewNavigationState::getPageMarginForViewMode(kViewModeReflow), 0.0);
  s.setSinglePageFitMode(3);
  EXPECT_THROW(s.applyFitMode(kFitPage), ConsistencyStop);
}

// An open document: the page tables come from the document thread, the initial page gap goes back
// to it, and the renderer paints each page where the navigation state lays it out: the blue
// rectangle every fixture page draws at (20, 20)-(120, 80) is found at its galley position for
// each /Rotate, in continuous and in single-page mode.
class QorDocViewNavigationStateDocumentTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().viewMode = kViewModeContinuous;
  }
  void TearDown() override {
    state.reset();
    DestroyDocument(doc);
    ReaderClockTest::TearDown();
  }
  // Whether the pixel at a galley point of a surface painted from galley point `origin` is blue.
  static bool blueAt(const QorMemorySurface& surface, QorPoint origin, zq::RealPoint galley) {
    const int32_t x = int32_t(galley.x) - origin.x, y = int32_t(galley.y) - origin.y;
    if (x < 0 || y < 0 || x >= surface.width() || y >= surface.height()) return false;
    const uint8_t* px = surface.pixels().data() + (size_t(y) * surface.width() + x) * 4;
    return px[0] > 200 && px[1] < 60 && px[2] < 60;
  }
  void expectRectangleWhereLaidOut(QorPageNum page, QorRect area) {
    QorMemorySurface surface(area.x1 - area.x0, area.y1 - area.y0);
    const QorPoint origin{area.x0, area.y0};
    bool ok = false;
    const double zoom = state->getZoom();
    const QorRect pixels{0, 0, surface.width(), surface.height()};
    OnDocumentThread([&] { ok = doc->paintRect(&surface, pixels, zoom, origin, page); });
    ASSERT_TRUE(ok);
    // 3 points inside the rectangle's edges is blue, 3 points outside is not.
    for (const zq::RealPoint p : {zq::RealPoint{23, 23}, {117, 23}, {23, 77}, {117, 77}, {70, 50}})
      EXPECT_TRUE(blueAt(surface, origin, state->pagePointToGalley(p, page))) << p.x << " " << p.y;
    for (const zq::RealPoint p : {zq::RealPoint{17, 50}, {123, 50}, {70, 83}, {70, 17}})
      EXPECT_FALSE(blueAt(surface, origin, state->pagePointToGalley(p, page))) << p.x << " " << p.y;
  }
  mira::testkit::ScratchDir dir{"mira-navigation-"};
  std::unique_ptr<QorDocument> doc;
  Recorder rec;
  std::unique_ptr<QorDocViewNavigationState> state;
};

TEST_F(QorDocViewNavigationStateDocumentTest, RendererPaintsPagesWhereTheyAreLaidOut) {
  const std::vector<PageSpec> specs = {{"[0 0 300 400]", "[10 10 290 390]", 0},
                                       {"[0 0 300 400]", "[5 0 300 380]", 90},
                                       {"[0 0 300 400]", "", 180},
                                       {"[0 0 300 400]", "[0 10 260 400]", 270},
                                       {"[0 0 300 400]", "", 0}};
  doc = std::make_unique<QorDocument>(WriteFile(dir.path / "rotated.pdf", MakePdf(specs)));
  OpenDocument(*doc);
  ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
  const QorIntegralSize screen = sharedApp().getScreenSize();
  state = std::make_unique<QorDocViewNavigationState>(&rec, doc.get(), screen.width, screen.height);
  ASSERT_EQ(state->getNumPages(), 5);
  EXPECT_EQ(state->getWidestPage(), 3) << "the widest page turned sideways";
  EXPECT_EQ(state->mPagesGeometryValueAtIndex(3).rotation, 270);

  // The document-view manager hands each mode change to the document thread.
  state->applyInitialPosition({});
  ASSERT_EQ(state->getViewMode(), kViewModeContinuous);
  OnDocumentThread([&] { doc->SetViewMode(kViewModeContinuous); });
  const double gap = state->getPageGap();
  double rendererGap = 0;
  OnDocumentThread([&] {
    rendererGap = dynamic_cast<vellodoc::PDFRenderer*>(doc->GetRenderer())->pageDecoration().pageGap;
  });
  EXPECT_NEAR(rendererGap * doc->getRendererClient()->scale(), gap, 1e-9) << "the gap reached the renderer";
  for (QorPageNum p = 0; p < 5; ++p) {
    SCOPED_TRACE("continuous, page " + std::to_string(p));
    expectRectangleWhereLaidOut(p, state->getPageRect(p));
  }

  OnDocumentThread([&] { doc->SetViewMode(kViewModeSinglePage); });
  state->setViewMode(kViewModeSinglePage);
  for (QorPageNum p = 0; p < 5; ++p) {
    SCOPED_TRACE("single page, page " + std::to_string(p));
    state->goToPage(p, false);
    expectRectangleWhereLaidOut(p, {0, 0, screen.width, screen.height});
  }
}

}  // namespace
}  // namespace talvoreader::testing
