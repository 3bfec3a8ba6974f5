/*
 * Runs the view, toolbar, bar item, button and controller helpers on real view objects and checks
 * the resulting frames, pixels, action names and callback order. Touch handling depends on a
 * record that outlives single views, so the first test clears it at both ends. The action and
 * controller tests use small recording subclasses, whose logs are compared as whole sequences, so
 * a missing, repeated or reordered call fails as surely as a wrong one.
 */
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIBarButtonItem+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIButton+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/BBNoSlopViews.h"
#include "BuildingBlocks/iOS/UIKit/MiraTransparentToolbar.h"
#include "platform/uikit/Responder.h"

namespace {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::Event;
using mira::ui::View;
using mira::ui::ViewController;

TEST(NoSlopViewsTest, TheBarAnswersTheButtonThatTookTheTouch) {
  BBNoSlopResetTouchRecord();
  auto bar = make<BBNoSlopUINavigationBar>(Rect::make(0, 0, 320, 44));
  // The button starts at y 50, below the 44 high bar, so the two never overlap and the bar can
  // answer the button only through the touch record. Points are in the receiver's own coordinates:
  // {5, 5} is inside the button although its frame starts at {10, 50}.
  auto button = make<BBNoSlopUIButton>(Rect::make(10, 50, 80, 30));
  const Event first = Event::touches({}, 1.0), second = Event::touches({}, 2.0), third = Event::touches({}, 3.0);

  // A hit: recorded, and the bar answers the button for the same event whatever lies under it.
  EXPECT_EQ(button->hitTest(Point{5, 5}, first), button.get());
  EXPECT_EQ(bar->hitTest(Point{300, 10}, first), button.get());
  // {500, 500} is outside the 80 by 30 bounds, but this event was already recorded for the button,
  // and the record wins over geometry.
  EXPECT_EQ(button->hitTest(Point{500, 500}, first), button.get());
  // Another event gets the bar's own hit test.
  EXPECT_EQ(bar->hitTest(Point{300, 10}, second), bar->hitTest(Point{300, 10}));
  // A miss records nothing: the bar behaves as a plain bar for that event.
  EXPECT_EQ(button->hitTest(Point{500, 500}, third), nullptr);
  EXPECT_EQ(bar->hitTest(Point{300, 10}, third), bar.get());
  BBNoSlopResetTouchRecord();
}

TEST(UIViewBuildingBlocksTest, ShortcutsChangeOnlyWhatTheySay) {
  auto view = make<View>(Rect::make(10, 20, 100, 50));
  // The first call meets a view without subviews, which has to be harmless.
  UIView_BuildingBlocks::removeAllSubviews(*view);
  EXPECT_TRUE(view->subviews().empty());
  // The temporary Ref ends with the statement, so from then on the parent's reference is what
  // keeps each child alive.
  for (int i = 0; i < 3; ++i) view->addSubview(make<View>().get());
  UIView_BuildingBlocks::removeAllSubviews(*view);
  EXPECT_TRUE(view->subviews().empty());

  UIView_BuildingBlocks::adjustWidthTo(*view, 70);
  EXPECT_EQ(view->frame(), Rect::make(10, 20, 70, 50));
  UIView_BuildingBlocks::adjustOriginXTo(*view, 3);
  EXPECT_EQ(view->frame(), Rect::make(3, 20, 70, 50));

  auto label = make<mira::ui::Label>(Rect::make(0, 0, 400, 20));
  label->setText("Fit");
  UIView_BuildingBlocks::adjustWidthToFit(*label);
  // The fitted width depends on font metrics, so it is only bounded: it must shrink well below the
  // starting 400 without collapsing to zero.
  EXPECT_GT(label->frame().size.width, 0);
  EXPECT_LT(label->frame().size.width, 100);

  auto red = UIView_BuildingBlocks::viewWithBackgroundColor(Color::redColor());
  EXPECT_EQ(red->frame(), Rect::make(0, 0, 0, 0));
  EXPECT_EQ(red->backgroundColor(), Color::redColor());

  // Part of a view as an image: the right half of a view whose right half is red.
  auto canvas = make<View>(Rect::make(0, 0, 40, 20));
  canvas->setBackgroundColor(Color::whiteColor());
  auto half = make<View>(Rect::make(20, 0, 20, 20));
  half->setBackgroundColor(Color::redColor());
  canvas->addSubview(half.get());
  Ref<mira::platform::Image> image = UIView_BuildingBlocks::imageOfRenderedViewRect(*canvas, Rect::make(20, 0, 20, 20), true);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size().width, 20);
  // White has full red as well, so the green check below is what tells the red half from the white
  // canvas. The sample position comes from the pixel size, which need not equal the 20 points of
  // the image size.
  EXPECT_EQ(image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2).r, 255);
  EXPECT_EQ(image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2).g, 0);
}

TEST(UIViewBuildingBlocksTest, TheTransparentToolbarAddsFlexibleHeightOnly) {
  // One mask lacks FlexibleHeight and the other already has it: the flag must be added without
  // dropping the other bits, and adding it again must change nothing.
  for (unsigned mask : {unsigned(mira::ui::FlexibleWidth), unsigned(mira::ui::FlexibleHeight | mira::ui::FlexibleTopMargin)}) {
    auto toolbar = make<MiraTransparentToolbar>(Rect::make(0, 0, 320, 44));
    toolbar->setAutoresizingMask(mask);
    toolbar->applyTranslucentBackground();
    EXPECT_EQ(toolbar->autoresizingMask(), mask | mira::ui::FlexibleHeight);
    EXPECT_FALSE(toolbar->opaque);
    EXPECT_EQ(toolbar->backgroundColor(), Color::clearColor());
  }
}

// Stands in as an action target: it keeps the action names in the order they arrive and ignores
// the sender.
class ActionLog : public mira::ui::Responder {
 public:
  std::vector<std::string> actions;
  void performAction(const std::string& action, mira::platform::Object*) override { actions.push_back(action); }
};

TEST(UIViewBuildingBlocksTest, BarItemAndButtonFactories) {
  auto target = make<ActionLog>();
  auto titled = UIBarButtonItem_BuildingBlocks::barButtonItemWithTitle("Edit", UIBarButtonItemStyle::Plain,
                                                                       target.get(), "edit:");
  auto image = mira::platform::Image::blank(10, 10);
  auto pictured = UIBarButtonItem_BuildingBlocks::barButtonItemWithImage(image, "Shares", UIBarButtonItemStyle::Plain,
                                                                         target.get(), "share:");
  auto custom = UIBarButtonItem_BuildingBlocks::buttonWithImage(image, "Sort", target.get(), "sort:");
  titled->sendAction();
  pictured->sendAction();
  // This item wraps a real button as its custom view, so the tap is simulated with a control event
  // on that button instead of sendAction on the item.
  auto* button = dynamic_cast<mira::ui::Button*>(custom->customView());
  ASSERT_NE(button, nullptr);
  button->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  EXPECT_EQ(target->actions, (std::vector<std::string>{"edit:", "share:", "sort:"}));
  EXPECT_EQ(pictured->accessibilityHint, "Shares");
  EXPECT_EQ(custom->title(), "Sort");
  EXPECT_EQ(button->titleForState(mira::ui::ControlStateNormal), "Sort");
  // The image alone is 10 wide, so a wider button shows that room was made for the title too.
  EXPECT_GT(button->frame().size.width, 10);
  EXPECT_TRUE(UIBarButtonItem_BuildingBlocks::flexibleSpace()->isFlexibleSpace());
  EXPECT_EQ(UIBarButtonItem_BuildingBlocks::fixedSpaceWithWidth(12)->width, 12);

  auto plain = make<mira::ui::Button>(Rect::make(0, 0, 10, 10));
  UIButton_BuildingBlocks::setTitleForNormalState(*plain, "Go", Color::blueColor(), Color::grayColor());
  UIButton_BuildingBlocks::setImageForNormalState(*plain, image, nullptr, image);
  EXPECT_EQ(plain->titleColorForState(mira::ui::ControlStateDisabled), Color::grayColor());
  EXPECT_EQ(plain->imageForState(mira::ui::ControlStateSelected).get(), image.get());
}

// Logs each parent change before passing it on to the base class. The log pointer starts null and
// is used unchecked, so it must be set before the controller is added to a parent.
class Child : public ViewController {
 public:
  std::vector<std::string>* log = nullptr;
  void willMoveToParentViewController(ViewController* p) override {
    log->push_back(p ? "willMove parent" : "willMove nil");
    ViewController::willMoveToParentViewController(p);
  }
  void didMoveToParentViewController(ViewController* p) override {
    // Noting whether the view has a superview at this moment makes the order of view and
    // controller changes visible in the log.
    log->push_back(std::string(p ? "didMove parent" : "didMove nil") + (view()->superview() ? " in view" : ""));
    ViewController::didMoveToParentViewController(p);
  }
};

TEST(UIViewBuildingBlocksTest, ChildControllersComeAndGoWithTheirViews) {
  std::vector<std::string> log;
  auto parent = make<ViewController>();
  parent->view()->setFrame(Rect::make(0, 0, 300, 200));
  auto child = make<Child>();
  child->log = &log;
  UIViewController_BuildingBlocks::addChildViewAndController(*parent, child.get());
  EXPECT_EQ(child->view()->frame(), Rect::make(0, 0, 300, 200));
  EXPECT_EQ(child->parentViewController(), parent.get());
  UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*child);
  EXPECT_EQ(child->view()->superview(), nullptr);
  EXPECT_EQ(child->parentViewController(), nullptr);
  // On the way in the view is already placed when didMove arrives; on the way out it has already
  // left, so the last entry lacks " in view".
  EXPECT_EQ(log, (std::vector<std::string>{"willMove parent", "didMove parent in view", "willMove nil", "didMove nil"}));

  // With null as the third argument the child's view gets no superview and its frame drops from
  // 300 by 200 to zero. The removal that follows must cope with a view that was never placed.
  UIViewController_BuildingBlocks::addChildViewAndController(*parent, child.get(), nullptr);
  EXPECT_EQ(child->view()->frame(), Rect::make(0, 0, 0, 0));
  EXPECT_EQ(child->view()->superview(), nullptr);
  UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*child);

  auto nav = make<mira::ui::NavigationController>(make<ViewController>().get());
  auto loader = make<ViewController>(), document = make<ViewController>();
  nav->pushViewController(loader.get(), false);
  UINavigationController_BuildingBlocks::swapTopViewControllerWith(*nav, document.get());
  // The stack held the root and the loader; a size of two with the document on top means the
  // loader was replaced, not covered.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(nav->topViewController(), document.get());
}

}  // namespace
