/*
 * Keeps a check box, radio button or push button in step with its document entries: each widget's
 * "AS" state and the "V" value of the field or group. Taps reach `update`, while values from
 * outside go through `commit` and `resetValue`, which choose between `update`, `selectOtherWidget`
 * and a plain rewrite. These paths change the states first and then let `commitValue` derive the
 * value from them, so that order matters. `mCurrentState` caches this widget's own state, and
 * siblings are reached by key paths through the parent. Changes are confined to the UI and script
 * threads.
 */
#include "forms/QorButtonField.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"

using talvoreader::QorThreadManager;
using talvoreader::utils::combineKeys;
using talvoreader::utils::equalCStrings;
using talvoreader::utils::equalStringBytes;

namespace {

// Bits of the "Ff" entry, told apart in `readFieldFlags`.
constexpr int kFlagNoToggleToOff = 0x4000;
constexpr int kFlagRadio = 0x8000;
constexpr int kFlagPushButton = 0x10000;
constexpr int kFlagRadiosInUnison = 0x2000000;

const zq::String kOffState("Off");

void requireUIOrScriptThread() {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
}

// Compares exactly three characters, so `prefix` must be three long. "Yes2" starts with "Yes", and
// a key such as "Offset" counts as off.
bool keyStartsWith(const zq::String& s, const char* prefix) { return s.view().substr(0, 3) == prefix; }

bool isOffState(const zq::String& state) { return equalCStrings(state, kOffState); }

std::string kidIndex(int i) { return std::to_string(i); }

// How deep unnamed fields may nest between a group and its widgets.
constexpr int kNestingLimit = 4;

// A key path below `path` (keys joined as combineKeys joins them).
zq::String keyBelow(const std::string& path, const char* leaf) { return zq::String((path + " /" + leaf).c_str()); }

// Guards the slot below; both `setViewMaker` and `makeButtonView` take it.
std::mutex gButtonViewMakerLock;
QorButtonField::ViewMaker& buttonViewMakerSlot() {
  static QorButtonField::ViewMaker maker;
  return maker;
}

}  // namespace

void QorButtonField::setViewMaker(ViewMaker maker) {
  std::lock_guard<std::mutex> guard(gButtonViewMakerLock);
  buttonViewMakerSlot() = std::move(maker);
}

std::shared_ptr<QorButtonField> QorButtonField::create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                       talvoreader::QorDocViewManager* docViewManager,
                                                       QorWidgetHandler* widgetHandler) {
  requireUIOrScriptThread();
  return createOwned<QorButtonField>(std::move(field), point, docViewManager, widgetHandler);
}

QorButtonField::QorButtonField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                               talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler)
    : QorField(std::move(field), point, docViewManager, widgetHandler) {}

QorButtonField::~QorButtonField() {
  mExportValues.clear();
  mPlatformView = nullptr;
}

// --- Reading the state ---

void QorButtonField::initializeFromField() {
  readHighlightMode();
  readExportValues();
  // Looked up before "AS", because a widget without that entry starts out in the state found here.
  mOnState = findOnState(combineKeys(2, "AP", "N"));
  mCurrentState = getNameProperty("AS", false);
  if (mCurrentState.isNull()) mCurrentState = mOnState;
  QorField::initializeFromField();
}

void QorButtonField::readHighlightMode() {
  const zq::String h = getNameProperty("H", false);
  // The mode for a missing or unlisted name.
  int mode = 1;
  if (!h.isNull()) {
    const std::string_view name = h.view();
    if (name == "N") {
      mode = 0;
    } else if (name == "O") {
      mode = 2;
    } else if (name == "P") {
      mode = 3;
    } else if (name == "T") {
      mode = 4;
    }
  }
  setHighlight(mode);
}

void QorButtonField::readExportValues() {
  if (getPropertyType("Opt", true) != QorField::kPropertyArray) return;
  const int n = getArrayLength("Opt", true);
  for (int i = 0; i < n; ++i) {
    const zq::String key = combineKeys(2, "Opt", kidIndex(i).c_str());
    if (getPropertyType(key, true) != QorField::kPropertyString) continue;
    const zq::String text = getStringProperty(key, true);
    if (!text.isNull()) mExportValues.push_back(text);
  }
}

// A key beginning with "Yes" wins at once; otherwise the last key not beginning with "Off" does.
// Keys Off, 1, 2 give "2", and Off, Yes, 3 give "Yes". With no candidate the result is the empty
// string.
zq::String QorButtonField::findOnState(const zq::String& appearanceKey) const {
  zq::String found("");
  const int n = getPropertyCount(appearanceKey, false);
  for (int i = 0; i < n; ++i) {
    const zq::String key = getPropertyKey(appearanceKey, static_cast<unsigned long>(i), false);
    if (key.isNull()) continue;
    if (keyStartsWith(key, "Yes")) return key;
    if (!keyStartsWith(key, "Off")) found = key;
  }
  return found;
}

void QorButtonField::readFieldFlags() {
  const int flags = getIntegerProperty("Ff", 0, true);
  // The push button bit outranks the radio bit, and a field with neither is a check box. Exactly
  // one of the three kinds is set.
  if (flags & kFlagPushButton) {
    mPushButton = true;
    setPushButton(true);
  } else if (flags & kFlagRadio) {
    mRadioButton = true;
    mNoToggleToOff = (flags & kFlagNoToggleToOff) != 0;
    mRadiosInUnison = (flags & kFlagRadiosInUnison) != 0;
  } else {
    mCheckBox = true;
  }
  QorField::readFieldFlags();
}

void QorButtonField::initializePlatformValue() {
  // The hit point (-1, -1) stands for no tap. With any other point the tap that opened the field
  // also switches it, so the user need not tap twice.
  if (mPlatformView && !(mHitPoint.x == -1 && mHitPoint.y == -1) && !mPushButton) update();
}

// --- The view ---

QorPlatformView QorButtonField::createPlatformView() {
  const QorRect r = getFieldScrollBounds();
  const double s = zqdev::mainScreenScale();
  // Origin and far corner in points: the frame (left / s, top / s) sized ((right - left) / s, ...).
  const QorRealRect frame{r.x0 / s, r.y0 / s, r.x1 / s, r.y1 / s};
  return makeButtonView(frame, isRequired());
}

QorPlatformView QorButtonField::makeButtonView(QorRealRect frame, bool required) {
  ViewMaker maker;
  {
    std::lock_guard<std::mutex> guard(gButtonViewMakerLock);
    // Copied under the lock and called after it is released, so a maker that itself calls
    // `setViewMaker` does not deadlock.
    maker = buttonViewMakerSlot();
  }
  return maker ? maker(frame, this, required) : nullptr;
}

// Callers test `mPlatformView` first: having no view here is a consistency failure, just like a
// view of another class.
QorButtonView* QorButtonField::getButtonView() const {
  auto* view = dynamic_cast<QorButtonView*>(mPlatformView.get());
  if (!view) MIRA_CONSISTENCY_FAILURE();
  return view;
}

void QorButtonField::commitPlatformValue() {
  if (!mPlatformView) MIRA_CONSISTENCY_FAILURE();
  getButtonView()->commit();
}

zq::String QorButtonField::getPlatformValue() const {
  if (mPlatformView && !mCurrentState.isNull()) return mCurrentState;
  return {};
}

// Like the highlight calls below, this does nothing while there is no view.
void QorButtonField::setPushButton(bool pushButton) {
  if (mPlatformView) getButtonView()->setPushButton(pushButton);
}

void QorButtonField::setHighlight(int mode) {
  if (mPlatformView) getButtonView()->setHighlight(mode);
}

void QorButtonField::blinkHighlight() {
  if (mPlatformView) getButtonView()->blinkHighlight();
}

void QorButtonField::beginHighlight() {
  if (mPlatformView) getButtonView()->beginHighlight();
}

void QorButtonField::clearHighlight() {
  if (mPlatformView) getButtonView()->clearHighlight();
}

// --- Switching states ---

void QorButtonField::setState(const zq::String& name) {
  // The document entry and its cached copy change together; `toggle` and `commitValue` decide by
  // the copy.
  setNameProperty("AS", name);
  mCurrentState = name;
}

void QorButtonField::toggle() { setState(isOffState(mCurrentState) ? mOnState : kOffState); }

// Climbs from the parent past unnamed fields to the one that carries the name, as the group's "V"
// belongs there. A named parent gives "Parent"; an unnamed one inside a named field gives "Parent
// /Parent". The climb stops after four hops, which also ends a parent loop.
std::string QorButtonField::groupPath() const {
  std::string path = "Parent";
  for (int hop = 0; hop < kNestingLimit; ++hop) {
    if (getPropertyType(keyBelow(path, "T"), false) != 0) break;
    if (getPropertyType(keyBelow(path, "Parent"), false) != QorField::kPropertyDictionary) break;
    path += " /Parent";
  }
  return path;
}

// Gathers paths such as "Parent /Kids /0", descending into a kid that has kids but no name of its
// own. At the nesting limit such a kid is listed as if it were a widget, so kids that form a loop
// cannot recurse forever.
void QorButtonField::collectWidgets(const std::string& kids, int depth, std::vector<std::string>& out) const {
  const int n = getArrayLength(zq::String(kids.c_str()), false);
  for (int i = 0; i < n; ++i) {
    const std::string kid = kids + " /" + kidIndex(i);
    const bool unnamedField = getPropertyType(keyBelow(kid, "Kids"), false) == QorField::kPropertyArray &&
                              getPropertyType(keyBelow(kid, "T"), false) == 0;
    if (unnamedField && depth < kNestingLimit) {
      collectWidgets(kid + " /Kids", depth + 1, out);
    } else {
      out.push_back(kid);
    }
  }
}

// Empty for a widget that is no kid, which turns the sibling loops into no-ops. For a kid the list
// normally holds this widget too, since it is read from the parent.
std::vector<std::string> QorButtonField::groupWidgets() const {
  std::vector<std::string> out;
  if (mIsKidWidget) collectWidgets(groupPath() + " /Kids", 0, out);
  return out;
}

// Writes the document entries and not `mCurrentState`. This widget's own "AS" may be switched off
// as well, so callers follow up with `setState` or `toggle`.
void QorButtonField::siblingsOff() {
  for (const std::string& kid : groupWidgets()) setNameProperty(keyBelow(kid, "AS"), kOffState);
}

// Lights the kids whose own on-state is `name` and turns off the rest; with `on` false every kid
// goes off. A kid never gets a state name that its appearances lack.
void QorButtonField::siblingsTo(const zq::String& name, bool on) {
  for (const std::string& kid : groupWidgets()) {
    const zq::String kidOn = findOnState(zq::String((kid + " /AP /N").c_str()));
    const bool lit = on && equalCStrings(kidOn, name);
    setNameProperty(keyBelow(kid, "AS"), lit ? name : kOffState);
  }
}

void QorButtonField::update() {
  requireUIOrScriptThread();
  if (mCheckBox) {
    toggle();
    // Check boxes that share an on-state go on and off together, and those with another on-state
    // go off.
    siblingsTo(mOnState, !isOffState(mCurrentState));
  } else if (mRadioButton) {
    const bool noToggleToOff = mNoToggleToOff;
    // Must precede the switch below, which would otherwise be wiped out along with the siblings.
    // `toggle` still sees the old state, because it reads the cached one.
    siblingsOff();
    if (!noToggleToOff) {
      toggle();
    } else if (!mOnState.isNull()) {
      // Tapping a lit button of such a group leaves it lit.
      setState(mOnState);
    }
    if (mRadiosInUnison) siblingsTo(mOnState, !isOffState(mCurrentState));
  }
  if (mCheckBox || mRadioButton) {
    // The value is derived from the states just set, and calculations run after it so that they
    // see the new value.
    commitValue();
    performCalculations();
  }
  repaintWidgets(UpdateSiblings);
}

// Used when the wanted state is not this widget's on-state. Everything goes off first, this
// widget's cached state included; then the kids matching `name` light up. A null or off name
// leaves the whole group off.
void QorButtonField::selectOtherWidget(const zq::String& name) {
  siblingsOff();
  setState(kOffState);
  if (!name.isNull() && !isOffState(name)) siblingsTo(name, true);
  // The group's value follows the states it now shows, as on every other path that changes them.
  commitValue();
  performCalculations();
  repaintWidgets(UpdateSiblings);
}

void QorButtonField::commitValue() {
  requireUIOrScriptThread();
  // A push button keeps no value: a tap runs its actions and leaves the document as it was.
  if (mPushButton) return;
  // A lone widget owns its value. Off is stored as no "V" at all, and an unchanged name is not
  // written again.
  if (!mIsKidWidget) {
    const zq::String current = getNameProperty("V", true);
    if (isOffState(mCurrentState)) {
      if (!current.isNull()) deleteProperty("V");
    } else if (!equalStringBytes(current, mCurrentState) && !equalStringBytes(kOffState, mCurrentState)) {
      setNameProperty("V", mCurrentState);
    }
    return;
  }
  // The group's state: the first kid that is not off; a kid without a state ends the search.
  zq::String group = kOffState;
  const std::vector<std::string> kids = groupWidgets();
  for (const std::string& kid : kids) {
    const zq::String state = getNameProperty(keyBelow(kid, "AS"), false);
    // Kids with the states Off, 2, Off give "2". A null state is taken as the result and leads to
    // the return below, which leaves the stored value alone.
    if (state.isNull() || !isOffState(state)) {
      group = state;
      break;
    }
  }
  // A widget its parent does not list among the kids still belongs to the group it names.
  if (!group.isNull() && isOffState(group) && !isOffState(mCurrentState)) group = mCurrentState;
  if (group.isNull()) return;
  // A value some producers leave in the kids themselves would hide the group's from readers.
  for (const std::string& kid : kids) {
    // Limited to kids without a name: a named kid is a field in its own right and keeps its value.
    if (getPropertyType(keyBelow(kid, "V"), false) != 0 && getPropertyType(keyBelow(kid, "T"), false) == 0)
      deleteProperty(keyBelow(kid, "V"));
  }
  const zq::String parentV = keyBelow(groupPath(), "V");
  // Read after the kids' own values are gone, since one of those could be found in place of the
  // group's.
  const zq::String current = getNameProperty("V", true);
  if (isOffState(group)) {
    if (!current.isNull()) deleteProperty(parentV);
  } else if (!equalStringBytes(current, group)) {
    // The group's state decides, not this widget's: a value naming another widget leaves this one
    // off while the group is on.
    setNameProperty(parentV, group);
  }
}

// --- Values ---

zq::String QorButtonField::stateForValue(const zq::String& value) const {
  // With export values the states are named by position: for Red, Blue the value "Blue" gives "1".
  // Of two equal export values the first wins, and an unknown value gives off. Without export
  // values the value is the state name itself.
  if (value.isNull()) return kOffState;
  if (mExportValues.empty()) return value;
  for (size_t i = 0; i < mExportValues.size(); ++i) {
    if (equalCStrings(mExportValues[i], value)) return zq::String(std::to_string(i).c_str());
  }
  return kOffState;
}

void QorButtonField::commit(const zq::String& value) {
  requireUIOrScriptThread();
  if (mPushButton) return;
  const zq::String state = stateForValue(value);
  if (mCheckBox) {
    // A value naming a sibling's on-state switches the kids to it; toggling this widget would
    // show this widget's state instead.
    if (!isOffState(state) && !equalCStrings(state, mOnState)) {
      selectOtherWidget(state);
    } else if (!equalCStrings(state, mCurrentState)) {
      // Here the state is off or this widget's own on-state and differs from the current one, so a
      // toggle leads to it.
      update();
    } else if (!groupShows(state)) {
      reassertState();
    }
    return;
  }
  if (mRadioButton) {
    // Off lands here too, and has to: `update` cannot switch off a radio button whose group
    // forbids toggling to off.
    if (!equalCStrings(state, mOnState)) {
      selectOtherWidget(state);
    } else if (!equalCStrings(state, mCurrentState)) {
      // Reached when this button is wanted and not lit; `update` clears the siblings before
      // lighting it.
      update();
    } else if (!groupShows(state)) {
      reassertState();
    }
  }
}

// Tells whether the document already agrees with `state`, so that `commit` can skip a needless
// rewrite and recalculation. Off requires that there is no value at all. Each kid has to be off or
// in that same state: with "1" wanted, a kid still showing "2" makes this false.
bool QorButtonField::groupShows(const zq::String& state) const {
  const zq::String value = getNameProperty("V", true);
  if (isOffState(state) ? !value.isNull() : !equalStringBytes(value, state)) return false;
  if (!mIsKidWidget) return true;
  for (const std::string& kid : groupWidgets()) {
    const zq::String as = getNameProperty(keyBelow(kid, "AS"), false);
    if (!isOffState(as) && !equalCStrings(as, state)) return false;
  }
  return true;
}

// Rewrites the group from the cached state when this widget is right but the value or a sibling is
// not. `update` would not do here, because it could flip the widget away from the wanted state.
void QorButtonField::reassertState() {
  if (mRadioButton) {
    siblingsOff();
    setState(mCurrentState);
    if (mRadiosInUnison) siblingsTo(mOnState, !isOffState(mCurrentState));
  } else {
    siblingsTo(mOnState, !isOffState(mCurrentState));
  }
  commitValue();
  performCalculations();
  repaintWidgets(UpdateSiblings);
}

zq::String QorButtonField::getValue() const {
  const zq::String value = getNameProperty("V", true);
  if (mPushButton) return value;
  if (value.isNull()) return kOffState;
  if (mExportValues.empty()) return value;
  const std::string text(value.view());
  if (text.empty()) return value;
  // `strtoull` sets `errno` on overflow but never clears it, so an old error would be mistaken for
  // a new one.
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  // The whole text a decimal number below the number of export values; a sign makes it no number.
  if (errno == ERANGE || *end != '\0' || text[0] < '0' || text[0] > '9') return value;
  // With the export values Red, Blue the state "1" reads as "Blue", while "2" is past the end and
  // comes back as it stands.
  if (n >= mExportValues.size()) return value;
  return mExportValues[static_cast<size_t>(n)];
}

void QorButtonField::resetValue() {
  requireUIOrScriptThread();
  mValueReset = true;
  const zq::String dv = getNameProperty("DV", true);
  // The value is removed where it is stored, at the group for a kid. Every branch below ends in
  // `commitValue`, which writes a fresh one if a widget is on.
  deleteProperty(mIsKidWidget ? keyBelow(groupPath(), "V") : zq::String("V"));
  if (mCheckBox) {
    const zq::String target = dv.isNull() ? kOffState : dv;
    if (!isOffState(target) && !equalCStrings(target, mOnState)) {
      // The default names a sibling's state, so toggling this widget would not reach it.
      selectOtherWidget(target);
    } else if (!equalCStrings(target, mCurrentState)) {
      update();
    } else {
      // Unchanged states: the value deleted above is written back from them.
      commitValue();
    }
    return;
  }
  if (mRadioButton) {
    if (!equalCStrings(dv, mOnState)) {
      // A null or off default passed on here lights no widget.
      selectOtherWidget(dv);
    } else if (!equalCStrings(dv, mCurrentState)) {
      update();
    } else {
      // This button already shows the default; toggling would move it away, so just the deleted
      // value is restored.
      commitValue();
    }
  }
}
