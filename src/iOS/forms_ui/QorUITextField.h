// The one-line text control over a form text field while it is edited. Every keystroke passes the
// field's keystroke script first: a change the script leaves alone is applied by the platform, a
// rewritten one is written by the view. The maximum length (UTF-16 code units, 0 for none) and the
// do-not-scroll width hold against typing and pasting but never refuse a deletion. Return moves to
// the next field, or ends the editing on the last one, and never inserts a line break. The view
// gives up the keyboard only once the field accepts its value. A field with a usable date pattern is
// edited with the date picker: its date view takes the focus in the text control's place. Main
// thread.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "forms/QorTextField.h"
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "forms_ui/QorUIDateInput.h"
#include "forms_ui/QorUIFocusIndicator.h"
#include "forms_ui/QorKeystroke.h"
#include "platform/uikit/TextField.h"

class QorPreviousField;
class QorNextField;
class QorUITextField;

// The platform text field's delegate: the keystroke filter and Return.
class QorUITextFieldDelegate : public mira::platform::Object, public mira::ui::TextFieldDelegate {
 public:
  bool shouldChangeCharactersInRange(mira::ui::TextField& textField, mira::ui::TextRange range,
                                     const std::string& replacement) override;
  bool shouldReturn(mira::ui::TextField& textField) override;
};

class QorUITextField : public mira::ui::TextField,
                       public MiraPlatformView,
                       public QorTextView,
                       public QorUIDateInputDelegate {
 public:
  // A frame in points over the field, where the user tapped in the superview's coordinates ((-1, -1)
  // without a tap), the field (which must be given) and whether it is required.
  static mira::platform::Ref<QorUITextField> initWithFrame(const mira::platform::Rect& frame,
                                                           mira::platform::Point hitPoint, QorTextField* field,
                                                           bool required);
  QorUITextField(const mira::platform::Rect& frame, mira::platform::Point hitPoint, QorTextField* field,
                 bool required);
  ~QorUITextField() override;

  QorTextField* field() const { return field_; }
  // The field object lets its view go: the view then hands nothing back.
  void clearField() { field_ = nullptr; }
  bool required() const { return required_; }
  unsigned maxLen() const { return maxLen_; }
  bool doNotScroll() const { return doNotScroll_; }
  mira::platform::Point hitPoint() const { return hitPoint_; }
  MiraFormsKeyboardToolbarViewController* keyboardToolbarViewController() const { return toolbar_.get(); }
  QorUIFocusIndicator* focusIndicator() const { return focusIndicator_.get(); }
  QorUIDateInput* dateInput() const { return dateInput_.get(); }
  QorUIDateView* dateView() const { return dateView_.get(); }
  QorPreviousField* previousField() const { return previousField_.get(); }
  QorNextField* nextField() const { return nextField_.get(); }
  bool isLastWidget() const;

  // --- What the field asks ---
  void setSecureTextEntry(bool secure) override { TextField::setSecureTextEntry(secure); }
  void setMaxLen(int maxLen) override { maxLen_ = maxLen > 0 ? unsigned(maxLen) : 0; }
  void setSpellCheckingType(int type) override { spellCheckingType_ = type; }
  void setDoNotScroll(bool doNotScroll) override { doNotScroll_ = doNotScroll; }
  void setText(const std::string& text) override { TextField::setText(text); }
  std::string text() const override { return TextField::text(); }
  void setFieldFont(mira::platform::Font& font) override { setFont(mira::platform::Ref<mira::platform::Font>(&font)); }
  void setFieldTextColor(const mira::platform::Color& color) override { setTextColor(color); }
  void setFieldTextAlignment(int quadding) override { setTextAlignment(QorTextAlignmentOf(quadding)); }
  void setFieldKeyboardType(int type) override { keyboardType = mira::ui::KeyboardType(type); }
  // Hands the text to the field, then takes the focus frame and the date entry down.
  void commit() override;

  // --- The date entry ---
  std::string pdfDateFormat() const override;
  mira::ui::View* dateInputView() const override { return inputView.get(); }
  void setDateInputView(mira::ui::View* view) override { inputView = mira::platform::Ref<mira::ui::View>(view); }
  mira::ui::View* dateSpawningView() override { return this; }

  // --- Keystrokes ---
  // Whether the platform applies the edit itself (a rewritten change is written here and refused).
  bool shouldChangeCharacters(mira::ui::TextRange range, const std::string& replacement);
  void textFieldReturned();
  // The caret rectangle of the selection; one reaching past the right edge becomes the last point
  // column (width 1).
  mira::platform::Rect caretRect() const;

  // --- The window sequence and the keyboard ---
  void willMoveToWindow(mira::ui::Window* window) override;
  void didMoveToWindow() override;
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool resignFirstResponder() override;
  // Tab and Shift+Tab of a hardware keyboard move the focus onto the hidden next and previous tab
  // fields, which move the form's focus instead; other keys are the text field's.
  bool keyDown(const mira::ui::KeyPress& key) override;
  // Whole points: the width and height go up to the next point.
  void setFrame(const mira::platform::Rect& frame) override;
  mira::platform::Rect textRectForBounds(const mira::platform::Rect& bounds) const override;
  mira::platform::Rect editingRectForBounds(const mira::platform::Rect& bounds) const override;

  // --- Over the page ---
  // The text follows the zoom: the font takes the field's size at the current zoom.
  IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return true; }

 private:
  void enterWindow();
  void textFieldDidChange();
  void placeCaretAtHitPoint();

  QorTextField* field_;
  bool required_;
  mira::platform::Point hitPoint_;
  unsigned maxLen_ = 0;
  bool doNotScroll_ = false;
  int spellCheckingType_ = 0;
  mira::platform::Ref<QorUITextFieldDelegate> retainedDelegate_;
  mira::platform::Ref<MiraFormsKeyboardToolbarViewController> toolbar_;
  mira::platform::Ref<QorUIFocusIndicator> focusIndicator_;
  mira::platform::Ref<QorUIDateInput> dateInput_;
  mira::platform::Ref<QorUIDateView> dateView_;
  mira::platform::Ref<QorPreviousField> previousField_;
  mira::platform::Ref<QorNextField> nextField_;
};
