// The date picker of a date-formatted text field: the platform picker in the mode the field's date
// pattern asks for (time only when the pattern starts with the hour, date and time when it holds an
// hour elsewhere, else date only). It loads its date from the field's text when it comes on screen
// (the current date when the text is empty or unreadable) and writes it in the field's pattern at
// every change or tap, never merely for being shown. The wheel turns the column under the pointer.
// Also the popover content that holds it on a tablet and the keyboard-area container that holds it
// on a phone. Main thread.
#pragma once

#include <memory>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "forms_ui/MiraInputViewContainerView.h"
#include "platform/foundation/Locale.h"
#include "platform/uikit/DatePicker.h"

#define QOR_UI_DATE_PICKER_VIEW_CONTROLLER_CONSTANTS(X) \
  X(rect, datePickerRect, 0, 0, 320, 162)               \
  X(rect, timePickerRect, 0, 0, 214, 162)
BB_DECLARE_CONSTANTS(QorUIDatePickerViewControllerConstants, QOR_UI_DATE_PICKER_VIEW_CONTROLLER_CONSTANTS);

// What a text view with a date format answers the date input. The delegate is the view the picker
// belongs to (dateSpawningView): while that view lives, the delegate does.
class QorUIDateInputDelegate {
 public:
  // The longest date pattern a picker is made for.
  static constexpr size_t kMaxPatternLength = 64;

  virtual ~QorUIDateInputDelegate() = default;
  // The field's date pattern in the platform's letters; empty when there is none.
  virtual std::string pdfDateFormat() const = 0;
  // Whether the field is edited with a date picker: a pattern that ICU takes and of at most 64
  // characters. Any other field is edited with the keyboard.
  virtual bool hasDateFormat() const { return usablePattern(pdfDateFormat()); }
  virtual std::string text() const = 0;
  virtual void setText(const std::string& text) = 0;
  // The container shown in the keyboard's place on a phone.
  virtual mira::ui::View* dateInputView() const = 0;
  virtual void setDateInputView(mira::ui::View* view) = 0;
  virtual mira::ui::View* dateSpawningView() = 0;
  // Told after the picker wrote a new text.
  virtual void datePickerValueChanged() {}

  static bool usablePattern(const std::string& pattern);
};

// A delegate reference that goes dead with the delegate's view.
class QorUIDateInputDelegateRef {
 public:
  QorUIDateInputDelegateRef() = default;
  explicit QorUIDateInputDelegateRef(QorUIDateInputDelegate* delegate)
      : delegate_(delegate), view_(delegate ? delegate->dateSpawningView() : nullptr) {}
  QorUIDateInputDelegate* get() const { return view_.lock() ? delegate_ : nullptr; }
  mira::platform::Ref<mira::ui::View> view() const { return view_.lock(); }
  void reset() { *this = QorUIDateInputDelegateRef(); }

 private:
  QorUIDateInputDelegate* delegate_ = nullptr;
  mira::platform::Weak<mira::ui::View> view_;
};

class QorUIDatePicker : public mira::ui::DatePicker {
 public:
  // The mode a pattern asks for.
  static mira::ui::DatePickerMode modeForPattern(const std::string& pattern);
  // Whether the pattern starts with the hour (the narrow time picker).
  static bool isTimePattern(const std::string& pattern);

  // A keyboard-area container without overlay images holding a picker of its size.
  static mira::platform::Ref<MiraInputViewContainerView> inputViewWithDelegate(QorUIDateInputDelegate* delegate);
  // A popover whose content is the picker's controller, of that controller's view's size.
  static mira::platform::Ref<MiraBaseUIPopoverController> popoverControllerWidthDelegate(
      QorUIDateInputDelegate* delegate);

  // The delegate must have a date pattern (a consistency stop otherwise).
  QorUIDatePicker(const mira::platform::Rect& frame, QorUIDateInputDelegate* delegate);
  ~QorUIDatePicker() override;

  std::unique_ptr<mira::platform::DateFormatter> dateFormatter() const;
  // Writes the picker's date into the delegate's text in its pattern, then tells the delegate.
  void datePickerValueChanged();
  // Shows the date the delegate's text holds, or now when it holds none.
  void setDateFromDelegate();

  void willMoveToWindow(mira::ui::Window* window) override;

 private:
  void stopObserving();

  QorUIDateInputDelegateRef delegate_;
  bool observing_ = false;
};

class QorUIDatePickerViewController : public MiraBaseUIViewController {
 public:
  explicit QorUIDatePickerViewController(QorUIDateInputDelegate* delegate);
  // A picker for the delegate, in the time picker's rectangle when the pattern starts with the hour,
  // else in the date picker's.
  void loadView() override;

 private:
  QorUIDateInputDelegateRef delegate_;
};
