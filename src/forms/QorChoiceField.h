// The field object behind a choice widget: a combo box (a drop-down list, perhaps with a text of
// its own typed in) or a list box (one or several options selected). It reads the options ("Opt")
// once, keeps the selection as option indices, and writes a committed selection back as the value
// "V" (one string, or an array of strings for several options) and the indices "I", then runs the
// form's calculations and regenerates the appearance. A combo box shows and commits its text
// through the text-based field's machinery.
//
// Only indices below the number of options are ever selected: an "I" entry naming a missing
// option is ignored, and the option texts and export values always have the same length.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/QorTextBasedField.h"
#include "platform/foundation/Geometry.h"

// What a choice field asks of the combo or list view shown over it while it is edited. The views
// call back into the field: the list view commits with commitSelections and shows an uncommitted
// selection with commitAppearance (this widget only); the combo view commits a chosen option with
// commitTextAndSelections and, with nothing chosen, its typed text with commit.
class QorChoiceView {
 public:
  virtual ~QorChoiceView() = default;
  virtual void setEdit(bool edit) = 0;
  virtual void setMultiSelect(bool multiSelect) = 0;
  // The platform's spell-checking types: 2 on, 1 off.
  virtual void setSpellCheckingType(int type) = 0;
  virtual void setCommitOnSelChange(bool commitOnSelChange) = 0;
  virtual void setOptions(const std::vector<std::string>& options) = 0;
  virtual void setSelectedIndexes(const std::vector<unsigned>& indexes) = 0;
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() const = 0;
  virtual void commit() = 0;
};

class QorChoiceField : public QorTextBasedField {
 public:
  // What the view of a choice widget is made from: its kind, its frame and the touch point in
  // points, the field it calls back and whether the field is required.
  struct ViewRequest {
    bool combo = false;
    mira::platform::Rect frame;
    mira::platform::Point hitPoint;
    QorChoiceField* field = nullptr;
    bool required = false;
  };
  // Makes the combo or list view; the object it answers must be a QorChoiceView.
  using ViewMaker = std::function<QorPlatformView(const ViewRequest&)>;
  // Installed by the widget views; without one a choice field is edited without a view.
  static void setViewMaker(ViewMaker maker);

  // UI or script thread only.
  static std::shared_ptr<QorChoiceField> create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                talvoreader::QorDocViewManager* docViewManager,
                                                QorWidgetHandler* widgetHandler);

  ~QorChoiceField() override;

  // --- QorField ---
  QorRealRect getEditableFieldRect() const override;
  void resetValue() override;
  void commit(const zq::String& value) override;
  zq::String getValue() const override;
  QorPlatformView createPlatformView() override;
  void initializeFromField() override;
  void readFieldFlags() override;
  void initializePlatformValue() override;
  void commitPlatformValue() override;

  // --- QorTextBasedField ---
  // Text typed into an editable combo box: written as "V", with "I" removed and nothing selected.
  void commitText(const zq::String& text) override;

  // --- Own operations ---
  // The value as a list: one entry per string of a "V" array (a single empty one when it holds
  // none), the value of a "V" string, nothing otherwise.
  virtual std::vector<zq::String> getValues() const;
  virtual void loadOptions();
  virtual void setOptions(const std::vector<zq::String>& options);
  virtual void setEdit(bool edit);
  virtual void setMultiSelect(bool multiSelect);
  virtual void setSpellCheckingType(bool check);
  virtual void setCommitOnSelChange(bool commitOnSelChange);
  virtual void setPlatformTextAndSelection(const zq::String& text, const std::vector<int32_t>& selection);

  // Commits a new selection of option indices (indices naming no option are dropped).
  void commitSelections(const std::vector<int32_t>& selection);
  // Commits a selection made in a combo box and shows the first selected option's text.
  void commitTextAndSelections(const std::vector<int32_t>& selection);
  // Regenerates the appearance for a selection, for every widget of the field or this one only.
  void commitAppearance(const std::vector<int32_t>& selection, SiblingUpdateMode mode);
  // Selects the option named by the string stored under the key; false when none matches.
  bool handleVString(const zq::String& key);
  // The combo box's drop-down button: 15 page units, or in whole view pixels when scaled.
  double getComboButtonWidth(bool scaled) const;
  // The view shown over the field as a QorChoiceView; null without one.
  QorChoiceView* getChoiceView() const;

  // The option a value names: the first whose export value (or, without one, text) equals it, else
  // the first whose text equals it; -1 when none does.
  int32_t findOption(const zq::String& value) const;

  const std::vector<zq::String>& optionTexts() const { return mOptionTexts; }
  const std::vector<zq::String>& exportValues() const { return mExportValues; }
  const std::vector<int32_t>& selectedIndexes() const { return mSelectedIndexes; }
  bool isCombo() const { return mCombo; }

 protected:
  QorChoiceField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                 talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler);
  template <class T, class... Args>
  friend std::shared_ptr<T> QorField::createOwned(Args&&... args);

  std::vector<zq::String> mOptionTexts;
  // Null for an option given as a single string.
  std::vector<zq::String> mExportValues;
  std::vector<int32_t> mSelectedIndexes;
  bool mCombo = false;

 private:
  zq::String valueKey() const;
  zq::String indexKey() const;
  bool readsCombo() const;
  // What is written for an option: its export value, or its text when it has none.
  const zq::String& storedValueOf(int32_t index) const;
  // The option a stored string names (export value, else text); -1 when none does.
  int32_t matchStoredString(const zq::String& value) const;
  // Appends the options named by the strings of the array under the key; false when none is.
  bool selectFromArray(const zq::String& key);
  // Whether committing the selection would change nothing: it is the one read or last committed,
  // the field holds it, and no reset is under way.
  bool isUnchanged(const std::vector<int32_t>& selection) const;
  std::vector<int32_t> validIndexes(const std::vector<int32_t>& selection) const;
};
