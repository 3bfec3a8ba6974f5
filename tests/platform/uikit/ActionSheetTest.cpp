#include "VirtualClockTest.h"
#include "platform/uikit/ActionSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using Log = std::vector<std::string>;

class Recorder : public ActionSheetDelegate {
 public:
  void clickedButtonAtIndex(ActionSheet&, int i) override { log.push_back("clicked " + std::to_string(i)); }
  void willDismissWithButtonIndex(ActionSheet&, int i) override { log.push_back("willDismiss " + std::to_string(i)); }
  void didDismissWithButtonIndex(ActionSheet&, int i) override { log.push_back("didDismiss " + std::to_string(i)); }
  Log log;
};

class ActionSheetTest : public ui_test::SavedProfileTest<> {
 protected:
  void useDevice(const platform::DeviceProfile& p) {
    Screen::mainScreen().setProfile(p);
    window_ = make<Window>();
    window_->makeKeyAndVisible();
  }
  static void tap(Button* b) {
    ASSERT_NE(b, nullptr);
    platform::TestDriver(*b->window()).tap(b->convertPointToView({b->bounds().size.width / 2, kHalf}, nullptr));
  }
  static constexpr double kHalf = ActionSheet::kButtonHeight / 2;
  Ref<ActionSheet> sheet(Recorder& rec) {
    return make<ActionSheet>("Page 3", &rec, "Cancel", "Delete Page", std::vector<std::string>{"Rotate", "Share"});
  }
  Ref<Window> window_;
};

TEST_F(ActionSheetTest, PhoneSheetSlidesFromTheBottomAndReportsEachPath) {
  useDevice(platform::DeviceProfile::phone());
  struct Case {
    int tapIndex;  // -1: forced dismissal, -2: dismissal by code
    Log expected;
  };
  const Case cases[] = {
      {0, {"clicked 0", "willDismiss 0", "didDismiss 0"}},
      {3, {"clicked 3", "willDismiss 3", "didDismiss 3"}},
      {-1, {"willDismiss 3", "didDismiss 3"}},
      {-2, {"willDismiss 1", "didDismiss 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tapIndex);
    Recorder rec;
    platform::Weak<ActionSheet> weak;
    {
      auto s = sheet(rec);
      weak = s.get();
      EXPECT_EQ(s->destructiveButtonIndex(), 0);
      EXPECT_EQ(s->cancelButtonIndex(), 3);
      s->showInView(window_.get());
      EXPECT_FALSE(s->isInPopover());
    }
    Clock::shared().advance(400);
    auto s = weak.lock();
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->buttonAtIndex(3)->convertPointToView({0, ActionSheet::kButtonHeight}, nullptr).y,
                window_->bounds().size.height, 1e-6);
    if (c.tapIndex >= 0) tap(s->buttonAtIndex(c.tapIndex));
    else if (c.tapIndex == -1) s->forceDismiss();
    else s->dismissWithClickedButtonIndex(1, true);
    Clock::shared().advance(400);
    EXPECT_EQ(rec.log, c.expected);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(Window::keyWindow(), window_.get());
    s = nullptr;
    EXPECT_TRUE(weak.expired());
  }
}

TEST_F(ActionSheetTest, TabletSheetIsAPopoverWithoutCancelAndAnOutsideTapCancels) {
  useDevice(platform::DeviceProfile::tablet());
  auto anchor = make<View>(Rect::make(900, 20, 40, 30));
  window_->addSubview(anchor.get());
  Recorder rec;
  auto s = sheet(rec);
  s->showFromRect(anchor->bounds(), anchor.get(), true);
  Clock::shared().advance(400);
  EXPECT_TRUE(s->isInPopover());
  EXPECT_EQ(s->buttonAtIndex(s->cancelButtonIndex()), nullptr);
  platform::TestDriver(*window_).tap({100, 700});
  Clock::shared().advance(400);
  EXPECT_EQ(rec.log, (Log{"clicked 3", "willDismiss 3", "didDismiss 3"}));
  EXPECT_FALSE(s->isVisible());

  rec.log.clear();
  auto item = make<BarButtonItem>(anchor.get());
  s->showFromBarButtonItem(item.get(), false);
  tap(s->buttonAtIndex(1));
  Clock::shared().advance(400);
  EXPECT_EQ(rec.log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
}

// Escape cancels a sheet as its Cancel button does, on a phone (a sheet without Cancel is dismissed
// with no index) and in the tablet's popover; Return leaves it up. The keyboard is given back to
// the window that had it.
TEST_F(ActionSheetTest, EscapeCancelsTheSheet) {
  struct Case {
    const char* name;
    platform::DeviceProfile device;
    std::string cancel;
    Log expected;
  };
  const Case cases[] = {
      {"phone", platform::DeviceProfile::phone(), "Cancel", {"clicked 3", "willDismiss 3", "didDismiss 3"}},
      {"phone without Cancel", platform::DeviceProfile::phone(), "", {"willDismiss -1", "didDismiss -1"}},
      {"tablet", platform::DeviceProfile::tablet(), "Cancel", {"clicked 3", "willDismiss 3", "didDismiss 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useDevice(c.device);
    Recorder rec;
    auto s = make<ActionSheet>("Page 3", &rec, c.cancel, "Delete Page", std::vector<std::string>{"Rotate", "Share"});
    s->showInView(window_.get());
    Clock::shared().advance(400);
    // Keys go to the key window, the phone sheet's own while it is up.
    Window* key = Window::keyWindow();
    ASSERT_NE(key, nullptr);
    platform::TestDriver(*key).key({Key::Return});
    Clock::shared().advance(400);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(rec.log.empty());
    platform::TestDriver(*key).key({Key::Escape});
    Clock::shared().advance(400);
    EXPECT_EQ(rec.log, c.expected);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(Window::keyWindow(), window_.get());
  }
}

}  // namespace
}  // namespace mira::ui
