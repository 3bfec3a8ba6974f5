/*
 * Builds the bar's items and turns their taps into calls on the widget handler. The factory loads
 * the view at once, so loadView and then viewDidLoad have run, and the segmented control exists,
 * before a caller gets the controller. The items hold the controller weakly, and each tap method
 * then takes a strong reference for its own length, since the handler's work can release the bar's
 * owner. Which segments are enabled is not tracked here: updateButtonState asks the handler afresh
 * on each call.
 */
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"

#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Control.h"
#include "strings/LocalizedString.h"

// Expands the header's constant list into definitions. BB_CONSTANTS_CLASS names the class for that
// one expansion and is undefined straight after it.
BB_DEFINE_CONSTANTS_CLASS(MiraFormsKeyboardToolbarViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraFormsKeyboardToolbarViewControllerConstants
MIRA_FORMS_KEYBOARD_TOOLBAR_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::ui::BarButtonItem;
using talvoreader::PVGetLocalizedString;

namespace {
// These indices must follow the order of the titles given to the segmented control in viewDidLoad.
constexpr size_t kPreviousSegment = 0;
constexpr size_t kNextSegment = 1;
}  // namespace

Ref<MiraFormsKeyboardToolbarViewController> MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(
    QorWidgetHandler* widgetHandler) {
  auto controller = mira::platform::make<MiraFormsKeyboardToolbarViewController>(widgetHandler);
  // The widget view takes the bar as its input accessory at once.
  controller->view();
  return controller;
}

MiraFormsKeyboardToolbarViewController::MiraFormsKeyboardToolbarViewController(QorWidgetHandler* widgetHandler)
    : widgetHandler_(widgetHandler) {
  // The tap methods and updateButtonState use the raw pointer without a null check, so a missing
  // handler has to stop here.
  if (!widgetHandler_) MIRA_CONSISTENCY_FAILURE();
}

MiraKeyboardToolbar* MiraFormsKeyboardToolbarViewController::toolbar() {
  // Asking for view() loads it if need be. The cast holds because loadView installs a
  // MiraKeyboardToolbar; a subclass that sets another kind of view would stop here.
  auto* bar = dynamic_cast<MiraKeyboardToolbar*>(view());
  if (!bar) MIRA_CONSISTENCY_FAILURE();
  return bar;
}

void MiraFormsKeyboardToolbarViewController::loadView() {
  auto bar = mira::platform::make<MiraKeyboardToolbar>();
  setView(bar.get());
}

void MiraFormsKeyboardToolbarViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  MiraKeyboardToolbar* bar = toolbar();
  const std::string previous = PVGetLocalizedString("IDS_WIDGET_TOOLBAR_PREVIOUS");
  const std::string next = PVGetLocalizedString("IDS_WIDGET_TOOLBAR_NEXT");
  previousNextButton_ = mira::platform::make<mira::ui::SegmentedControl>(std::vector<std::string>{previous, next});
  // A momentary control keeps no segment selected, so tapping Next twice reports two value changes
  // and moves two fields.
  previousNextButton_->momentary = true;
  previousNextButton_->accessibilityLabel = previous + ", " + next;
  previousNextButton_->setFrame(mira::platform::Rect::make(0, 0, 160, 30));
  // The controller owns the control and, through its view, the bar items. Strong captures in their
  // callbacks would form a cycle and keep the controller alive.
  mira::platform::Weak<MiraFormsKeyboardToolbarViewController> weak(this);
  previousNextButton_->addTarget(mira::ui::ControlEventValueChanged, [weak](mira::ui::Control& control) {
    auto self = weak.lock();
    if (auto* segments = dynamic_cast<mira::ui::SegmentedControl*>(&control); self && segments)
      self->previousNextValueChanged(*segments);
  });
  auto previousNext = mira::platform::make<BarButtonItem>(previousNextButton_.get());
  previousNext->accessibilityLabel = previousNextButton_->accessibilityLabel;
  auto clear = mira::platform::make<BarButtonItem>(PVGetLocalizedString("IDS_WIDGET_TOOLBAR_CLEAR_FIELD"),
                                                   [weak](BarButtonItem&) {
                                                     if (auto self = weak.lock()) self->clearButtonPressed();
                                                   });
  clear->accessibilityLabel = clear->title();
  auto done = mira::platform::make<BarButtonItem>(PVGetLocalizedString("IDS_DONE_BUTTON"), [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->doneButtonPressed();
  });
  done->accessibilityLabel = done->title();
  // The flexible space takes up the spare width, which pushes Done to the far end; false sets the
  // items without animation.
  bar->setItems({previousNext, clear, BarButtonItem::flexibleSpace(), done}, false);
}

void MiraFormsKeyboardToolbarViewController::updateButtonState() {
  // Called for its side effect: loading the view creates previousNextButton_, which the next lines
  // dereference.
  view();
  previousNextButton_->setEnabledForSegment(widgetHandler_->hasPreviousWidget(), kPreviousSegment);
  previousNextButton_->setEnabledForSegment(widgetHandler_->hasNextWidget(), kNextSegment);
}

void MiraFormsKeyboardToolbarViewController::previousNextValueChanged(mira::ui::SegmentedControl& control) {
  Ref<MiraFormsKeyboardToolbarViewController> keep(this);
  // The index is signed and the constants are cast to match, so -1 (no segment) equals neither and
  // nothing happens.
  const int selected = control.selectedSegmentIndex();
  if (selected == int(kPreviousSegment)) widgetHandler_->previousWidget();
  else if (selected == int(kNextSegment)) widgetHandler_->nextWidget();
}

void MiraFormsKeyboardToolbarViewController::clearButtonPressed() {
  Ref<MiraFormsKeyboardToolbarViewController> keep(this);
  widgetHandler_->clearWidget();
  // Posted as soon as clearWidget returns, with no result attached, so an observer cannot take it
  // as proof that the field was reset.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed());
}

void MiraFormsKeyboardToolbarViewController::doneButtonPressed() {
  Ref<MiraFormsKeyboardToolbarViewController> keep(this);
  widgetHandler_->deactivateWidget();
}
