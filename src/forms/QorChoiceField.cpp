/*
 * Keeps a choice field's selection as indices into two parallel option lists, filled from the
 * document before any value is resolved. Stored values are matched against those lists on reading,
 * and commits from the view, a script or a reset are filtered to valid indices, compared with the
 * field, and written only if something differs. Calculations run after the keys are written, and
 * the appearance follows from there. Reads use the plain keys, while writes go to the parent field
 * when the widget is a kid. Creation and commits must happen on the UI or script thread, and the
 * view is optional throughout.
 */
#include "forms/QorChoiceField.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"

using talvoreader::QorThreadManager;
using talvoreader::utils::combineKeys;

namespace {


// Masks for the field flags "Ff", which combine freely: 0x60000 is a combo box with an editable
// text.
constexpr int kFlagCombo = 0x20000;
constexpr int kFlagEdit = 0x40000;
constexpr int kFlagMultiSelect = 0x200000;
constexpr int kFlagDoNotSpellCheck = 0x400000;
constexpr int kFlagCommitOnSelChange = 0x4000000;

// The drop-down button of a combo box, in page units.
constexpr double kComboButtonWidth = 15;

// The platform's spell-checking types.
constexpr int kSpellCheckingNo = 1;
constexpr int kSpellCheckingYes = 2;

// Guards the slot below; both users take it before touching the maker.
std::mutex gViewMakerLock;
// A function-local static is constructed on first use, so a maker can be installed during static
// initialisation whatever the order of the source files.
QorChoiceField::ViewMaker& viewMakerSlot() {
  static QorChoiceField::ViewMaker maker;
  return maker;
}

void checkChoiceThread() {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
}

std::string indexText(int i) { return std::to_string(i); }

}  // namespace

void QorChoiceField::setViewMaker(ViewMaker maker) {
  std::lock_guard<std::mutex> guard(gViewMakerLock);
  viewMakerSlot() = std::move(maker);
}

std::shared_ptr<QorChoiceField> QorChoiceField::create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                       talvoreader::QorDocViewManager* docViewManager,
                                                       QorWidgetHandler* widgetHandler) {
  checkChoiceThread();
  return QorField::createOwned<QorChoiceField>(std::move(field), point, docViewManager, widgetHandler);
}

QorChoiceField::QorChoiceField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                               talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler)
    : QorTextBasedField(std::move(field), point, docViewManager, widgetHandler) {
  // Activated without a touch: the view opens from the middle of the widget's right edge.
  if (mHitPoint.x == -1 && mHitPoint.y == -1) {
    // The point is in the same coordinates as the bounds, since createPlatformView divides both by
    // the screen scale. Bounds with y from 100 to 140 give y = 120.
    const QorRect r = getFieldScrollBounds();
    mHitPoint = QorPoint{r.x1, r.y0 + (r.y1 - r.y0) / 2};
  }
}

// The view is released in the body, while the option lists and the base class still exist, so a
// view torn down here can still reach the field it points to.
QorChoiceField::~QorChoiceField() {
  mSelectedIndexes.clear();
  mPlatformView = nullptr;
}

// --- Keys and options ---

zq::String QorChoiceField::valueKey() const { return mIsKidWidget ? combineKeys(2, "Parent", "V") : zq::String("V"); }

// Used for writes and deletions only. A kid widget shares its value with its siblings, so "I",
// like "V", has to be changed on the parent rather than on the widget.
zq::String QorChoiceField::indexKey() const { return mIsKidWidget ? combineKeys(2, "Parent", "I") : zq::String("I"); }

// Asks the document instead of mCombo, which stays false until readFieldFlags has run.
bool QorChoiceField::readsCombo() const { return (getIntegerProperty("Ff", 0, true) & kFlagCombo) != 0; }

void QorChoiceField::loadOptions() {
  // Every option is read in one trip to the document thread: a list of thousands of options would
  // otherwise wait on that thread twice for each. The lists are filled here, on the caller's thread.
  std::vector<zq::String> texts, values;
  // The lambda fills the local vectors by reference, so the code after it relies on the call
  // having finished.
  onDocumentThread([&](zqdoc::Field& f) {
    if (f.getPropertyType("Opt", true) != kPropertyArray) return;
    const int count = f.getArrayLength("Opt", true);
    for (int i = 0; i < count; ++i) {
      const std::string index = indexText(i);
      const zq::String entry = combineKeys(2, "Opt", index.c_str());
      const int kind = f.getPropertyType(entry, true);
      if (kind == kPropertyString) {
        // Both lists grow together or not at all, so an index always names a text and a value.
        const zq::String text = f.getStringProperty(entry, true);
        if (text.isNull()) continue;
        texts.push_back(text);
        // The null marks an option without an export value of its own; storedValueOf then falls
        // back to the text.
        values.push_back(zq::String());
      } else if (kind == kPropertyArray) {
        // An array entry holds the export value first and the text second. Options [["US", "United
        // States"], "France"] give the texts {"United States", "France"} and the values {"US",
        // null}.
        values.push_back(f.getStringProperty(combineKeys(3, "Opt", index.c_str(), "0"), true));
        const zq::String text = f.getStringProperty(combineKeys(3, "Opt", index.c_str(), "1"), true);
        texts.push_back(text.isNull() ? zq::String("") : text);
      }
    }
  });
  // Appends to the lists rather than replacing them, so this is meant to run once per field
  // object.
  mOptionTexts.insert(mOptionTexts.end(), std::make_move_iterator(texts.begin()),
                      std::make_move_iterator(texts.end()));
  mExportValues.insert(mExportValues.end(), std::make_move_iterator(values.begin()),
                       std::make_move_iterator(values.end()));
  if (mPlatformView) setOptions(mOptionTexts);
}

// The index is not checked here: callers pass one from validIndexes or from a loop over the lists.
const zq::String& QorChoiceField::storedValueOf(int32_t index) const {
  const zq::String& exported = mExportValues[size_t(index)];
  return exported.isNull() ? mOptionTexts[size_t(index)] : exported;
}

// Compares with what would be written for each option, so the text of an option that has an export
// value does not match. Among duplicates the lowest index wins. The length check protects the
// lookups in both lists.
int32_t QorChoiceField::matchStoredString(const zq::String& value) const {
  if (mOptionTexts.size() != mExportValues.size()) MIRA_CONSISTENCY_FAILURE();
  for (size_t i = 0; i < mOptionTexts.size(); ++i)
    if (storedValueOf(int32_t(i)) == value) return int32_t(i);
  return -1;
}

// Stored values take precedence over texts across the whole list. With the options US/"United
// States" and "France", both "US" and "United States" give 0, "France" gives 1 and "Peru" gives
// -1.
int32_t QorChoiceField::findOption(const zq::String& value) const {
  if (value.isNull()) return -1;
  // A value read from the field (or handed back by a script) is an export value; a person names an
  // option by its text.
  const int32_t stored = matchStoredString(value);
  if (stored >= 0) return stored;
  for (size_t i = 0; i < mOptionTexts.size(); ++i)
    if (mOptionTexts[i] == value) return int32_t(i);
  return -1;
}

// Adds to the selection without clearing it; callers start from an empty one.
bool QorChoiceField::handleVString(const zq::String& key) {
  const zq::String s = getStringProperty(key, true);
  if (s.isNull()) return false;
  const int32_t index = matchStoredString(s);
  if (index < 0) return false;
  mSelectedIndexes.push_back(index);
  return true;
}

bool QorChoiceField::selectFromArray(const zq::String& key) {
  bool matched = false;
  const int count = getArrayLength(key, true);
  for (int k = 0; k < count; ++k) {
    const std::string index = indexText(k);
    // The key is copied into a std::string because combineKeys is given C strings, which must end
    // in a null character; the copy lives until the call returns.
    const zq::String s = getStringProperty(combineKeys(2, std::string(key.view()).c_str(), index.c_str()), true);
    if (s.isNull()) continue;
    const int32_t option = matchStoredString(s);
    if (option < 0) continue;
    mSelectedIndexes.push_back(option);
    matched = true;
  }
  return matched;
}

// Keeps order and duplicates: with three options, {2, -1, 3, 2} becomes {2, 2}.
std::vector<int32_t> QorChoiceField::validIndexes(const std::vector<int32_t>& selection) const {
  std::vector<int32_t> valid;
  for (int32_t i : selection)
    if (i >= 0 && size_t(i) < mOptionTexts.size()) valid.push_back(i);
  return valid;
}

// Order counts, so {1, 2} and {2, 1} are different selections. During a reset the answer is no,
// which forces the write.
bool QorChoiceField::isUnchanged(const std::vector<int32_t>& selection) const {
  if (mValueReset || selection != mSelectedIndexes) return false;
  // The field must also hold the selection: a value naming no option is still to be cleared, and a
  // selection read from "V" alone still gets its indices.
  if (selection.empty()) return getPropertyType("V", true) == kPropertyNone;
  if (getPropertyType("I", true) != kPropertyArray || getArrayLength("I", true) != int(selection.size())) return false;
  for (size_t k = 0; k < selection.size(); ++k) {
    const std::string index = indexText(int(k));
    // The fallback -1 cannot occur in a validated selection, so an unreadable entry counts as a
    // difference.
    if (getIntegerProperty(combineKeys(2, "I", index.c_str()), -1, true) != selection[k]) return false;
  }
  return true;
}

// --- Initialisation ---

void QorChoiceField::initializeFromField() {
  // Must come first: "I" and "V" are resolved against the option lists, and with empty lists no
  // index or string would match.
  loadOptions();
  QorTextBasedField::initializeFromField();
  if (mCombo && mPlatformView) {
    // The page shows the widget without its text while the view holds it.
    std::vector<char> appearance;
    // Undone by resetTemporaryAppearance when a text or selection is committed. If no appearance
    // can be produced, the page is left as it is.
    if (getAppearance(appearance, true)) setTemporaryAppearance(combineKeys(2, "AP", "N"), std::move(appearance));
  }
}

// The edit flag counts only for a combo box, and spell checking is switched on only for an
// editable one. Flags 0x60000 turn on both; 0x460000 turns on editing alone.
void QorChoiceField::readFieldFlags() {
  const int flags = getIntegerProperty("Ff", 0, true);
  if (flags & kFlagCombo) {
    mCombo = true;
    if (flags & kFlagEdit) {
      setEdit(true);
      if (!(flags & kFlagDoNotSpellCheck)) setSpellCheckingType(true);
    }
  }
  if (flags & kFlagMultiSelect) setMultiSelect(true);
  if (flags & kFlagCommitOnSelChange) setCommitOnSelChange(true);
  QorTextBasedField::readFieldFlags();
}

// "I" takes precedence over "V", and one usable index is enough for "V" to be ignored as a source
// of the selection. Indices are appended, so the selection must be empty on entry.
void QorChoiceField::initializePlatformValue() {
  bool fromIndexes = false;
  if (getPropertyType("I", true) == kPropertyArray) {
    const int count = getArrayLength("I", true);
    for (int k = 0; k < count; ++k) {
      const std::string index = indexText(k);
      const int32_t option = getIntegerProperty(combineKeys(2, "I", index.c_str()), -1, true);
      // An index naming no option (a damaged or hostile "I") is ignored.
      if (option < 0 || size_t(option) >= mOptionTexts.size()) continue;
      mSelectedIndexes.push_back(option);
      fromIndexes = true;
    }
  }
  // Without a usable index the value says what is selected.
  if (!fromIndexes) {
    const int kind = getPropertyType("V", true);
    if (kind == kPropertyArray)
      selectFromArray("V");
    else if (kind == kPropertyString)
      handleVString("V");
  }
  zq::String text;
  // A combo box shows its first selected option's text, not the export value. With nothing
  // selected the raw "V" is shown, which keeps a typed text such as "Lyon" that names no option.
  if (readsCombo())
    text = mSelectedIndexes.empty() ? getStringProperty("V", true) : mOptionTexts[size_t(mSelectedIndexes.front())];
  if (text.isNull()) text = zq::String("");
  if (mPlatformView) setPlatformTextAndSelection(text, mSelectedIndexes);
}

QorPlatformView QorChoiceField::createPlatformView() {
  ViewMaker maker;
  {
    // The maker is copied under the lock and called after its release, so a maker that itself
    // calls setViewMaker does not deadlock.
    std::lock_guard<std::mutex> guard(gViewMakerLock);
    maker = viewMakerSlot();
  }
  if (!maker) return nullptr;
  const int flags = getIntegerProperty("Ff", 0, true);
  const QorRect r = getFieldScrollBounds();
  const double s = zqdev::mainScreenScale();
  ViewRequest request;
  request.combo = (flags & kFlagCombo) != 0;
  // Converts pixels to points: at scale 2, x from 100 to 300 becomes an origin of 50 and a width
  // of 100.
  request.frame = mira::platform::Rect::make(r.x0 / s, r.y0 / s, (r.x1 - r.x0) / s, (r.y1 - r.y0) / s);
  request.hitPoint = mira::platform::Point{mHitPoint.x / s, mHitPoint.y / s};
  // A plain pointer, which does not keep the field alive for the view.
  request.field = this;
  request.required = isRequired();
  return maker(request);
}

// --- The view ---

QorChoiceView* QorChoiceField::getChoiceView() const {
  if (!mPlatformView) return nullptr;
  // The maker may return any platform view, so the class is checked on each access; a wrong one is
  // a consistency stop rather than a null.
  auto* view = dynamic_cast<QorChoiceView*>(mPlatformView.get());
  if (!view) MIRA_CONSISTENCY_FAILURE();
  return view;
}

void QorChoiceField::setOptions(const std::vector<zq::String>& options) {
  QorChoiceView* view = getChoiceView();
  if (!view) return;
  std::vector<std::string> texts;
  texts.reserve(options.size());
  for (const zq::String& o : options) texts.emplace_back(o.view());
  view->setOptions(texts);
}

// The setting is not remembered in the field: without a view it is dropped. The same holds for the
// three setters below.
void QorChoiceField::setEdit(bool edit) {
  if (QorChoiceView* view = getChoiceView()) view->setEdit(edit);
}

void QorChoiceField::setMultiSelect(bool multiSelect) {
  if (QorChoiceView* view = getChoiceView()) view->setMultiSelect(multiSelect);
}

void QorChoiceField::setSpellCheckingType(bool check) {
  if (QorChoiceView* view = getChoiceView()) view->setSpellCheckingType(check ? kSpellCheckingYes : kSpellCheckingNo);
}

void QorChoiceField::setCommitOnSelChange(bool commitOnSelChange) {
  if (QorChoiceView* view = getChoiceView()) view->setCommitOnSelChange(commitOnSelChange);
}

void QorChoiceField::setPlatformTextAndSelection(const zq::String& text, const std::vector<int32_t>& selection) {
  QorChoiceView* view = getChoiceView();
  if (!view) return;
  // A null text leaves the view's text alone, and a list box gets only the indices.
  if (mCombo && !text.isNull()) view->setText(std::string(text.view()));
  std::vector<unsigned> indexes;
  for (int32_t i : selection) indexes.push_back(unsigned(i));
  view->setSelectedIndexes(indexes);
}

void QorChoiceField::commitPlatformValue() {
  if (QorChoiceView* view = getChoiceView()) view->commit();
}

// --- Commits ---

void QorChoiceField::commitSelections(const std::vector<int32_t>& requested) {
  checkChoiceThread();
  const std::vector<int32_t> selection = validIndexes(requested);
  // Leaves before any write, so an unchanged commit triggers neither calculations nor a new
  // appearance.
  if (isUnchanged(selection)) return;
  mSelectedIndexes = selection;
  const zq::String vKey = valueKey(), iKey = indexKey();
  const std::string vPath(vKey.view()), iPath(iKey.view());
  if (selection.empty()) {
    deleteProperty(vKey);
    deleteProperty(iKey);
  } else {
    if (selection.size() == 1) {
      // A "V" of another type, such as the array left by a multiple selection, is removed before
      // the string is written.
      if (getPropertyType("V", true) != kPropertyString) deleteProperty(vKey);
      setStringProperty(vKey, storedValueOf(selection.front()));
    } else {
      // The old value goes first so that no entries of a longer array survive. Selecting options 0
      // and 1 of US/"United States" and "France" writes "V" as ["US", "France"] and "I" as [0, 1].
      if (getPropertyType("V", true) != kPropertyNone) deleteProperty(vKey);
      createArrayProperty(vKey);
      for (size_t i = 0; i < selection.size(); ++i) {
        const std::string index = indexText(int(i));
        setStringProperty(combineKeys(2, vPath.c_str(), index.c_str()), storedValueOf(selection[i]));
      }
    }
    if (getPropertyType("I", true) != kPropertyNone) deleteProperty(iKey);
    createArrayProperty(iKey);
    for (size_t i = 0; i < selection.size(); ++i) {
      const std::string index = indexText(int(i));
      setIntegerProperty(combineKeys(2, iPath.c_str(), index.c_str()), selection[i]);
    }
  }
  // Runs once both keys are written, so calculations see a value and indices that agree.
  performCalculations();
  // For a combo box the text path takes over: commitTextAndSelections follows this call with the
  // base class's commitText.
  if (!mCombo) commitAppearance(selection, UpdateSiblings);
}

// Passes the selection on as comma-separated indices: {0, 2} becomes "0,2", and an empty selection
// an empty string.
void QorChoiceField::commitAppearance(const std::vector<int32_t>& requested, SiblingUpdateMode mode) {
  checkChoiceThread();
  std::string joined;
  for (int32_t i : validIndexes(requested)) {
    if (!joined.empty()) joined += ',';
    joined += indexText(i);
  }
  generateAppearances(zq::String(joined.data(), joined.size()), mode);
  repaintWidgets(UpdateSiblings);
}

void QorChoiceField::commitTextAndSelections(const std::vector<int32_t>& requested) {
  checkChoiceThread();
  const std::vector<int32_t> selection = validIndexes(requested);
  // Comes before the unchanged check, because the page must get its normal appearance back even
  // when nothing was altered.
  if (mCombo && mPlatformView) resetTemporaryAppearance();
  if (isUnchanged(selection)) return;
  commitSelections(selection);
  // Names the base class on purpose: this class's own commitText would clear the selection and
  // delete the "I" just written.
  QorTextBasedField::commitText(selection.empty() ? zq::String("") : mOptionTexts[size_t(selection.front())]);
}

void QorChoiceField::commitText(const zq::String& text) {
  checkChoiceThread();
  if (mCombo && mPlatformView) resetTemporaryAppearance();
  mSelectedIndexes.clear();
  const bool vIsString = getPropertyType("V", true) == kPropertyString;
  if (!mValueReset && vIsString) {
    const zq::String v = getStringProperty("V", true);
    // An empty text and an absent value, or the value itself: nothing changes.
    if (text == v) return;
  }
  const zq::String vKey = valueKey();
  if (!vIsString) deleteProperty(vKey);
  if (text.isNull() || text.length() == 0)
    deleteProperty(vKey);
  else
    setStringProperty(vKey, text);
  // An "I" left behind would win over the typed "V" the next time initializePlatformValue reads
  // the field.
  deleteProperty(indexKey());
  performCalculations();
  QorTextBasedField::commitText(text);
}

// A value naming no option clears a list box, but becomes the typed text of a combo box. Null
// matches no option either, so it empties both kinds.
void QorChoiceField::commit(const zq::String& value) {
  checkChoiceThread();
  const int32_t option = findOption(value);
  std::vector<int32_t> selection;
  if (option >= 0) selection.push_back(option);
  if (!mCombo) {
    commitSelections(selection);
  } else if (selection.empty()) {
    commitText(value);
  } else {
    commitTextAndSelections(selection);
  }
}

void QorChoiceField::resetValue() {
  checkChoiceThread();
  // Set before any commit, since it makes isUnchanged answer no and lets the default be written
  // even over an equal value.
  mValueReset = true;
  mSelectedIndexes.clear();
  const int kind = getPropertyType("DV", true);
  if (kind == kPropertyArray) {
    selectFromArray("DV");
  } else if (kind == kPropertyString && !handleVString("DV")) {
    // A default string that names no option is committed as text, and the view is then filled from
    // the field again.
    const zq::String dv = getStringProperty("DV", true);
    if (!dv.isNull()) {
      commitText(dv);
      initializePlatformValue();
      return;
    }
  }
  const std::vector<int32_t> selection = mSelectedIndexes;
  // Without a default value the selection is empty here, so "V" and "I" are both deleted.
  commitSelections(selection);
  // initializePlatformValue appends what it reads, so each index would otherwise be listed twice.
  mSelectedIndexes.clear();
  initializePlatformValue();
}

// --- Values and geometry ---

zq::String QorChoiceField::getValue() const {
  const int kind = getPropertyType("V", true);
  if (kind == kPropertyArray) {
    std::string joined;
    // Tracks whether a string was added, which an empty joined text cannot tell: ["", "b"] must
    // give ",b", not "b".
    bool any = false;
    const int count = getArrayLength("V", true);
    for (int k = 0; k < count; ++k) {
      const std::string index = indexText(k);
      const zq::String s = getStringProperty(combineKeys(2, "V", index.c_str()), true);
      if (s.isNull()) continue;
      if (any) joined += ',';
      joined.append(s.view());
      any = true;
    }
    return zq::String(joined.data(), joined.size());
  }
  if (kind == kPropertyString) {
    const zq::String s = getStringProperty("V", true);
    if (!s.isNull()) return s;
  }
  return zq::String("");
}

std::vector<zq::String> QorChoiceField::getValues() const {
  std::vector<zq::String> values;
  const int kind = getPropertyType("V", true);
  if (kind == kPropertyArray) {
    const int count = getArrayLength("V", true);
    for (int k = 0; k < count; ++k) {
      const std::string index = indexText(k);
      const zq::String s = getStringProperty(combineKeys(2, "V", index.c_str()), true);
      if (!s.isNull()) values.push_back(s);
    }
    if (values.empty()) values.push_back(zq::String(""));
  } else if (kind == kPropertyString) {
    values.push_back(getValue());
  }
  return values;
}

QorRealRect QorChoiceField::getEditableFieldRect() const {
  QorRealRect r = QorTextBasedField::getEditableFieldRect();
  if (readsCombo()) r.x1 -= kComboButtonWidth;
  // A combo box narrower than its button ends up inverted: x from 10 to 20 becomes 10 to 5, and
  // the swap makes it 5 to 10.
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  return r;
}

// The unscaled width is the one getEditableFieldRect takes off the text area; only the scaled one
// needs the view manager.
double QorChoiceField::getComboButtonWidth(bool scaled) const {
  if (!scaled) return kComboButtonWidth;
  return getDocViewManager()->docPointToView(zq::RealPoint{kComboButtonWidth, 0}).x;
}
