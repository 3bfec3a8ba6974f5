// The field object behind a button widget: a check box, a radio button or a push button. It keeps
// the widget's current appearance state, its own on-state name, the field's export values and the
// kind flags, switches the "AS" of this widget and of its siblings, and writes "V" from the
// resulting states. Push buttons keep no value: they only get a view, highlighting and repaints.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/QorField.h"

class QorButtonField;

// What a button field asks of the view shown over it while it is current. The view is the
// platform's button view of the form widget views; without one a button is edited without a view.
class QorButtonView {
 public:
  virtual ~QorButtonView() = default;
  virtual void setPushButton(bool pushButton) = 0;
  // 0 none, 1 invert, 2 outline, 3 push, 4 toggle.
  virtual void setHighlight(int mode) = 0;
  // Writes the field's value (commitValue) and takes the focus frame down.
  virtual void commit() = 0;
  virtual void blinkHighlight() = 0;
  virtual void beginHighlight() = 0;
  virtual void clearHighlight() = 0;
};

class QorButtonField : public QorField {
 public:
  // Makes the view over a button from its frame in points, the field it calls back and whether the
  // field is required; the object it answers must be a QorButtonView.
  using ViewMaker = std::function<QorPlatformView(QorRealRect frame, QorButtonField* field, bool required)>;
  // Installed by the widget views; without one a button field is edited without a view.
  static void setViewMaker(ViewMaker maker);

  // UI or script thread only. The caller (the widget handler) then runs initialize.
  static std::shared_ptr<QorButtonField> create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                talvoreader::QorDocViewManager* docViewManager,
                                                QorWidgetHandler* widgetHandler);

  QorButtonField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                 talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler);
  ~QorButtonField() override;

  void resetValue() override;
  bool acceptPlatformValue() override { return true; }
  bool acceptValue(const zq::String&) override { return true; }
  // A value set by a script, a calculation or `mira fill`: an export value, an on-state name or
  // "Off" (null counts as "Off").
  void commit(const zq::String& value) override;
  zq::String getValue() const override;
  zq::String getPlatformValue() const override;
  QorPlatformView createPlatformView() override;
  void initializeFromField() override;
  void readFieldFlags() override;
  void initializePlatformValue() override;
  void commitPlatformValue() override;

  // Toggles a check box or radio button as a tap does, writes "V", runs the calculations and
  // repaints every sibling. UI or script thread only.
  virtual void update();
  virtual bool isPushButton() const { return mPushButton; }
  virtual bool isRadioButton() const { return mRadioButton; }
  virtual bool isCheckBox() const { return mCheckBox; }
  virtual void readHighlightMode();
  virtual void readExportValues();
  virtual void setPushButton(bool pushButton);
  virtual void setHighlight(int mode);

  // Writes "V" from the appearance states (this widget's, or the first kid's that is on).
  void commitValue();
  // Forwarded to the view when there is one.
  void blinkHighlight();
  void beginHighlight();
  void clearHighlight();

  const zq::String& currentState() const { return mCurrentState; }
  const zq::String& onState() const { return mOnState; }
  const std::vector<zq::String>& exportValues() const { return mExportValues; }
  bool noToggleToOff() const { return mNoToggleToOff; }
  bool radiosInUnison() const { return mRadiosInUnison; }

 protected:
  // The button view for a frame in points, made by the installed view maker (none without one).
  virtual QorPlatformView makeButtonView(QorRealRect frame, bool required);
  // The platform view as a button view; a view of another class is a consistency stop.
  QorButtonView* getButtonView() const;

 private:
  // The on-state name among the keys of the appearance dictionary at a key path: the first key
  // starting "Yes", else the last key not starting "Off"; empty when there is none.
  zq::String findOnState(const zq::String& appearanceKey) const;
  void setState(const zq::String& name);
  void toggle();
  // The key path of the field holding the group's value: the parent, or the first named field above
  // parents without /T of their own.
  std::string groupPath() const;
  // The key paths of the group's widgets in /Kids order, the kids of unnamed fields among them in
  // their place; empty for a widget that is no kid.
  std::vector<std::string> groupWidgets() const;
  void collectWidgets(const std::string& kids, int depth, std::vector<std::string>& out) const;
  void siblingsOff();
  void siblingsTo(const zq::String& name, bool on);
  // Switches the group to the widgets whose on-state is `name` (every widget off for "Off"), then
  // writes "V", runs the calculations and repaints the siblings.
  void selectOtherWidget(const zq::String& name);
  // Whether the group already shows `state`: every widget off or in that state, and "V" that state
  // (none for "Off").
  bool groupShows(const zq::String& state) const;
  // Shows this widget's state again across the group (a file may light several radio kids, or carry
  // a "V" the states do not), then writes "V", runs the calculations and repaints.
  void reassertState();
  // The state name a committed value stands for.
  zq::String stateForValue(const zq::String& value) const;

  std::vector<zq::String> mExportValues;
  zq::String mCurrentState;
  zq::String mOnState;
  bool mCheckBox = false;
  bool mRadioButton = false;
  bool mNoToggleToOff = false;
  bool mRadiosInUnison = false;
  bool mPushButton = false;
};
