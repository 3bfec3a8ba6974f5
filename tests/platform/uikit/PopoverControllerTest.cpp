/*
 * Drives a popover through presentation, dismissal and outside input on a virtual clock, and
 * checks where a bubble is placed. The fixture puts an anchor in a window and builds a controller
 * over a content view; the content and the delegate write to one log, so a single comparison also
 * covers the order between them. Tests present the popover, send input through a TestDriver, wait
 * for animations to run, then read the log or the popover's state. The placement test needs no
 * window and calls PlaceBubble directly.
 */
#include "VirtualClockTest.h"
#include "platform/uikit/PopoverController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using Log = std::vector<std::string>;

// Answers the should-dismiss question with `allow`, so a test can turn from refusal to consent
// between two taps.
class Recorder : public PopoverControllerDelegate {
 public:
  bool popoverControllerShouldDismissPopover(PopoverController&) override {
    log.push_back("should");
    return allow;
  }
  void popoverControllerDidDismissPopover(PopoverController&) override { log.push_back("did"); }
  Log log;
  bool allow = true;
};

class Content : public ViewController {
 public:
  explicit Content(Log& log) : log_(log) {}
  void viewWillAppear(bool) override { log_.push_back("willAppear"); }
  void viewDidAppear(bool) override { log_.push_back("didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back("willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back("didDisappear"); }

 private:
  // Refers to the recorder's log, which must outlive the content: the fixture declares rec_ before
  // content_, so rec_ is destroyed after it.
  Log& log_;
};

class PopoverControllerTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    window_ = make<Window>(Rect::make(0, 0, 1024, 768));
    window_->makeKeyAndVisible();
    anchor_ = make<View>(Rect::make(100, 100, 40, 40));
    window_->addSubview(anchor_.get());
    content_ = make<Content>(rec_.log);
    popover_ = make<PopoverController>(content_.get());
    popover_->delegate = &rec_;
    popover_->setPopoverContentSize({300, 200});
  }
  void TearDown() override {
    // Goes through popover_, so a test that lets its controller go must leave another in its
    // place.
    popover_->dismissPopoverAnimated(false);
    VirtualClockTest::TearDown();
  }
  Recorder rec_;
  Ref<Window> window_;
  Ref<View> anchor_;
  Ref<Content> content_;
  Ref<PopoverController> popover_;
};

TEST_F(PopoverControllerTest, DismissalPathsAndTheirDelegateCalls) {
  platform::TestDriver driver(*window_);
  popover_->presentPopoverFromRect(anchor_->bounds(), anchor_.get(), PopoverArrowDirectionAny, true);
  driver.wait(300);
  EXPECT_EQ(rec_.log, (Log{"willAppear", "didAppear"}));
  // With every direction allowed the arrow points up at the anchor, whose lower edge is at y = 100
  // + 40 = 140.
  EXPECT_EQ(popover_->popoverArrowDirection(), PopoverArrowDirectionUp);
  // Below the anchor, the arrow at its centre.
  EXPECT_EQ(popover_->bubbleView()->frame().origin.y, 140);
  EXPECT_EQ(content_->view()->frame().size, (Size{300, 200}));

  // A tap inside the bubble is the content's.
  rec_.log.clear();
  // The point is in the bubble's own coordinates and is converted, so the tap follows the bubble
  // wherever it was placed.
  driver.tap(popover_->bubbleView()->convertPointToView({150, 100}, nullptr));
  EXPECT_TRUE(rec_.log.empty());

  // Outside, refused by the delegate.
  rec_.allow = false;
  driver.tap({900, 700});
  driver.wait(300);
  // A refusal stops at the question: the content gets no disappearance call.
  EXPECT_EQ(rec_.log, (Log{"should"}));
  EXPECT_TRUE(popover_->isPopoverVisible());

  // Outside, allowed: dismissal, then did-dismiss.
  rec_.allow = true;
  rec_.log.clear();
  driver.tap({900, 700});
  driver.wait(300);
  EXPECT_EQ(rec_.log, (Log{"should", "willDisappear", "didDisappear", "did"}));
  EXPECT_FALSE(popover_->isPopoverVisible());

  // By code: no delegate call, animated or not.
  for (bool animated : {false, true}) {
    popover_->presentPopoverFromRect(anchor_->bounds(), anchor_.get(), PopoverArrowDirectionAny, false);
    // Cleared after the unanimated presentation, so its appearance entries are gone and just the
    // dismissal is compared. `allow` is still true, so a stray question to the delegate would show
    // up as an extra entry.
    rec_.log.clear();
    popover_->dismissPopoverAnimated(animated);
    driver.wait(300);
    EXPECT_EQ(rec_.log, (Log{"willDisappear", "didDisappear"}));
  }
}

TEST_F(PopoverControllerTest, PassthroughViewsKeepTheirTouchesAndTheOwnerMayLetGo) {
  auto button = make<Button>(Rect::make(800, 20, 100, 40));
  window_->addSubview(button.get());
  int taps = 0;
  button->addTarget(ControlEventTouchUpInside, [&](Control&) { ++taps; });
  popover_->passthroughViews = {button};
  auto item = make<BarButtonItem>(button.get());
  popover_->presentPopoverFromBarButtonItem(item.get(), PopoverArrowDirectionUp, false);
  EXPECT_EQ(popover_->popoverArrowDirection(), PopoverArrowDirectionUp);
  platform::TestDriver driver(*window_);
  // The centre of the button, which spans (800, 20) to (900, 60). It lies outside the bubble,
  // where a tap would dismiss the popover if the button were not a passthrough view.
  driver.tap({850, 40});
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(popover_->isPopoverVisible());

  // The visible popover outlives its owner's reference.
  platform::Weak<PopoverController> weak(popover_.get());
  // `held` keeps the controller alive while popover_ is replaced, so clearing it is the step that
  // drops the test's last strong reference.
  Ref<PopoverController> held = popover_;
  popover_ = make<PopoverController>(content_.get());
  held = nullptr;
  EXPECT_FALSE(weak.expired());
  // The old controller still has rec_ as its delegate and `allow` is true, so this outside tap
  // dismisses it, and with that its last owner lets go.
  driver.tap({100, 700});
  driver.wait(300);
  EXPECT_TRUE(weak.expired());
}

// The keys a person presses with the pointer outside the bubble reach the view under the pointer,
// as they do with no popover, and the popover stays.
TEST_F(PopoverControllerTest, KeysOutsideTheBubbleReachTheViewUnderThePointer) {
  class KeyTaker : public View {
   public:
    using View::View;
    bool keyDown(const KeyPress& key) override {
      keys.push_back(key.key);
      return true;
    }
    std::vector<Key> keys;
  };
  // Covers y = 300 to 768, so the pointer at (900, 700) rests on it; index 0 puts it beneath the
  // anchor.
  auto page = make<KeyTaker>(Rect::make(0, 300, 1024, 468));
  window_->insertSubviewAtIndex(page.get(), 0);
  popover_->presentPopoverFromRect(anchor_->bounds(), anchor_.get(), PopoverArrowDirectionAny, false);
  platform::TestDriver driver(*window_);
  driver.wheel({900, 700}, {0, 0});  // the pointer comes to rest outside the bubble
  driver.key(*KeyPress::fromName("PageDown"));
  EXPECT_EQ(page->keys, (std::vector<Key>{Key::PageDown}));
  EXPECT_TRUE(popover_->isPopoverVisible());
}

TEST(BubblePlacementTest, TakesTheFirstAllowedDirectionThatFits) {
  const Rect container = Rect::make(0, 0, 1024, 768);
  struct Case {
    Rect target;
    unsigned allowed;
    // The single direction chosen, whereas `allowed` is a mask that may join several with |.
    unsigned expected;
  };
  // The bubble is 300 by 250. A target ending at y = 40 leaves 728 points below, so the arrow is
  // Up; one ending at 720 leaves 48, so the bubble goes above it. Sideways, a target ending at x =
  // 30 has room on its right, one ending at 1010 has 14 points there. The last target has room
  // below too, but its mask admits Down alone.
  const Case cases[] = {
      {Rect::make(500, 20, 20, 20), PopoverArrowDirectionAny, PopoverArrowDirectionUp},
      {Rect::make(500, 700, 20, 20), PopoverArrowDirectionAny, PopoverArrowDirectionDown},
      {Rect::make(10, 300, 20, 200), PopoverArrowDirectionLeft | PopoverArrowDirectionRight, PopoverArrowDirectionLeft},
      {Rect::make(990, 300, 20, 200), PopoverArrowDirectionLeft | PopoverArrowDirectionRight, PopoverArrowDirectionRight},
      {Rect::make(500, 300, 20, 20), PopoverArrowDirectionDown, PopoverArrowDirectionDown},
  };
  for (const Case& c : cases) {
    const BubblePlacement p = PlaceBubble({300, 250}, c.target, container, c.allowed);
    EXPECT_EQ(p.direction, c.expected);
    // The frame stays 10 points inside the container on each side: 1024 - 10 = 1014 and 768 - 10 =
    // 758.
    EXPECT_GE(p.frame.origin.x, 10);
    EXPECT_LE(p.frame.origin.x + p.frame.size.width, 1014);
    EXPECT_GE(p.frame.origin.y, 10);
    EXPECT_LE(p.frame.origin.y + p.frame.size.height, 758);
  }
  // Too big for any side: the roomiest, shrunk to fit.
  const BubblePlacement p = PlaceBubble({2000, 2000}, Rect::make(500, 100, 10, 10), container, PopoverArrowDirectionAny);
  // Below the target are 768 - 110 = 658 points, against 100 above, 500 to the left and 514 to the
  // right.
  EXPECT_EQ(p.direction, PopoverArrowDirectionUp);
  EXPECT_LE(p.frame.origin.y + p.frame.size.height, 758);
}

}  // namespace
}  // namespace mira::ui
