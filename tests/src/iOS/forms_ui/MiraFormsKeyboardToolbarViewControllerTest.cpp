// The bar above the keyboard of a widget view, pressed in a window: its Previous and Next segments
// follow the tab order (first, last and only field), it is 44 points high on a tablet and on an
// upright phone and 32 on a phone on its side (across a turn), Clear asks first and tells the
// inputs at once (a Cancel keeps the value), and Done leaves a field whose value is refused. Every
// item of the bar carries a label and shows its text, not its key.
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "WidgetViewTestSupport.h"
#include "forms/QorTextBasedField.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"

namespace talvoreader::testing {
namespace {

using mira::platform::DeviceProfile;
using mira::platform::InterfaceOrientation;

class MiraFormsKeyboardToolbarTest : public WidgetViewTest {
 protected:
  void TearDown() override {
    if (bar) bar->view()->removeFromSuperview();
    bar = nullptr;
    mira::ui::Screen::mainScreen().setProfile(DeviceProfile::current());
    mira::platform::Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    WidgetViewTest::TearDown();
  }
  // The current view's bar, laid out along the bottom of the window.
  MiraFormsKeyboardToolbarViewController* showBar() {
    QorUIButtonView* v = view();
    if (!v) return nullptr;
    bar = Ref<MiraFormsKeyboardToolbarViewController>(v->keyboardToolbarViewController());
    mira::ui::View* shown = bar->view();
    shown->setFrame(Rect::make(0, 2000, 1600, MiraKeyboardToolbar::toolbarHeight()));
    window->addSubview(shown);
    shown->layoutSubviews();
    return bar.get();
  }
  // Taps one half of the Previous/Next control.
  void tapSegment(int segment) {
    mira::ui::SegmentedControl* c = bar->previousNextButton();
    const Rect b = c->bounds();
    driver->tap(window->convertPointFromView({b.size.width * (segment + 0.5) / 2, b.midY()}, c));
    settle();
  }
  void tapItem(const char* key) {
    const auto at = driver->centreOfLabel(PVGetLocalizedString(key));
    ASSERT_TRUE(at) << key;
    driver->tap(*at);
    settle();
  }
  std::string current() {
    std::shared_ptr<QorField> w = handler->getCurrentWidget();
    return w ? w->getFullyQualifiedName() : "";
  }

  Ref<MiraFormsKeyboardToolbarViewController> bar;
};

TEST_F(MiraFormsKeyboardToolbarTest, PreviousAndNextFollowTheTabOrder) {
  const struct {
    bool single;
    const char* field;
    bool previous, next;
    const char* afterPrevious;  // current after tapping Previous, then after Next from there
    const char* afterNext;
  } rows[] = {
      {false, "box", false, true, "box", "push"},
      {false, "plain", true, true, "push", "plain"},
      {false, "last", true, false, "plain", "last"},
      {true, "box", false, false, "box", "box"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + (r.single ? " alone" : ""));
    openForm(FormPdf(r.single));
    open(r.field);
    ASSERT_TRUE(showBar());
    EXPECT_EQ(toolkit_test::AccessibilityFaults(*bar->view()), std::vector<std::string>{});
    EXPECT_EQ(bar->previousNextButton()->isEnabledForSegment(0), r.previous);
    EXPECT_EQ(bar->previousNextButton()->isEnabledForSegment(1), r.next);
    tapSegment(0);
    EXPECT_EQ(current(), r.afterPrevious);
    // Momentary: no segment stays selected.
    EXPECT_EQ(bar->previousNextButton()->selectedSegmentIndex(), mira::ui::SegmentedControl::kNoSegment);
    bar->view()->removeFromSuperview();
    ASSERT_TRUE(showBar());
    tapSegment(1);
    EXPECT_EQ(current(), r.afterNext);
    bar->view()->removeFromSuperview();
    bar = nullptr;
  }
}

TEST_F(MiraFormsKeyboardToolbarTest, TheBarIsLowerOnAPhoneOnItsSide) {
  const struct {
    DeviceProfile device;
    InterfaceOrientation orientation;
    double height;
  } rows[] = {
      {DeviceProfile::phone(), InterfaceOrientation::Portrait, 44},
      {DeviceProfile::phone(), InterfaceOrientation::LandscapeLeft, 32},
      {DeviceProfile::phone(), InterfaceOrientation::PortraitUpsideDown, 44},
      {DeviceProfile::phone(), InterfaceOrientation::LandscapeRight, 32},
      {DeviceProfile::tablet(), InterfaceOrientation::Portrait, 44},
      {DeviceProfile::tablet(), InterfaceOrientation::LandscapeLeft, 44},
  };
  mira::platform::Application& app = mira::platform::Application::shared();
  Ref<MiraKeyboardToolbar> made;
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.orientation));
    mira::ui::Screen::mainScreen().setProfile(r.device);
    if (!made) made = mira::platform::make<MiraKeyboardToolbar>();
    // The bar made before the turn takes its new height when the turn is told.
    app.setStatusBarOrientation(r.orientation);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        mira::platform::Application::kDidChangeStatusBarOrientationNotification);
    EXPECT_EQ(MiraKeyboardToolbar::toolbarHeight(), r.height);
    EXPECT_EQ(made->frame().size.height, r.height);
    EXPECT_EQ(made->sizeThatFits({300, 100}).height, r.height);
  }
}

TEST_F(MiraFormsKeyboardToolbarTest, ClearAsksAndTellsTheInputsAtOnceACancelKeepsTheValue) {
  open("box");
  handler->getCurrentWidget()->commit(zq::String("Yes"));
  ASSERT_TRUE(showBar());
  std::vector<std::string> told;
  Ref<mira::platform::Object> observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed(), nullptr,
      [&](const mira::platform::Notification&) { told.push_back(boxValue()); });
  tapItem("IDS_WIDGET_TOOLBAR_CLEAR_FIELD");
  // Told before the answer, with the value still there.
  EXPECT_EQ(told, std::vector<std::string>{"Yes"});
  const auto alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
  settle();
  EXPECT_EQ(boxValue(), "Yes");
  EXPECT_EQ(told, std::vector<std::string>{"Yes"});
  EXPECT_EQ(current(), "box");
  mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// A text field whose shown value its validate script refuses.
class RefusedTextField : public QorTextBasedField {
 public:
  RefusedTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {}
  bool acceptPlatformValue() override { return false; }
  void commit(const zq::String&) override {}
  zq::String getValue() const override { return zq::String(""); }
};

TEST_F(MiraFormsKeyboardToolbarTest, DoneEndsTheEditingUnlessTheValueIsRefused) {
  // The box's value is taken; Done ends its editing.
  open("box");
  ASSERT_TRUE(showBar());
  tapItem("IDS_DONE_BUTTON");
  EXPECT_EQ(current(), "");
  // A refused value keeps its field current.
  handler->setFieldMaker("Btn", [](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                   QorWidgetHandler* h) { return QorField::createOwned<RefusedTextField>(f, p, vm, h); });
  handler->setCurrentWidget(handler->getFieldByName("last")->getField(), "Btn", 0);
  settle();
  ASSERT_EQ(current(), "last");
  auto refusing = MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(handler);
  refusing->view()->setFrame(Rect::make(0, 2000, 1600, 44));
  window->addSubview(refusing->view());
  refusing->view()->layoutSubviews();
  bar = refusing;
  tapItem("IDS_DONE_BUTTON");
  EXPECT_EQ(current(), "last");
}

}  // namespace
}  // namespace talvoreader::testing
