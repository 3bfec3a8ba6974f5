/*
 * Tests the image picker's bar styling, its answer to forced dismissals, and how its page changes
 * affect open popovers. The fixture gives each test its own defaults file and pictures folder in a
 * scratch directory, so neither stored settings nor a user's pictures influence the result.
 * Styling is checked after the picker's view is loaded; dismissal and popover behaviour need a
 * screen, and are observed through what stays presented and through logged notifications.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIImagePickerController.h"

#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "ModalTestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Layer.h"
#include "testkit/ScratchDir.h"

namespace {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::BarStyle;
using toolkit_test::Log;
using toolkit_test::NotificationLog;
using toolkit_test::Screen;

class PickerTest : public ::testing::Test {
 protected:
  // dir_ is declared before defaults_, so its path exists when the defaults file name is formed
  // from it.
  PickerTest() : dir_("mira-picker-"), defaults_((dir_.path / "defaults.json").string()) {
    bb::SetConstantsDefaults(&defaults_);
    mira::ui::ImagePickerController::setPicturesFolder((dir_.path / "Pictures").string());
  }
  // Runs before the members are destroyed, so the shared constants never point at defaults that
  // are gone.
  ~PickerTest() override {
    mira::ui::ImagePickerController::setPicturesFolder("");
    bb::SetConstantsDefaults(nullptr);
  }
  mira::testkit::ScratchDir dir_;
  mira::platform::UserDefaults defaults_;
};

TEST_F(PickerTest, BarsAreTintedAndTheNavigationBarCastsTheConfiguredShadow) {
  Screen screen(false);
  auto picker = make<MiraBaseUIImagePickerController>();
  // Asking for the view loads it, and the bars are inspected after that.
  picker->view();
  const mira::ui::Layer* shadow = picker->navigationBar()->layer();
  EXPECT_EQ(shadow->shadowOffset.width, 0);
  EXPECT_EQ(shadow->shadowOffset.height, 1.0);
  EXPECT_FLOAT_EQ(float(shadow->shadowRadius), 4.0f);
  EXPECT_FLOAT_EQ(float(shadow->shadowOpacity), 0.65f);
  EXPECT_TRUE(shadow->shouldRasterize);
  EXPECT_FALSE(shadow->masksToBounds);
  EXPECT_EQ(picker->navigationBar()->tintColor(), Color::blackColor());
  EXPECT_EQ(picker->toolbar()->tintColor(), Color::blackColor());
  // The picker's first page: a "Photos" bar with a labelled Cancel.
  ASSERT_NE(picker->navigationBar()->topItem(), nullptr);
  EXPECT_EQ(picker->navigationBar()->topItem()->title, "Photos");
  ASSERT_NE(picker->navigationBar()->topItem()->rightBarButtonItem(), nullptr);
  EXPECT_EQ(picker->navigationBar()->topItem()->rightBarButtonItem()->accessibilityLabel, "Cancel");

  // A stored override in the platform's size-string form moves the shadow.
  defaults_.setObject("MiraBaseUIImagePickerControllerConstantsshadowOffset", mira::platform::Value("{2, 3}"));
  // A second picker is made after the override is stored. "{2, 3}" reads as width 2 and height 3,
  // in place of the built-in 0 and 1.
  auto moved = make<MiraBaseUIImagePickerController>();
  moved->view();
  EXPECT_EQ(moved->navigationBar()->layer()->shadowOffset.width, 2);
  EXPECT_EQ(moved->navigationBar()->layer()->shadowOffset.height, 3);
}

// The black tint belongs to the default bar style. Each bar gives it up separately when turned
// black, and returning to the default style does not bring it back.
TEST_F(PickerTest, ABarTurnedBlackDropsItsTintForGood) {
  Screen screen(false);
  auto picker = make<MiraBaseUIImagePickerController>();
  picker->view();
  picker->navigationBar()->setBarStyle(BarStyle::Black);
  EXPECT_NE(picker->navigationBar()->tintColor(), Color::blackColor()) << "the black bar shows its own tint";
  EXPECT_EQ(picker->toolbar()->tintColor(), Color::blackColor()) << "the other bar keeps its tint";
  picker->navigationBar()->setBarStyle(BarStyle::Default);
  EXPECT_NE(picker->navigationBar()->tintColor(), Color::blackColor()) << "going back does not restore the tint";
  picker->toolbar()->setBarStyle(BarStyle::Black);
  EXPECT_NE(picker->toolbar()->tintColor(), Color::blackColor());

  // A bar that outlives its picker tells nobody.
  Ref<mira::ui::NavigationBar> bar(picker->navigationBar());
  // The extra reference keeps the bar alive while the picker is released. The style change that
  // follows must not reach the destroyed picker; getting through it without a crash is the whole
  // check.
  picker = nullptr;
  bar->setBarStyle(BarStyle::Black);
}

// A phone's picker ignores the popover notification even with its flag set, but obeys the one for
// modals. A tablet's obeys both when flagged and neither when not.
TEST_F(PickerTest, ForceDismissNotificationsByDevice) {
  struct Case {
    bool tablet;
    bool flag;
    bool popoversCloses, modalsCloses;
  } cases[] = {{false, true, false, true}, {true, true, true, true}, {true, false, false, false}};
  for (const Case& c : cases) {
    for (bool popovers : {true, false}) {
      // Screen and picker are new for each notification, so a picker closed by one cannot affect
      // the result for the other.
      Screen screen(c.tablet);
      auto picker = make<MiraBaseUIImagePickerController>();
      picker->dismissOnForceDismissUIElement = c.flag;
      screen.root->presentViewController(picker.get(), false);
      mira::platform::Clock::shared().advance(500);
      if (popovers) UIApplication_QorUtils::forceDismissPopovers();
      else UIApplication_QorUtils::forceDismissModals();
      mira::platform::Clock::shared().advance(500);
      // Whether the root still presents something tells if the picker was closed, once the clock
      // has let the dismissal finish.
      const bool closed = screen.root->presentedViewController() == nullptr;
      EXPECT_EQ(closed, popovers ? c.popoversCloses : c.modalsCloses)
          << (c.tablet ? "tablet" : "phone") << (popovers ? " popovers" : " modals") << " flag " << c.flag;
    }
  }
}

// A picker must tell whether it is itself the content of a popover: if so, changing pages may not
// close the popover it lives in.
TEST_F(PickerTest, PagesPushedOutsideAPopoverCloseStrayPopovers) {
  Screen screen(true);
  auto anchor = make<mira::ui::View>(Rect::make(100, 100, 40, 40));
  screen.window->addSubview(anchor.get());
  Log log;
  NotificationLog watch(log, {{UIApplicationConstants::notificationForceDismissPopovers(), "forceDismissPopovers"}});

  // The content of a popover: pushing and popping leave it up.
  auto inside = make<MiraBaseUIImagePickerController>();
  auto popover = make<MiraBaseUIPopoverController>(inside.get());
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionAny, false);
  EXPECT_EQ(inside->popoverAncestor(), popover.get());
  // Cleared because showing the popover may send the notification as well; the check below
  // concerns the push and pop.
  log.clear();
  inside->pushViewController(make<mira::ui::ViewController>().get(), false);
  inside->popViewControllerAnimated(false);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(popover->isPopoverVisible());

  // Presented full screen: presenting and every push and pop close popovers first.
  auto full = make<MiraBaseUIImagePickerController>();
  screen.root->presentViewController(full.get(), false);
  // Presenting the picker full screen is enough to close the popover, before any page is pushed.
  EXPECT_FALSE(popover->isPopoverVisible());
  log.clear();
  full->pushViewController(make<mira::ui::ViewController>().get(), false);
  EXPECT_FALSE(log.empty());
  mira::platform::Clock::shared().advance(500);
  // Cleared again so that the pop has to send its own notification and cannot pass on the one from
  // the push.
  log.clear();
  full->popToRootViewControllerAnimated(false);
  EXPECT_FALSE(log.empty());
  // The root page stays, so popping to it from two pages leaves one.
  EXPECT_EQ(full->viewControllers().size(), 1u);
}

}  // namespace
