// The controller of the bar every widget view carries above the keyboard: Previous and Next (a
// momentary two-segment control enabled by whether the form has a field before and after the
// current one), Clear (asks, then resets the current field, and tells the inputs that stand in for
// the keyboard at once, before the answer), a gap, and Done (ends the editing unless the value is
// refused). One per widget view; its view is made at once, as the widget view's input accessory.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "forms_ui/MiraKeyboardToolbar.h"
#include "platform/uikit/Controls.h"

#define MIRA_FORMS_KEYBOARD_TOOLBAR_VIEW_CONTROLLER_CONSTANTS(X) X(notification, notificationFormsClearFieldButtonPressed)
BB_DECLARE_CONSTANTS(MiraFormsKeyboardToolbarViewControllerConstants,
                     MIRA_FORMS_KEYBOARD_TOOLBAR_VIEW_CONTROLLER_CONSTANTS);

class QorWidgetHandler;

class MiraFormsKeyboardToolbarViewController : public MiraBaseUIViewController {
 public:
  // The handler must be given (a consistency stop otherwise); it is not owned.
  static mira::platform::Ref<MiraFormsKeyboardToolbarViewController> initWithWidgetHandler(
      QorWidgetHandler* widgetHandler);
  explicit MiraFormsKeyboardToolbarViewController(QorWidgetHandler* widgetHandler);

  QorWidgetHandler* widgetHandler() const { return widgetHandler_; }
  mira::ui::SegmentedControl* previousNextButton() const { return previousNextButton_.get(); }
  MiraKeyboardToolbar* toolbar();

  void loadView() override;
  void viewDidLoad() override;
  // Segment 0 while the form has a field before the current one, segment 1 while it has one after.
  void updateButtonState();
  void previousNextValueChanged(mira::ui::SegmentedControl& control);
  void clearButtonPressed();
  void doneButtonPressed();

 private:
  QorWidgetHandler* widgetHandler_;
  mira::platform::Ref<mira::ui::SegmentedControl> previousNextButton_;
};
