#include "platform/uikit/ScrollView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Window.h"
#include "VirtualClockTest.h"

namespace mira::ui {
namespace {

using platform::make;
using platform::TestDriver;
using Log = std::vector<std::string>;

// Records delegate calls, folding runs of didScroll and didZoom into "didScroll…" and "didZoom…".
struct Recorder : ScrollViewDelegate {
  Log log;
  View* zoomView = nullptr;
  std::vector<Point> offsets;
  void add(const std::string& s) {
    if ((s == "didScroll…" || s == "didZoom…") && !log.empty() && log.back() == s) return;
    log.push_back(s);
  }
  void scrollViewDidScroll(ScrollView* v) override {
    offsets.push_back(v->contentOffset());
    add("didScroll…");
  }
  void scrollViewWillBeginDragging(ScrollView*) override { add("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView*, bool d) override { add(std::string("didEndDragging(") + (d ? "1" : "0") + ")"); }
  void scrollViewWillBeginDecelerating(ScrollView*) override { add("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView*) override { add("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView*) override { add("didEndScrollingAnimation"); }
  View* viewForZoomingInScrollView(ScrollView*) override { return zoomView; }
  void scrollViewWillBeginZooming(ScrollView*, View*) override { add("willBeginZooming"); }
  void scrollViewDidZoom(ScrollView*) override { add("didZoom…"); }
  void scrollViewDidEndZooming(ScrollView*, View*, double s) override { add("didEndZooming(" + std::to_string(int(s * 100)) + "%)"); }
  void scrollViewDidScrollToTop(ScrollView*) override { add("didScrollToTop"); }
};

class ScrollViewTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    window = make<Window>(Rect::make(0, 0, 400, 300));
    window->makeKeyAndVisible();
    scroll = make<ScrollView>(Rect::make(0, 0, 400, 300));
    scroll->delegate = &rec;
    content = make<View>(Rect::make(0, 0, 400, 1200));
    scroll->addSubview(content.get());
    scroll->setContentSize({400, 1200});
    window->addSubview(scroll.get());
  }
  void TearDown() override {
    scroll->delegate = nullptr;
    VirtualClockTest::TearDown();
  }
  Recorder rec;
  Ref<Window> window;
  Ref<ScrollView> scroll;
  Ref<View> content;
};

TEST_F(ScrollViewTest, DelegateOrderForEachKindOfMotion) {
  struct Case {
    const char* name;
    std::function<void(ScrollView&, Recorder&)> setUp;
    std::function<void(TestDriver&, ScrollView&)> run;
    Log expected;
    Point finalOffset;  // x < 0: not checked
  };
  const std::vector<Case> cases = {
      {"drag", nullptr, [](TestDriver& d, ScrollView&) { d.drag({200, 250}, {200, 150}); },
       {"willBeginDragging", "didScroll…", "didEndDragging(0)"}, {0, 100}},
      {"flick decelerates", nullptr, [](TestDriver& d, ScrollView&) { d.flick({200, 250}, {200, 150}); d.wait(3000); },
       {"willBeginDragging", "didScroll…", "didEndDragging(1)", "willBeginDecelerating", "didScroll…", "didEndDecelerating"},
       {-1, -1}},
      {"bounce back from the top", nullptr, [](TestDriver& d, ScrollView&) { d.drag({200, 50}, {200, 250}); d.wait(3000); },
       {"willBeginDragging", "didScroll…", "didEndDragging(1)", "willBeginDecelerating", "didScroll…", "didEndDecelerating"},
       {0, 0}},
      {"no bounce stops at the edge", [](ScrollView& s, Recorder&) { s.bounces = false; },
       [](TestDriver& d, ScrollView&) { d.drag({200, 50}, {200, 250}); },
       {"willBeginDragging", "didEndDragging(0)"}, {0, 0}},
      {"paging turns one page", [](ScrollView& s, Recorder&) { s.pagingEnabled = true; },
       [](TestDriver& d, ScrollView&) { d.flick({200, 250}, {200, 200}); d.wait(3000); },
       {"willBeginDragging", "didScroll…", "didEndDragging(1)", "willBeginDecelerating", "didScroll…", "didEndDecelerating"},
       {0, 300}},
      {"animated offset", nullptr, [](TestDriver& d, ScrollView& s) { s.setContentOffset({0, 500}, true); d.wait(1000); },
       {"didScroll…", "didEndScrollingAnimation"}, {0, 500}},
      {"offset without animation", nullptr, [](TestDriver& d, ScrollView& s) { s.setContentOffset({0, 500}, false); d.wait(1000); },
       {"didScroll…"}, {0, 500}},
      {"pinch zooms", [](ScrollView& s, Recorder& r) { r.zoomView = s.subviews().front().get(); s.maximumZoomScale = 4; },
       [](TestDriver& d, ScrollView&) { d.pinch({200, 150}, 2); d.wait(1000); },
       {"willBeginZooming", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didEndZooming(200%)"},
       {-1, -1}},
      {"pinch past the maximum bounces back", [](ScrollView& s, Recorder& r) { r.zoomView = s.subviews().front().get(); s.maximumZoomScale = 1.5; },
       [](TestDriver& d, ScrollView&) { d.pinch({200, 150}, 3); d.wait(1000); },
       {"willBeginZooming", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didZoom…",
        "didScroll…", "didZoom…", "didScroll…", "didEndZooming(150%)"},
       {-1, -1}},
      {"programmatic zoom", [](ScrollView& s, Recorder& r) { r.zoomView = s.subviews().front().get(); s.maximumZoomScale = 4; },
       [](TestDriver& d, ScrollView& s) { s.setZoomScale(2, true); d.wait(1000); },
       {"willBeginZooming", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didEndZooming(200%)"},
       {-1, -1}},
      {"zoom to a rectangle", [](ScrollView& s, Recorder& r) { r.zoomView = s.subviews().front().get(); s.maximumZoomScale = 4; },
       [](TestDriver& d, ScrollView& s) { s.zoomToRect(Rect::make(100, 600, 100, 75), true); d.wait(1000); },
       {"willBeginZooming", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didZoom…", "didScroll…", "didEndZooming(400%)"},
       {400, 2400}},
      {"scroll to top", [](ScrollView& s, Recorder&) { s.setContentOffset({0, 400}); },
       [](TestDriver& d, ScrollView& s) { s.scrollToTop(); d.wait(1000); }, {"didScroll…", "didScrollToTop"}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    rec = Recorder();
    SetUp();
    if (c.setUp) c.setUp(*scroll, rec);
    rec.log.clear();
    TestDriver d(*window);
    c.run(d, *scroll);
    // Runs of didZoom and didScroll alternate while zooming: compare the start and the end.
    Log log = rec.log;
    if (log.size() > c.expected.size() && c.expected.size() > 4 && c.expected[1] == "didZoom…") {
      log.erase(log.begin() + 4, log.end() - 4);
      Log expected = c.expected;
      expected.erase(expected.begin() + 4, expected.end() - 4);
      EXPECT_EQ(log, expected);
    } else {
      EXPECT_EQ(log, c.expected);
    }
    if (c.finalOffset.x >= 0) {
      EXPECT_NEAR(scroll->contentOffset().x, c.finalOffset.x, 0.01);
      EXPECT_NEAR(scroll->contentOffset().y, c.finalOffset.y, 0.01);
    }
    EXPECT_FALSE(scroll->isDragging() || scroll->isDecelerating() || scroll->isZooming());
  }
}

TEST_F(ScrollViewTest, FlickDeceleratesWithinTheContentAndBounceOvershoots) {
  TestDriver d(*window);
  d.flick({200, 250}, {200, 100});
  const double released = scroll->contentOffset().y;
  d.wait(3000);
  EXPECT_GT(scroll->contentOffset().y, released + 50);  // it carried on
  EXPECT_LE(scroll->contentOffset().y, 900);             // and stayed inside

  // Dragged past the top edge, the content follows at half speed, then springs back.
  rec.offsets.clear();
  scroll->setContentOffset({0, 0});
  d.drag({200, 50}, {200, 250});
  EXPECT_LT(rec.offsets.back().y, -50);
  EXPECT_GT(rec.offsets.back().y, -150);
  d.wait(3000);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollViewTest, AFingerCatchesTheDecelerationAndTheContentSettles) {
  TestDriver d(*window);
  d.flick({200, 250}, {200, 100});
  d.wait(100);
  ASSERT_TRUE(scroll->isDecelerating());
  rec.log.clear();
  d.tap({200, 150});
  const Point caught = scroll->contentOffset();
  d.wait(2000);
  EXPECT_EQ(scroll->contentOffset(), caught);
  EXPECT_EQ(rec.log, (Log{"didEndDecelerating"}));

  // Caught while bouncing past the top, the content goes back when the finger lifts.
  scroll->setContentOffset({0, 0});
  d.flick({200, 50}, {200, 250});
  d.wait(50);
  ASSERT_LT(scroll->contentOffset().y, 0);
  rec.log.clear();
  d.tap({200, 150});
  d.wait(2000);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  EXPECT_EQ(rec.log, (Log{"didEndDecelerating", "willBeginDecelerating", "didScroll…", "didEndDecelerating"}));
}

TEST_F(ScrollViewTest, InsetsDirectionalLockAndDisabledScrolling) {
  scroll->setContentInset({50, 0, 100, 0});
  EXPECT_EQ(scroll->minimumContentOffset(), (Point{0, -50}));
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 1000}));
  scroll->alwaysBounceHorizontal = true;
  scroll->directionalLockEnabled = true;
  TestDriver d(*window);
  d.drag({200, 250}, {170, 150});
  EXPECT_EQ(scroll->contentOffset().x, 0);  // locked to the vertical stroke
  EXPECT_GT(scroll->contentOffset().y, 80);

  scroll->setScrollEnabled(false);
  const Point before = scroll->contentOffset();
  d.drag({200, 250}, {200, 150});
  EXPECT_EQ(scroll->contentOffset(), before);
}

TEST_F(ScrollViewTest, IndicatorsShowWhileTheContentMovesAndFadeAfter) {
  TestDriver d(*window);
  EXPECT_EQ(scroll->verticalScrollIndicator(), nullptr);  // nothing until the content moves
  d.send({{0, TouchPhase::Began, {200, 250}}});
  for (int y = 240; y >= 150; y -= 10) {
    d.wait(16);
    d.send({{0, TouchPhase::Moved, {200, double(y)}}});
  }
  View* bar = scroll->verticalScrollIndicator();
  ASSERT_TRUE(bar);
  EXPECT_EQ(scroll->subviews().back().get(), bar);
  EXPECT_EQ(bar->alpha(), 1);
  // A quarter of the content is in view: the bar is a quarter of its track, placed by the offset.
  const double offset = scroll->contentOffset().y;
  EXPECT_EQ(offset, 100);
  EXPECT_NEAR(bar->frame().size.height, 292.5 / 4, 1e-9);
  EXPECT_NEAR(bar->frame().origin.y, offset + 2.5 + (292.5 - 292.5 / 4) * offset / 900, 1e-9);
  EXPECT_EQ(bar->frame().origin.x, 395);
  // The content is as wide as the view: no horizontal bar.
  EXPECT_TRUE(!scroll->horizontalScrollIndicator() || scroll->horizontalScrollIndicator()->isHidden());
  d.wait(200);
  d.send({{0, TouchPhase::Ended, {200, 150}}});
  d.wait(1000);
  EXPECT_EQ(bar->alpha(), 0);
  EXPECT_EQ(bar->layer()->presentation().opacity, 0);

  // Switched off, it stays hidden.
  scroll->setShowsVerticalScrollIndicator(false);
  d.drag({200, 250}, {200, 150});
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(ScrollViewTest, ContentOffsetIsObservable) {
  std::vector<double> seen;
  scroll->observe("contentOffset", [&](const platform::Value&, const platform::Value& now) {
    seen.push_back(now["y"].numberValue().value_or(-1));
  });
  scroll->setContentOffset({0, 40});
  scroll->setContentOffset({0, 40});  // unchanged: nothing to tell
  scroll->setContentOffset({0, 80});
  EXPECT_EQ(seen, (std::vector<double>{40, 80}));
}

// A delegate that stops offering its zooming view in the middle of a pinch still sees the zoom
// through to its end; a zooming view whose transform is reset reads back a scale of 1.
TEST_F(ScrollViewTest, ZoomingViewIsKeptForTheWholeZoomAndTheScaleFollowsItsTransform) {
  rec.zoomView = content.get();
  scroll->maximumZoomScale = 4;
  struct Withdrawing : Recorder {
    void scrollViewDidZoom(ScrollView* v) override {
      Recorder::scrollViewDidZoom(v);
      zoomView = nullptr;
    }
  } withdrawing;
  withdrawing.zoomView = content.get();
  scroll->delegate = &withdrawing;
  TestDriver d(*window);
  d.pinch({200, 150}, 2);
  d.wait(1000);
  ASSERT_FALSE(withdrawing.log.empty());
  EXPECT_EQ(withdrawing.log.front(), "willBeginZooming");
  EXPECT_EQ(withdrawing.log.back(), "didEndZooming(200%)");
  EXPECT_FALSE(scroll->isZooming());
  EXPECT_NEAR(scroll->zoomScale(), 2, 1e-9);

  content->setTransform(platform::AffineTransform::identity());
  scroll->syncZoomScaleWithTransformOf(*content);
  EXPECT_EQ(scroll->zoomScale(), 1);
  scroll->delegate = &rec;
}

// A scroll view inside a horizontally paging one (a page that zooms inside a row of pages): a drag
// the inner view cannot follow from where its content rests moves the outer one; a drag it can
// follow stays with it; without an enclosing scroll view every drag stays with the view.
TEST_F(ScrollViewTest, NestedViewsHandADragTheInnerCannotFollowToTheOuter) {
  struct Row {
    const char* name;
    Size innerContent;
    Point innerOffset;
    Point from, to;
    bool outerMoves, innerMoves;
  };
  const Row rows[] = {
      {"sideways on a page that fits", {400, 300}, {0, 0}, {350, 150}, {50, 150}, true, false},
      {"sideways on a zoomed page", {800, 600}, {0, 0}, {350, 150}, {50, 150}, false, true},
      {"sideways past the zoomed page's right edge", {800, 600}, {400, 0}, {350, 150}, {50, 150}, true, false},
      {"back past the zoomed page's left edge", {800, 600}, {0, 0}, {50, 150}, {350, 150}, true, false},
      {"down a tall page", {400, 900}, {0, 0}, {200, 250}, {200, 50}, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto outer = make<ScrollView>(Rect::make(0, 0, 400, 300));
    outer->pagingEnabled = true;
    outer->setContentSize({1200, 300});
    outer->setContentOffset({400, 0});
    auto inner = make<ScrollView>(Rect::make(400, 0, 400, 300));
    inner->setContentSize(r.innerContent);
    inner->setContentOffset(r.innerOffset);
    outer->addSubview(inner.get());
    window->addSubview(outer.get());
    TestDriver d(*window);
    d.drag(r.from, r.to);
    d.wait(2000);
    EXPECT_EQ(outer->contentOffset().x != 400, r.outerMoves);
    EXPECT_EQ(inner->contentOffset() != r.innerOffset, r.innerMoves);
    outer->removeFromSuperview();
  }
  // Alone, a view at its edge still takes the drag and bounces.
  TestDriver d(*window);
  d.drag({200, 50}, {200, 250}, 300);
  ASSERT_FALSE(rec.log.empty());
  EXPECT_EQ(rec.log.front(), "willBeginDragging");
}

// A desktop's wheel and keys, as the window delivers them under the pointer: a notch scrolls three
// lines at once with no motion after (didScroll only), a precise wheel its fraction, Shift+wheel
// sideways; nothing is taken at an edge (the enclosing view gets it); keys scroll by a line, a
// screen or to the ends.
TEST_F(ScrollViewTest, WheelNotchesAndKeysScrollAtOnceWithoutMomentum) {
  scroll->setContentSize({800, 1200});
  content->setFrame(Rect::make(0, 0, 800, 1200));
  TestDriver d(*window);
  struct Case {
    const char* name;
    std::function<void()> act;
    Point expected;
  };
  const double n = WheelInput::kPointsPerNotch, screen = 300 - n;
  const Case cases[] = {
      {"one notch down", [&] { d.wheel({200, 150}, {0, 1}); }, {0, n}},
      {"a precise half notch", [&] { d.wheel({200, 150}, {0, 0.5}); }, {0, n * 1.5}},
      {"two notches up, clamped at the top", [&] { d.wheel({200, 150}, {0, -2}); }, {0, 0}},
      {"shift turns the wheel sideways", [&] { d.wheel({200, 150}, {0, 1}, KeyModifierShift); }, {n, 0}},
      {"Down", [&] { d.key({Key::Down}); }, {n, n}},
      {"Page Down", [&] { d.key({Key::PageDown}); }, {n, n + screen}},
      {"Shift+Space", [&] { d.key({Key::Space, 0, KeyModifierShift}); }, {n, n}},
      {"End", [&] { d.key({Key::End}); }, {n, 900}},
      {"Home", [&] { d.key({Key::Home}); }, {n, 0}},
      {"Left", [&] { d.key({Key::Left}); }, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.log.clear();
    c.act();
    EXPECT_EQ(scroll->contentOffset(), c.expected);
    d.wait(500);
    EXPECT_EQ(scroll->contentOffset(), c.expected) << "nothing moves after the turn";
    EXPECT_FALSE(scroll->isDecelerating());
    if (!rec.log.empty()) {
      EXPECT_EQ(rec.log, Log{"didScroll…"});
    }
  }
  // At the top, a turn up is left to the views around.
  EXPECT_FALSE(scroll->wheel({{200, 150}, {0, -1}, 0}));
  scroll->setScrollEnabled(false);
  EXPECT_FALSE(scroll->wheel({{200, 150}, {0, 1}, 0}));
}

// Ctrl+wheel zooms about the pointer within the limits, one zoom from the first notch to a rest of
// the wheel (then didEndZooming, where a page view draws itself sharp at the new scale); Ctrl+plus,
// minus and 0 zoom about the centre.
TEST_F(ScrollViewTest, CtrlWheelAndCtrlPlusMinusZoomWithinTheLimits) {
  rec.zoomView = content.get();
  scroll->minimumZoomScale = 0.5;
  scroll->maximumZoomScale = 2;
  TestDriver d(*window);
  const Point pointer{100, 100};
  const Point under{(scroll->contentOffset().x + pointer.x) / scroll->zoomScale(),
                    (scroll->contentOffset().y + pointer.y) / scroll->zoomScale()};
  d.wheel(pointer, {0, -1}, KeyModifierControl);
  d.wheel(pointer, {0, -1}, KeyModifierControl);
  EXPECT_NEAR(scroll->zoomScale(), WheelInput::kZoomPerNotch * WheelInput::kZoomPerNotch, 1e-9);
  EXPECT_TRUE(scroll->isZooming());
  // The content point under the pointer stays under it.
  EXPECT_NEAR(under.x * scroll->zoomScale() - scroll->contentOffset().x, pointer.x, 0.5);
  EXPECT_NEAR(under.y * scroll->zoomScale() - scroll->contentOffset().y, pointer.y, 0.5);
  d.wait(ScrollView::kWheelZoomRest * 1000 + 50);
  EXPECT_FALSE(scroll->isZooming());
  EXPECT_EQ(rec.log.front(), "willBeginZooming");
  EXPECT_EQ(rec.log.back(), "didEndZooming(121%)");
  EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "willBeginZooming"), 1);
  // Far past the limits, the zoom stops at them.
  d.wheel(pointer, {0, -20}, KeyModifierControl);
  EXPECT_EQ(scroll->zoomScale(), 2);
  d.wheel(pointer, {0, 40}, KeyModifierControl);
  EXPECT_EQ(scroll->zoomScale(), 0.5);
  d.wait(500);
  d.key({Key::Character, '+', KeyModifierControl});
  EXPECT_NEAR(scroll->zoomScale(), 0.625, 1e-9);
  d.key({Key::Character, '-', KeyModifierControl});
  EXPECT_NEAR(scroll->zoomScale(), 0.5, 1e-9);
  d.key({Key::Character, '=', KeyModifierControl});
  d.key({Key::Character, '0', KeyModifierControl});
  EXPECT_NEAR(scroll->zoomScale(), 0.5, 1e-9);
  d.wait(500);
  // Without a zooming view Ctrl+wheel is not taken.
  rec.zoomView = nullptr;
  EXPECT_FALSE(scroll->wheel({pointer, {0, -1}, KeyModifierControl}));
}

// A page inside a paging row: the page scrolls until its end, then the row takes the turn and
// turns one page (animated); the turns that come while it turns are taken and dropped.
TEST_F(ScrollViewTest, AtAPagesEndTheWheelTurnsThePageOfThePagingRow) {
  auto outer = make<ScrollView>(Rect::make(0, 0, 400, 300));
  outer->pagingEnabled = true;
  outer->setContentSize({1200, 300});
  scroll->removeFromSuperview();
  scroll->setFrame(Rect::make(0, 0, 400, 300));
  scroll->setContentSize({400, 400});
  outer->addSubview(scroll.get());
  window->addSubview(outer.get());
  TestDriver d(*window);
  d.wheel({200, 150}, {0, 1});
  EXPECT_EQ(scroll->contentOffset().y, WheelInput::kPointsPerNotch);
  EXPECT_EQ(outer->contentOffset().x, 0);
  d.wheel({200, 150}, {0, 3});
  EXPECT_EQ(scroll->contentOffset().y, 100);
  EXPECT_EQ(outer->contentOffset().x, 0) << "the page took the turn up to its end";
  d.wheel({200, 150}, {0, 1});
  d.wheel({200, 150}, {0, 1});
  d.wait(1000);
  EXPECT_EQ(outer->contentOffset().x, 400) << "one page per turn";
  d.key({Key::PageDown});
  d.wait(1000);
  EXPECT_EQ(outer->contentOffset().x, 800);
  d.key({Key::PageDown});
  d.wait(1000);
  EXPECT_EQ(outer->contentOffset().x, 800) << "the last page stays";
}

}  // namespace
}  // namespace mira::ui
