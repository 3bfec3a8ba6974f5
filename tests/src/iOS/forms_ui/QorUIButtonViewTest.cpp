// The button view and what every widget view shares, on a small form in a window on the virtual
// clock: window entry runs the focus action, sets the return key (Done on the last field), adds the
// hidden previous field and the focus frame (red for a required field, blue otherwise, following the
// view's frame), and leaving runs the blur action and takes them away; taps run mouse-down, the
// state change and activate in that order, push buttons blink their pressed look for highlightTime
// (an override of it counts, a string does not), presses light it until release, "N" never lights
// it, and the space, Return and Tab keys tap, end or move on.
#include "forms_ui/QorUIButtonView.h"

#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "WidgetViewTestSupport.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Color;
using mira::platform::Rect;
using mira::platform::Ref;

using QorUIButtonViewTest = WidgetViewTest;

TEST_F(QorUIButtonViewTest, WindowEntryAndExitAlongTheTabOrder) {
  const struct {
    const char* name;
    int returnKey;
    Color frame;
  } rows[] = {
      {"box", QorUIWidgetView::kReturnKeyNext, Color::rgba(1, 0, 0, 1)},
      {"push", QorUIWidgetView::kReturnKeyNext, Color::rgba(0.2, 0.4, 1, 1)},
      {"plain", QorUIWidgetView::kReturnKeyNext, Color::rgba(0.2, 0.4, 1, 1)},
      {"last", QorUIWidgetView::kReturnKeyDone, Color::rgba(0.2, 0.4, 1, 1)},
  };
  Ref<QorUIButtonView> previous;
  Ref<mira::ui::View> previousTab, previousFrame;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    gRuns.clear();
    if (previous) {
      handler->nextWidget();
      settle();
    } else {
      open(r.name);
    }
    Ref<QorUIButtonView> v(view());
    ASSERT_TRUE(v);
    ASSERT_TRUE(hosts(v.get()));
    EXPECT_EQ(v->accessibilityLabel, r.name);
    EXPECT_EQ(v->returnKeyType(), r.returnKey);
    EXPECT_TRUE(hosts(v->previousField()));
    ASSERT_TRUE(v->focusIndicator());
    EXPECT_TRUE(hosts(v->focusIndicator()));
    EXPECT_EQ(v->focusIndicator()->frameColor(), r.frame);
    // This one took the focus; the one before leaves the window on the next turn (the forms
    // handler removes a view it gave up then), blurs, and its tab field and frame go with it.
    std::vector<std::string> expected{"Fo " + std::string(r.name) + " " + boxValue()};
    if (previous) expected.push_back("Bl " + std::string(previous->accessibilityLabel) + " " + boxValue());
    EXPECT_EQ(gRuns, expected);
    if (previous) {
      EXPECT_FALSE(previous->superview());
      EXPECT_FALSE(previousTab->superview());
      EXPECT_FALSE(previousFrame->superview());
      EXPECT_FALSE(previous->focusIndicator());
    }
    previous = v;
    previousTab = Ref<mira::ui::View>(v->previousField());
    previousFrame = Ref<mira::ui::View>(v->focusIndicator());
  }
  // Done on the last field ends the editing: blur, and nothing of the view stays.
  gRuns.clear();
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(gRuns, std::vector<std::string>{"Bl last " + boxValue()});
  EXPECT_EQ(host->subviews().size(), 0u);
}

TEST_F(QorUIButtonViewTest, TheFocusFrameStraddlesTheViewsEdgeAndFollowsItsFrame) {
  QorUIButtonView* v = open("push");
  ASSERT_TRUE(v);
  const struct {
    Rect view, frame;
  } rows[] = {
      {Rect::make(10, 20, 100, 30), Rect::make(9, 19, 102, 32)},
      // A zoom sets the view's frame from its field's rectangle again.
      {Rect::make(25, 40, 250, 75), Rect::make(24, 39, 252, 77)},
  };
  for (const auto& r : rows) {
    v->setFrame(r.view);
    EXPECT_EQ(v->focusIndicator()->frame(), r.frame);
  }
  EXPECT_FALSE(v->focusIndicator()->userInteractionEnabled);
}

TEST_F(QorUIButtonViewTest, AStoredColourReplacesTheFrameColour) {
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const Color green = Color::rgba(0, 1, 0, 1);
  const struct {
    const char* field;  // box is required, push is not
    const char* key;
    Color frame;
  } rows[] = {
      {"box", "QorUIFocusIndicatorConstantsrequiredColor", green},
      {"push", "QorUIFocusIndicatorConstantsrequiredColor", Color::rgba(0.2, 0.4, 1, 1)},
      {"push", "QorUIFocusIndicatorConstantsoptionalColor", green},
      {"box", "QorUIFocusIndicatorConstantsoptionalColor", Color::rgba(1, 0, 0, 1)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " " + r.key);
    NSUserDefaults_BuildingBlocks::setColor(defaults, green, r.key);
    QorUIButtonView* v = open(r.field);
    ASSERT_TRUE(v && v->focusIndicator());
    EXPECT_EQ(v->focusIndicator()->frameColor(), r.frame);
    handler->deactivateWidget();
    settle();
    defaults.removeObjectForKey(r.key);
  }
}

TEST_F(QorUIButtonViewTest, TapsRunMouseDownTheStateChangeAndActivateInOrder) {
  QorUIButtonView* box = open("box");
  ASSERT_TRUE(box);
  gRuns.clear();
  driver->tap(centre(box));
  settle();
  // The box's value changed between its mouse-down and its activate action.
  EXPECT_EQ(gRuns, (std::vector<std::string>{"D box Off", "A box Yes"}));
  EXPECT_EQ(boxValue(), "Yes");
  gRuns.clear();
  driver->tap(centre(box));
  settle();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"D box Yes", "A box Off"}));
}

TEST_F(QorUIButtonViewTest, APushButtonBlinksForTheHighlightTime) {
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const struct {
    const char* field;
    std::optional<mira::platform::Value> stored;
    double litMs;  // 0: never lit
  } rows[] = {
      {"push", std::nullopt, 200},
      {"push", mira::platform::Value(0.5), 500},
      {"push", mira::platform::Value(std::string("0.5")), 200},
      {"plain", std::nullopt, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + (r.stored ? " with an override" : ""));
    if (r.stored) defaults.setObject("QorUIButtonViewConstantshighlightTime", *r.stored);
    else defaults.removeObjectForKey("QorUIButtonViewConstantshighlightTime");
    Ref<QorUIButtonView> v(open(r.field));
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->pushButton());
    // Lit from the tap's mouse-down on (the tap itself takes a frame or two of the clock).
    v->handleTap(nullptr);
    EXPECT_EQ(v->isHighlighted(), r.litMs > 0);
    if (r.litMs > 0) {
      advance(r.litMs - 20);
      EXPECT_TRUE(v->isHighlighted());
    }
    advance(40);
    EXPECT_FALSE(v->isHighlighted());
  }
  defaults.removeObjectForKey("QorUIButtonViewConstantshighlightTime");
}

TEST_F(QorUIButtonViewTest, APressShowsThePressedLookUntilReleaseAndActsOnlyWhenReleasedInside) {
  const struct {
    double dragOut;  // points moved before release
    std::vector<std::string> runs;
  } rows[] = {
      {0, {"D push Off", "A push Off"}},
      {300, {"D push Off"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dragOut);
    Ref<QorUIButtonView> v(open("push"));
    ASSERT_TRUE(v);
    gRuns.clear();
    const auto p = centre(v.get());
    driver->send({{1, mira::ui::TouchPhase::Began, p}});
    driver->wait(800);
    EXPECT_TRUE(v->isHighlighted());
    const mira::platform::Point end{p.x + r.dragOut, p.y};
    driver->send({{1, mira::ui::TouchPhase::Moved, end}});
    driver->wait(50);
    EXPECT_TRUE(v->isHighlighted());
    driver->send({{1, mira::ui::TouchPhase::Ended, end}});
    driver->settle();
    EXPECT_FALSE(v->isHighlighted());
    EXPECT_EQ(gRuns, r.runs);
  }
}

TEST_F(QorUIButtonViewTest, SpaceTapsReturnEndsOnTheLastFieldAndTabThereDoesNothing) {
  const struct {
    const char* field;
    const char* text;
    const char* currentAfter;  // "" : editing ended
    const char* boxAfter;
  } rows[] = {
      {"box", " ", "box", "Yes"},   {"box", "\n", "push", "Off"}, {"box", "\t", "push", "Off"},
      {"last", "\n", "", "Off"},    {"last", "\t", "last", "Off"}, {"last", "x", "last", "Off"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " " + (r.text[0] == '\n' ? "Return" : r.text[0] == '\t' ? "Tab" : r.text));
    Ref<QorUIButtonView> v(open(r.field));
    ASSERT_TRUE(v);
    v->insertText(r.text);
    settle();
    std::shared_ptr<QorField> now = handler->getCurrentWidget();
    EXPECT_EQ(now ? now->getFullyQualifiedName() : "", r.currentAfter);
    EXPECT_EQ(boxValue(), r.boxAfter);
    handler->deactivateWidget();
    settle();
    if (boxValue() != "Off") handler->getFieldByName("box")->commit(zq::String("Off"));
  }
}

}  // namespace
}  // namespace talvoreader::testing
