// The control over a comb text field (a field divided into as many equal cells as its maximum
// length, one character per cell) while it is edited. The view draws the characters itself, each
// centred in its cells, shows its own blinking caret and takes the keyboard's text itself: a typed
// text passes the field's keystroke script and lands only when it fits the free cells; deletions
// and replacements do not ask the script. Positions, ranges and cells count UTF-16 code units, as
// the field's maximum length does, so a character beyond the basic plane takes two cells and is
// never split. A value longer than the comb, from the document or a script, is shown cut to the
// cells and handed back whole unless the user edits it. A field with a usable date pattern is edited
// with the date picker and shows no caret. Main thread.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "forms/QorTextField.h"
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "forms_ui/QorUICombPosition.h"
#include "forms_ui/QorUIDateInput.h"
#include "forms_ui/QorUIFocusIndicator.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/TextEditing.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/View.h"

class QorPreviousField;

class QorUICombView : public mira::ui::View,
                      public MiraPlatformView,
                      public QorTextView,
                      public mira::ui::TextInput,
                      public QorUIDateInputDelegate,
                      public mira::ui::GestureRecognizerDelegate {
 public:
  // A frame in points over the field, where the user tapped in the superview's coordinates ((-1, -1)
  // without a tap), the field (which must be given) and whether it is required.
  static mira::platform::Ref<QorUICombView> initWithFrame(const mira::platform::Rect& frame,
                                                          mira::platform::Point hitPoint, QorTextField* field,
                                                          bool required);
  QorUICombView(const mira::platform::Rect& frame, mira::platform::Point hitPoint, QorTextField* field,
                bool required);
  ~QorUICombView() override;

  QorTextField* field() const { return field_; }
  // The field object lets its view go: the view then hands nothing back.
  void clearField() { field_ = nullptr; }
  bool required() const { return required_; }
  mira::platform::Point hitPoint() const { return hitPoint_; }
  unsigned maxLen() const { return maxLen_; }
  // The text shown in the cells (at most maxLen code units unless maxLen is 0).
  const std::string& combText() const { return combText_; }
  QorCombRange selection() const { return selection_; }
  mira::ui::View* caret() const { return caret_.get(); }
  mira::platform::Ref<mira::platform::Font> font() const;
  mira::platform::Color textColor() const { return textColor_; }
  mira::platform::TextAlignment textAlignment() const { return textAlignment_; }
  bool isSecureTextEntry() const { return secureTextEntry_; }
  bool doNotScroll() const { return doNotScroll_; }
  int spellCheckingType() const { return spellCheckingType_; }
  MiraFormsKeyboardToolbarViewController* keyboardToolbarViewController() const { return toolbar_.get(); }
  QorUIFocusIndicator* focusIndicator() const { return focusIndicator_.get(); }
  QorUIDateInput* dateInput() const { return dateInput_.get(); }
  QorUIDateView* dateView() const { return dateView_.get(); }
  QorPreviousField* previousField() const { return previousField_.get(); }
  bool isLastWidget() const;

  // Offered to the keyboard.
  mira::ui::KeyboardType keyboardType = mira::ui::KeyboardType::Default;
  mira::ui::ReturnKeyType returnKeyType = mira::ui::ReturnKeyType::Default;
  mira::ui::TextAutocapitalizationType autocapitalizationType = mira::ui::TextAutocapitalizationType::None;
  // The platform's correction type: 1 off.
  int autocorrectionType = 1;
  // Shown with the keyboard band while the view holds the keyboard focus.
  mira::platform::Ref<mira::ui::View> inputView;
  mira::platform::Ref<mira::ui::View> inputAccessoryView;

  // --- What the field asks ---
  // Kept only: the cells are drawn in the clear.
  void setSecureTextEntry(bool secure) override { secureTextEntry_ = secure; }
  void setMaxLen(int maxLen) override;
  void setSpellCheckingType(int type) override { spellCheckingType_ = type; }
  void setDoNotScroll(bool doNotScroll) override { doNotScroll_ = doNotScroll; }
  // The caret goes to the end. A text longer than the comb is shown cut to it and stays the value
  // until the user edits.
  void setText(const std::string& text) override;
  // The value: the text shown, or the longer one given while the user has not edited.
  std::string text() const override;
  void setFieldFont(mira::platform::Font& font) override;
  void setFieldTextColor(const mira::platform::Color& color) override;
  // Kept only: every character is centred in its cell.
  void setFieldTextAlignment(int quadding) override;
  void setFieldKeyboardType(int type) override { keyboardType = mira::ui::KeyboardType(type); }
  // Hands the text to the field, then takes the focus frame and the date entry down.
  void commit() override;

  // --- The date entry ---
  std::string pdfDateFormat() const override;
  mira::ui::View* dateInputView() const override { return inputView.get(); }
  void setDateInputView(mira::ui::View* view) override { inputView = mira::platform::Ref<mira::ui::View>(view); }
  mira::ui::View* dateSpawningView() override { return this; }

  // --- Cells and the caret ---
  // (bounds width / maxLen, bounds height); no width without cells.
  mira::platform::Size cellSize() const;
  // The caret before `position` (an absent position is 0): in the middle of an empty cell, at the
  // left edge of the character in its cell, or just right of the last character of a full comb. A
  // zero rectangle without cells.
  mira::platform::Rect caretRectForPosition(const mira::ui::TextPosition* position) const override;
  // The selection's start and end carets joined; one starting past the right edge becomes the last
  // point column (width 1).
  mira::platform::Rect caretRect() const;
  // With cells, an ended tap puts the caret before the tapped cell's character, or at the end.
  void tap(mira::ui::GestureRecognizer* recognizer);
  // Selects by a drag of the pointer and draws the selection's cells.
  mira::ui::TextInteraction* textInteraction() const { return textInteraction_.get(); }

  // --- Text input ---
  // The caret keys, Shift and Control with them, and Ctrl+A, C, X and V reach the view through the
  // platform's text input (TextInput.h), as they do any text input.
  bool isTextInput() const override { return true; }
  bool hasText() const override { return !combText_.empty(); }
  // "\n" moves to the next field (ends the editing on the last one), "\t" moves on unless this is the
  // last field; any other text passes the keystroke script and goes in at the caret when it fits.
  void insertText(const std::string& text) override;
  // Deletes the selection, or the character before the caret; the field is told.
  void deleteBackward() override;
  // Return and Tab as typed; the other keys go on to the platform's text input.
  bool keyDown(const mira::ui::KeyPress& key) override;
  mira::platform::Ref<mira::ui::TextInputRange> selectedTextRange() const override;
  // The range is clamped to the text and its ends put on character boundaries; absent is (0, 0).
  void setSelectedTextRange(const mira::ui::TextInputRange* range) override;
  // The range (clamped to the text; absent is (0, 0)) replaced by `text`, the result cut to maxLen;
  // neither the script nor the field hears of it.
  void replaceRange(const mira::ui::TextInputRange* range, const std::string& text) override;

  // --- Positions and ranges (the text input's queries) ---
  // Positions and ranges of another kind than the comb's count as absent.
  // The text of the range clamped to the text; absent is the empty range.
  std::string textInRange(const mira::ui::TextInputRange* range) const override;
  // No marked text (the protocol's answers): composing input delivers its result through insertText.
  mira::platform::Ref<mira::ui::TextPosition> beginningOfDocument() const override;
  mira::platform::Ref<mira::ui::TextPosition> endOfDocument() const override;
  // The range between the two positions, whichever comes first.
  mira::platform::Ref<mira::ui::TextInputRange> textRangeFromPosition(const mira::ui::TextPosition* from,
                                                                      const mira::ui::TextPosition* to) const override;
  // An absent base position is the caret. An offset of 0 answers the base itself; otherwise the
  // position `offset` code units on (past a whole character where that lands inside one), or nullptr
  // outside the text.
  mira::platform::Ref<mira::ui::TextPosition> positionFromPosition(const mira::ui::TextPosition* position,
                                                                   int offset) const override;
  // One character right or left whatever the offset's size (nullptr past either end); up and down
  // stay.
  mira::platform::Ref<mira::ui::TextPosition> positionFromPositionInDirection(
      const mira::ui::TextPosition* position, mira::ui::TextLayoutDirection direction, int offset) const override;
  mira::ui::ComparisonResult comparePosition(const mira::ui::TextPosition* a,
                                             const mira::ui::TextPosition* b) const override;
  int offsetFromPosition(const mira::ui::TextPosition* from, const mira::ui::TextPosition* to) const override;
  // The range's location, whatever the direction.
  mira::platform::Ref<mira::ui::TextPosition> positionWithinRange(const mira::ui::TextInputRange* range,
                                                                  mira::ui::TextLayoutDirection direction) const override;
  // The empty range at the position, whatever the direction.
  mira::platform::Ref<mira::ui::TextInputRange> characterRangeByExtendingPosition(
      const mira::ui::TextPosition* position, mira::ui::TextLayoutDirection direction) const override;
  // A new platform string tokenizer over this view on every call.
  mira::platform::Ref<mira::ui::TextInputTokenizer> tokenizer() const override;
  int baseWritingDirectionForPosition(const mira::ui::TextPosition*, mira::ui::TextLayoutDirection) const override {
    return mira::ui::kWritingDirectionLeftToRight;
  }
  void setBaseWritingDirection(int, const mira::ui::TextInputRange*) override {}
  // The cells of the range: (location * w, 0, length * w, h); absent is (0, 0).
  mira::platform::Rect firstRectForRange(const mira::ui::TextInputRange* range) const override;
  std::vector<mira::platform::Ref<mira::ui::TextSelectionRect>> selectionRectsForRange(
      const mira::ui::TextInputRange* range) const override;
  // The position of the cell under the point (left of the view: cell 0), at most the end of the
  // text; without cells, 0.
  mira::platform::Ref<mira::ui::TextPosition> closestPositionToPoint(mira::platform::Point point) const override;
  // As above, then held within the range (clamped to the text; absent is (0, 0)).
  mira::platform::Ref<mira::ui::TextPosition> closestPositionToPoint(mira::platform::Point point,
                                                                     const mira::ui::TextInputRange* range) const override;
  // The character at the point: (cell, 1), or (text length, 1) at or past the end.
  mira::platform::Ref<mira::ui::TextInputRange> characterRangeAtPoint(mira::platform::Point point) const override;

  // --- The window sequence and the keyboard ---
  void willMoveToWindow(mira::ui::Window* window) override;
  void didMoveToWindow() override;
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool resignFirstResponder() override;
  void didResignFirstResponder() override;
  void setFrame(const mira::platform::Rect& frame) override;
  void layoutSubviews() override;
  void drawRect(const mira::platform::Rect& rect) override;

  // --- Over the page ---
  // The characters follow the zoom: the font takes the field's size at the current zoom.
  IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return true; }

 private:
  void enterWindow();
  // Shows `text` (cut to the cells, the whole kept as the value when it is longer), the caret at
  // the end.
  void showText(const std::string& text);
  // A user edit of the shown text: the value is the shown text from now on.
  void replaceShownText(std::string text, QorCombRange selection);
  // A keystroke (no line break or tab in it).
  void typeText(const std::string& text);
  void textDidChange();
  void fadeCaret(bool first);
  // The cell index under x, held within the text and on a character start.
  uint32_t cellAt(double x) const;
  uint32_t textLength() const;

  QorTextField* field_;
  bool required_;
  mira::platform::Point hitPoint_;
  std::string combText_;
  // The longer value given while the user has not edited; empty otherwise.
  std::string storedText_;
  bool holdsStoredText_ = false;
  QorCombRange selection_;
  unsigned maxLen_ = 0;
  mira::platform::Ref<mira::ui::View> caret_;
  mira::platform::Ref<mira::platform::Font> font_;
  mira::platform::Color textColor_ = mira::platform::Color::blackColor();
  mira::platform::TextAlignment textAlignment_ = mira::platform::TextAlignment::Left;
  bool secureTextEntry_ = false;
  bool doNotScroll_ = false;
  int spellCheckingType_ = 1;
  mira::platform::Ref<mira::ui::TextInteraction> textInteraction_;
  mira::platform::Ref<MiraFormsKeyboardToolbarViewController> toolbar_;
  mira::platform::Ref<QorUIFocusIndicator> focusIndicator_;
  mira::platform::Ref<QorUIDateInput> dateInput_;
  mira::platform::Ref<QorUIDateView> dateView_;
  mira::platform::Ref<QorPreviousField> previousField_;
  mira::ui::textediting::InputViews inputViews_;
};
