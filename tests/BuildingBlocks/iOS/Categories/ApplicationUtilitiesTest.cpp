// The application utilities: tint colour, screen scale, the screen-brightness lock, the error
// shake, the collection view that keeps its offset while resized, and the copy of a navigation item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UINavigationItem+MiraUtils.h"
#include "BuildingBlocks/iOS/Categories/UITextField+QorUtils.h"
#include "BuildingBlocks/iOS/UIKit/QorNoScrollOnSetFrameCollectionView.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorPrefs.h"

namespace {

using mira::platform::Application;
using mira::platform::Clock;
using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;

// This process's preferences live in a folder of its own.
const bool kPrivateDefaults = [] {
  // Static, so that the exit handler can use it without a capture, which a plain function pointer
  // does not allow. The process id in the name keeps test processes that run side by side apart.
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("toolkit-utilities-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  // Registered after the string was built. Exit work runs in reverse order, so the folder is
  // removed while its name still exists.
  std::atexit([] { std::filesystem::remove_all(dir); });
  // The value means nothing; initializing the constant is what runs these steps, before the tests
  // start.
  return true;
}();

TEST(ApplicationUtilitiesTest, TintIsBlackUntilSetAndTheScaleIsReadOnce) {
  EXPECT_EQ(UIApplication_BuildingBlocks::tintColor(), Color::blackColor());
  UIApplication_BuildingBlocks::setTintColor(Color::rgba(0.1, 0.4, 0.8, 1));
  EXPECT_EQ(UIApplication_BuildingBlocks::tintColor(), Color::rgba(0.1, 0.4, 0.8, 1));
  // The tint is shared by the whole process, so black is put back for whatever runs next.
  UIApplication_BuildingBlocks::setTintColor(Color::blackColor());

  std::vector<float> seen(4);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so no lock is needed. The values are read after all threads were joined.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = zqdev::mainScreenScale(); });
  for (auto& t : threads) t.join();
  for (float s : seen) EXPECT_EQ(s, static_cast<float>(mira::ui::Screen::mainScreen().scale()));
}

class BrightnessTest : public ::testing::Test {
 protected:
  // Virtual time lets the tests pass whole minutes at once; the clock moves only when a test
  // advances it, in milliseconds.
  BrightnessTest() { Clock::shared().useVirtualTime(); }
  ~BrightnessTest() override {
    UIApplication_QorUtils::unlockScreenBrightness();
    talvoreader::QorPrefs::shared().set_screenBrightnessLock(false);
    // Advances 1000 seconds, more than the ten-minute lock and the 650-second timer, so that
    // timers left by a test come due before real time returns.
    Clock::shared().advance(1000 * 1000);
    Clock::shared().useRealTime();
  }
  static bool awake() { return Application::shared().isIdleTimerDisabled(); }
};

TEST_F(BrightnessTest, TheScreenStaysAwakeTenMinutesAfterTheLastCallWithThePreferenceOn) {
  talvoreader::QorPrefs::shared().set_screenBrightnessLock(true);
  // Other delayed work is not cancelled with the unlock.
  bool otherFired = false;
  // Due at 650 seconds, while the screen is still being kept awake, to show that renewing the lock
  // leaves other timers alone.
  auto other = mira::platform::Timer::scheduledTimerWithTimeInterval(650, false, [&](auto&) { otherFired = true; });
  UIApplication_QorUtils::lockScreenBrightness();
  EXPECT_TRUE(awake());
  Clock::shared().advance(300 * 1000);
  UIApplication_QorUtils::lockScreenBrightness();  // a page gesture
  // The time is now 899 seconds: past the 600 of the first call, but one second short of the 900
  // set by the second. A lock that was not renewed would have ended already.
  Clock::shared().advance(599 * 1000);
  EXPECT_TRUE(awake());
  // Now 901 seconds, just past the end of the renewed lock.
  Clock::shared().advance(2 * 1000);
  EXPECT_FALSE(awake());
  EXPECT_TRUE(otherFired);
}

TEST_F(BrightnessTest, ThePreferenceOffAndTheScreenLeavingClearTheFlagAtOnce) {
  talvoreader::QorPrefs::shared().set_screenBrightnessLock(false);
  // Set by hand first, so the false below shows that the call clears the flag and did not just
  // find it clear.
  Application::shared().setIdleTimerDisabled(true);
  UIApplication_QorUtils::lockScreenBrightness();
  EXPECT_FALSE(awake());

  talvoreader::QorPrefs::shared().set_screenBrightnessLock(true);
  UIApplication_QorUtils::lockScreenBrightness();
  EXPECT_TRUE(awake());
  UIApplication_QorUtils::unlockScreenBrightness();  // the document view disappears
  EXPECT_FALSE(awake());
  // The pending unlock went with it: a later keep-awake is not undone by it.
  Application::shared().setIdleTimerDisabled(true);
  // 700 seconds pass the ten minutes of the lock above. An unlock still pending from it would
  // clear the flag that was just set by hand.
  Clock::shared().advance(700 * 1000);
  EXPECT_TRUE(awake());
}

TEST(ApplicationUtilitiesTest, TheShakeSwingsTenTimesInHalfASecond) {
  Clock::shared().useVirtualTime();
  auto field = make<mira::ui::TextField>(Rect::make(50, 30, 100, 40));  // centre (100, 50)
  UITextField_QorUtils::shake(*field);
  std::vector<double> ends;
  // Eleven samples, from 0 to 500 ms in steps of 50. The clock is not advanced after the last one,
  // so the samples span exactly half a second.
  for (int i = 0; i <= 10; ++i) {
    ends.push_back(field->layer()->presentation().position.x);
    if (i < 10) Clock::shared().advance(50);
  }
  int swings = 0;
  // Only the nine inner samples are tested here; the first and the last have their own checks
  // below. Two neighbours on opposite sides of the centre, such as 95 and 105, give a negative
  // product and count as a change of side.
  for (size_t i = 1; i < ends.size() - 1; ++i) {
    EXPECT_NEAR(std::abs(ends[i] - 100), 5, 1e-6) << "at " << i * 50 << " ms";
    if ((ends[i] - 100) * (ends[i - 1] - 100) < 0) ++swings;
  }
  EXPECT_NEAR(ends[0], 95, 1e-6);
  EXPECT_EQ(swings + 1, 10);  // nine changes of side between ten swings
  EXPECT_NEAR(ends.back(), 100, 1e-6);
  // The shake moves only the presented position: the field's own centre stays as it was, and no
  // animation is left on the layer.
  EXPECT_EQ(field->center().x, 100);
  EXPECT_FALSE(field->layer()->hasAnimations());
  Clock::shared().useRealTime();
}

class Grid : public mira::ui::CollectionViewDataSource {
 public:
  int numberOfItemsInSection(mira::ui::CollectionView&, int) override { return 40; }
  mira::platform::Ref<mira::ui::CollectionViewCell> cellForItemAtIndexPath(mira::ui::CollectionView& view,
                                                                            mira::ui::IndexPath ip) override {
    return view.dequeueReusableCellWithReuseIdentifier("cell", ip);
  }
};

TEST(ApplicationUtilitiesTest, ResizingTheNoScrollCollectionViewKeepsItsOffset) {
  // Handed to the views by address; declared before them, it is destroyed after them.
  Grid grid;
  // Both views go through the same steps, so a different result can only come from the class of
  // the view.
  auto scrolledAndResized = [&grid](mira::ui::CollectionView& view) {
    view.registerCellFactory("cell", [](const std::string& id) { return make<mira::ui::CollectionViewCell>(id); });
    view.setDataSource(&grid);
    view.reloadData();
    view.layoutSubviews();
    view.setContentOffset({0, 250});
    view.setFrame(Rect::make(0, 0, 320, 600));
    return view.contentOffset().y;
  };
  auto plain = make<mira::ui::CollectionView>(Rect::make(0, 0, 320, 200), mira::ui::CollectionViewFlowLayout{});
  // The control case: with a plain collection view the same resize does move the offset, so the
  // check on the other view proves something.
  EXPECT_NE(scrolledAndResized(*plain), 250);
  auto view = make<QorNoScrollOnSetFrameCollectionView>(Rect::make(0, 0, 320, 200), mira::ui::CollectionViewFlowLayout{});
  EXPECT_EQ(scrolledAndResized(*view), 250);
  EXPECT_FALSE(view->settingFrame());
  // The offset is held only while the frame is being set; a later direct change must still take
  // effect.
  view->setContentOffset({0, 10});
  EXPECT_EQ(view->contentOffset().y, 10);
}

TEST(ApplicationUtilitiesTest, CloneCopiesTitleItemsBackSettingsAndPrompt) {
  auto item = make<mira::ui::NavigationItem>("Files");
  item->rightBarButtonItems = {make<mira::ui::BarButtonItem>("Edit", nullptr)};
  item->leftBarButtonItems = {make<mira::ui::BarButtonItem>("Back", nullptr)};
  item->hidesBackButton = true;
  item->leftItemsSupplementBackButton = true;
  item->prompt = "Pick one";
  // The title view and the back item are given values here, so the null checks at the end show
  // that the copy leaves them out.
  item->titleView = make<mira::ui::View>();
  item->backBarButtonItem = make<mira::ui::BarButtonItem>("Up", nullptr);
  auto copy = UINavigationItem_MiraUtils::clone(*item);
  EXPECT_NE(copy.get(), item.get());
  EXPECT_EQ(copy->title, "Files");
  EXPECT_EQ(copy->rightBarButtonItems, item->rightBarButtonItems);
  EXPECT_EQ(copy->leftBarButtonItems, item->leftBarButtonItems);
  EXPECT_TRUE(copy->hidesBackButton);
  EXPECT_TRUE(copy->leftItemsSupplementBackButton);
  EXPECT_EQ(copy->prompt, "Pick one");
  EXPECT_EQ(copy->titleView.get(), nullptr);
  EXPECT_EQ(copy->backBarButtonItem.get(), nullptr);
}

}  // namespace
