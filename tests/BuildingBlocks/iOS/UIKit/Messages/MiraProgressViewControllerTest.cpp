#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"

#include <gtest/gtest.h>

#include "MessagesTestSupport.h"
#include "platform/testing/TestDriver.h"

namespace {

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::ActivityIndicatorViewStyle;
using messages_test::DeviceScreen;

// An owner that hears only of the dismissal.
struct StopOnlyOwner : mira::platform::Object, MiraProgressCancelRequestProtocol {
  void stop() override { ++stops; }
  int stops = 0;
};

// An owner that also hears of taps.
struct TapOwner : StopOnlyOwner {
  void dismissOnTap() override { ++taps; }
  int taps = 0;
};

class MiraProgressViewControllerTest : public ::testing::TestWithParam<bool> {
 protected:
  MiraProgressViewControllerTest() : screen(GetParam()) {
    parent = make<mira::ui::View>(Rect::make(0, 100, 300, 200));
    parent->setBackgroundColor(mira::platform::Color::whiteColor());
    screen.root->view()->addSubview(parent.get());
  }
  void tapMiddleOfParent() {
    mira::platform::TestDriver(*screen.window).tap(parent->convertPointToView({150, 100}, nullptr));
  }
  DeviceScreen screen;
  Ref<mira::ui::View> parent;
};

TEST_P(MiraProgressViewControllerTest, DismissedBeforeItsDelayItNeverShowsButTheOwnerStillStops) {
  auto owner = make<TapOwner>();
  auto progress = make<MiraProgressViewController>(owner.get(), parent.get());
  EXPECT_FALSE(progress->visible());
  progress->showProgressViewShowingBackground(true, 2.0);
  EXPECT_TRUE(progress->visible());
  DeviceScreen::advance(1000);
  EXPECT_EQ(progress->view()->superview(), nullptr);
  progress->dismissProgressView();
  EXPECT_FALSE(progress->visible());
  EXPECT_EQ(owner->stops, 1);
  DeviceScreen::advance(5000);
  EXPECT_EQ(progress->view()->superview(), nullptr);
  EXPECT_TRUE(parent->subviews().empty());
}

TEST_P(MiraProgressViewControllerTest, ShownAfterItsDelayCoveringTheParentWithATabletSizedIndicator) {
  auto owner = make<StopOnlyOwner>();
  auto progress = make<MiraProgressViewController>(owner.get(), parent.get());
  progress->showProgressViewShowingBackground(true, 0.5);
  const Rect before = progress->progressIndicator()->frame();
  DeviceScreen::advance(499);
  EXPECT_EQ(progress->view()->superview(), nullptr);
  DeviceScreen::advance(2);
  ASSERT_EQ(progress->view()->superview(), parent.get());
  EXPECT_EQ(progress->view()->frame(), parent->bounds());
  const Ref<mira::ui::ActivityIndicatorView> indicator(progress->progressIndicator());
  EXPECT_TRUE(indicator->isAnimating());
  if (screen.tablet()) {
    EXPECT_EQ(indicator->activityIndicatorViewStyle(), ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(indicator->frame().size, (mira::platform::Size{37, 37}));
    EXPECT_EQ(indicator->frame().origin, before.origin);
  } else {
    EXPECT_EQ(indicator->activityIndicatorViewStyle(), ActivityIndicatorViewStyle::White);
    EXPECT_EQ(indicator->frame().size, (mira::platform::Size{20, 20}));
  }
  screen.expectScreen("progress");
  // A tap reaches no owner that does not listen for it.
  tapMiddleOfParent();
  progress->dismissProgressView();
  EXPECT_FALSE(indicator->isAnimating());
  EXPECT_EQ(progress->view()->superview(), nullptr);
  EXPECT_EQ(owner->stops, 1);
}

TEST_P(MiraProgressViewControllerTest, ATapReachesAnOwnerThatListensAndWithoutBackgroundTheViewIsClear) {
  auto owner = make<TapOwner>();
  auto progress = make<MiraProgressViewController>(owner.get(), parent.get());
  progress->showProgressViewShowingBackground(false, 0);
  DeviceScreen::advance(1);
  ASSERT_EQ(progress->view()->superview(), parent.get());
  EXPECT_EQ(progress->view()->backgroundColor(), mira::platform::Color::clearColor());
  EXPECT_EQ(progress->progressIndicator()->activityIndicatorViewStyle(), ActivityIndicatorViewStyle::Gray);
  tapMiddleOfParent();
  EXPECT_EQ(owner->taps, 1);
  // The owner may go first: the progress view then tells no one.
  owner = nullptr;
  tapMiddleOfParent();
  progress->dismissProgressView();
}

TEST_P(MiraProgressViewControllerTest, TheNoCancelIndicatorMovesIntoTheRootViewAfterItsDelay) {
  auto host = make<mira::ui::ViewController>();
  host->view()->setFrame(Rect::make(0, 0, 200, 120));
  auto progress = make<PVProgressNoCancelViewController>(host.get());
  const Ref<mira::ui::ActivityIndicatorView> indicator(progress->progressIndicator());
  EXPECT_EQ(indicator->frame(), Rect::make(100, 60, 25, 25));
  EXPECT_TRUE(indicator->isAnimating());
  progress->showProgressViewShowingBackground(true, 1.0);
  EXPECT_EQ(progress->view()->frame(), screen.root->view()->bounds());
  DeviceScreen::advance(1001);
  EXPECT_EQ(indicator->superview(), screen.root->view());
  EXPECT_EQ(indicator->frame().size.width, screen.tablet() ? 37 : 25);
  progress->dismissProgressView();
  EXPECT_EQ(indicator->superview(), nullptr);
  EXPECT_FALSE(indicator->isAnimating());
  EXPECT_EQ(progress->progressIndicator(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, MiraProgressViewControllerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "tablet" : "phone"; });

}  // namespace
