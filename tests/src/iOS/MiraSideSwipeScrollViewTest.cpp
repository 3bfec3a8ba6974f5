// The side-swipe container over small documents, on the virtual clock and in both device profiles:
// geometry, the page window and activation during and after swipes, the notification trace of a
// swipe, page changes made elsewhere (scroll, fade, nothing), recycling over a hundred pages,
// rotation, gesture class 0 and accessibility.
#include "reader_ios_src/MiraSideSwipeScrollView.h"

#include <set>

#include "SinglePageTestSupport.h"
#include "strings/PVString.h"

namespace talvoreader::testing {
namespace {

using mira::ui::TouchPhase;

class MiraSideSwipeScrollViewTest : public SinglePageTest {
 protected:
  void open(int n, int32_t page = 0) {
    openDocument(n, page);
    if (HasFatalFailure()) return;
    swipe = showContainer<MiraSideSwipeScrollView>(page);
  }
  void removeContainer() override {
    if (swipe) swipe->removeFromSuperview();
    swipe = nullptr;
  }
  double W() const { return swipe->bounds().size.width; }
  // A flick towards the next page (forward) or the previous one, run until the paging rests.
  void flick(bool forward) {
    const double y = screen.size.height / 2, l = screen.size.width * 0.2, r = screen.size.width * 0.8;
    driver->flick({forward ? r : l, y}, {forward ? l : r, y});
    advance(1500);
    frame();
  }
  std::vector<int32_t> shownPages() const {
    std::vector<int32_t> out;
    for (MiraPanAndZoomScrollView* v : swipe->panAndZoomScrollViews()) out.push_back(v->pageNum());
    return out;
  }
  void expectAt(int32_t page, int line = __builtin_LINE()) {
    SCOPED_TRACE(line);
    EXPECT_EQ(swipe->activePageNum(), page);
    EXPECT_EQ(manager->getCurrentPage(), page);
    EXPECT_EQ(swipe->contentOffset().x, page * W());
    EXPECT_EQ(shownPages(), std::vector<int32_t>{page});
  }

  Ref<MiraSideSwipeScrollView> swipe;
};

TEST_P(MiraSideSwipeScrollViewTest, PagesLieOneWidthApartWithPaddingOnEachSide) {
  open(5, 2);
  const double padding = MiraSideSwipeScrollViewConstants::padding();
  EXPECT_EQ(swipe->frame(), Rect::make(-padding, 0, screen.size.width + 2 * padding, screen.size.height));
  EXPECT_TRUE(swipe->pagingEnabled);
  EXPECT_EQ(swipe->contentSize().width, 5 * W());
  expectAt(2);
  MiraPanAndZoomScrollView* page = swipe->activePanAndZoomScrollView();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->frame(), Rect::make(padding + 2 * W(), 0, screen.size.width, screen.size.height));
  // Conversions, with truncation toward zero and clamping at the ends of the page window.
  EXPECT_EQ(swipe->offsetToPageNum(2.99 * W()), 2);
  EXPECT_EQ(swipe->offsetToPageNum(-0.5 * W()), 0);
  EXPECT_DOUBLE_EQ(swipe->offsetToFractionalPageNum(1.25 * W()), 1.25);
  // Bounced past the last page: the window still ends at the last page.
  swipe->setContentOffset(Point{4.5 * W(), 0});
  frame();
  EXPECT_EQ(shownPages(), std::vector<int32_t>{4});
  // Bounced before the first.
  swipe->setContentOffset(Point{-0.3 * W(), 0});
  frame();
  EXPECT_EQ(shownPages(), std::vector<int32_t>{0});
  // A programmatic offset change announces nothing.
  EXPECT_EQ(Trace(), "");
}

TEST_P(MiraSideSwipeScrollViewTest, ASwipeShowsTwoPagesKeepsTheActiveOneAndPostsTheSwipeTrace) {
  open(5, 1);
  const double y = screen.size.height / 2;
  const Point from{screen.size.width * 0.8, y}, to{screen.size.width * 0.4, y};
  driver->send({{0, TouchPhase::Began, from}});
  for (int i = 1; i <= 10; ++i) {
    driver->wait(mira::platform::TestDriver::kFrameMs);
    driver->send({{0, TouchPhase::Moved, {from.x + (to.x - from.x) * i / 10, y}}});
  }
  frame();
  // Mid-swipe: two pages in sight, the active one unchanged.
  EXPECT_EQ(shownPages(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(swipe->activePageNum(), 1);
  EXPECT_EQ(manager->getCurrentPage(), 1);
  driver->send({{0, TouchPhase::Ended, to}});
  advance(1500);
  frame();
  expectAt(2);
  EXPECT_EQ(Trace(), "swipeBegin panBegin page* panEnd page* swipeEnd ");
  ASSERT_FALSE(pages.empty());
  for (double p : pages) {
    EXPECT_GT(p, 1.0);
    EXPECT_LE(p, 2.0);
  }
  EXPECT_DOUBLE_EQ(pages.back(), 2.0);
  // The page views themselves announced no pan of their own.
  flick(false);
  expectAt(1);
  EXPECT_EQ(Trace(), "swipeBegin panBegin page* panEnd page* swipeEnd ");
}

TEST_P(MiraSideSwipeScrollViewTest, PageChangesFromElsewhereScrollFadeOrDoNothing) {
  struct Row {
    int32_t from, to;
    bool animate;
    bool fades;
  };
  const Row rows[] = {
      {0, 1, true, false}, {0, 2, true, false}, {0, 3, true, true},  {5, 0, true, true},
      {4, 2, true, false}, {1, 5, false, false}, {3, 3, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.from << " -> " << r.to << (r.animate ? " animated" : ""));
    open(6, r.from);
    const Point before = swipe->contentOffset();
    swipe->pageNumChanged(r.to, r.animate);
    // The fade takes the alpha to 0 at once in its model; a scroll animates the offset.
    EXPECT_EQ(swipe->alpha() == 0, r.fades);
    if (r.from == r.to) {
      EXPECT_EQ(swipe->contentOffset(), before);
    }
    if (!r.animate) expectAt(r.to);
    advance(2000);
    frame();
    EXPECT_EQ(swipe->alpha(), 1);
    expectAt(r.to);
    EXPECT_EQ(Trace(), "");
    closeDocument();
  }
}

TEST_P(MiraSideSwipeScrollViewTest, SwipingThroughAHundredPagesBuildsAtMostThreePageViews) {
  open(100);
  std::set<const MiraPanAndZoomScrollView*> seen;
  std::vector<Ref<MiraPanAndZoomScrollView>> held;  // no address is reused while counting
  const auto note = [&] {
    for (MiraPanAndZoomScrollView* v : swipe->panAndZoomScrollViews())
      if (seen.insert(v).second) held.emplace_back(v);
  };
  note();
  for (int32_t page = 1; page < 100; ++page) {
    // Half way to the page (two in sight), then on it.
    swipe->setContentOffset(Point{(page - 0.5) * W(), 0});
    frame();
    note();
    swipe->setContentOffset(Point{page * W(), 0});
    frame();
    note();
    ASSERT_EQ(swipe->activePageNum(), page);
  }
  EXPECT_LE(seen.size(), 3u);
  EXPECT_EQ(manager->getCurrentPage(), 99);
  // And by the user's flicks, back a few pages.
  for (int i = 0; i < 3; ++i) flick(false);
  note();
  expectAt(96);
  EXPECT_LE(seen.size(), 3u);
}

TEST_P(MiraSideSwipeScrollViewTest, RotationKeepsOnlyTheActivePageAtItsOffsetForTheNewWidth) {
  open(5, 3);
  // Between pages when the turn starts: the offset goes to the nearest page boundary.
  swipe->setContentOffset(Point{3.4 * W(), 0});
  swipe->willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation::LandscapeLeft, 0.3);
  EXPECT_TRUE(swipe->actuallyChangingOrientation());
  EXPECT_EQ(shownPages(), std::vector<int32_t>{3});
  driver->rotate(false);
  const Rect landscape = mira::ui::Screen::mainScreen().bounds();
  host->setFrame(landscape);
  frame();
  EXPECT_EQ(swipe->contentOffset().x, 3 * W());
  EXPECT_EQ(W(), landscape.size.width + 2 * MiraSideSwipeScrollViewConstants::padding());
  swipe->didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation::Portrait);
  EXPECT_FALSE(swipe->actuallyChangingOrientation());
  EXPECT_EQ(swipe->lastInterfaceOrientation(), mira::platform::Application::shared().statusBarOrientation());
  frame();
  expectAt(3);
  EXPECT_EQ(swipe->contentSize().width, 5 * W());
  // Back to portrait without the controller's calls: the orientation change alone keeps the page.
  driver->rotate(true);
  host->setFrame(mira::ui::Screen::mainScreen().bounds());
  frame();
  expectAt(3);
}

TEST_P(MiraSideSwipeScrollViewTest, GestureClassZeroDisabledStopsSwipingUntilEnabled) {
  open(4, 1);
  manager->disableGestures(1u << 0);
  EXPECT_FALSE(swipe->scrollEnabled());
  flick(true);
  expectAt(1);
  EXPECT_EQ(Trace(), "");
  manager->enableGestures(1u << 0);
  flick(true);
  expectAt(2);
}

TEST_P(MiraSideSwipeScrollViewTest, AccessibilityNamesThePageAndTurnsOneAtATimeWithinTheDocument) {
  open(3, 0);
  EXPECT_TRUE(swipe->isAccessibilityElement);
  // The viewer's template filled with the page's number, the count and the page's own words.
  const auto label = swipe->accessibilityLabelText();
  ASSERT_TRUE(label);
  EXPECT_EQ(swipe->cachedTextPageNum(), 0);
  EXPECT_NE(swipe->cachedPageText().find("Page 1"), std::string::npos) << swipe->cachedPageText();
  EXPECT_EQ(*label, MiraPageAccessibility::fill(PVString::IDS_PAGE_TEXT_ACCESSIBILITY_TEMPLATE(), 0, 3,
                                                swipe->cachedPageText()));

  expectAccessibilityTurns(
      {
          {0, AccessibilityScrollDirection::Right, false, 0}, {0, AccessibilityScrollDirection::Up, false, 0},
          {0, AccessibilityScrollDirection::Left, true, 1},   {1, AccessibilityScrollDirection::Left, true, 2},
          {2, AccessibilityScrollDirection::Left, false, 2},  {2, AccessibilityScrollDirection::Right, true, 1},
      },
      "page* pageScrolled ", 1000, [&](AccessibilityScrollDirection d) { return swipe->accessibilityScroll(d); },
      [&](int32_t page) { expectAt(page); });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(swipe->accessibilityLabelText());
  EXPECT_EQ(swipe->cachedTextPageNum(), 1);
  EXPECT_NE(swipe->cachedPageText().find("Page 2"), std::string::npos) << swipe->cachedPageText();
  // Without a manager: no label and no turn.
  controller->setManager(nullptr);
  EXPECT_FALSE(swipe->accessibilityLabelText());
  EXPECT_FALSE(swipe->accessibilityScroll(AccessibilityScrollDirection::Left));
  controller->setManager(manager.get());
}

INSTANTIATE_TEST_SUITE_P(Devices, MiraSideSwipeScrollViewTest, ::testing::Values("phone", "tablet"));

}  // namespace
}  // namespace talvoreader::testing
