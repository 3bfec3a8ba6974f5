// What every view over a form field being edited shares: the field it calls back (not owned: the
// field object owns the view), the required flag that colours its focus frame, the return key
// chosen at each window entry (Done on the last field of the tab order, else Next), the hidden
// previous-field view beside it, its place over the page (its field's rectangle, hidden while the
// page zooms), and the sequence it runs when it enters and leaves the window: the focus and blur
// actions of the field, the focus frame, the keyboard focus and the field's deactivation when the
// focus leaves it. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "forms/QorField.h"
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "forms_ui/QorUIFocusIndicator.h"
#include "platform/uikit/TextEditing.h"
#include "platform/uikit/View.h"

class QorPreviousField;
class QorNextField;

class QorUIWidgetView : public mira::ui::View, public MiraPlatformView {
 public:
  // The platform's return-key types.
  static constexpr int kReturnKeyNext = 4;
  static constexpr int kReturnKeyDone = 9;

  ~QorUIWidgetView() override;

  QorField* field() const { return field_; }
  // The field object lets its view go: taps, presses and the rectangle then do nothing.
  void clearField() { field_ = nullptr; }
  bool required() const { return required_; }
  int returnKeyType() const { return returnKeyType_; }
  QorUIFocusIndicator* focusIndicator() const { return focusIndicator_.get(); }
  QorPreviousField* previousField() const { return previousField_.get(); }
  QorNextField* nextField() const { return nextField_.get(); }
  MiraFormsKeyboardToolbarViewController* keyboardToolbarViewController() const { return toolbar_.get(); }
  // The bar shown above the keyboard while the view holds the keyboard focus.
  mira::ui::View* inputAccessoryView() const { return toolbar_ ? toolbar_->view() : nullptr; }

  // No following field in the tab order.
  bool isLastWidget() const;
  virtual mira::platform::Ref<QorUIFocusIndicator> newFocusIndicator();

  // --- The window sequence ---
  void willMoveToWindow(mira::ui::Window* window) override;
  void didMoveToWindow() override;
  bool canBecomeFirstResponder() const override;
  // With the page's scrolling off, so that the platform's own scroll to the focus does not move the
  // page; the view is then scrolled into sight.
  bool becomeFirstResponder() override;
  // While the view's field is current, only when the field lets its shown value go.
  bool canResignFirstResponder() const override;
  // The current field is given up once the platform took the focus away.
  bool resignFirstResponder() override;
  void didResignFirstResponder() override;
  // The focus frame follows the view.
  void setFrame(const mira::platform::Rect& frame) override;

  // --- Over the page ---
  IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return true; }

 protected:
  // A frame in points and the field (a consistency stop when missing). The view becomes an
  // accessibility element named after the field and makes its hidden previous field (and, with
  // withNextField, a next field too).
  QorUIWidgetView(const mira::platform::Rect& frame, QorField* field, bool required, bool withNextField);

  // The keyboard focus at window entry: taken when the view may have it, else the view is scrolled
  // into sight.
  virtual void takeFocusOnEntry();
  // Shown in the keyboard's place while the view holds the keyboard focus; none by default.
  virtual mira::ui::View* keyboardAreaInputView() const { return nullptr; }
  // Takes the focus frame down; every commit ends with it.
  void detachFocusIndicator();
  // Left the window, after the blur action.
  virtual void didLeaveWindow() {}

 private:
  void enterWindow();
  void leaveWindow();
  void removeTabFields();

  QorField* field_;
  bool required_;
  int returnKeyType_ = kReturnKeyNext;
  mira::platform::Ref<QorUIFocusIndicator> focusIndicator_;
  mira::platform::Ref<QorPreviousField> previousField_;
  mira::platform::Ref<QorNextField> nextField_;
  mira::platform::Ref<MiraFormsKeyboardToolbarViewController> toolbar_;
  mira::ui::textediting::InputViews inputViews_;
};
