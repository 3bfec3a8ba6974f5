// The page gesture view on the virtual clock, in both device profiles: touches injected through the
// window reach a recording handler of the document-view manager as taps, double taps, long presses
// and drags with one gesture id per gesture and galley points in pixels.
#include "reader_ios_src/MiraPageGestures.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RenderViewTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Point;
using mira::platform::Rect;
using mira::ui::TouchPhase;

// Wants the kinds it is told to and writes every call as "kind[phase] id x,y".
class Recorder : public mira::platform::Object, public QorDocViewHandlerProtocol {
 public:
  // The four wants answers read the public flags at the moment of the call, so a test can change
  // its mind between two gestures. Page number and point are ignored: a kind is wanted everywhere
  // or nowhere.
  bool wantsTapGesture(GestureID, QorPageNum, QorPoint) override { return wantTap; }
  bool wantsDoubleTapGesture(GestureID, QorPageNum, QorPoint) override { return wantDoubleTap; }
  bool wantsDragGesture(GestureID, QorPageNum, QorPoint) override { return wantDrag; }
  bool wantsLongPressGesture(GestureID, QorPageNum, QorPoint) override { return wantLongPress; }
  GestureResponse handleTapGesture(GestureID id, QorPageNum, QorPoint p, bool) override {
    return note("tap", 0, id, p);
  }
  GestureResponse handleDoubleTapGesture(GestureID id, QorPageNum, QorPoint p, bool) override {
    return note("double", 0, id, p);
  }
  GestureResponse handleDragGesture(GestureID id, GesturePhase phase, QorPageNum, QorPoint p, bool) override {
    return note("drag", phase, id, p);
  }
  GestureResponse handleLongPressGesture(GestureID id, GesturePhase phase, QorPageNum, QorPoint p, bool) override {
    return note("press", phase, id, p);
  }
  bool ignoreGesturesDuringOnScreenRendering() override { return false; }

  // One recorded call. Phase is 0 for taps and double taps, which have none; page number and the
  // trailing bool are dropped, so no test here can check them.
  struct Call {
    std::string kind;
    int phase;
    GestureID id;
    int32_t x, y;
  };
  std::vector<Call> calls;
  bool wantTap = true, wantDoubleTap = true, wantDrag = true, wantLongPress = true;

 private:
  // Every handle method ends here, so calls holds the kinds interleaved in order of arrival. The
  // answer is kGestureHandled whatever the kind or phase.
  GestureResponse note(const char* kind, int phase, GestureID id, QorPoint p) {
    calls.push_back({kind, phase, id, p.x, p.y});
    return kGestureHandled;
  }
};

// Joins the calls into one string for a single comparison. Phase 0 is left out and a space follows
// each entry, the last too: a long press with phases 1, 2 and 3 reads "press1 press2 press3 ", and
// a tap "tap ".
std::string Kinds(const std::vector<Recorder::Call>& calls) {
  std::ostringstream s;
  for (const auto& c : calls) s << c.kind << (c.phase ? std::to_string(c.phase) : "") << ' ';
  return s.str();
}

class MiraPageGesturesTest : public ReaderClockTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Builds from the document up to the touch driver; each step uses the ones before it. The
  // manager holds plain pointers to the document and the loader, and the page view reaches the
  // manager through the controller.
  void SetUp() override {
    ReaderClockTest::SetUp();
    saved_ = mira::ui::Screen::mainScreen().profile();
    // The profile has to be in place before the bounds are read on the next line, since the
    // window, the host and the page view all take their size from them. The screen is shared by
    // the whole process, so the old profile is kept for TearDown.
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    const Rect screen = mira::ui::Screen::mainScreen().bounds();
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "g.pdf", MakePdf(std::vector<PageSpec>(3))));
    OpenDocument(*doc);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 640, 1136);
    QorLastViewedPosition p;
    p.viewMode = kViewModeContinuous;
    manager->applyInitialPosition(p);
    controller = mira::platform::make<TestController>(manager.get());
    recorder = mira::platform::make<Recorder>();
    manager->addHandler(new MiraDocViewHandler(recorder.get()));

    window = mira::platform::make<mira::ui::Window>(screen);
    window->makeKeyAndVisible();
    // A plain host stands where the pan-and-zoom scroll view will be; the page view lies 10 points
    // down in it, so its superview's coordinates are the window's.
    host = mira::platform::make<mira::ui::View>(screen);
    window->addSubview(host.get());
    // The 10-point offset gives the point checks their force: they expect Pixel(p) of the window
    // point, so a point taken in the page view's own coordinates would come out 10 points too
    // high.
    pages = mira::platform::make<MiraPageGestureView>(
        Rect::make(0, 10, screen.size.width, screen.size.height - 10), MiraWeakDocController(controller.get()));
    host->addSubview(pages.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
    // The block captures the fixture, so the observer must be removed before the fixture goes;
    // TearDown does that first.
    observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        PVPageGesturesNotifications::gestureHappened(), nullptr, [this](const auto&) { ++happened; });
  }
  // Undoes SetUp from the top down: views go before the manager, and the manager before the
  // document it points to. The clock is run on for five seconds in between, while manager and
  // document still exist for whatever was scheduled.
  void TearDown() override {
    mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
    driver.reset();
    pages = nullptr;
    host = nullptr;
    window = nullptr;
    advance(5000);
    manager.reset();
    DestroyDocument(doc);
    mira::ui::Screen::mainScreen().setProfile(saved_);
    ReaderClockTest::TearDown();
  }
  // The galley pixel of a window point: the screen's scale applied, truncated.
  static QorPoint Pixel(Point p) {
    // The cast drops the fraction and does not round. At a scale of 2, the point 101.3, 203.8
    // becomes 202.6, 407.6 and so 202, 407; rounding would give 203, 408.
    const double s = zqdev::mainScreenScale();
    return {static_cast<int32_t>(p.x * s), static_cast<int32_t>(p.y * s)};
  }
  // The profile gives seconds and the driver waits in milliseconds. It is a method because the
  // interval depends on the profile set for the running test.
  double doubleTapMs() const { return mira::platform::DeviceProfile::current().doubleTapInterval * 1000; }

  mira::platform::DeviceProfile saved_;
  mira::testkit::ScratchDir dir{"mira-page-gestures-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  mira::platform::Ref<TestController> controller;
  mira::platform::Ref<Recorder> recorder;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::View> host;
  mira::platform::Ref<MiraPageGestureView> pages;
  std::unique_ptr<mira::platform::TestDriver> driver;
  mira::platform::Ref<mira::platform::Object> observer;
  // Counts gestureHappened notifications, which come for touches whether or not a gesture is then
  // recognised. It is never reset within a test, so the expected values are running totals.
  int happened = 0;
};

TEST_P(MiraPageGesturesTest, ViewIsBuiltAsTheRecognizerOrderAndFailureRequirementsSay) {
  const auto& r = pages->gestureRecognizers();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].get(), pages->anyGesture());
  EXPECT_EQ(r[1].get(), pages->singleTap());
  EXPECT_EQ(r[2].get(), pages->doubleTap());
  EXPECT_EQ(r[3].get(), pages->longPress());
  EXPECT_EQ(r[4].get(), pages->drag());
  EXPECT_EQ(pages->doubleTap()->numberOfTapsRequired, 2u);
  EXPECT_TRUE(pages->singleTap()->delaysTouchesBegan && pages->doubleTap()->delaysTouchesBegan);
  // This requirement is what holds a single tap back until the double tap has failed, the delay
  // the next test measures.
  ASSERT_EQ(pages->singleTap()->failureRequirements().size(), 1u);
  EXPECT_EQ(pages->singleTap()->failureRequirements()[0].lock().get(), pages->doubleTap());
  EXPECT_EQ(pages->drag()->delegate, pages->dragDelegate());
  EXPECT_NE(pages->docViewHandler(), nullptr);
  EXPECT_EQ(PVPageGesturesNotifications::gestureHappened(), "PVPageGesturesNotificationsgestureHappened");
}

TEST_P(MiraPageGesturesTest, TapIsReportedOnlyAfterTheDoubleTapIntervalAndDoubleTapGivesNoTap) {
  const Point p{101.3, 203.8};
  driver->tap(p);
  EXPECT_TRUE(recorder->calls.empty()) << "the double tap may still come";
  driver->wait(doubleTapMs() + 50);
  ASSERT_EQ(Kinds(recorder->calls), "tap ");
  EXPECT_EQ(recorder->calls[0].x, Pixel(p).x);
  EXPECT_EQ(recorder->calls[0].y, Pixel(p).y);
  EXPECT_EQ(recorder->calls[0].id, pages->singleTapDelegate()->gestureID());
  EXPECT_EQ(happened, 1);

  recorder->calls.clear();
  driver->doubleTap(p);
  driver->wait(doubleTapMs() + 50);
  ASSERT_EQ(Kinds(recorder->calls), "double ");
  EXPECT_EQ(recorder->calls[0].x, Pixel(p).x);
  EXPECT_EQ(recorder->calls[0].y, Pixel(p).y);
  // The total is one for the single tap and two for the touches of the double tap.
  EXPECT_EQ(happened, 3) << "every touch is announced";
}

// The pages move while a tap waits to be known (the bars slide away and shift them up, or back down):
// the tap is taken where its finger came down on the pages as they were shown, not where that point
// of the window lies on them once the tap is known.
TEST_P(MiraPageGesturesTest, TapIsTakenWhereItsFingerCameDownWhenThePagesMoveBeforeItIsKnown) {
  const Point p{101.3, 203.8};
  for (const double shift : {-44.0, 44.0}) {
    SCOPED_TRACE(shift);
    recorder->calls.clear();
    // Puts the host back to rest before each tap; otherwise the second round would start with the
    // pages still 44 points up from the first.
    host->setFrame(mira::ui::Screen::mainScreen().bounds());
    driver->tap(p);
    // The move falls between lift-off and the end of the double-tap interval. Were the point
    // converted only afterwards, y would be 247.8 for the shift of -44 and 159.8 for +44, instead
    // of 203.8.
    host->setFrame(mira::ui::Screen::mainScreen().bounds().offsetBy(0, shift));
    driver->wait(doubleTapMs() + 50);
    ASSERT_EQ(Kinds(recorder->calls), "tap ");
    EXPECT_EQ(recorder->calls[0].x, Pixel(p).x);
    EXPECT_EQ(recorder->calls[0].y, Pixel(p).y);
  }
  // A tap on pages at rest after the moved ones is taken where it is.
  recorder->calls.clear();
  const Point q{40.2, 120.6};
  driver->tap(q);
  driver->wait(doubleTapMs() + 50);
  ASSERT_EQ(Kinds(recorder->calls), "tap ");
  // The host still stands 44 points down from the last round, so the window's 120.6 lies at 76.6
  // on the pages.
  EXPECT_EQ(recorder->calls[0].y, Pixel({q.x, q.y - 44}).y);
}

TEST_P(MiraPageGesturesTest, LongPressGivesBeganChangedEndedWithOneIdAndTheLastChangedPoint) {
  const Point a{60.7, 300.2}, b{64.9, 303.6};
  driver->send({{0, TouchPhase::Began, a}});
  // The wait outlasts the press duration by 100 ms with the finger still, so the press has begun
  // at a before the move to b.
  driver->wait(mira::platform::DeviceProfile::current().longPressDuration * 1000 + 100);
  driver->send({{0, TouchPhase::Moved, b}});
  driver->wait(50);
  // The lift-off differs from b by more than a pixel in both directions, so the checks below can
  // tell which point the end reports.
  driver->send({{0, TouchPhase::Ended, Point{66.1, 305.5}}});
  driver->settle();
  ASSERT_EQ(Kinds(recorder->calls), "press1 press2 press3 ");
  const GestureID id = recorder->calls[0].id;
  EXPECT_GT(id, 0);
  for (const auto& c : recorder->calls) EXPECT_EQ(c.id, id);
  EXPECT_EQ(recorder->calls[0].x, Pixel(a).x);
  EXPECT_EQ(recorder->calls[0].y, Pixel(a).y);
  EXPECT_EQ(recorder->calls[1].x, Pixel(b).x);
  EXPECT_EQ(recorder->calls[2].x, Pixel(b).x) << "the end repeats the last changed point, not the lift-off";
  EXPECT_EQ(recorder->calls[2].y, Pixel(b).y);
  EXPECT_EQ(pages->longPressDelegate()->lastPoint().x, Pixel(b).x);
  EXPECT_EQ(happened, 1);
}

TEST_P(MiraPageGesturesTest, DragGivesBeganChangedEndedWithOneIdAndTheLastChangedPoint) {
  const Point from{40.2, 200.6}, to{180.7, 420.3};
  driver->send({{0, TouchPhase::Began, from}});
  // Ten equal moves a frame apart; the fifth, for example, is at 110.45, 310.45. The last lands on
  // the target, which the end must then repeat.
  for (int i = 1; i <= 10; ++i) {
    driver->wait(mira::platform::TestDriver::kFrameMs);
    driver->send({{0, TouchPhase::Moved, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10}}});
  }
  driver->wait(mira::platform::TestDriver::kFrameMs);
  driver->send({{0, TouchPhase::Ended, Point{190.1, 430.9}}});
  driver->settle();
  // How many changed calls arrive is left open. Three calls at the least also keep the size() - 2
  // index below valid and distinct from the first call.
  ASSERT_GE(recorder->calls.size(), 3u) << Kinds(recorder->calls);
  EXPECT_EQ(recorder->calls.front().kind + std::to_string(recorder->calls.front().phase), "drag1");
  EXPECT_EQ(recorder->calls[recorder->calls.size() - 2].phase, kGesturePhaseChanged);
  const auto& end = recorder->calls.back();
  EXPECT_EQ(end.kind + std::to_string(end.phase), "drag3");
  for (const auto& c : recorder->calls) EXPECT_EQ(c.id, recorder->calls.front().id);
  EXPECT_EQ(end.x, Pixel(to).x) << "the end repeats the last changed point, not the lift-off";
  EXPECT_EQ(end.y, Pixel(to).y);
  EXPECT_EQ(happened, 1);
}

TEST_P(MiraPageGesturesTest, DisabledKindRefusesToBeginAndConsumesNoId) {
  const Point p{120, 240};
  driver->tap(p);
  driver->wait(doubleTapMs() + 50);
  ASSERT_EQ(recorder->calls.size(), 1u);
  const GestureID first = recorder->calls[0].id;

  // Bits 4 and 2 are switched off by separate calls and back on by one call with both. The
  // recorder still wants every kind, so the silence comes from the manager's mask.
  manager->disableGestures(1u << 4);
  driver->tap(p);
  driver->wait(doubleTapMs() + 50);
  EXPECT_EQ(recorder->calls.size(), 1u) << "no tap while taps are disabled";
  manager->disableGestures(1u << 2);
  driver->drag({50, 200}, {150, 300});
  EXPECT_EQ(recorder->calls.size(), 1u) << "no drag while drags are disabled";
  manager->enableGestures((1u << 4) | (1u << 2));

  driver->tap(p);
  driver->wait(doubleTapMs() + 50);
  ASSERT_EQ(recorder->calls.size(), 2u);
  // Ids are handed out consecutively, so a tap or drag that took one while disabled would leave a
  // gap here.
  EXPECT_EQ(recorder->calls[1].id, first + 1) << "the refused gestures took no id";
  // Three taps and one drag, the two refused gestures included.
  EXPECT_EQ(happened, 4);
}

TEST_P(MiraPageGesturesTest, GestureNoHandlerWantsNeverBegins) {
  recorder->wantTap = recorder->wantDoubleTap = recorder->wantDrag = recorder->wantLongPress = false;
  driver->tap({100, 200});
  driver->wait(doubleTapMs() + 50);
  driver->drag({50, 200}, {150, 300});
  driver->longPress({100, 200});
  EXPECT_TRUE(recorder->calls.empty()) << Kinds(recorder->calls);
  // After being refused, the drag recognizer is back at Possible, ready for another touch.
  EXPECT_EQ(pages->drag()->state(), mira::ui::GestureRecognizerState::Possible);
  EXPECT_EQ(happened, 3) << "the touches were announced all the same";

  // Without a manager nothing begins either.
  controller->setManager(nullptr);
  // With the tap wanted again, the missing manager is the one thing left to keep it from being
  // reported.
  recorder->wantTap = true;
  driver->tap({100, 200});
  driver->wait(doubleTapMs() + 50);
  EXPECT_TRUE(recorder->calls.empty());
}

// Runs every test once for each profile. The profile name becomes the test's suffix, and
// googletest accepts only letters, digits and underscores there, so a name with other characters
// would need converting in the lambda.
INSTANTIATE_TEST_SUITE_P(Devices, MiraPageGesturesTest, ::testing::Values("tablet", "phone"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace talvoreader::testing
