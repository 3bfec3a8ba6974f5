// The vertical pull page turner over small documents laid out at fit width without margins, on the
// virtual clock and in both device profiles: the three page views and their frames, neighbours
// following a pull, the 75-point turn threshold, turns back showing the bottom of the page, a
// release during a running turn, slides and curls for page changes made elsewhere, page views of
// earlier turns released, gesture class 0, zooming, and accessibility.
#include "reader_ios_src/MiraVerticalPullPageTurner.h"

#include "SinglePageTestSupport.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Weak;

class MiraVerticalPullPageTurnerTest : public SinglePageTest {
 protected:
  void SetUp() override {
    SinglePageTest::SetUp();
    margin_ = QorDocViewNavigationState::getPageMarginForViewMode(2);
    QorDocViewNavigationState::setPageMarginForViewMode(2, 0.0);
  }
  void TearDown() override {
    SinglePageTest::TearDown();
    QorDocViewNavigationState::setPageMarginForViewMode(2, margin_);
  }
  void open(int n, int32_t page = 0, const std::string& media = "[0 0 612 792]") {
    openDocument(n, page, media, 1);
    if (HasFatalFailure()) return;
    turner = showContainer<MiraVerticalPullPageTurner>(page);
  }
  void removeContainer() override {
    if (turner) turner->removeFromSuperview();
    turner = nullptr;
  }
  MiraPanAndZoomScrollView* active() const { return turner->activePageView(); }
  // Holds the active page `delta` points past its top (negative: past its bottom), as a finger does.
  void pull(double delta) {
    MiraPanAndZoomScrollView* v = active();
    const double top = -v->contentInset().top;
    const double bottom = v->contentSize().height - v->bounds().size.height - v->contentInset().top;
    v->setContentOffset(Point{v->contentOffset().x, delta >= 0 ? top - delta : bottom - delta});
  }
  // The finger lifts from the active page.
  void release() {
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        MiraPanAndZoomScrollViewConstants::notificationScrollViewDidEndDragging(), active());
  }
  void expectAt(int32_t page, int line = __builtin_LINE()) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(turner->turning());
    EXPECT_EQ(turner->pageNum(), page);
    EXPECT_EQ(manager->getCurrentPage(), page);
    ASSERT_NE(active(), nullptr);
    EXPECT_EQ(active()->pageNum(), page);
    EXPECT_TRUE(active()->active());
    EXPECT_EQ(active()->frame(), turner->activePageFrame());
    EXPECT_EQ(turner->prevPageView() != nullptr, page > 0);
    EXPECT_EQ(turner->nextPageView() != nullptr, page < manager->getNumPages() - 1);
    for (MiraPanAndZoomScrollView* v : {turner->prevPageView(), turner->nextPageView()}) {
      if (!v) continue;
      EXPECT_EQ(v->alpha(), 0);
      EXPECT_EQ(v->frame(), v == turner->prevPageView() ? turner->prevPageFrame() : turner->nextPageFrame());
    }
  }

  double margin_ = 0;
  Ref<MiraVerticalPullPageTurner> turner;
};

TEST_P(MiraVerticalPullPageTurnerTest, ThreePageViewsRestAboveInAndBelowTheContainer) {
  open(4, 1);
  expectAt(1);
  const Rect b = turner->bounds();
  EXPECT_EQ(turner->prevPageFrame(), Rect::make(0, -b.size.height, b.size.width, b.size.height));
  EXPECT_EQ(turner->nextPageFrame(), Rect::make(0, b.size.height, b.size.width, b.size.height));
  EXPECT_EQ(turner->prevPageView()->pageNum(), 0);
  EXPECT_EQ(turner->nextPageView()->pageNum(), 2);
  // Fit width without margins: the page fills the width.
  EXPECT_NEAR(active()->contentSize().width, b.size.width, 1);
  EXPECT_TRUE(active()->alwaysBounceVertical);
  EXPECT_EQ(turner->offTheTopDelta(), 0);
  // The first and the last page have one neighbour.
  closeDocument();
  open(1, 0);
  expectAt(0);
}

TEST_P(MiraVerticalPullPageTurnerTest, NeighboursFollowThePullTenPointsAwayAndFadeInOverTwoHundredPoints) {
  open(3, 1);
  struct Row {
    double pull;  // past the top; negative past the bottom
    double alpha;
  };
  const Row rows[] = {{40, 0.2}, {150, 0.75}, {200, 1}, {260, 1}, {-100, 0.5}, {-250, 1}, {0, 0}};
  const Rect a = turner->activePageFrame();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pull);
    pull(r.pull);
    MiraPanAndZoomScrollView* prev = turner->prevPageView();
    MiraPanAndZoomScrollView* next = turner->nextPageView();
    if (r.pull > 0) {
      EXPECT_NEAR(turner->offTheTopDelta(), r.pull, 1e-6);
      EXPECT_NEAR(prev->alpha(), r.alpha, 1e-9);
      EXPECT_EQ(prev->frame(), Rect::make(0, a.origin.y - a.size.height + r.pull - 10, a.size.width, a.size.height));
      // The page above shows its bottom, and lies in front of the active page.
      EXPECT_NEAR(prev->contentOffset().y, prev->contentSize().height - prev->bounds().size.height, 1);
      EXPECT_EQ(turner->subviews().back().get(), prev);
      EXPECT_EQ(next->alpha(), 0);
    } else if (r.pull < 0) {
      EXPECT_NEAR(turner->offTheBottomDelta(), -r.pull, 1e-6);
      EXPECT_NEAR(next->alpha(), r.alpha, 1e-9);
      EXPECT_EQ(next->frame(), Rect::make(0, a.origin.y + a.size.height + r.pull + 10, a.size.width, a.size.height));
      EXPECT_EQ(prev->alpha(), 0);
    } else {
      EXPECT_EQ(prev->alpha(), 0);
      EXPECT_EQ(next->alpha(), 0);
      EXPECT_EQ(prev->frame(), turner->prevPageFrame());
      EXPECT_EQ(next->frame(), turner->nextPageFrame());
    }
  }
  // While the page view zooms, offset changes move no neighbour.
  active()->scrollViewWillBeginZooming(active(), active()->viewForZooming());
  ASSERT_TRUE(active()->actuallyZooming());
  pull(120);
  EXPECT_EQ(turner->prevPageView()->alpha(), 0);
}

TEST_P(MiraVerticalPullPageTurnerTest, AReleaseTurnsOnlyPastSeventyFivePoints) {
  struct Row {
    double pull;
    int32_t to;
  };
  const Row rows[] = {{75, 1}, {75.1, 0}, {-75, 1}, {-75.1, 2}, {300, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pull);
    open(3, 1);
    pull(r.pull);
    release();
    EXPECT_EQ(turner->turning(), r.to != 1);
    advance(600);
    // Not turned, the page bounces back to rest.
    if (r.to == 1) pull(0);
    frame();
    expectAt(r.to);
    closeDocument();
  }
}

TEST_P(MiraVerticalPullPageTurnerTest, PullTurnsShowThePreviousPageFromItsBottomAndTheNextFromItsTop) {
  open(3, 1, "[0 0 612 1584]");
  ASSERT_GT(active()->contentSize().height, active()->bounds().size.height) << "a long page at fit width";
  pull(100);
  release();
  advance(600);
  frame();
  expectAt(0);
  const double bottom = active()->contentSize().height - active()->bounds().size.height;
  EXPECT_NEAR(active()->contentOffset().y + active()->contentInset().top, bottom, 1);
  pull(-100);
  release();
  advance(600);
  frame();
  expectAt(1);
  EXPECT_NEAR(active()->contentOffset().y, -active()->contentInset().top, 1);
  // At the first page a pull past the top turns nothing and fades nothing in.
  closeDocument();
  open(2, 0);
  pull(150);
  EXPECT_EQ(turner->nextPageView()->alpha(), 0);
  release();
  advance(600);
  pull(0);
  expectAt(0);
  // A notification from a page view other than the active one is ignored.
  pull(-150);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPanAndZoomScrollViewConstants::notificationScrollViewDidEndDragging(), turner->nextPageView());
  EXPECT_FALSE(turner->turning());
}

TEST_P(MiraVerticalPullPageTurnerTest, AReleaseDuringARunningTurnIsIgnored) {
  open(5, 2);
  pull(-120);
  release();
  ASSERT_TRUE(turner->turning());
  advance(200);
  // The finger pulls and lifts again on the page still shown while the turn runs: the running turn
  // goes on to its end.
  pull(-120);
  release();
  advance(100);
  EXPECT_TRUE(turner->turning());
  EXPECT_EQ(turner->pageNum(), 2);
  advance(600);
  frame();
  expectAt(3);
  // The container and the manager agree, and the next turn starts from there.
  pull(-120);
  release();
  advance(600);
  frame();
  expectAt(4);
}

TEST_P(MiraVerticalPullPageTurnerTest, APageChosenDuringATurnIsShownAfterIt) {
  open(6, 2);
  pull(-120);
  release();
  advance(100);
  manager->goToPage(0, true);
  advance(600);
  frame();
  advance(600);
  frame();
  expectAt(0);
}

TEST_P(MiraVerticalPullPageTurnerTest, EveryTurnBuildsThreeViewsAndReleasesTheEarlierOnes) {
  open(6, 1);
  std::vector<Weak<MiraPanAndZoomScrollView>> earlier;
  const auto remember = [&] {
    for (MiraPanAndZoomScrollView* v : {turner->prevPageView(), turner->activePageView(), turner->nextPageView()})
      earlier.emplace_back(v);
  };
  for (int i = 0; i < 3; ++i) {
    remember();
    pull(-100);
    release();
    advance(600);
    frame();
    expectAt(2 + i);
  }
  advance(5000);
  for (const auto& w : earlier) EXPECT_FALSE(w.lock()) << "a page view of an earlier turn is still alive";
}

TEST_P(MiraVerticalPullPageTurnerTest, PageChangesFromElsewhereSlideToANeighbourAndCurlFarther) {
  struct Row {
    int32_t from, to;
    bool curls;
  };
  const Row rows[] = {{2, 3, false}, {2, 1, false}, {0, 4, true}, {4, 1, true}, {2, 2, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.from << " -> " << r.to);
    open(5, r.from);
    manager->goToPage(r.to, true);
    EXPECT_EQ(turner->turning(), r.from != r.to);
    // A curl is a transition of the container; a slide moves the incoming view in its own animation.
    EXPECT_EQ(turner->layer()->transition.has_value(), r.curls);
    advance(600);
    frame();
    expectAt(r.to);
    closeDocument();
  }
}

TEST_P(MiraVerticalPullPageTurnerTest, GestureClassZeroDisabledStopsPullTurnsUntilEnabled) {
  open(3, 1);
  manager->disableGestures(1u << 0);
  EXPECT_TRUE(turner->pullDisabled());
  EXPECT_FALSE(active()->alwaysBounceVertical);
  // The finger cannot move the page at all.
  const double x = screen.size.width / 2;
  driver->drag({x, screen.size.height * 0.2}, {x, screen.size.height * 0.9});
  advance(600);
  frame();
  expectAt(1);
  manager->enableGestures(1u << 0);
  EXPECT_FALSE(turner->pullDisabled());
  EXPECT_TRUE(active()->alwaysBounceVertical);
  // Scrolled to the top first, a drag down pulls the page past its top and turns back.
  active()->setContentOffset(Point{0, -active()->contentInset().top});
  driver->drag({x, screen.size.height * 0.2}, {x, screen.size.height * 0.9});
  advance(600);
  frame();
  expectAt(0);
}

TEST_P(MiraVerticalPullPageTurnerTest, AccessibilityScrollsTurnWithinTheDocument) {
  open(3, 0);
  EXPECT_TRUE(turner->isAccessibilityElement);
  expectAccessibilityTurns(
      {
          {0, AccessibilityScrollDirection::Right, false, 0}, {0, AccessibilityScrollDirection::Left, true, 1},
          {1, AccessibilityScrollDirection::Down, false, 1},  {1, AccessibilityScrollDirection::Left, true, 2},
          {2, AccessibilityScrollDirection::Left, false, 2},  {2, AccessibilityScrollDirection::Right, true, 1},
      },
      "pageScrolled ", 600, [&](AccessibilityScrollDirection d) { return turner->accessibilityScroll(d); },
      [&](int32_t page) { expectAt(page); });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(turner->accessibilityLabelText());
  EXPECT_EQ(turner->cachedTextPageNum(), 1);
  EXPECT_NE(turner->cachedPageText().find("Page 2"), std::string::npos) << turner->cachedPageText();
}

INSTANTIATE_TEST_SUITE_P(Devices, MiraVerticalPullPageTurnerTest, ::testing::Values("phone", "tablet"));

}  // namespace
}  // namespace talvoreader::testing
