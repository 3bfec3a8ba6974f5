// The view over a combo box while it is edited: a text area showing the value, left of the drop-down
// strip (the field's button width), and the choice input. A tap on the strip, or anywhere on a combo
// that takes no typing, opens the picker; an editable combo takes typed text, each keystroke through
// the field's keystroke script as in the text field view. Typed text that is exactly an option's
// selects that option; any other text is the custom value. A pick shows the option's text (an
// emptied selection clears it) and, when the field commits on selection change, commits and ends
// the editing. A date-formatted combo is edited with the date picker instead of the keyboard.
// Commit hands the field the selection, else the custom text. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "forms/QorChoiceField.h"
#include "forms_ui/QorUIChoiceInput.h"
#include "forms_ui/QorUIDateInput.h"
#include "forms_ui/QorUIWidgetView.h"
#include "platform/uikit/TextField.h"

#define QOR_UI_COMBO_VIEW_CONSTANTS(X) X(string, selectedIndexesKeyPath, "selectedIndexes")
BB_DECLARE_CONSTANTS(QorUIComboViewConstants, QOR_UI_COMBO_VIEW_CONSTANTS);

class QorUIComboView;

// The text area. Focus moving between it and its combo view does not end the editing.
class QorUIComboTextField : public mira::ui::TextField, public QorUIDateInputDelegate {
 public:
  explicit QorUIComboTextField(QorUIComboView* comboView);

  QorUIComboView* comboView() const { return comboView_.lock().get(); }
  bool requestingFirstResponder() const { return requesting_; }

  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool resignFirstResponder() override;
  mira::platform::Rect editingRectForBounds(const mira::platform::Rect& bounds) const override;
  mira::platform::Rect textRectForBounds(const mira::platform::Rect& bounds) const override;

  // --- The date entry ---
  std::string pdfDateFormat() const override;
  std::string text() const override { return TextField::text(); }
  // The picker writes here: a shown picker's text reaches the combo as typing does.
  void setText(const std::string& text) override;
  mira::ui::View* dateInputView() const override { return inputView.get(); }
  void setDateInputView(mira::ui::View* view) override { inputView = mira::platform::Ref<mira::ui::View>(view); }
  mira::ui::View* dateSpawningView() override { return this; }

 private:
  mira::platform::Weak<QorUIComboView> comboView_;
  bool requesting_ = false;
};

class QorUIComboView : public QorUIWidgetView,
                       public QorChoiceView,
                       public QorUIChoiceInputDelegate,
                       public mira::ui::TextFieldDelegate {
 public:
  // A frame in points over the field, the tap in the superview's coordinates ((-1, -1) without one),
  // the field (which must be given) and whether it is required.
  static mira::platform::Ref<QorUIComboView> initWithFrame(const mira::platform::Rect& frame,
                                                           mira::platform::Point hitPoint, QorChoiceField* field,
                                                           bool required);
  QorUIComboView(const mira::platform::Rect& frame, mira::platform::Point hitPoint, QorChoiceField* field,
                 bool required);
  ~QorUIComboView() override;

  QorChoiceField* choiceField() const { return static_cast<QorChoiceField*>(field()); }
  QorUIComboTextField* textField() const { return textField_.get(); }
  QorUIChoiceInput* choiceInput() const { return choiceInput_.get(); }
  QorUIDateInput* dateInput() const { return dateInput_.get(); }
  QorUIDateView* dateView() const { return dateView_.get(); }
  mira::platform::Point hitPoint() const { return hitPoint_; }
  bool edit() const { return edit_; }
  bool commitOnSelChange() const { return commitOnSelChange_; }
  int spellCheckingType() const { return spellCheckingType_; }
  const std::optional<std::string>& customValue() const { return customValue_; }
  bool requestingFirstResponder() const { return requesting_; }
  // The drop-down strip's width in points.
  double dropDownWidth() const;
  std::string pdfDateFormat() const;
  bool hasDateFormat() const;

  // --- What the field asks ---
  void setEdit(bool edit) override { edit_ = edit; }
  void setMultiSelect(bool multiSelect) override { multiSelect_ = multiSelect; }
  void setSpellCheckingType(int type) override { spellCheckingType_ = type; }
  void setCommitOnSelChange(bool commitOnSelChange) override { commitOnSelChange_ = commitOnSelChange; }
  void setOptions(const std::vector<std::string>& options) override;
  // Also the picker's answer. Indexes naming no option are dropped.
  void setSelectedIndexes(const std::vector<unsigned>& indexes) override;
  void setText(const std::string& text) override { textField_->TextField::setText(text); }
  std::string text() const override { return textField_->TextField::text(); }
  // Hands the selection or the custom text to the field, then takes the focus frame and the inputs
  // down.
  void commit() override;

  // --- The picker's questions ---
  bool multiSelect() const override { return multiSelect_; }
  const std::vector<std::string>& options() const override { return options_; }
  std::vector<unsigned> selectedIndexes() const override { return selected_.value_or(std::vector<unsigned>{}); }
  mira::ui::View* choiceInputView() const override { return inputView_.get(); }
  void setChoiceInputView(mira::ui::View* view) override { inputView_ = mira::platform::Ref<mira::ui::View>(view); }
  mira::ui::View* choiceSpawningView() override { return this; }

  // --- Own operations ---
  void commitInput();
  // Writes the text area and lets the field hear it as a change.
  void updateDisplayWithValue(const std::string& value);
  void handleTap(mira::ui::GestureRecognizer* recognizer);
  void textDidChange();
  void observeValueForKeyPath(const std::string& keyPath, bool hadValue);
  mira::platform::Rect caretRect() const;

  // --- The text area's delegate ---
  bool shouldBeginEditing(mira::ui::TextField&) override { return edit_; }
  bool shouldChangeCharactersInRange(mira::ui::TextField& textField, mira::ui::TextRange range,
                                     const std::string& replacement) override;
  bool shouldReturn(mira::ui::TextField& textField) override;

  // --- Keys on the view itself ---
  bool isTextInput() const override { return true; }
  bool hasText() const { return false; }
  void insertText(const std::string& text) override;
  void deleteBackward() override {}
  bool keyDown(const mira::ui::KeyPress& key) override;

  // --- Focus ---
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  void layoutSubviews() override;
  void setFrame(const mira::platform::Rect& frame) override;

 protected:
  void takeFocusOnEntry() override;
  mira::ui::View* keyboardAreaInputView() const override;
  void didLeaveWindow() override;

 private:
  void returnPressed();
  // The text area takes the focus with the caret nearest to the point (in the text area), or at its
  // end without one.
  void focusTextArea(std::optional<mira::platform::Point> caretAt);
  void detachInputs();

  mira::platform::Point hitPoint_;
  bool edit_ = false;
  bool multiSelect_ = false;
  bool commitOnSelChange_ = false;
  int spellCheckingType_ = 2;
  bool requesting_ = false;
  bool updatingDisplay_ = false;
  std::vector<std::string> options_;
  std::optional<std::vector<unsigned>> selected_;
  std::optional<std::string> customValue_;
  mira::platform::Ref<QorUIComboTextField> textField_;
  mira::platform::Ref<mira::ui::View> inputView_;
  mira::platform::Ref<QorUIChoiceInput> choiceInput_;
  mira::platform::Ref<QorUIDateInput> dateInput_;
  mira::platform::Ref<QorUIDateView> dateView_;
};
