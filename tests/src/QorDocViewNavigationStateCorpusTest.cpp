// The navigation state over the corpus: every file that loads is laid out in each mode, for a
// tablet and a phone, in landscape and portrait; the outline destinations of the files that have
// outlines are navigated to.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "ReaderDocumentSupport.h"
#include "SanitizedStride.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "testkit/Corpus.h"
#include "vellodoc/PDFOutline.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using vellodoc::PDFDest;

// Pages visited one by one per file and mode (layout checks over all pages are not capped).
constexpr int32_t kPagesVisited = 150;
// Outline items read per file.
constexpr size_t kOutlineItems = 300;
// Failures reported per file before the rest of the file is skipped.
constexpr int kFailuresPerFile = 4;

struct Profile {
  const char* name;
  bool tablet;
  QorSize screen;  // landscape
};
constexpr Profile kProfiles[] = {{"tablet", true, {2048, 1536}}, {"phone", false, {1136, 640}}};

class QorDocViewNavigationStateCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderClockTest::SetUp();
    sharedApp().viewMode = kViewModeContinuous;
  }
  void TearDown() override {
    state.reset();
    DestroyDocument(doc);
    sharedApp().tabletOverride = -1;
    sharedApp().viewMode = kViewModeContinuous;
    ReaderClockTest::TearDown();
  }
  bool open(const CorpusFile& f) {
    state.reset();
    DestroyDocument(doc);
    loader = std::make_unique<TestLoader>(std::vector<std::string>{f.password()});
    doc = std::make_unique<QorDocument>(f.path.string(), loader.get());
    OpenDocument(*doc);
    return doc->getLoadState() == kLoadStateLoaded;
  }
  QorDocViewNavigationState& show(QorSize screen, PDFViewMode mode) {
    state = std::make_unique<QorDocViewNavigationState>(nullptr, doc.get(), screen.width, screen.height);
    QorLastViewedPosition p;
    p.viewMode = mode;
    state->applyInitialPosition(p);
    return *state;
  }
  // Records a failure; false once the file has had its share.
  bool fail(const std::string& what) {
    if (++failures <= kFailuresPerFile) ADD_FAILURE() << what;
    return failures < kFailuresPerFile;
  }

  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewNavigationState> state;
  int failures = 0;
};

QorPoint Centre(const QorRect& r) { return {r.x0 + (r.x1 - r.x0) / 2, r.y0 + (r.y1 - r.y0) / 2}; }

std::string Describe(const char* what, QorPageNum page, const QorRect& r) {
  std::ostringstream s;
  s << what << " page " << page << " rect " << r.x0 << "," << r.y0 << "-" << r.x1 << "," << r.y1;
  return s.str();
}

// Page -> galley -> page for the corners and the centre of the crop box, within one pixel.
bool RoundTrips(QorDocViewNavigationState& s, QorPageNum page) {
  const QorPageGeometry g = s.mPagesGeometryValueAtIndex(static_cast<uint32_t>(page));
  const double pixel = 1.0 / (s.getZoom() * s.getDeviceScale()) + 1e-9;
  for (const zq::RealPoint p :
       {zq::RealPoint{g.x0, g.y0}, {g.x1, g.y1}, {g.x0, g.y1}, {(g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2}}) {
    const zq::RealPoint back = s.galleyPointToPage(s.pagePointToGalley(p, page), page);
    if (std::fabs(back.x - p.x) > pixel || std::fabs(back.y - p.y) > pixel) return false;
  }
  return true;
}

TEST_F(QorDocViewNavigationStateCorpusTest, EveryModeProfileAndOrientationLaysPagesOut) {
  int files = 0, rotatedPages = 0;
  for (size_t index = 0; index < Corpus().size(); index += kSanitizedProgramStride) {
    const CorpusFile& f = Corpus()[index];
    SCOPED_TRACE(f.rel);
    if (!open(f)) continue;
    ++files;
    failures = 0;
    for (const Profile& profile : kProfiles) {
      sharedApp().tabletOverride = profile.tablet ? 1 : 0;
      for (const bool portrait : {false, true}) {
        const QorSize screen = portrait ? QorSize{profile.screen.height, profile.screen.width} : profile.screen;
        SCOPED_TRACE(std::string(profile.name) + (portrait ? " portrait" : " landscape"));
        // Continuous: equal gaps, no overlap, fit width, the binary search against a linear one.
        {
          QorDocViewNavigationState& s = show(screen, kViewModeContinuous);
          const int32_t n = s.getNumPages();
          const QorRect widest = s.getPageRect(s.getWidestPage());
          if (std::abs((widest.x1 - widest.x0) - screen.width) > 1 && s.getContentSize().height < INT32_MAX / 2 &&
              !fail(Describe("fit width misses the screen width:", s.getWidestPage(), widest)))
            break;
          std::vector<int32_t> tops(static_cast<size_t>(n));
          int32_t firstGap = -1;
          for (QorPageNum p = 0; p < n; ++p) {
            const QorRect r = s.getPageRect(p);
            tops[static_cast<size_t>(p)] = r.y0;
            if (p == 0) continue;
            const int32_t gap = r.y0 - s.getPageRect(p - 1).y1;
            if (firstGap < 0) firstGap = gap;
            if ((gap < 0 || std::abs(gap - firstGap) > 1) && !fail(Describe("unequal or negative gap before", p, r)))
              break;
          }
          for (QorPageNum p = 0; p < n; ++p) {
            const int32_t y = tops[static_cast<size_t>(p)];
            const auto last = std::upper_bound(tops.begin(), tops.end(), y) - tops.begin() - 1;
            const QorPageNum found = s.getPageAtGalleyY(y, -1, kViewModeContinuous);
            if (found != last && !fail("binary search at the top of page " + std::to_string(p) + " answers " +
                                       std::to_string(found) + ", the linear search " + std::to_string(last)))
              break;
            if (p >= kPagesVisited) continue;
            const QorPoint c = Centre(s.getPageRect(p));
            if (s.hitTestPage(c.x, c.y, -1, kViewModeContinuous) != p &&
                !fail(Describe("centre missed", p, s.getPageRect(p))))
              break;
            if (!RoundTrips(s, p) && !fail("round trip off by more than a pixel on page " + std::to_string(p))) break;
            if (s.mPagesGeometryValueAtIndex(static_cast<uint32_t>(p)).rotation != 0) ++rotatedPages;
          }
        }
        // Single page at fit page: each page inside the screen less its margins.
        {
          QorDocViewNavigationState& s = show(screen, kViewModeSinglePage);
          const int32_t margin = 6;
          for (QorPageNum p = 0; p < std::min(s.getNumPages(), kPagesVisited); ++p) {
            s.goToPage(p, false);
            const QorRect r = s.getPageRect(p);
            if (s.getCurrentPage() != p && !fail(Describe("not shown:", p, r))) break;
            const bool inside = r.x0 >= margin - 1 && r.y0 >= margin - 1 && r.x1 <= screen.width - margin + 1 &&
                                r.y1 <= screen.height - margin + 1;
            if (!inside && !fail(Describe("outside the screen less its margins:", p, r))) break;
            const QorPoint c = Centre(r);
            if (s.hitTestPage(c.x, c.y, -1, kViewModeSinglePage) != p && !fail(Describe("centre missed", p, r))) break;
            if (!RoundTrips(s, p) && !fail("round trip off by more than a pixel on page " + std::to_string(p))) break;
          }
        }
        // Two-up: the pages of a spread side by side, each centre hitting its page.
        {
          QorDocViewNavigationState& s = show(screen, kViewModeTwoUp);
          for (QorPageNum p = 0; p < std::min(s.getNumPages(), kPagesVisited); p += 2) {
            s.goToPage(p, false);
            const QorRect l = s.getPageRect(p);
            if (s.getCurrentPage() != p && !fail(Describe("spread not shown:", p, l))) break;
            const QorPoint c = Centre(l);
            if (s.hitTestPage(c.x, c.y, -1, kViewModeTwoUp) != p && !fail(Describe("centre missed", p, l))) break;
            if (p + 1 >= s.getNumPages()) continue;
            const QorRect r = s.getPageRect(p + 1);
            if (r.x0 < l.x1 && !fail(Describe("right page overlaps the left:", p + 1, r))) break;
            const QorPoint rc = Centre(r);
            if (s.hitTestPage(rc.x, rc.y, -1, kViewModeTwoUp) != p + 1 && !fail(Describe("centre missed", p + 1, r)))
              break;
            if (!RoundTrips(s, p + 1) && !fail("round trip off by more than a pixel on page " + std::to_string(p + 1)))
              break;
          }
        }
      }
    }
  }
  std::printf("navigation layout: %d files, %d rotated pages\n", files, rotatedPages);
  EXPECT_GT(files, 0);
}

// The outline's destinations, read on the document thread.
std::vector<PDFDest> OutlineDestinations(QorDocument& d) {
  std::vector<PDFDest> out;
  OnDocumentThread([&] {
    zqdoc::Document* engine = d.GetDocument();
    if (!engine) return;
    zqdoc::TOCItem* root = engine->getTOCRoot();
    if (!root) return;
    std::vector<std::pair<zqdoc::TOCItem*, int>> stack{{root, 0}};
    while (!stack.empty()) {
      auto [item, depth] = stack.back();
      stack.pop_back();
      PDFDest dest;
      if (auto* pdf = dynamic_cast<vellodoc::PDFTOCItem*>(item);
          pdf && pdf->copyDestination(dest) && out.size() < kOutlineItems)
        out.push_back(dest);
      const int32_t children = depth < 16 && out.size() < kOutlineItems ? item->getChildCount() : 0;
      for (int32_t i = 0; i < children && out.size() + stack.size() < kOutlineItems; ++i)
        if (zqdoc::TOCItem* child = item->getChild(i)) stack.push_back({child, depth + 1});
      item->release();
    }
    for (auto& [item, depth] : stack) item->release();
  });
  return out;
}

// Each outline destination shows its page; an XYZ destination puts its left-top point at the
// view's top-left (where the galley lets it) at the destination's zoom, or the kept zoom.
TEST_F(QorDocViewNavigationStateCorpusTest, OutlineDestinationsShowTheirPlace) {
  sharedApp().tabletOverride = 1;
  int files = 0, destinations = 0, placed = 0;
  for (size_t index = 0; index < Corpus().size(); index += kSanitizedProgramStride) {
    const CorpusFile& f = Corpus()[index];
    if (!f.facts.value("has_outlines", false)) continue;
    SCOPED_TRACE(f.rel);
    if (!open(f)) continue;
    const std::vector<PDFDest> dests = OutlineDestinations(*doc);
    if (dests.empty()) continue;
    ++files;
    failures = 0;
    for (const PDFViewMode mode : {kViewModeContinuous, kViewModeSinglePage, kViewModeTwoUp}) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      QorDocViewNavigationState& s = show({2048, 1536}, mode);
      for (const PDFDest& d : dests) {
        if (d.page < 0 || d.page >= s.getNumPages()) continue;
        ++destinations;
        const double before = s.getZoom();
        const bool customBefore = s.getFitMode() == kFitCustom;
        s.navigateToLocation(d);
        const std::string where = "destination type " + std::to_string(d.type) + " on page " + std::to_string(d.page);
        const QorRect seen = s.getVisiblePageRect(d.page);
        if ((seen.x0 == seen.x1 || seen.y0 == seen.y1) && !fail("page not shown: " + where)) break;
        if (d.type != PDFDest::kXYZ) continue;
        // The zoom: the destination's within the limits, else the one kept (a fit mode kept fits
        // the destination's page; a custom zoom is never below the page's fit zoom).
        if (PDFDest::givesZoom(d.given) && d.zoom > 0) {
          const double fit = s.getFitZoom(d.page);
          const double expected = d.zoom > fit ? std::min<double>(d.zoom, s.getMaximumZoom()) : fit;
          if (std::fabs(s.getZoom() - expected) > 1e-6 &&
              !fail("zoom " + std::to_string(s.getZoom()) + " for " + where))
            break;
        } else if (const double fit = s.getFitZoom(d.page);
                   std::fabs(s.getZoom() - (customBefore ? std::clamp(before, fit, s.getMaximumZoom()) : fit)) > 1e-9 &&
                   !fail("zoom not kept for " + where)) {
          break;
        }
        // The point: each axis given on the page lands at the view's edge unless the galley ends.
        const QorPageGeometry g = s.mPagesGeometryValueAtIndex(static_cast<uint32_t>(d.page));
        const bool left = PDFDest::givesLeft(d.given) && d.left >= g.x0 && d.left <= g.x1;
        const bool top = PDFDest::givesTop(d.given) && d.top >= g.y0 && d.top <= g.y1;
        const bool sideways = g.rotation == 90 || g.rotation == 270;
        const zq::RealPoint target = s.pagePointToGalley({d.left, d.top}, d.page);
        const QorSize galley = s.getGalleySize();
        const QorPoint scroll = s.getScrollOffset();
        const double maxX = std::max(galley.width - s.getVisibleSize().width, 0);
        const double maxY = std::max(galley.height - s.getVisibleSize().height, 0);
        // A point on the page's far edge would leave the page out of view: the page's edge instead.
        const QorRect page = s.getPageRect(d.page);
        auto expected = [](double t, double limit, int32_t lo, int32_t hi, int32_t screen) {
          const double at = std::clamp(t, 0.0, limit);
          return hi <= at || lo >= at + screen ? std::clamp(double(lo), 0.0, limit) : at;
        };
        bool ok = true;
        if (sideways ? top : left)
          ok = ok && std::fabs(expected(target.x, maxX, page.x0, page.x1, s.getScreenSize().width) - scroll.x) <= 1;
        if (sideways ? left : top)
          ok = ok && std::fabs(expected(target.y, maxY, page.y0, page.y1, s.getScreenSize().height) - scroll.y) <= 1;
        if (!ok && !fail("left-top not at the view's top-left for " + where)) break;
        if (left || top) ++placed;
      }
    }
  }
  std::printf("outline navigation: %d files, %d destinations, %d XYZ points placed\n", files, destinations, placed);
}

}  // namespace
}  // namespace talvoreader::testing
