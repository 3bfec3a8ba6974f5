/*
 * Ties a text field's stored value to the view in which it is edited. createPlatformView asks an
 * installed maker for a view suited to the field's flags, and the flag and length setters then
 * configure that view. Committed text passes through commitV, which stores it and runs the
 * calculations, and then through commitText, which lets the base class format it. Two flags,
 * mTextDirty and mValueReset, carry the need for formatting from the first step to the second.
 * Storing, formatting and resetting a value are confined to the UI and script threads, while the
 * setters do nothing without a view.
 */
#include "forms/QorTextField.h"

#include <mutex>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"

using talvoreader::QorThreadManager;
using talvoreader::utils::combineKeys;

namespace {

// The platform's spell-checking types.
constexpr int kSpellCheckingNo = 1;
constexpr int kSpellCheckingYes = 2;

std::mutex gViewMakerLock;
// Returns a reference to the shared slot, so callers must hold gViewMakerLock for as long as they
// use it.
QorTextField::ViewMaker& viewMakerSlot() {
  static QorTextField::ViewMaker maker;
  return maker;
}

void checkTextThread() {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
}

}  // namespace

// Affects only views created afterwards. An empty maker makes createPlatformView return null, and
// the field then works without a view.
void QorTextField::setViewMaker(ViewMaker maker) {
  std::lock_guard<std::mutex> guard(gViewMakerLock);
  viewMakerSlot() = std::move(maker);
}

std::shared_ptr<QorTextField> QorTextField::create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                   talvoreader::QorDocViewManager* docViewManager,
                                                   QorWidgetHandler* widgetHandler) {
  checkTextThread();
  return QorField::createOwned<QorTextField>(std::move(field), point, docViewManager, widgetHandler);
}

QorTextField::QorTextField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                           talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler)
    : QorTextBasedField(std::move(field), point, docViewManager, widgetHandler) {}

// The view was given a bare pointer to this field, so the reference to it is dropped here, before
// the base destructors take the rest of the object apart.
QorTextField::~QorTextField() { mPlatformView = nullptr; }

// --- Set-up ---

bool QorTextField::isEditable() const {
  // A field carrying a PMD dictionary is never editable, whatever the base class would answer.
  if (getPropertyType("PMD", false) == kPropertyDictionary) return false;
  return QorTextBasedField::isEditable();
}

QorPlatformView QorTextField::createPlatformView() {
  // The maker is copied under the lock and called after it is released, so a maker that itself
  // calls setViewMaker does not deadlock.
  ViewMaker maker;
  {
    std::lock_guard<std::mutex> guard(gViewMakerLock);
    maker = viewMakerSlot();
  }
  if (!maker) return nullptr;
  const int flags = getIntegerProperty("Ff", 0, true);
  const QorRect r = getFieldScrollBounds();
  const double s = zqdev::mainScreenScale();
  ViewRequest request;
  // Comb is tested first, so a field with both flags gets the comb view.
  request.kind = (flags & kFlagComb)        ? ViewKind::Comb
                 : (flags & kFlagMultiline) ? ViewKind::MultiLine
                                            : ViewKind::SingleLine;
  // Bounds come in device pixels and the view wants points: at scale 2, edges at 100 and 300 give
  // an origin of 50 and a width of 100.
  request.frame = mira::platform::Rect::make(r.x0 / s, r.y0 / s, (r.x1 - r.x0) / s, (r.y1 - r.y0) / s);
  // A field opened without a tap keeps its mark: the view leaves the caret where it goes itself.
  const bool tapped = !(mHitPoint.x == -1 && mHitPoint.y == -1);
  // The -1 mark is passed on undivided; scaling would turn it into -0.5 and the view could no
  // longer recognise it.
  request.hitPoint = tapped ? mira::platform::Point{mHitPoint.x / s, mHitPoint.y / s} : mira::platform::Point{-1, -1};
  request.field = this;
  request.required = (flags & kFlagRequired) != 0;
  return maker(request);
}

void QorTextField::initializeFromField() {
  readMaxLen();
  QorTextBasedField::initializeFromField();
  if (mPlatformView) {
    // The page shows the widget without its text while the view holds it.
    std::vector<char> appearance;
    // Applied only when an appearance could be produced. commit removes it again through
    // resetTemporaryAppearance.
    if (getAppearance(appearance, true)) setTemporaryAppearance(combineKeys(2, "AP", "N"), std::move(appearance));
  }
}

void QorTextField::readFieldFlags() {
  mFieldFlags = getIntegerProperty("Ff", 0, true);
  // A comb field takes none of these settings. For the others, multi-line and spell checking are
  // set either way, while password and no-scroll are only ever switched on here.
  if (!(mFieldFlags & kFlagComb)) {
    setMultiline((mFieldFlags & kFlagMultiline) != 0);
    if (mFieldFlags & kFlagPassword) setPassword(true);
    setSpellCheck(!(mFieldFlags & kFlagDoNotSpellCheck));
    if (mFieldFlags & kFlagDoNotScroll) setDoNotScroll(true);
  }
  QorTextBasedField::readFieldFlags();
}

void QorTextField::readMaxLen() { setMaxLen(getIntegerProperty("MaxLen", 0, true)); }

void QorTextField::initializePlatformValue() { setPlatformText(getValue()); }

// --- Values ---

zq::String QorTextField::getValue() const {
  // An absent value is returned as empty text, so callers need not handle null.
  const zq::String value = getStringProperty("V", true);
  return value.isNull() ? zq::String("") : value;
}

// Password text is never written to the document, and an unchanged value returns early, without
// running the calculations or marking the text dirty.
void QorTextField::commitV(const zq::String& value) {
  checkTextThread();
  if (isPassword()) return;
  if (talvoreader::utils::equalStringValues(value, getValue())) return;
  // A kid widget stores the value in its parent, where the field's other widgets share it. Empty
  // text removes the entry instead of storing an empty string.
  const zq::String key = mIsKidWidget ? combineKeys(2, "Parent", "V") : zq::String("V");
  if (!value.isNull() && value.length() > 0)
    setStringProperty(key, value);
  else
    deleteProperty(key);
  // Must follow the write, so that the calculations see the new value.
  performCalculations();
  mTextDirty = true;
}

void QorTextField::commit(const zq::String& value) {
  commitV(value);
  zq::String shown = value;
  // After a write the value is read back, so what gets formatted is what the calculations left in
  // V and not necessarily what was typed.
  if (mTextDirty) shown = getValue();
  commitText(shown);
  if (mPlatformView) resetTemporaryAppearance();
}

void QorTextField::commitText(const zq::String& text) {
  checkTextThread();
  // Formatting runs only after a real change or a reset, and never for a password. Both flags are
  // cleared in every case, so a second call without a new change does nothing.
  if ((mTextDirty || mValueReset) && !isPassword()) QorTextBasedField::commitText(text);
  mTextDirty = false;
  mValueReset = false;
}

void QorTextField::resetValue() {
  checkTextThread();
  // Forces the next commitText to format even when the default equals the current value and
  // commitV returns early. Nothing is formatted in this method itself.
  mValueReset = true;
  zq::String dv;
  const int kind = getPropertyType("DV", true);
  if (kind == kPropertyString) {
    dv = getStringProperty("DV", true);
  } else if (kind == kPropertyDictionary) {
    std::vector<char> bytes;
    if (getCharacterStreamProperty("DV", bytes, true)) dv = zq::String(bytes.data(), bytes.size());
  }
  commitV(dv);
  initializePlatformValue();
}

// --- The view ---

QorTextView* QorTextField::getTextView() const {
  if (!mPlatformView) return nullptr;
  auto* view = dynamic_cast<QorTextView*>(mPlatformView.get());
  // A view of another type is a programming error and is reported, unlike a missing view, which is
  // normal.
  if (!view) MIRA_CONSISTENCY_FAILURE();
  return view;
}

// While a view exists its text wins, including edits not yet committed; otherwise the stored value
// is returned.
zq::String QorTextField::getPlatformValue() const {
  QorTextView* view = getTextView();
  if (!view) return getValue();
  const std::string text = view->text();
  return zq::String(text.data(), text.size());
}

// The view starts the commit itself, since it holds the edited text.
void QorTextField::commitPlatformValue() {
  if (QorTextView* view = getTextView()) view->commit();
}

void QorTextField::setPlatformText(const zq::String& text) {
  if (QorTextView* view = getTextView()) view->setText(std::string(text.view()));
}

// This and the setters below only pass the setting on. Nothing is remembered without a view, so
// they have to run after it has been created.
void QorTextField::setPassword(bool password) {
  if (QorTextView* view = getTextView()) view->setSecureTextEntry(password);
}

void QorTextField::setSpellCheck(bool spellCheck) {
  if (QorTextView* view = getTextView()) view->setSpellCheckingType(spellCheck ? kSpellCheckingYes : kSpellCheckingNo);
}

void QorTextField::setMaxLen(int maxLen) {
  if (QorTextView* view = getTextView()) view->setMaxLen(maxLen);
}

void QorTextField::setDoNotScroll(bool doNotScroll) {
  if (QorTextView* view = getTextView()) view->setDoNotScroll(doNotScroll);
}
