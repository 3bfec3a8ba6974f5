#include "VirtualClockTest.h"
#include "platform/uikit/NavigationController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using Log = std::vector<std::string>;

class Logged : public ViewController {
 public:
  Logged(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  void viewWillAppear(bool) override { add("willAppear", isMovingToParentViewController()); }
  void viewDidAppear(bool) override { add("didAppear", isMovingToParentViewController()); }
  void viewWillDisappear(bool) override { add("willDisappear", isMovingFromParentViewController()); }
  void viewDidDisappear(bool) override { add("didDisappear", isMovingFromParentViewController()); }
  void willMoveToParentViewController(ViewController* p) override {
    ViewController::willMoveToParentViewController(p);
    add(p ? "willMoveTo" : "willMoveFrom");
  }
  void didMoveToParentViewController(ViewController* p) override {
    add(p ? "didMoveTo" : "didMoveFrom");
    ViewController::didMoveToParentViewController(p);
  }

 private:
  void add(const std::string& s, bool moving = false) { log_.push_back(name_ + "." + s + (moving ? " moving" : "")); }
  std::string name_;
  Log& log_;
};

class Delegate : public NavigationControllerDelegate {
 public:
  explicit Delegate(Log& log) : log_(log) {}
  void willShowViewController(NavigationController&, ViewController& c, bool) override { log_.push_back("willShow " + c.title()); }
  void didShowViewController(NavigationController&, ViewController& c, bool) override { log_.push_back("didShow " + c.title()); }

 private:
  Log& log_;
};

class NavigationControllerTest : public ui_test::KeyWindowTest<> {
 protected:
  void SetUp() override {
    KeyWindowTest::SetUp();
    a_ = make<Logged>("A", log_);
    nav_ = make<NavigationController>(a_.get());
    nav_->delegate = &delegate_;
    SetRootViewController(*window_, nav_.get());
  }
  void TearDown() override {
    SetRootViewController(*window_, nullptr);
    KeyWindowTest::TearDown();
  }
  void settle(bool animated) { Clock::shared().advance(animated ? 400 : 0); }

  Log log_;
  Delegate delegate_{log_};
  Ref<Logged> a_;
  Ref<NavigationController> nav_;
};

TEST_F(NavigationControllerTest, PushAndPopCallAppearanceInThePlatformsOrder) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    auto b = make<Logged>("B", log_);
    log_.clear();
    nav_->pushViewController(b.get(), animated);
    EXPECT_EQ(nav_->viewControllers(), (std::vector<ViewController*>{a_.get(), b.get()}));
    settle(animated);
    EXPECT_EQ(log_, (Log{"B.willMoveTo", "A.willDisappear", "B.willAppear moving", "willShow B", "A.didDisappear",
                         "B.didAppear moving", "B.didMoveTo", "didShow B"}));
    EXPECT_EQ(b->view()->window(), window_.get());
    EXPECT_EQ(a_->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->frame().origin.y, NavigationBar::kHeight);
    EXPECT_EQ(b->navigationController(), nav_.get());

    log_.clear();
    Ref<ViewController> popped = nav_->popViewControllerAnimated(animated);
    EXPECT_EQ(popped.get(), b.get());
    settle(animated);
    EXPECT_EQ(log_, (Log{"B.willMoveFrom", "B.willDisappear moving", "A.willAppear", "willShow A", "B.didDisappear moving",
                         "A.didAppear", "B.didMoveFrom", "didShow A"}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(b->view()->window(), nullptr);
  }
}

TEST_F(NavigationControllerTest, PopToRootSkipsTheControllersBetweenAndRefusesDuringAnimation) {
  auto b = make<Logged>("B", log_);
  auto c = make<Logged>("C", log_);
  nav_->pushViewController(b.get(), false);
  nav_->pushViewController(c.get(), true);
  nav_->popViewControllerAnimated(false);  // refused while the push animates
  settle(true);
  EXPECT_EQ(nav_->viewControllers().size(), 3u);
  log_.clear();
  auto popped = nav_->popToRootViewControllerAnimated(true);
  settle(true);
  ASSERT_EQ(popped.size(), 2u);
  EXPECT_EQ(log_, (Log{"C.willMoveFrom", "B.willMoveFrom", "C.willDisappear moving", "A.willAppear", "willShow A",
                       "C.didDisappear moving", "A.didAppear", "C.didMoveFrom", "B.didMoveFrom", "didShow A"}));
  EXPECT_EQ(nav_->viewControllers(), std::vector<ViewController*>{a_.get()});
}

TEST_F(NavigationControllerTest, BarShowsTitlesBackButtonAndItems) {
  auto b = make<Logged>("B", log_);
  int taps = 0;
  b->navigationItem()->setRightBarButtonItem(make<BarButtonItem>(BarButtonSystemItem::Done, [&](BarButtonItem&) { ++taps; }));
  nav_->pushViewController(b.get(), false);
  nav_->view()->layoutIfNeeded();
  NavigationBar* bar = nav_->navigationBar();
  ASSERT_NE(bar->backButtonView(), nullptr);
  EXPECT_EQ(dynamic_cast<Label*>(bar->backButtonView())->text(), "\u2039 A");
  EXPECT_EQ(dynamic_cast<Label*>(bar->titleView())->text(), "B");

  platform::TestDriver driver(*window_);
  View* done = b->navigationItem()->rightBarButtonItem()->view();
  ASSERT_NE(done, nullptr);
  driver.tap(done->convertPointToView({done->bounds().size.width / 2, done->bounds().size.height / 2}, nullptr));
  EXPECT_EQ(taps, 1);
  View* back = bar->backButtonView();
  driver.tap(back->convertPointToView({back->bounds().size.width / 2, back->bounds().size.height / 2}, nullptr));
  driver.wait(500);
  EXPECT_EQ(nav_->viewControllers(), std::vector<ViewController*>{a_.get()});

  // Hiding the back button; hiding the bar gives the content its room.
  b->navigationItem()->hidesBackButton = true;
  nav_->pushViewController(b.get(), false);
  EXPECT_EQ(nav_->navigationBar()->backButtonView(), nullptr);
  nav_->setNavigationBarHidden(true, true);
  driver.wait(500);
  EXPECT_EQ(b->view()->frame(), window_->bounds());
  nav_->setToolbarHidden(false, false);
  EXPECT_EQ(b->view()->frame().size.height, window_->bounds().size.height - Toolbar::kHeight);
}

// A controller that extends under the bars has the whole view whether they show or not; the stack
// tells the bars' overlap and calls barsDidChange as each comes or goes.
TEST_F(NavigationControllerTest, AControllerUnderTheBarsKeepsItsFrameAsTheyComeAndGo) {
  struct Stack : NavigationController {
    using NavigationController::NavigationController;
    std::vector<EdgeInsets> told;
    void barsDidChange() override { told.push_back(barInsets()); }
  };
  auto b = make<Logged>("B", log_);
  b->extendsUnderBars = true;
  auto stack = make<Stack>(b.get());
  SetRootViewController(*window_, stack.get());
  stack->view()->layoutIfNeeded();
  const Rect whole = window_->bounds();
  EXPECT_EQ(b->view()->frame(), whole);
  EXPECT_EQ(stack->barInsets(), (EdgeInsets{NavigationBar::kHeight, 0, 0, 0}));
  stack->setToolbarHidden(false, true);
  stack->setNavigationBarHidden(true, true);
  settle(true);
  EXPECT_EQ(b->view()->frame(), whole);
  EXPECT_EQ(stack->told, (std::vector<EdgeInsets>{{NavigationBar::kHeight, 0, Toolbar::kHeight, 0}, {0, 0, Toolbar::kHeight, 0}}));
  // A controller that does not extend under them is given the room between them.
  b->extendsUnderBars = false;
  stack->setNavigationBarHidden(false, false);
  EXPECT_EQ(b->view()->frame(), Rect::make(0, NavigationBar::kHeight, whole.size.width,
                                           whole.size.height - NavigationBar::kHeight - Toolbar::kHeight));
  SetRootViewController(*window_, nav_.get());
}

// A bar on its way in or out takes a press where the person sees it (the button is still or
// already nearly where it rests), quick or held, and never lets it through to the content under
// it; once hidden it takes none. Where the person saw it is the frame on the screen, though the
// press is taken when the bar has moved on; a bar sliding in takes a press where it comes to rest
// before it is seen there, and a press where the button of a bar sliding out stood is the button's
// (the person aimed at it before it set off).
TEST_F(NavigationControllerTest, ASlidingBarTakesPressesWhereItIsSeen) {
  struct Tapping : View {
    using View::View;
    int taps = 0;
    void touchesEnded(const TouchSet&, const Event&) override { ++taps; }
  };
  auto b = make<Logged>("B", log_);
  int done = 0;
  b->navigationItem()->setRightBarButtonItem(make<BarButtonItem>(BarButtonSystemItem::Done, [&](BarButtonItem&) { ++done; }));
  nav_->pushViewController(b.get(), false);
  auto page = make<Tapping>(b->view()->bounds());
  b->view()->addSubview(page.get());
  nav_->view()->layoutIfNeeded();
  View* button = b->navigationItem()->rightBarButtonItem()->view();
  const Point at = button->convertPointToView({button->bounds().size.width / 2, button->bounds().size.height / 2}, nullptr);
  platform::TestDriver driver(*window_);
  struct Case {
    const char* name;
    bool hideFirst;   // the bar is hidden and comes in, else it is shown and goes out
    double afterMs;   // into the slide
    double holdMs;
    double shownMs;   // into the slide, the frame on the screen as the press is taken (none: headless)
  };
  const Case cases[] = {
      {"a quick click as the bar goes out", false, 50, 0, -1},
      {"a held press as the bar comes in", true, 170, 500, -1},
      {"a click as the bar comes in", true, 180, 16, -1},
      {"a click on the first frame of the bar going out, taken late", false, 150, 0, 16},
      {"a click where the bar comes to rest, early in its slide in", true, 40, 0, 33},
      {"a click where the button stood, on the bar sliding out", false, 90, 0, 80},
      {"a click where the button stood, as the bar sliding out is nearly gone", false, 160, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nav_->setNavigationBarHidden(c.hideFirst, false);
    done = page->taps = 0;
    nav_->setNavigationBarHidden(!c.hideFirst, true);
    if (c.shownMs >= 0) {
      driver.wait(c.shownMs);
      Window::setShownAt(platform::Clock::shared().now());
    }
    driver.wait(c.afterMs - std::max(c.shownMs, 0.0));
    driver.send({{0, TouchPhase::Began, at}});
    driver.wait(c.holdMs);
    driver.send({{0, TouchPhase::Ended, at}});
    Window::setShownAt(std::nullopt);
    driver.wait(500);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(page->taps, 0);
  }
  nav_->setNavigationBarHidden(true, false);
  done = page->taps = 0;
  driver.tap(at);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(page->taps, 1);
}

TEST(ToolbarTest, FlexibleSpacesShareTheRoomLeftByFixedItems) {
  auto bar = make<Toolbar>(Rect::make(0, 0, 320, Toolbar::kHeight));
  auto left = make<BarButtonItem>("Left", nullptr);
  auto right = make<BarButtonItem>("Right", nullptr);
  bar->setItems({left, BarButtonItem::flexibleSpace(), BarButtonItem::fixedSpace(20), right});
  bar->layoutIfNeeded();
  EXPECT_NEAR(left->view()->frame().origin.x, 8, 1e-9);
  EXPECT_NEAR(right->view()->frame().origin.x + right->view()->frame().size.width, 312, 1e-9);
  EXPECT_EQ(bar->items()[2]->view()->frame().size.width, 20);
}

}  // namespace
}  // namespace mira::ui
