// The members for controllers and sheets: alerts, popovers (also the toolkit's base popover),
// navigation, a navigation bar of its own, search display and image picker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/uikit/VirtualClockTest.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "delegateblocks/UIAlertView+DelegateBlocks.h"
#include "delegateblocks/UIImagePickerController+DelegateBlocks.h"
#include "delegateblocks/UINavigationBar+DelegateBlocks.h"
#include "delegateblocks/UINavigationController+DelegateBlocks.h"
#include "delegateblocks/UIPopoverController+DelegateBlocks.h"
#include "delegateblocks/UISearchDisplayController+DelegateBlocks.h"
#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::make;
using platform::TestDriver;
using Log = std::vector<std::string>;

class ControllerDelegateBlocksTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    window = make<Window>(Rect::make(0, 0, 1024, 768));
    window->makeKeyAndVisible();
    anchor = make<View>(Rect::make(100, 100, 40, 40));
    window->addSubview(anchor.get());
  }
  void TearDown() override {
    MiraBaseUIPopoverController::dismissVisiblePopover();
    anchor = nullptr;
    window = nullptr;
    VirtualClockTest::TearDown();
  }
  Ref<Window> window;
  Ref<View> anchor;
};

// Rows read against the answers for unset blocks: YES for the should-questions.
TEST_F(ControllerDelegateBlocksTest, UnsetBlocksGiveTheAnswersOfADelegateWithoutTheMethod) {
  auto popover = make<PopoverController>(make<ViewController>().get());
  UIPopoverController_DelegateBlocks::useBlocksForDelegate(*popover);
  EXPECT_TRUE(popover->delegate->popoverControllerShouldDismissPopover(*popover));

  auto bar = make<SearchBar>();
  auto list = make<ViewController>();
  auto search = make<SearchDisplayController>(bar.get(), list.get());
  UISearchDisplayController_DelegateBlocks::useBlocksForDelegate(*search);
  EXPECT_TRUE(search->delegate->shouldReloadTableForSearchString(*search, "a"));
  EXPECT_TRUE(search->delegate->shouldReloadTableForSearchScope(*search, 1));
}

TEST_F(ControllerDelegateBlocksTest, AlertDismissalBlocksGetTheAlertAndTheButtonIndex) {
  Log log;
  platform::Weak<AlertView> weak;
  {
    auto alert = make<AlertView>("Delete?", "The document goes to the trash.", nullptr, "Cancel",
                                 std::vector<std::string>{"Delete"});
    weak = alert.get();
    UIAlertView_DelegateBlocks::useBlocksForDelegate(*alert);
    AlertView* expected = alert.get();
    auto record = [&log, expected](std::string what) {
      return [&log, expected, what](AlertView& a, int index) {
        EXPECT_EQ(&a, expected);
        log.push_back(what + " " + std::to_string(index));
      };
    };
    UIAlertView_DelegateBlocks::onClickedButtonAtIndex(*alert, record("clicked"));
    UIAlertView_DelegateBlocks::onWillDismissWithButtonIndex(*alert, record("willDismiss"));
    UIAlertView_DelegateBlocks::onDidDismissWithButtonIndex(*alert, record("didDismiss"));
    alert->show();
  }
  advance(300);
  Button* button = weak.lock()->buttonAtIndex(1);
  TestDriver(*Window::keyWindow())
      .tap(button->convertPointToView({button->bounds().size.width / 2, button->bounds().size.height / 2}, nullptr));
  advance(300);
  EXPECT_EQ(log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  // The alert let go of itself after did-dismiss; its holder and blocks went with it.
  EXPECT_TRUE(weak.expired());
}

// Without a shouldDismiss block a tap outside closes the popover; the did-dismiss block then runs.
TEST_F(ControllerDelegateBlocksTest, PopoverClosesOnOutsideTapWithoutShouldDismissBlock) {
  auto popover = make<PopoverController>(make<ViewController>().get());
  UIPopoverController_DelegateBlocks::useBlocksForDelegate(*popover);
  Log log;
  UIPopoverController_DelegateBlocks::onDidDismissPopover(*popover, [&](PopoverController& p) {
    EXPECT_EQ(&p, popover.get());
    log.push_back("did");
  });
  popover->setPopoverContentSize({300, 200});
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), PopoverArrowDirectionAny, false);
  TestDriver driver(*window);
  driver.tap({900, 700});
  driver.wait(300);
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(log, (Log{"did"}));
}

// A bar no navigation controller runs: its back button pops, asking the should-pop block first.
TEST_F(ControllerDelegateBlocksTest, ANavigationBarsBackButtonAndPushesRunTheBarsBlocks) {
  auto bar = make<NavigationBar>(Rect::make(0, 0, 1024, NavigationBar::kHeight));
  window->addSubview(bar.get());
  auto first = make<NavigationItem>("First");
  auto second = make<NavigationItem>("Second");
  bar->setItems({first});
  UINavigationBar_DelegateBlocks::useBlocksForDelegate(*bar);
  Log log;
  bool allowPop = false;
  auto name = [](NavigationItem* item) { return item ? item->title : std::string("none"); };
  UINavigationBar_DelegateBlocks::onShouldPushItem(*bar, [&](NavigationBar& b, NavigationItem* item) {
    EXPECT_EQ(&b, bar.get());
    log.push_back("should push " + name(item));
    return true;
  });
  UINavigationBar_DelegateBlocks::onDidPushItem(*bar, [&](NavigationBar&, NavigationItem* item) {
    log.push_back("did push " + name(item));
  });
  UINavigationBar_DelegateBlocks::onShouldPopItem(*bar, [&](NavigationBar&, NavigationItem* item) {
    log.push_back("should pop " + name(item));
    return allowPop;
  });
  UINavigationBar_DelegateBlocks::onDidPopItem(*bar, [&](NavigationBar&, NavigationItem* item) {
    log.push_back("did pop " + name(item));
  });
  EXPECT_TRUE(bar->pushNavigationItem(second));
  EXPECT_EQ(bar->topItem(), second.get());
  bar->layoutIfNeeded();
  TestDriver driver(*window);
  auto tapBack = [&] {
    View* back = bar->backButtonView();
    ASSERT_NE(back, nullptr);
    const Rect f = back->convertRectToView(back->bounds(), nullptr);
    driver.tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    driver.wait(300);
  };
  tapBack();
  EXPECT_EQ(bar->topItem(), second.get()) << "refused";
  allowPop = true;
  tapBack();
  EXPECT_EQ(bar->topItem(), first.get());
  EXPECT_EQ(bar->backButtonView(), nullptr);
  EXPECT_EQ(bar->popNavigationItem(), nullptr) << "the last item stays";
  EXPECT_EQ(log, (Log{"should push Second", "did push Second", "should pop Second", "should pop Second",
                      "did pop Second"}));
  bar->removeFromSuperview();
}

// On the toolkit's base popover the holder becomes the proxied delegate: the platform's delegate
// stays the proxy, so the setters (which reach the platform's delegate) drop their blocks; blocks
// set on the holder itself answer the dismissal calls the proxy passes on.
TEST_F(ControllerDelegateBlocksTest, BasePopoverTakesTheHolderAsItsProxiedDelegate) {
  auto popover = make<MiraBaseUIPopoverController>(make<ViewController>().get());
  PopoverControllerDelegate* proxy = popover->delegate;
  ASSERT_NE(proxy, nullptr);
  UIPopoverController_DelegateBlocks::useBlocksForDelegate(*popover);
  EXPECT_EQ(popover->delegate, proxy);
  auto* holder = static_cast<UIPopoverControllerDelegateBlocks*>(
      popover->associatedObject(UIPopoverController_DelegateBlocks::associationKey()));
  ASSERT_NE(holder, nullptr);

  ::testing::internal::CaptureStderr();
  UIPopoverController_DelegateBlocks::onShouldDismissPopover(*popover, [](PopoverController&) { return false; });
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(holder->shouldDismissPopoverBlock());

  Log log;
  bool allow = false;
  holder->setShouldDismissPopoverBlock([&](PopoverController&) {
    log.push_back("should");
    return allow;
  });
  holder->setDidDismissPopoverBlock([&](PopoverController&) { log.push_back("did"); });
  popover->setPopoverContentSize({300, 200});
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), PopoverArrowDirectionAny, false);
  TestDriver driver(*window);
  driver.tap({900, 700});
  driver.wait(300);
  EXPECT_TRUE(popover->isPopoverVisible());
  allow = true;
  driver.tap({900, 700});
  driver.wait(300);
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(log, (Log{"should", "should", "did"}));
}

TEST_F(ControllerDelegateBlocksTest, NavigationBlocksRunForEveryScreenShown) {
  auto root = make<ViewController>();
  auto nav = make<NavigationController>(root.get());
  SetRootViewController(*window, nav.get());
  UINavigationController_DelegateBlocks::useBlocksForDelegate(*nav);
  Log log;
  auto record = [&](std::string what) {
    return [&log, what, expected = nav.get()](NavigationController& n, ViewController& vc, bool animated) {
      EXPECT_EQ(&n, expected);
      log.push_back(what + (vc.title().empty() ? std::string("?") : vc.title()) + (animated ? " animated" : ""));
    };
  };
  UINavigationController_DelegateBlocks::onWillShowViewController(*nav, record("will "));
  UINavigationController_DelegateBlocks::onDidShowViewController(*nav, record("did "));
  auto second = make<ViewController>();
  second->setTitle("second");
  nav->pushViewController(second.get(), true);
  advance(1000);
  EXPECT_EQ(log, (Log{"will second animated", "did second animated"}));
  SetRootViewController(*window, nullptr);
}

TEST_F(ControllerDelegateBlocksTest, ImagePickerCancelAndNavigationRunTheirBlocks) {
  auto picker = make<ImagePickerController>();
  SetRootViewController(*window, picker.get());
  EXPECT_EQ(&UIImagePickerController_DelegateBlocks::useBlocksForDelegate(*picker), picker.get());
  // The picker is a navigation controller: its one holder answers both kinds of call.
  Log log;
  UIImagePickerController_DelegateBlocks::onWillShowViewController(
      *picker, [&](NavigationController& n, ViewController& vc, bool) {
        EXPECT_EQ(&n, picker.get());
        log.push_back("will " + vc.title());
      });
  UIImagePickerController_DelegateBlocks::onDidShowViewController(
      *picker, [&](NavigationController&, ViewController& vc, bool) { log.push_back("did " + vc.title()); });
  auto album = make<ViewController>();
  album->setTitle("album");
  picker->pushViewController(album.get(), true);
  advance(1000);
  EXPECT_EQ(log, (Log{"will album", "did album"}));
  int cancelled = 0;
  UIImagePickerController_DelegateBlocks::onDidCancel(*picker, [&](ImagePickerController& p) {
    EXPECT_EQ(&p, picker.get());
    ++cancelled;
  });
  picker->cancel();
  EXPECT_EQ(cancelled, 1);
  SetRootViewController(*window, nullptr);
}

}  // namespace
}  // namespace mira::ui
