// The date entry of a date-formatted text view. On a tablet it shows the date picker in a popover
// beside the view (arrows left or right only), built anew at each presentation so the picker loads
// the text again; on a phone the picker sits in a keyboard-area container that is the view's input
// view from the entry's creation until it is detached. The toolbar's Clear rebuilds a shown popover
// while the text is not empty, and closes it when it is. Also the transparent view that lies over
// the text view and takes taps and the keyboard focus in its place. Main thread.
#pragma once

#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "forms_ui/QorUIAutoscrollAwareInput.h"
#include "forms_ui/QorUIDatePicker.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/TextEditing.h"
#include "platform/uikit/View.h"

class QorUIDateInput : public QorUIAutoscrollAwareInput {
 public:
  // The delegate must have a date format.
  static mira::platform::Ref<QorUIDateInput> dateInputWithDelegate(QorUIDateInputDelegate* delegate);
  explicit QorUIDateInput(QorUIDateInputDelegate* delegate);
  ~QorUIDateInput() override;

  QorUIDateInputDelegate* dateInputDelegate() const { return delegate_.get(); }
  MiraBaseUIPopoverController* datePopoverController() const { return popover_.get(); }

  void clearFieldPressed();
  void detach() override;

  void presentNow() override;
  bool dismissNow() override;
  bool isInputVisible() override;
  bool isTargetVisible() override;

 private:
  void stopObserving();

  QorUIDateInputDelegateRef delegate_;
  mira::platform::Ref<MiraBaseUIPopoverController> popover_;
  bool observing_ = false;
  bool phoneInput_ = false;
};

class QorUIDateView : public mira::ui::View {
 public:
  // Covers the parent and becomes its subview; every argument must be given.
  QorUIDateView(mira::ui::View* parent, MiraFormsKeyboardToolbarViewController* toolbar, QorUIDateInput* dateInput);
  ~QorUIDateView() override;

  MiraFormsKeyboardToolbarViewController* keyboardToolbarViewController() const { return toolbar_.get(); }
  mira::ui::View* inputAccessoryView() const { return toolbar_ ? toolbar_->view() : nullptr; }
  QorUIDateInput* dateInput() const { return dateInput_.get(); }

  // On a phone always; on a tablet while the on-screen keyboard is up.
  bool canBecomeFirstResponder() const override;
  // Presents the date entry whether or not the focus was granted.
  bool becomeFirstResponder() override;
  void didResignFirstResponder() override;
  void handleTap(mira::ui::GestureRecognizer* recognizer);
  bool isTextInput() const override { return true; }
  bool hasText() const { return false; }
  void insertText(const std::string&) override {}
  void deleteBackward() override {}

 private:
  mira::platform::Ref<MiraFormsKeyboardToolbarViewController> toolbar_;
  mira::platform::Ref<QorUIDateInput> dateInput_;
  mira::ui::textediting::InputViews inputViews_;
};
