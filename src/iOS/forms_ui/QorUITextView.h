// The multi-line text control over a form text field while it is edited. The container carries the
// focus frame and answers the page's placement questions; the editing happens in a scrolling text
// view inside it whose text sits within insets from the field's margin. Every keystroke passes the
// field's keystroke script as in the one-line view, with these differences: a lone Tab moves to the
// next field (or ends the editing on the last one) and never reaches the text, Return is a line
// break like any other text, and the do-not-scroll test counts lines against the height and holds
// for deletions too, as does the maximum length. Main thread.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "forms/QorTextField.h"
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "forms_ui/QorUIDateInput.h"
#include "forms_ui/QorUIFocusIndicator.h"
#include "forms_ui/QorKeystroke.h"
#include "platform/uikit/TextView.h"

class QorPreviousField;
class QorUIInternalTextView;

// The platform text view's delegate: the keystroke filter, Tab, and the scrolls into sight.
class QorUITextViewDelegate : public mira::platform::Object, public mira::ui::TextViewDelegate {
 public:
  bool shouldChangeTextInRange(mira::ui::TextView& textView, mira::ui::TextRange range,
                               const std::string& replacement) override;
  void didChange(mira::ui::TextView& textView) override;
  void didChangeSelection(mira::ui::TextView& textView) override;
};

// The scrolling editing view inside the container.
class QorUIInternalTextView : public mira::ui::TextView, public QorUIDateInputDelegate {
 public:
  QorUIInternalTextView(const mira::platform::Rect& frame, mira::platform::Point hitPoint, QorTextField* field);
  ~QorUIInternalTextView() override;

  QorTextField* field() const { return field_; }
  void clearField() { field_ = nullptr; }
  unsigned maxLen() const { return maxLen_; }
  void setMaxLen(int maxLen) { maxLen_ = maxLen > 0 ? unsigned(maxLen) : 0; }
  bool doNotScroll() const { return doNotScroll_; }
  // Scrolling follows the flag; the keystroke test enforces it in any case.
  void setDoNotScroll(bool doNotScroll);
  int spellCheckingType() const { return spellCheckingType_; }
  void setSpellCheckingType(int type) { spellCheckingType_ = type; }
  mira::platform::Point hitPoint() const { return hitPoint_; }
  MiraFormsKeyboardToolbarViewController* keyboardToolbarViewController() const { return toolbar_.get(); }
  QorUIDateInput* dateInput() const { return dateInput_.get(); }
  QorUIDateView* dateView() const { return dateView_.get(); }
  QorPreviousField* previousField() const { return previousField_.get(); }
  bool isLastWidget() const;
  // Any font change re-applies the text insets, which follow the field's margin.
  void setFont(mira::platform::Ref<mira::platform::Font> font);
  // The argument is ignored: the content inset stays, and the text container takes top 2m, left m,
  // bottom 0, right m, with m the field's margin in points.
  void setContentInset(const mira::ui::EdgeInsets& inset) override;

  // Hands the text to the field and takes the date entry down.
  void commit();

  // --- The date entry ---
  std::string pdfDateFormat() const override;
  std::string text() const override { return TextView::text(); }
  void setText(const std::string& text) override { TextView::setText(text); }
  mira::ui::View* dateInputView() const override { return inputView.get(); }
  void setDateInputView(mira::ui::View* view) override { inputView = mira::platform::Ref<mira::ui::View>(view); }
  mira::ui::View* dateSpawningView() override { return this; }

  // --- Keystrokes ---
  // Whether the platform applies the edit itself (a rewritten change is written here and refused).
  bool shouldChangeText(mira::ui::TextRange range, const std::string& replacement);
  void textDidChange();
  void selectionDidChange();
  // Tab is a keystroke like any other: the filter turns a lone one into the move to the next field.
  bool keyDown(const mira::ui::KeyPress& key) override;

  // --- The window sequence and the keyboard ---
  void willMoveToWindow(mira::ui::Window* window) override;
  void didMoveToWindow() override;
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool resignFirstResponder() override;
  // The whole container is scrolled into sight.
  void scrollContainerToVisible();

  MiraPlatformView::IntegralRect getQorRect(talvoreader::QorDocViewManager* manager);

 private:
  void enterWindow();

  QorTextField* field_;
  mira::platform::Point hitPoint_;
  unsigned maxLen_ = 0;
  bool doNotScroll_ = false;
  int spellCheckingType_ = 0;
  mira::platform::Ref<QorUITextViewDelegate> retainedDelegate_;
  mira::platform::Ref<MiraFormsKeyboardToolbarViewController> toolbar_;
  mira::platform::Ref<QorUIDateInput> dateInput_;
  mira::platform::Ref<QorUIDateView> dateView_;
  mira::platform::Ref<QorPreviousField> previousField_;
};

class QorUITextView : public mira::ui::View, public MiraPlatformView, public QorTextView {
 public:
  // A frame in points over the field, where the user tapped in the superview's coordinates ((-1, -1)
  // without a tap), the field (which must be given) and whether it is required.
  static mira::platform::Ref<QorUITextView> initWithFrame(const mira::platform::Rect& frame,
                                                          mira::platform::Point hitPoint, QorTextField* field,
                                                          bool required);
  QorUITextView(const mira::platform::Rect& frame, mira::platform::Point hitPoint, QorTextField* field,
                bool required);
  ~QorUITextView() override;

  bool required() const { return required_; }
  mira::platform::Point hitPoint() const { return hitPoint_; }
  QorUIInternalTextView* internalTextView() const { return internal_.get(); }
  QorUIFocusIndicator* focusIndicator() const { return focusIndicator_.get(); }

  // --- What the field asks, passed to the editing view ---
  void setSecureTextEntry(bool secure) override { internal_->setSecureTextEntry(secure); }
  void setMaxLen(int maxLen) override { internal_->setMaxLen(maxLen); }
  void setSpellCheckingType(int type) override { internal_->setSpellCheckingType(type); }
  void setDoNotScroll(bool doNotScroll) override { internal_->setDoNotScroll(doNotScroll); }
  void setText(const std::string& text) override { internal_->setText(text); }
  std::string text() const override { return internal_->text(); }
  void setFieldFont(mira::platform::Font& font) override {
    internal_->setFont(mira::platform::Ref<mira::platform::Font>(&font));
  }
  void setFieldTextColor(const mira::platform::Color& color) override { internal_->setTextColor(color); }
  void setFieldTextAlignment(int quadding) override { internal_->setTextAlignment(QorTextAlignmentOf(quadding)); }
  void setFieldKeyboardType(int type) override { internal_->keyboardType = mira::ui::KeyboardType(type); }
  // Hands the text to the field, then takes the focus frame down.
  void commit() override;

  // The selection's caret rectangles joined, in the container's coordinates.
  mira::platform::Rect caretRect() const;

  // The page places the view over its field as it scrolls and zooms: the focus frame follows.
  void setFrame(const mira::platform::Rect& frame) override;
  void layoutSubviews() override;
  void didMoveToWindow() override;
  void willMoveToWindow(mira::ui::Window* window) override;
  IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return true; }

 private:
  void detachFocusIndicator();

  bool required_;
  mira::platform::Point hitPoint_;
  mira::platform::Ref<QorUIInternalTextView> internal_;
  mira::platform::Ref<QorUIFocusIndicator> focusIndicator_;
};
