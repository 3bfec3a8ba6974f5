#include "platform/uikit/ScreenInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/Image.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;

// A view that notes the touches it is sent.
class Pad : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
  void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
  void touchesCancelled(const TouchSet&, const Event&) override { log.push_back("cancelled"); }
  std::vector<std::string> log;
};

struct Clicks : AlertViewDelegate, ActionSheetDelegate {
  void clickedButtonAtIndex(AlertView&, int i) override { alert.push_back(i); }
  void clickedButtonAtIndex(ActionSheet&, int i) override { sheet.push_back(i); }
  std::vector<int> alert, sheet;
};

// The main window of a session, its input entering as the screen's, with a pad over all of it.
class ScreenInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::shared().useVirtualTime();
    main_ = make<Window>();
    main_->setBackgroundColor(platform::Color::whiteColor());
    main_->makeKeyAndVisible();
    pad_ = make<Pad>(main_->bounds());
    main_->addSubview(pad_.get());
    SetReceivesScreenInput(*main_, true);
  }
  void TearDown() override {
    for (AlertView* a : AlertView::visibleAlerts()) a->forceDismiss();
    Clock::shared().advance(10000);
    main_ = nullptr;
    Clock::shared().useRealTime();
  }
  // A tap at the centre of `b`, entering by the main window as a person's or a script's does.
  void tap(View& b) {
    platform::TestDriver(*main_).tap(b.convertPointToView({b.bounds().size.width / 2, b.bounds().size.height / 2}, nullptr));
    Clock::shared().advance(1000);
  }
  Ref<Window> main_;
  Ref<Pad> pad_;
  Clicks clicks;
};

// An alert's window is over the application: a tap on its button reaches the button, a tap beside
// the alert reaches nothing beneath it; once the alert is gone, taps reach the application again.
TEST_F(ScreenInputTest, AnAlertTakesTheScreenUntilItIsDismissed) {
  auto alert = make<AlertView>("Delete?", "", &clicks, "Cancel", std::vector<std::string>{"Delete"});
  alert->show();
  Clock::shared().advance(1000);
  EXPECT_EQ(Window::keyWindow()->windowLevel, WindowLevelAlert);
  platform::TestDriver(*main_).tap({5, 5});
  EXPECT_TRUE(pad_->log.empty());
  tap(*alert->buttonAtIndex(1));
  EXPECT_EQ(clicks.alert, std::vector<int>{1});
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_EQ(Window::keyWindow(), main_.get());
  platform::TestDriver(*main_).tap({5, 5});
  EXPECT_EQ(pad_->log, (std::vector<std::string>{"began", "ended"}));
}

// A press that began on the application stays with it when an alert comes up mid-way: the
// sequence is not split between windows.
TEST_F(ScreenInputTest, ASequenceStaysWithTheWindowItBeganIn) {
  platform::TestDriver driver(*main_);
  driver.send({{0, TouchPhase::Began, {100, 100}}});
  auto alert = make<AlertView>("Rename", "", &clicks, "Cancel", std::vector<std::string>{"OK"});
  alert->show();
  Clock::shared().advance(1000);
  driver.send({{0, TouchPhase::Ended, {100, 100}}});
  EXPECT_EQ(pad_->log, (std::vector<std::string>{"began", "ended"}));
  EXPECT_TRUE(clicks.alert.empty());
}

// A phone's action sheet slides up in a window of its own: its buttons answer, and afterwards the
// application's window is key again and answers.
TEST_F(ScreenInputTest, APhoneSheetAnswersAndGivesTheScreenBack) {
  const platform::DeviceProfile saved = Screen::mainScreen().profile();
  Screen::mainScreen().setProfile(platform::DeviceProfile::phone());
  main_->setFrame(Screen::mainScreen().bounds());
  pad_->setFrame(main_->bounds());
  auto sheet = make<ActionSheet>("Share", &clicks, "Cancel", "", std::vector<std::string>{"Mail", "Print"});
  sheet->showInView(pad_.get());
  Clock::shared().advance(1000);
  ASSERT_TRUE(sheet->isVisible());
  EXPECT_NE(Window::keyWindow(), main_.get());
  tap(*sheet->buttonAtIndex(sheet->cancelButtonIndex()));
  EXPECT_EQ(clicks.sheet, std::vector<int>{sheet->cancelButtonIndex()});
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(Window::keyWindow(), main_.get());
  platform::TestDriver(*main_).tap({5, 5});
  EXPECT_EQ(pad_->log, (std::vector<std::string>{"began", "ended"}));
  Screen::mainScreen().setProfile(saved);
}

// Windows that take no touches (hidden, transparent or not interactive, like the touch
// visualizer) let them through to the window beneath.
TEST_F(ScreenInputTest, WindowsThatTakeNoTouchesLetThemThrough) {
  const struct {
    const char* name;
    void (*configure)(Window&);
  } rows[] = {
      {"not interactive", [](Window& w) { w.userInteractionEnabled = false; }},
      {"transparent", [](Window& w) { w.setAlpha(0); }},
      {"hidden", [](Window& w) { w.setHidden(true); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    pad_->log.clear();
    auto over = make<Window>();
    over->windowLevel = WindowLevelAlert;
    auto overPad = make<Pad>(over->bounds());
    over->addSubview(overPad.get());
    over->makeVisible();
    row.configure(*over);
    platform::TestDriver(*main_).tap({50, 50});
    EXPECT_EQ(pad_->log, (std::vector<std::string>{"began", "ended"}));
    EXPECT_TRUE(overPad->log.empty());
  }
}

// A window not on the screen never becomes the key window.
TEST_F(ScreenInputTest, OnlyAWindowOnTheScreenBecomesKey) {
  auto offscreen = make<Window>();
  offscreen->makeKeyWindow();
  EXPECT_EQ(Window::keyWindow(), main_.get());
  auto hidden = make<Window>();
  hidden->makeVisible();
  hidden->setHidden(true);
  hidden->makeKeyWindow();
  EXPECT_EQ(Window::keyWindow(), main_.get());
  hidden->makeKeyAndVisible();
  EXPECT_EQ(Window::keyWindow(), hidden.get());
  hidden = nullptr;
  main_->makeKeyWindow();
  EXPECT_EQ(Window::keyWindow(), main_.get());
}

// The screen's picture has the alert over the application.
TEST_F(ScreenInputTest, TheScreenShowsTheAlertOverTheApplication) {
  const auto before = Window::screenSnapshot();
  auto alert = make<AlertView>("Delete?", "", &clicks, "Cancel", std::vector<std::string>{"Delete"});
  alert->show();
  Clock::shared().advance(1000);
  const auto with = Window::screenSnapshot();
  ASSERT_TRUE(before && with);
  // The dimmed corner and the light alert in the middle.
  // The dimmed corner of the screen, and the light alert near its own top left corner.
  const double scale = Screen::mainScreen().scale();
  const Point inAlert = alert->convertPointToView({10, 4}, nullptr);
  const auto corner = with->pixelAt(2, 2), light = with->pixelAt(int(inAlert.x * scale), int(inAlert.y * scale));
  EXPECT_LT(corner.r, 200);
  EXPECT_GT(light.r, 230);
  EXPECT_EQ(before->pixelAt(2, 2).r, 255);
}

}  // namespace
}  // namespace mira::ui
