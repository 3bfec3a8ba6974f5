// The view over a list box while it is the current field. It draws nothing (the page shows the
// field's appearance, regenerated for this widget after every pick) and offers the options through
// the choice input: a popover on a tablet, a list in the keyboard's place on a phone. The field
// fills it with the options and the current selection, which neither regenerates nor commits; each
// later change of the selection regenerates this widget's appearance and, when the field commits on
// selection change, commits at once. Return moves on (or ends the editing on the last field), Tab
// moves on, typed keys do nothing. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "forms/QorChoiceField.h"
#include "forms_ui/QorUIChoiceInput.h"
#include "forms_ui/QorUIWidgetView.h"

#define QOR_UI_LIST_VIEW_CONSTANTS(X) X(string, selectedIndexesKeyPath, "selectedIndexes")
BB_DECLARE_CONSTANTS(QorUIListViewConstants, QOR_UI_LIST_VIEW_CONSTANTS);

// The name under which a choice view's selection changes are reported to the view itself.
inline constexpr const char* kQorSelectedIndexesKey = "selectedIndexes";

// Indexes below the option count, in their order; anything else names no option and is dropped.
std::vector<unsigned> QorIndexesWithinOptions(const std::vector<unsigned>& indexes, size_t optionCount);

class QorUIListView : public QorUIWidgetView, public QorChoiceView, public QorUIChoiceInputDelegate {
 public:
  // A frame in points over the field, the tap in the superview's coordinates ((-1, -1) without one),
  // the field (which must be given) and whether it is required.
  static mira::platform::Ref<QorUIListView> initWithFrame(const mira::platform::Rect& frame,
                                                          mira::platform::Point hitPoint, QorChoiceField* field,
                                                          bool required);
  QorUIListView(const mira::platform::Rect& frame, mira::platform::Point hitPoint, QorChoiceField* field, bool required);
  ~QorUIListView() override;

  QorChoiceField* choiceField() const;
  mira::platform::Point hitPoint() const { return hitPoint_; }
  bool commitOnSelChange() const { return commitOnSelChange_; }
  bool edit() const { return edit_; }
  QorUIChoiceInput* choiceInput() const { return choiceInput_.get(); }

  // --- What the field asks ---
  void setEdit(bool edit) override { edit_ = edit; }
  void setMultiSelect(bool multiSelect) override { multiSelect_ = multiSelect; }
  void setSpellCheckingType(int type) override { spellCheckingType_ = type; }
  void setCommitOnSelChange(bool commitOnSelChange) override { commitOnSelChange_ = commitOnSelChange; }
  void setOptions(const std::vector<std::string>& options) override;
  // Also the picker's answer. Indexes naming no option are dropped.
  void setSelectedIndexes(const std::vector<unsigned>& indexes) override;
  void setText(const std::string& text) override { text_ = text; }
  std::string text() const override { return text_; }
  // Commits the selection, then takes the focus frame and the picker down.
  void commit() override;

  // --- The picker's questions ---
  bool multiSelect() const override { return multiSelect_; }
  const std::vector<std::string>& options() const override { return options_; }
  std::vector<unsigned> selectedIndexes() const override { return selected_.value_or(std::vector<unsigned>{}); }
  mira::ui::View* choiceInputView() const override { return inputView_.get(); }
  void setChoiceInputView(mira::ui::View* view) override { inputView_ = mira::platform::Ref<mira::ui::View>(view); }
  mira::ui::View* choiceSpawningView() override { return this; }

  // --- Selection ---
  std::vector<int32_t> selectedIndexesAsVector() const;
  // This widget's appearance for the selection.
  void commitAppearance();
  // The selection into the field.
  void commitInput();
  // A change of the view's own key: the selection handling runs for the key the constant names.
  void observeValueForKeyPath(const std::string& keyPath, bool hadValue);

  // --- Keys and taps ---
  bool isTextInput() const override { return true; }
  bool hasText() const { return false; }
  // "\n" ends the editing on the last field and moves on elsewhere; "\t" moves on; the rest nothing.
  void insertText(const std::string& text) override;
  void deleteBackward() override {}
  bool keyDown(const mira::ui::KeyPress& key) override;
  void tap(mira::ui::GestureRecognizer* recognizer);
  mira::platform::Rect caretRect() const { return mira::platform::Rect::make(0, 0, 0, 0); }

  // On a phone always (the list takes the keyboard's place); on a tablet while the keyboard is up.
  bool canBecomeFirstResponder() const override;

 protected:
  void takeFocusOnEntry() override;
  mira::ui::View* keyboardAreaInputView() const override;
  void didLeaveWindow() override;

 private:
  mira::platform::Point hitPoint_;
  bool edit_ = false;
  bool multiSelect_ = false;
  bool commitOnSelChange_ = false;
  int spellCheckingType_ = 0;
  std::string text_;
  std::vector<std::string> options_;
  // Unset until the field first fills it.
  std::optional<std::vector<unsigned>> selected_;
  mira::platform::Ref<mira::ui::View> inputView_;
  mira::platform::Ref<QorUIChoiceInput> choiceInput_;
};
