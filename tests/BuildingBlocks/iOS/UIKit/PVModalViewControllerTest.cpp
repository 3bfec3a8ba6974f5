/*
 * Shows a dialog through the modal curtain on a tablet and checks where it is and when its
 * completion runs. CurtainScreen supplies the window, the root and a dialog with a text field; the
 * tests add the dialog to the root, then step the virtual clock to look at moments within a slide
 * or a keyboard move. Positions are read from the presentation layer, so values in mid-animation
 * can be checked. The last tests cover calls that must do nothing or stop the process: a dialog
 * without a parent, an undefined animation, a phone, and a parent that is not a curtain.
 */
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"

#include <gtest/gtest.h>

#include "ModalTestSupport.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

namespace {

using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::ViewController;

// A tablet screen in landscape (1024 × 768) with a 400 × 300 dialog to show on it.
struct CurtainScreen {
  // The screen member is built first, so the window and the tablet idiom exist before the dialog
  // and its views are made.
  CurtainScreen() : screen(true) {
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::tablet());
    dialog = make<ViewController>();
    dialog->view()->setFrame(Rect::make(0, 0, 400, 300));
    field = make<mira::ui::TextField>(Rect::make(20, 20, 200, 30));
    dialog->view()->addSubview(field.get());
  }
  // Runs while all members are still alive: the keyboard is sent away and its animation finishes
  // on the virtual clock. The members then go in reverse order, the screen last, and that puts the
  // clock back to real time.
  ~CurtainScreen() {
    field->resignFirstResponder();
    Clock::shared().advance(1000);
  }
  // Null until the dialog has been added, and also when its parent is some other kind of
  // controller.
  PVModalViewController* modal() const { return dynamic_cast<PVModalViewController*>(dialog->parentViewController()); }
  // Gives the dialog's centre as displayed at this moment, which differs from its final place
  // while an animation runs.
  Point shownCentre() const {
    const auto p = dialog->view()->layer()->presentation();
    return p.position;
  }
  toolkit_test::Screen screen;
  Ref<ViewController> dialog;
  Ref<mira::ui::TextField> field;
};

TEST(PVModalViewControllerTest, TheDialogArrivesAndLeavesWithItsCompletionAtTheRightMoment) {
  // Animation 0 places the dialog at once and 1 slides it. Each pass gets its own CurtainScreen,
  // so nothing carries over from the one before.
  for (uint32_t animation : {0u, 1u}) {
    SCOPED_TRACE(animation);
    CurtainScreen s;
    int arrived = 0;
    UIViewController_Parenting::addModalChildViewController(*s.screen.root, s.dialog.get(), animation,
                                                            [&] { ++arrived; });
    PVModalViewController* modal = s.modal();
    ASSERT_NE(modal, nullptr);
    // The curtain covers the parent's view, dimmed, and the parent shows through it.
    EXPECT_EQ(modal->view()->frame(), s.screen.root->view()->bounds());
    EXPECT_EQ(modal->view()->backgroundColor(), mira::platform::Color::clearColor());
    ASSERT_FALSE(modal->view()->subviews().empty());
    // The dimming is a separate view at the back of the curtain; the curtain's own view stays
    // clear, so the dialog is not dimmed with it.
    EXPECT_NEAR(modal->view()->subviews().front()->alpha(), 0.3, 1e-6);
    if (animation == 1) {
      // The slide starts with the dialog's top edge at the bottom of the screen.
      EXPECT_EQ(arrived, 0);
      // Half the dialog's height is 150, so a centre at y 918 puts the top edge at 768, just below
      // the visible area.
      EXPECT_NEAR(s.shownCentre().y - 150, 768, 1e-6);
      // The two steps bracket the slide: it is unfinished after 200 ms and done by 260 ms.
      Clock::shared().advance(200);
      EXPECT_EQ(arrived, 0);
      Clock::shared().advance(60);
    }
    // For animation 0 the clock has not moved, so the completion must have run during the call
    // itself.
    EXPECT_EQ(arrived, 1);
    // Centred: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
    EXPECT_EQ(s.dialog->view()->frame(), Rect::make(312, 234, 400, 300));
    EXPECT_EQ(s.shownCentre(), (Point{512, 384}));

    int left = 0;
    UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(
        *s.dialog, animation, [&] { ++left; });
    if (animation == 1) {
      EXPECT_EQ(left, 0);
      Clock::shared().advance(200);
      EXPECT_EQ(left, 0);
      // A centre below 384 shows that the dialog is already on its way down, though the completion
      // still waits.
      EXPECT_GT(s.shownCentre().y, 384);
      Clock::shared().advance(60);
      EXPECT_NEAR(s.dialog->view()->frame().origin.y, 768, 1e-6);
    }
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(s.screen.root->childViewControllers().empty());
    EXPECT_EQ(s.dialog->view()->window(), nullptr);
  }
}

TEST(PVModalViewControllerTest, TheDialogStaysCentredAboveTheKeyboard) {
  CurtainScreen s;
  UIViewController_Parenting::addModalChildViewController(*s.screen.root, s.dialog.get(), 0, nullptr);
  PVModalViewController* modal = s.modal();
  ASSERT_NE(modal, nullptr);
  // Without a keyboard the free area is the whole view.
  EXPECT_EQ(modal->keyboardHeight(), 0);
  EXPECT_EQ(modal->boundsNotObscuredByKeyboard(mira::platform::InterfaceOrientation::LandscapeLeft),
            modal->view()->bounds());

  // The height changes as soon as the field takes the focus, while the dialog itself needs the
  // next 250 ms to move.
  ASSERT_TRUE(s.field->becomeFirstResponder());
  EXPECT_EQ(modal->keyboardHeight(), 352);
  Clock::shared().advance(250);
  // The free height is 768 - 352 = 416, so the centre is at 208 and the dialog spans y 58 to 358.
  EXPECT_NEAR(s.shownCentre().y, (768 - 352) / 2.0, 1e-6);
  EXPECT_EQ(modal->boundsNotObscuredByKeyboard(mira::platform::InterfaceOrientation::LandscapeLeft),
            Rect::make(0, 0, 1024, 768 - 352));

  // A notification without a usable end frame leaves the dialog where it is.
  for (mira::platform::Value info :
       {mira::platform::Value(), mira::platform::Value(mira::platform::Value::Dictionary{
                                     {mira::ui::Keyboard::kFrameEndUserInfoKey, mira::platform::Value("{0, 0}")}})}) {
    // Posted by hand with no info at all, then with an end frame that is not a full rectangle.
    // Taking either as height 0 would send the dialog back to y 384.
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::ui::Keyboard::kWillShowNotification,
                                                                             nullptr, info);
    Clock::shared().advance(250);
    EXPECT_EQ(modal->keyboardHeight(), 352);
    EXPECT_NEAR(s.shownCentre().y, (768 - 352) / 2.0, 1e-6);
  }

  s.field->resignFirstResponder();
  EXPECT_EQ(modal->keyboardHeight(), 0);
  Clock::shared().advance(250);
  EXPECT_EQ(s.shownCentre(), (Point{512, 384}));
}

TEST(PVModalViewControllerTest, AChildWithoutParentIsLeftAlone) {
  CurtainScreen s;
  bool ran = false;
  // The completion is dropped too, not just delayed: 500 ms is longer than a whole slide.
  UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(
      *s.dialog, 1, [&] { ran = true; });
  Clock::shared().advance(500);
  EXPECT_FALSE(ran);
}

TEST(PVModalViewControllerTest, AnUndefinedAnimationIsAProgrammingError) {
  // The threadsafe style runs the dying statement in a freshly started copy of the test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CurtainScreen s;
  bool ran = false;
#ifdef NDEBUG
  // Release builds move nothing and never run the completion.
  UIViewController_Parenting::addModalChildViewController(*s.screen.root, s.dialog.get(), 2, [&] { ran = true; });
  Clock::shared().advance(500);
  EXPECT_FALSE(ran);
  EXPECT_EQ(s.dialog->view()->superview(), nullptr);
#else
  EXPECT_DEATH(UIViewController_Parenting::addModalChildViewController(*s.screen.root, s.dialog.get(), 2,
                                                                       [&] { ran = true; }),
               "");
#endif
}

TEST(PVModalViewControllerDeathTest, PhonesAndForeignParentsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    // The inner block ends the phone screen before the tablet one is made, because its destructor
    // clears the idiom override and the virtual clock that both use.
    toolkit_test::Screen phone(false);
    auto dialog = make<ViewController>();
    EXPECT_DEATH(UIViewController_Parenting::addModalChildViewController(*phone.root, dialog.get(), 0, nullptr), "");
    // This dialog has no parent, which is ignored on a tablet; on a phone the call stops all the
    // same.
    EXPECT_DEATH(UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(
                     *dialog, 0, nullptr),
                 "");
  }
  toolkit_test::Screen tablet(true);
  auto dialog = make<ViewController>();
  // A plain root controller is the parent here, not a curtain, so there is nothing the removal
  // could take down.
  tablet.root->addChildViewController(dialog.get());
  EXPECT_DEATH(UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(
                   *dialog, 0, nullptr),
               "");
  dialog->removeFromParentViewController();
}

}  // namespace
