// The option picker of the list box and combo box views. It owns no data: the options and the
// selection are its delegate's, the widget view. On a tablet it shows the options in a table
// popover beside the view and hands back every tap's marked rows in ascending order; on a phone it
// builds once a list that the view carries as its input view, shown in the keyboard's place under
// the forms toolbar while the view holds the keyboard focus, and hands back the selection in tap
// order. Single selection replaces the selection, multiple selection toggles the tapped row. The
// lists reuse their cells: a field with tens of thousands of options makes no view per option. Main
// thread.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "forms_ui/MiraInputViewContainerView.h"
#include "forms_ui/QorUIAutoscrollAwareInput.h"
#include "platform/uikit/TableView.h"

// What a choice view answers its picker. The delegate is the view the popover points at
// (choiceSpawningView): while that view lives, the delegate does.
class QorUIChoiceInputDelegate {
 public:
  virtual ~QorUIChoiceInputDelegate() = default;
  virtual bool multiSelect() const = 0;
  virtual const std::vector<std::string>& options() const = 0;
  // Indexes into options, each below the option count.
  virtual std::vector<unsigned> selectedIndexes() const = 0;
  // Replaces the selection; the view reacts to the change.
  virtual void setSelectedIndexes(const std::vector<unsigned>& indexes) = 0;
  // The view shown in the keyboard's place while the widget view holds the focus (phones).
  virtual mira::ui::View* choiceInputView() const = 0;
  virtual void setChoiceInputView(mira::ui::View* view) = 0;
  virtual mira::ui::View* choiceSpawningView() = 0;
};

class QorUIChoiceInput;

// The phone list's questions, answered by the picker.
class QorUIChoiceInputViewDelegate {
 public:
  virtual ~QorUIChoiceInputViewDelegate() = default;
  virtual int numberOfRowsInChoiceInputView() = 0;
  virtual std::string titleForRow(int row) = 0;
  virtual bool rowIsChecked(int row) = 0;
  virtual void didTapRow(int row) = 0;
};

class QorUIChoiceInput : public QorUIAutoscrollAwareInput, public QorUIChoiceInputViewDelegate {
 public:
  static mira::platform::Ref<QorUIChoiceInput> choiceInputWithDelegate(QorUIChoiceInputDelegate* delegate);
  explicit QorUIChoiceInput(QorUIChoiceInputDelegate* delegate);
  ~QorUIChoiceInput() override;

  // Null once the delegate's view went away or the picker was detached.
  QorUIChoiceInputDelegate* choiceInputDelegate() const;
  MiraBaseUIPopoverController* choicePopoverController() const { return popover_.get(); }

  // The Clear's question closes popovers before the inputs hear of it: a popover that was not
  // closed by a pick is shown again, with the selection at that moment.
  void clearFieldPressed();
  // Told by the delegate after every change of its selection: one made elsewhere than in the
  // picker (the field reset after the Clear) is shown by a shown popover or list at once.
  void selectionDidChange();
  // No notifications, the popover gone (animated), the phone list taken from the view.
  void detach() override;

  void presentNow() override;
  // Whether a popover was visible; never animated.
  bool dismissNow() override;
  bool isInputVisible() override;
  bool isTargetVisible() override;

  // --- The phone list ---
  int numberOfRowsInChoiceInputView() override;
  std::string titleForRow(int row) override;
  bool rowIsChecked(int row) override;
  void didTapRow(int row) override;

  // The popover's answer: the marked rows, ascending, for the picker's delegate.
  static void tableResultProc(const std::vector<uint32_t>& chosen, mira::platform::Object* resultObject);

 private:
  void stopObserving();

  QorUIChoiceInputDelegate* delegate_ = nullptr;
  mira::platform::Weak<mira::ui::View> delegateView_;
  mira::platform::Ref<MiraBaseUIPopoverController> popover_;
  bool observing_ = false;
  bool phoneInput_ = false;
  // A selection being handed to the delegate from the picker.
  bool reporting_ = false;
  // The popover closed itself after a single-choice pick.
  bool closedByPick_ = false;
};

// A row of the phone list: two thin light lines along its bottom over the cell's own look.
class MyUITableViewCell : public mira::ui::TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  void drawRect(const mira::platform::Rect& rect) override;
};

// The phone list: a plain clear table over a light gradient, one row per option with a check mark and the
// selected-row colour on the chosen ones. It reloads when it comes on screen and on the toolbar's
// Clear.
class QorUIChoiceInputView : public mira::ui::TableView,
                             private mira::ui::TableViewDataSource,
                             private mira::ui::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "QorUIChoiceInputCell";
  static constexpr double kWidth = 280;

  // The keyboard-area container holding a list of 280 points centred in it.
  static mira::platform::Ref<MiraInputViewContainerView> inputViewWithDelegate(QorUIChoiceInputViewDelegate* delegate);
  QorUIChoiceInputView(const mira::platform::Rect& frame, QorUIChoiceInputViewDelegate* delegate);
  ~QorUIChoiceInputView() override;

  QorUIChoiceInputViewDelegate* choiceDelegate() const { return choiceDelegate_; }
  // The picker lets the list go.
  void clearChoiceDelegate() { choiceDelegate_ = nullptr; }

  void willMoveToWindow(mira::ui::Window* window) override;
  void didMoveToWindow() override;

 private:
  int numberOfRowsInSection(mira::ui::TableView&, int) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                     mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  void stopObserving();

  QorUIChoiceInputViewDelegate* choiceDelegate_;
  bool observing_ = false;
};
