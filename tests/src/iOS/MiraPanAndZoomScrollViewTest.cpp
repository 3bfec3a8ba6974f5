// The pan-and-zoom scroll view over small documents, on the virtual clock and in both device
// profiles, with the real tile manager painting on the document thread: its snapping, life cycle,
// tile layout, the delegate and notification trace of drags, flicks, pinches and programmatic
// zooms against the navigation state, a pinch during which zooming is disabled, rotation, double
// taps, platform views and bringing a caret into view above the keyboard.
#include "reader_ios_src/MiraPanAndZoomScrollView.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIScrollView+RODEdurav.h"
#include "BuildingBlocks/iOS/MiraFloatingView.h"
#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "BuildingBlocks/iOS/QorTextBasedView.h"
#include "DocumentWindowTeardown.h"
#include "PageViewProfileTest.h"
#include "RenderViewTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPageGestures.h"
#include "reader_ios_src/MiraRenderView.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using mira::ui::View;
using C = MiraPanAndZoomScrollViewConstants;

// A document controller whose excess-pinch answer the test chooses.
class PinchController : public TestController {
 public:
  using TestController::TestController;
  void excessPinchHappenedWithScale(float scale, bool* cancel) override {
    excess.push_back(scale);
    *cancel = cancelExcess;
  }
  bool hasDocLoaderManager() override { return loader != nullptr; }
  QorDocLoaderManager* docLoaderManager() override { return loader; }
  std::vector<float> excess;
  bool cancelExcess = false;
  QorDocLoaderManager* loader = nullptr;
};

// An overlay at a fixed galley rectangle.
class Overlay : public View, public MiraPlatformView {
 public:
  Overlay(MiraPlatformView::IntegralRect r, bool hides) : rect(r), hides(hides) {}
  IntegralRect getQorRect(QorDocViewManager*) override { return rect; }
  bool shouldHideDuringZoom() override { return hides; }
  IntegralRect rect;
  bool hides;
};

// A text field over a page with its caret at a fixed place.
class TextOverlay : public Overlay, public QorTextBasedView {
 public:
  using Overlay::Overlay;
  Rect caretRect() override { return caret; }
  bool canBecomeFirstResponder() const override { return true; }
  Rect caret;
};

class Floater : public View, public MiraFloatingView {
 public:
  bool floats() override { return true; }
  bool autoTransform() override { return false; }
};

// Every notification of the view (and the double-tap ones of the side-swipe container) by name.
const std::vector<std::pair<std::string, std::string>>& TracedNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {C::notificationZoomBegin(), "zoomBegin"},
      {C::notificationZoomEnd(), "zoomEnd"},
      {C::notificationPanBegin(), "panBegin"},
      {C::notificationPanEnd(), "panEnd"},
      {C::notificationScrollDidEnd(), "scrollDidEnd"},
      {C::notificationDidScrollToTop(), "didScrollToTop"},
      {C::notificationAnimatedScrollBegin(), "animatedScrollBegin"},
      {C::notificationAnimatedScrollEnd(), "animatedScrollEnd"},
      {C::notificationScrollViewDidEndDragging(), "didEndDragging"},
      {C::notificationDocumentViewOrientationChanged(), "orientationChanged"},
      {MiraSideSwipeScrollViewConstants::notificationDoubleTapBegin(), "doubleTapBegin"},
      {MiraSideSwipeScrollViewConstants::notificationDoubleTapEnd(), "doubleTapEnd"},
  };
  return names;
}

class MiraPanAndZoomScrollViewTest : public PageViewProfileTest {
 protected:
  void SetUp() override {
    PageViewProfileTest::SetUp();
    hear(TracedNames(), [this](const std::string& n, const mira::platform::Notification& note) {
      trace.push_back(note.object ? n + "(view)" : n);
    });
  }
  void closeAll() override { close(); }

  // Opens `pages` in `mode` and shows a view for `page` (-1: the whole document) in a window.
  void open(const std::vector<PageSpec>& specs, PDFViewMode mode = kViewModeContinuous, int32_t page = -1) {
    const double s = zqdev::mainScreenScale();
    screen = mira::ui::Screen::mainScreen().bounds();
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "p.pdf", MakePdf(specs)));
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, static_cast<int32_t>(screen.size.width * s),
                                                  static_cast<int32_t>(screen.size.height * s));
    QorLastViewedPosition p;
    p.viewMode = mode;
    manager->applyInitialPosition(p);
    controller = make<PinchController>(manager.get());
    window = make<mira::ui::Window>(screen);
    window->makeKeyAndVisible();
    host = make<View>(screen);
    host->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
    host->setBackgroundColor(mira::platform::Color::white(192.0 / 255));
    window->addSubview(host.get());
    pages = make<MiraPanAndZoomScrollView>(screen, MiraWeakDocController(controller.get()), page, Point{0, 0});
    host->addSubview(pages.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
    paint();
  }
  void close() { TakeDownDocumentWindow(driver, pages, host, window, controller, manager, doc); }
  // Lays out and lets the document thread paint until the screen is complete (or nothing moves).
  void paint() {
    advance(5000);
    for (int i = 0; i < 40; ++i) {
      window->layoutIfNeeded();
      settle();
      window->layoutIfNeeded();
      // A view's draw may retire others: each is held while the walk lasts.
      std::vector<Ref<View>> views;
      for (View* v : pages->renderViews()) views.emplace_back(v);
      for (const Ref<View>& v : views) v->displayIfNeeded();
      if (complete()) break;
    }
  }
  // Lets the document thread finish what it was given (an empty task queued behind it), takes in
  // what it posted back and lays the views out, until nothing more comes: what a test asserts next
  // is what its own calls make, not what a thread finishing late happens to ask for.
  void quiesce() {
    for (int i = 0; i < 40; ++i) {
      QorThreadManager::postFunctionToBackgroundThreadAndWait(doc.get(), [] {});
      settle();
      window->layoutIfNeeded();
      std::vector<Ref<View>> views;
      for (View* v : pages->renderViews()) views.emplace_back(v);
      for (const Ref<View>& v : views) v->displayIfNeeded();
      settle();
      if (!pages->needsLayout()) return;
    }
  }
  bool complete() {
    for (View* v : pages->renderViews())
      if (auto* r = dynamic_cast<MiraRenderView*>(v); r && r->paintedState() != 2) return false;
    return !pages->renderViews().empty();
  }
  double s() const { return zqdev::mainScreenScale(); }
  // The navigation state agrees with the scroll view: zoom scale over the ratio, and the
  // normalised offset in pixels, truncated.
  void expectInStep(int line = __builtin_LINE()) {
    SCOPED_TRACE(line);
    EXPECT_NEAR(pages->zoomScale() / pages->zoomRatio(), manager->getZoomLevel(), 1e-4);
    const Point o = UIScrollView_RODEdurav::normalizedContentOffset(*pages, pages->contentOffset());
    const QorPoint nav = manager->getScrollOffset();
    EXPECT_EQ(nav.x, static_cast<int32_t>(o.x * s()));
    EXPECT_EQ(nav.y, static_cast<int32_t>(o.y * s()));
  }
  std::string Trace() {
    std::ostringstream out;
    for (const std::string& t : trace) out << t << ' ';
    trace.clear();
    return out.str();
  }
  Point centre() const { return {screen.size.width / 2, screen.size.height / 2}; }

  mira::testkit::ScratchDir dir{"mira-pan-and-zoom-"};
  TestLoader loader;
  Rect screen;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  Ref<PinchController> controller;
  Ref<mira::ui::Window> window;
  Ref<View> host;
  Ref<MiraPanAndZoomScrollView> pages;
  std::unique_ptr<mira::platform::TestDriver> driver;
  std::vector<std::string> trace;
};

std::vector<PageSpec> Letters(int n) { return std::vector<PageSpec>(static_cast<size_t>(n)); }

TEST_P(MiraPanAndZoomScrollViewTest, ZoomsSnapToTheStandardLevelsWithinOneTenThousandthAndSizesToTheScreenWithinAPoint) {
  open(Letters(3));
  const double fit = manager->getMinimumZoomLevel(), most = manager->getMaximumZoomLevel();
  const double tap = manager->getDoubleTapZoomLevel();
  struct Row {
    double in, out;
  };
  const Row zooms[] = {{fit + 0.0001, fit},        {fit - 0.00009, fit},    {fit + 0.00011, fit + 0.00011},
                       {most - 0.00009, most},      {tap + 0.00005, tap},    {tap - 0.00011, tap - 0.00011},
                       {(fit + most) / 2 + 0.3, (fit + most) / 2 + 0.3}};
  for (const Row& r : zooms) EXPECT_EQ(pages->adjustToStandardZoomLevelIfClose(r.in), r.out) << r.in;

  const QorSize px = manager->getScreenSize();
  const double w = px.width / s(), h = px.height / s();
  struct SizeRow {
    Size in, out;
  };
  const SizeRow sizes[] = {{{w + 1, h - 1}, {w, h}},
                           {{w - 0.5, 3000}, {w, 3000}},
                           {{w + 1.01, h + 1.5}, {w + 1.01, h + 1.5}},
                           {{100, h + 0.2}, {100, h}}};
  for (const SizeRow& r : sizes) EXPECT_EQ(pages->adjustToScreenSizeLevelIfClose(r.in), r.out) << r.in.width;
}

TEST_P(MiraPanAndZoomScrollViewTest, EnteringASuperviewRegistersABridgeAndLeavingDropsEverySubviewAndIt) {
  open(Letters(3));
  ASSERT_NE(pages->docViewHandler(), nullptr);
  const size_t handlers = manager->getHandlerCount();
  EXPECT_FALSE(pages->renderViews().empty());
  View* gestures = pages->viewForZooming();
  ASSERT_NE(dynamic_cast<MiraPageGestureView*>(gestures), nullptr);

  pages->removeFromSuperview();
  EXPECT_TRUE(pages->subviews().empty());
  EXPECT_EQ(pages->docViewHandler(), nullptr);
  EXPECT_LT(manager->getHandlerCount(), handlers);
  EXPECT_TRUE(pages->viewLocations().empty());

  host->addSubview(pages.get());
  ASSERT_NE(pages->docViewHandler(), nullptr);
  EXPECT_NE(pages->viewForZooming(), gestures);
  EXPECT_EQ(pages->viewForZooming()->superview(), pages.get());
  paint();
  EXPECT_TRUE(complete());

  // Disabling gesture kind 0 stops scrolling and zooming until it is enabled again.
  manager->disableGestures(1u << 0);
  EXPECT_FALSE(pages->scrollEnabled());
  EXPECT_EQ(pages->viewForZoomingInScrollView(pages.get()), nullptr);
  manager->enableGestures(1u << 0);
  EXPECT_TRUE(pages->scrollEnabled());
  EXPECT_EQ(pages->viewForZoomingInScrollView(pages.get()), pages->viewForZooming());

  // Insets of the active view narrow the visible size the navigation state lays out for.
  pages->setContentInset({30, 0, 20, 0});
  const QorSize visible = manager->getNavigationState()->getVisibleSize();
  EXPECT_EQ(visible.width, static_cast<int32_t>(pages->bounds().size.width * s()));
  EXPECT_EQ(visible.height, static_cast<int32_t>((pages->bounds().size.height - 50) * s()));
  pages->setContentInset({});

  // A memory warning while the document is active changes nothing; while it is inactive (another
  // document open over it) the view drops its subviews, and the next layout rebuilds them.
  controller->loader = &loader;
  QorDocument* loaded = loader.getDocument();
  const DocumentState was = loaded->getState();
  loaded->setState(kDocumentStateActive);
  const size_t before = pages->subviews().size();
  driver->memoryWarning();
  EXPECT_EQ(pages->subviews().size(), before);
  loaded->setState(kDocumentStateInactive);
  driver->memoryWarning();
  EXPECT_TRUE(pages->renderViews().empty());
  loaded->setState(was);
  controller->loader = nullptr;
  pages->setNeedsLayout();
  paint();
  EXPECT_TRUE(complete());
}

TEST_P(MiraPanAndZoomScrollViewTest, GridCoversTheScreenAndFlickingKeepsLiveViewsToWhatCoversIt) {
  open(Letters(12));
  EXPECT_TRUE(complete());
  const Size content = pages->contentSize();
  EXPECT_EQ(content.width, manager->getGalleySize().width / s());
  EXPECT_EQ(content.height, manager->getGalleySize().height / s());
  const zq::IntegralSize ts = manager->getTileManager()->getTileSize();
  const auto bound = [&] {
    const Rect b = pages->bounds();
    const int tw = static_cast<int>(ts.width / s()), th = static_cast<int>(ts.height / s());
    return (static_cast<int>(b.size.width) / tw + 2) * (static_cast<int>(b.size.height) / th + 2);
  };
  size_t most = 0;
  for (int i = 0; i < 6; ++i) {
    driver->flick({centre().x, screen.size.height * 0.8}, {centre().x, screen.size.height * 0.2});
    for (int f = 0; f < 60; ++f) {
      advance(mira::platform::TestDriver::kFrameMs);
      window->layoutIfNeeded();
      most = std::max(most, pages->renderViews().size());
    }
    expectInStep();
  }
  EXPECT_LE(most, static_cast<size_t>(bound()));
  EXPECT_GT(manager->getScrollOffset().y, 0);
}

TEST_P(MiraPanAndZoomScrollViewTest, DelegateAndNotificationTraceFollowsDragsFlicksPinchesAndProgrammaticZooms) {
  open(Letters(6));
  Trace();
  driver->drag({centre().x, screen.size.height * 0.7}, {centre().x, screen.size.height * 0.4});
  paint();
  EXPECT_EQ(Trace(), "panBegin(view) panEnd(view) didEndDragging(view) ");
  expectInStep();

  driver->flick({centre().x, screen.size.height * 0.8}, {centre().x, screen.size.height * 0.3});
  paint();
  EXPECT_EQ(Trace(), "panBegin(view) panEnd(view) didEndDragging(view) scrollDidEnd(view) ");
  expectInStep();

  const double before = manager->getZoomLevel();
  driver->pinch(centre(), 2.0);
  paint();
  EXPECT_EQ(Trace(), "panBegin(view) zoomBegin zoomEnd panEnd(view) doubleTapEnd ");
  EXPECT_FALSE(pages->actuallyZooming());
  EXPECT_GT(manager->getZoomLevel(), before * 1.5);
  expectInStep();
  EXPECT_TRUE(complete());
  for (View* v : pages->renderViews()) EXPECT_TRUE(v->transform().isIdentity());

  // Programmatic: zoom back to the fit, animated, and an animated scroll.
  pages->setZoomScale(manager->getMinimumZoomLevel() * pages->zoomRatio(), true);
  advance(1000);
  paint();
  EXPECT_EQ(Trace(), "panBegin(view) zoomBegin zoomEnd panEnd(view) doubleTapEnd ");
  EXPECT_NEAR(manager->getZoomLevel(), manager->getMinimumZoomLevel(), 1e-9);
  expectInStep();
  pages->setContentOffset(Point{0, pages->contentOffset().y + 100}, true);
  advance(1000);
  paint();
  EXPECT_EQ(Trace(), "animatedScrollBegin animatedScrollEnd ");
  expectInStep();
  // An animated scroll to where the view already is announces no beginning.
  pages->setContentOffset(pages->contentOffset(), true);
  advance(1000);
  EXPECT_EQ(Trace(), "animatedScrollEnd ");
  // The status-bar tap.
  pages->scrollToTop();
  advance(1000);
  paint();
  EXPECT_EQ(Trace(), "didScrollToTop(view) ");
  EXPECT_EQ(manager->getScrollOffset().y, 0);
}

TEST_P(MiraPanAndZoomScrollViewTest, PinchDuringWhichZoomingIsDisabledEndsCleanlyAndTheNextPinchZooms) {
  open(Letters(4));
  const double before = manager->getZoomLevel();
  // A handler disables zooming (kind 1) half-way through the pinch.
  bool disabled = false;
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      C::notificationZoomBegin(), nullptr, [&](const mira::platform::Notification&) {
        manager->disableGestures(1u << 1);
        disabled = true;
      });
  driver->pinch(centre(), 2.0);
  paint();
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(pages->actuallyZooming());
  EXPECT_EQ(Trace(), "panBegin(view) zoomBegin zoomEnd panEnd(view) doubleTapEnd ");
  EXPECT_EQ(manager->getZoomLevel(), before) << "the refused zoom is not stored";
  EXPECT_TRUE(pages->thumbnailRenderViews().empty());
  expectInStep();
  EXPECT_TRUE(complete()) << "layout passes run again";

  manager->enableGestures(1u << 1);
  driver->pinch(centre(), 2.0);
  paint();
  EXPECT_EQ(Trace(), "panBegin(view) zoomBegin zoomEnd panEnd(view) doubleTapEnd ");
  EXPECT_GT(manager->getZoomLevel(), before * 1.5);
  expectInStep();
  EXPECT_TRUE(complete());
}

TEST_P(MiraPanAndZoomScrollViewTest, PinchBelowTheFitAsksTheControllerWhichMayEndIt) {
  open(Letters(4));
  controller->cancelExcess = true;
  driver->pinch(centre(), 0.5);
  paint();
  ASSERT_FALSE(controller->excess.empty());
  EXPECT_LT(controller->excess.front(), 1.0f);
  // The pinch ended at the first report: the page shrinks no further, it only returns to the fit.
  for (float t : controller->excess) EXPECT_GE(t, controller->excess.front() - 1e-6f);
  EXPECT_EQ(pages->superview(), host.get());
  EXPECT_NE(pages->docViewHandler(), nullptr);
  EXPECT_FALSE(pages->actuallyZooming());
  paint();
  EXPECT_TRUE(complete());
  EXPECT_NEAR(manager->getZoomLevel(), manager->getMinimumZoomLevel(), 1e-9);
}

TEST_P(MiraPanAndZoomScrollViewTest, ContinuousPinchStretchesNineOrTenThumbnailsAroundTheCurrentPage) {
  // 30 short pages all fit one screen: the range grows to the document's ends and is trimmed.
  struct Row {
    int pages;
    size_t lo, hi;
  };
  for (const Row& r : {Row{30, 9, 10}, Row{3, 3, 3}}) {
    SCOPED_TRACE(r.pages);
    open(std::vector<PageSpec>(static_cast<size_t>(r.pages), PageSpec("[0 0 612 20]")));
    size_t during = 0;
    auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        C::notificationZoomBegin(), nullptr,
        [&](const mira::platform::Notification&) { during = pages->thumbnailRenderViews().size(); });
    driver->pinch(centre(), 1.5);
    advance(1000);
    mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    EXPECT_GE(during, r.lo);
    EXPECT_LE(during, r.hi);
    EXPECT_TRUE(pages->thumbnailRenderViews().empty()) << "torn down at zoom end";
    close();
  }
}

TEST_P(MiraPanAndZoomScrollViewTest, PushedZoomAndOffsetApplyOnceAndAnEchoOfTheSameStateChangesNothing) {
  open(Letters(6));
  const size_t views = pages->renderViews().size();
  ASSERT_GT(views, 0u);
  // The state the view already shows: nothing removed.
  const QorSize g = manager->getGalleySize();
  const QorPoint o = manager->getScrollOffset();
  pages->updateZoom(manager->getZoomLevel(), {g.width, g.height}, {o.x, o.y}, false);
  EXPECT_EQ(pages->renderViews().size(), views);
  // A pushed offset moves the view and empties it until the next layout.
  manager->setScrollOffset(0, static_cast<int32_t>(300 * s()));
  EXPECT_NEAR(pages->contentOffset().y, 300, 0.5);
  paint();
  expectInStep();
  EXPECT_TRUE(complete());

  // An offset of 0 pushed while the view is pulled above its top keeps the negative offset.
  pages->setContentOffset(Point{0, -40});
  pages->updateZoom(manager->getZoomLevel(), {g.width, g.height}, {0, 0}, false);
  EXPECT_EQ(pages->contentOffset().y, -40);
}

TEST_P(MiraPanAndZoomScrollViewTest, RotationSetsTheOffsetTwiceAPointApartAndExtendsTheGridUpwards) {
  open(Letters(8));
  manager->setScrollOffset(0, static_cast<int32_t>(1200 * s()));
  paint();
  std::vector<double> ys;
  const uint64_t kvo = pages->observe("contentOffset", [&](const mira::platform::Value&, const mira::platform::Value& now) {
    ys.push_back(now["y"].numberValue().value_or(-1));
  });
  pages->willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation::Portrait, 0.3);
  EXPECT_TRUE(pages->actuallyChangingOrientation());
  ys.clear();
  const QorPoint o = manager->getScrollOffset();
  manager->setZoomAndScrollOffset(manager->getZoomLevel(), o.x, o.y + static_cast<int32_t>(20 * s()));
  ASSERT_GE(ys.size(), 2u);
  EXPECT_EQ(ys[ys.size() - 2], ys.back() + 1);
  Trace();
  pages->setNeedsLayout();
  window->layoutIfNeeded();
  EXPECT_EQ(Trace(), "orientationChanged(view) ");
  // The grid reaches one screen above the offset.
  double top = 1e9;
  for (View* v : pages->renderViews()) top = std::min(top, v->frame().minY());
  EXPECT_LE(top, pages->contentOffset().y - pages->bounds().size.height + 256 / s());
  pages->didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation::LandscapeLeft);
  EXPECT_FALSE(pages->actuallyChangingOrientation());
  pages->removeObservation(kvo);
  paint();
  EXPECT_EQ(Trace(), "");

  // Outside a rotation, or from a zero size, setting the content size only sets it.
  std::vector<Ref<View>> before(pages->subviews().begin(), pages->subviews().end());
  pages->setContentSize({pages->contentSize().width * 2, pages->contentSize().height});
  for (const Ref<View>& v : before) EXPECT_TRUE(v->transform().isIdentity());
}

TEST_P(MiraPanAndZoomScrollViewTest, WholePageViewsInsteadOfTilesWhenTheContentFillsTheBoundsAndInactiveViewsUseTheirFit) {
  open(Letters(3), kViewModeSinglePage, 1);
  // A page view that is not active lays itself out at its page's fit zoom, one view over its bounds.
  EXPECT_FALSE(pages->active());
  pages->setNeedsLayout();
  window->layoutIfNeeded();
  ASSERT_EQ(pages->renderViews().size(), 1u);
  auto* view = dynamic_cast<MiraRenderView*>(pages->renderViews().front());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame(), pages->bounds());
  EXPECT_EQ(view->tileKey().mZoomLevel, manager->getNavigationState()->getFitZoom(1));
  EXPECT_EQ(view->tileKey().mPageNum, 1);
  // It refuses double taps, so the next handler gets them, and hosts no platform views.
  EXPECT_FALSE(pages->wantsDoubleTapGesture(1, 1, {10, 10}));
  auto overlay = make<Overlay>(MiraPlatformView::IntegralRect{0, 0, 10, 10}, false);
  pages->attachPlatformView(overlay.get());
  EXPECT_EQ(overlay->superview(), nullptr);

  pages->activate();
  EXPECT_TRUE(pages->active());
  EXPECT_EQ(manager->getCurrentPage(), 1);
  EXPECT_TRUE(pages->wantsDoubleTapGesture(1, 1, {10, 10}));
  paint();
  // At the fit the page's content is the screen: one view of the content size.
  ASSERT_EQ(pages->contentSize(), pages->bounds().size);
  ASSERT_EQ(pages->renderViews().size(), 1u);
  EXPECT_EQ(pages->renderViews().front()->frame().size, pages->contentSize());
  pages->attachPlatformView(overlay.get());
  EXPECT_EQ(overlay->superview(), pages.get());
  pages->detachPlatformView(overlay.get());
  EXPECT_EQ(overlay->superview(), nullptr);
}

TEST_P(MiraPanAndZoomScrollViewTest, DoubleTapZoomsInAtTheFitAndBackOutFromAnyOtherZoom) {
  open(Letters(3));
  const double fit = manager->getMinimumZoomLevel();
  ASSERT_NEAR(manager->getZoomLevel(), fit, 1e-9);
  Trace();
  EXPECT_EQ(pages->handleDoubleTapGesture(1, 0, {static_cast<int32_t>(200 * s()), static_cast<int32_t>(200 * s())}, false),
            kGestureHandledStop);
  advance(1000);
  paint();
  EXPECT_EQ(Trace(), "doubleTapBegin panBegin(view) zoomBegin zoomEnd panEnd(view) doubleTapEnd ");
  EXPECT_NEAR(manager->getZoomLevel(), manager->getDoubleTapZoomLevel(), 1e-4);
  expectInStep();
  EXPECT_FALSE(pages->actuallyZoomingToRect());
  EXPECT_TRUE(complete());

  // Above the double-tap level too, a double tap zooms back to the fit.
  for (double z : {manager->getDoubleTapZoomLevel(), manager->getDoubleTapZoomLevel() * 1.5}) {
    if (z > manager->getMaximumZoomLevel()) continue;
    manager->setZoomAndScrollOffset(z, 0, 0);
    paint();
    pages->handleDoubleTapGesture(2, 0, {100, 100}, false);
    advance(1000);
    paint();
    EXPECT_NEAR(manager->getZoomLevel(), fit, 1e-9) << z;
    expectInStep();
  }
}

TEST_P(MiraPanAndZoomScrollViewTest, PlatformViewsFollowThePinchAndFloatingViewsHideDuringIt) {
  open(Letters(3));
  const double z = manager->getZoomLevel();
  const QorRect page = manager->getPageRectAtZoom(0, z);
  auto follows = make<Overlay>(MiraPlatformView::IntegralRect{page.x0 + 100, page.y0 + 100, page.x0 + 300, page.y0 + 200},
                               false);
  auto hides = make<Overlay>(MiraPlatformView::IntegralRect{page.x0, page.y0, page.x0 + 50, page.y0 + 50}, true);
  auto floater = make<Floater>();
  floater->setFrame(Rect::make(10, 10, 20, 20));
  pages->attachPlatformView(follows.get());
  pages->attachPlatformView(hides.get());
  pages->addSubview(floater.get());
  pages->correctForPlatformViewRoundingError();
  paint();
  EXPECT_EQ(pages->subviews().back().get(), floater.get()) << "floating views end on top";
  bool hiddenDuring = false, floaterHiddenDuring = false;
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      C::notificationZoomBegin(), nullptr, [&](const mira::platform::Notification&) {
        hiddenDuring = hides->isHidden();
        floaterHiddenDuring = floater->isHidden();
      });
  driver->pinch(centre(), 2.0);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  paint();
  EXPECT_TRUE(hiddenDuring);
  EXPECT_TRUE(floaterHiddenDuring);
  EXPECT_FALSE(hides->isHidden());
  EXPECT_FALSE(floater->isHidden());
  // After the zoom the overlays sit exactly on their galley rectangles at the new zoom.
  const double k = manager->getZoomLevel() / z;
  EXPECT_GT(k, 1.5);
  for (Overlay* o : {follows.get(), hides.get()}) {
    const auto r = o->getQorRect(manager.get());
    EXPECT_EQ(o->frame(), Rect::make(r.left / s(), r.top / s(), (r.right - r.left) / s(), (r.bottom - r.top) / s()));
  }
}

TEST_P(MiraPanAndZoomScrollViewTest, CaretRuleAndScrollToVisibleAboveTheKeyboard) {
  open(Letters(6));
  manager->setScrollOffset(0, static_cast<int32_t>(400 * s()));
  paint();
  const Rect b = pages->bounds();
  // A keyboard over the lower half of the window.
  const double kbTop = screen.size.height / 2;
  const mira::platform::Value frame(mira::platform::Value::Dictionary{
      {"x", 0.0}, {"y", kbTop}, {"width", screen.size.width}, {"height", screen.size.height - kbTop}});
  mira::platform::Value info(mira::platform::Value::Dictionary{{mira::ui::Keyboard::kFrameEndUserInfoKey, frame}});
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::ui::Keyboard::kDidChangeFrameNotification,
                                                                          nullptr, info);
  ASSERT_TRUE(MiraApp::keyboardVisible());
  const double visibleBottom = b.minY() + kbTop;

  struct Row {
    const char* name;
    Rect field;    // in content points
    Rect caret;    // in the field's coordinates
    double wantY;  // the content offset's y afterwards
  };
  const double y0 = b.minY();
  const Row rows[] = {
      {"inside", Rect::make(50, y0 + 40, 200, 30), {}, y0},
      {"below", Rect::make(50, visibleBottom + 100, 200, 30), {}, y0 + 130},
      {"above", Rect::make(50, y0 - 200, 200, 30), {}, y0 - 200},
      // Taller than the space above the keyboard: its caret, grown by 20 points, comes into view.
      {"tall field", Rect::make(50, y0 + 10, 200, kbTop + 400), Rect::make(5, kbTop + 300, 2, 18),
       y0 + 10 + kbTop + 300 + 18 + 20 - kbTop},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pages->setContentOffset(Point{0, y0});
    auto field = make<TextOverlay>(MiraPlatformView::IntegralRect{}, false);
    field->caret = r.caret;
    field->setFrame(r.field);
    pages->addSubview(field.get());
    Trace();
    pages->scrollViewToVisible(field.get(), field->bounds());
    advance(1000);
    EXPECT_NEAR(pages->contentOffset().y, r.wantY, 0.01);
    EXPECT_EQ(Trace(), r.wantY == y0 ? "animatedScrollEnd " : "animatedScrollBegin animatedScrollEnd ");
    field->removeFromSuperview();
  }
  // The keyboard's frame change brings the first responder's platform view into sight.
  pages->setContentOffset(Point{0, y0});
  auto field = make<TextOverlay>(MiraPlatformView::IntegralRect{}, false);
  field->setFrame(Rect::make(50, visibleBottom + 50, 100, 20));
  pages->addSubview(field.get());
  ASSERT_TRUE(field->becomeFirstResponder());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::ui::Keyboard::kDidChangeFrameNotification,
                                                                          nullptr, info);
  advance(1000);
  EXPECT_NEAR(pages->contentOffset().y, y0 + 70, 0.01);
  field->resignFirstResponder();
  info = mira::platform::Value(mira::platform::Value::Dictionary{});
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::ui::Keyboard::kDidChangeFrameNotification,
                                                                          nullptr, info);
}

TEST_P(MiraPanAndZoomScrollViewTest, StaleZoomedViewsStayWhileSharpViewsUnderThemPaintAndGoOnceTheScreenIsComplete) {
  open(Letters(4));
  ASSERT_TRUE(complete());
  const Rect b = pages->bounds();
  const QorTileKey sharp = QorTileKey{{0, 0}, manager->getZoomLevel(), -1, kViewModeContinuous, {100, 100}, 1, kTileTypePage};
  struct Row {
    const char* name;
    int32_t zoomedState;      // the stale view's painted state
    QorPageNum zoomedPage;    // the page its key names
    int32_t underState;       // -1: no view under it
    int32_t underType;
    bool kept;
  };
  const Row rows[] = {
      {"unpainted stale view goes at once", 1, -1, 1, kTileTypePage, false},
      {"kept while the sharp view under it paints", 2, -1, 1, kTileTypePage, true},
      {"an unpainted thumbnail under it keeps nothing", 2, -1, 1, kTileTypeThumbnail, false},
      {"goes once the screen is complete", 2, -1, 2, kTileTypePage, false},
      {"goes when it shows another page", 2, 2, -1, kTileTypePage, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QorTileKey key = sharp;
    key.mPageNum = r.zoomedPage;
    auto stale = make<MiraImageBackedRenderView>(Rect::make(b.origin.x, b.origin.y, 50, 50),
                                                 MiraWeakDocController(controller.get()), key);
    stale->setPaintedState(r.zoomedState);
    stale->setTransform(mira::platform::AffineTransform::scale(2, 2));
    pages->addSubview(stale.get());
    Ref<MiraImageBackedRenderView> under;
    if (r.underState >= 0) {
      QorTileKey k = sharp;
      k.mTileType = r.underType;
      under = make<MiraImageBackedRenderView>(Rect::make(b.origin.x + 10, b.origin.y + 10, 50, 50),
                                              MiraWeakDocController(controller.get()), k);
      under->setPaintedState(r.underState);
      pages->addSubview(under.get());
    }
    pages->layoutStaleTransformedViews();
    EXPECT_EQ(stale->superview() == pages.get(), r.kept);
    stale->removeFromSuperview();
    if (under) under->removeFromSuperview();
  }
}

TEST_P(MiraPanAndZoomScrollViewTest, MemoryMappedTilesShowInImageBackedViewsOverPageThumbnailsReusedByKey) {
  MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(true);
  open(Letters(3));
  ASSERT_TRUE(complete());
  std::vector<View*> views = pages->renderViews();
  ASSERT_FALSE(views.empty());
  size_t thumbnails = 0;
  for (View* v : views) {
    auto* r = dynamic_cast<MiraImageBackedRenderView*>(v);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->layer()->contents, nullptr);
    if (r->tileKey().mTileType != kTileTypeThumbnail) continue;
    ++thumbnails;
    // A page's thumbnail covers the page, behind the page's tiles.
    const QorRect pr = manager->getPageRectAtZoom(r->tileKey().mPageNum, manager->getZoomLevel());
    EXPECT_EQ(r->frame(), Rect::make(pr.x0 / s(), pr.y0 / s(), (pr.x1 - pr.x0) / s(), (pr.y1 - pr.y0) / s()));
    const auto& subs = pages->subviews();
    const auto at = std::find_if(subs.begin(), subs.end(), [&](const Ref<View>& x) { return x.get() == v; });
    for (auto it = subs.begin(); it != at; ++it) {
      auto* before = dynamic_cast<MiraRenderView*>(it->get());
      EXPECT_TRUE(!before || before->tileKey().mTileType == kTileTypeThumbnail);
    }
  }
  EXPECT_GE(thumbnails, 1u);
  // A tile already shown is found by its key, not made again; a redraw request asks for a layout.
  quiesce();
  ASSERT_FALSE(pages->needsLayout());
  views = pages->renderViews();
  auto* shown = dynamic_cast<MiraImageBackedRenderView*>(views.back());
  pages->guaranteeRenderViewWithFrame(shown->frame(), shown->tileKey(), kTileStatePainted, 0,
                                      shown->layer()->contents, true);
  EXPECT_EQ(pages->renderViews().size(), views.size());
  EXPECT_FALSE(pages->needsLayout());
  pages->requestCanvasRedraw(shown->tileKey());
  EXPECT_TRUE(pages->needsLayout());
  // Flicking keeps only what covers the screen.
  driver->flick({centre().x, screen.size.height * 0.8}, {centre().x, screen.size.height * 0.2});
  paint();
  for (View* v : pages->renderViews()) EXPECT_TRUE(v->frame().intersects(pages->bounds()));
  expectInStep();
}

INSTANTIATE_TEST_SUITE_P(Devices, MiraPanAndZoomScrollViewTest, ::testing::Values("tablet", "phone"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace talvoreader::testing
