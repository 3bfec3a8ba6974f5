/*
 * Keeps one form widget usable from the UI and script threads while its engine field is read and
 * released on the document thread. Reads of that field go through onDocumentThread or a similar
 * posted closure that the caller waits for. Before the view or document is used, liveDocument
 * tells whether both still stand; if not, methods fall back to a default such as an empty name,
 * page -1 or "not editable". Setup has two steps, construction and then initialize, which calls
 * the virtual hooks that concrete kinds override.
 */
#include "forms/QorField.h"

#include <cassert>
#include <cmath>

#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/PDFRenderer.h"

using talvoreader::QorDocument;
using talvoreader::QorDocViewManager;
using talvoreader::QorThreadManager;
using talvoreader::utils::combineKeys;

namespace {

// Atomic because the increments come from threads other than the document thread, possibly several
// at once.
std::atomic<int> gReleasedOffDocumentThread{0};

// Form-field permission: object 2 (form fields), operation 6 (filling in).
constexpr int kPermissionFormFields = 2;
constexpr int kPermissionFillIn = 6;

// The first three are bits of the field's "Ff" entry, the last two of the annotation's "F" entry.
// The two words are numbered separately, so 0x02 means required in one and hidden in the other.
constexpr int kFlagReadOnly = 0x1;
constexpr int kFlagRequired = 0x2;
constexpr int kFlagNoExport = 0x4;
constexpr int kAnnotHidden = 0x02;
constexpr int kAnnotNoView = 0x20;

// Drops the last reference this side holds on an engine field; counted when it is not the
// document thread.
void releaseEngineField(std::shared_ptr<zqdoc::Field>& field) {
  if (!QorThreadManager::isBackgroundThread()) {
    ++gReleasedOffDocumentThread;
    assert(!"an engine field is released off the document thread");
  }
  field.reset();
}

}  // namespace

void QorField::deleteField(QorField* field) {
  if (!field) MIRA_CONSISTENCY_FAILURE();
  delete field;
}

int QorField::engineFieldsReleasedOffDocumentThread() { return gReleasedOffDocumentThread.load(); }

// The document thread is refused too, so a method that begins with this check must not be called
// from a closure running there.
void QorField::checkCallerThread() {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
}

// The liveness token is copied while the view is known to stand. The raw view pointer is kept
// unchanged after teardown, so it may be tested for null at any time but followed only once
// liveDocument() has answered. Without a view the token is null and the object never counts as
// live.
QorField::QorField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point, QorDocViewManager* docViewManager,
                   QorWidgetHandler* widgetHandler)
    : mField(std::move(field)),
      mHitPoint(point),
      mDocViewManager(docViewManager),
      mWidgetHandler(widgetHandler),
      mViewAlive(docViewManager ? docViewManager->getLivenessToken() : nullptr) {}

QorField::~QorField() {
  mPlatformView = nullptr;
  if (!mField) return;
  // Without a thread manager there is no queue to post to, and on the document thread posting is
  // needless, so both cases release at once.
  if (!QorThreadManager::exists() || QorThreadManager::isBackgroundThread()) {
    releaseEngineField(mField);
    return;
  }
  // The engine field's handles belong to the document thread: the last reference is dropped there,
  // whether or not the document is still open (work without a document always runs).
  QorThreadManager::postFunctionToBackgroundThread(nullptr,
                                                   [f = std::move(mField)]() mutable { releaseEngineField(f); });
}

// --- Liveness ---

bool QorField::isDocumentLive() const { return liveDocument() != nullptr; }

// The token is a shared cell holding the view: a null token means there never was a view, an empty
// cell means it has been torn down.
QorDocument* QorField::liveDocument() const {
  if (!mViewAlive || !*mViewAlive) return nullptr;
  QorDocument* document = (*mViewAlive)->getDocument();
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return nullptr;
  return document;
}

// A missing view manager is a programming error and stops; a view torn down or a closed document
// is an ordinary case and answers false.
bool QorField::onDocumentThread(const std::function<void(zqdoc::Field&)>& fn) const {
  if (!mDocViewManager) MIRA_CONSISTENCY_FAILURE();
  QorDocument* document = liveDocument();
  if (!document) return false;
  bool ran = false;
  // Capturing by reference is sound only because this call waits. The flag is set inside the
  // closure, so a closure that did not run still yields false.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    const std::shared_ptr<zqdoc::Field> field = getField();
    fn(*field);
    ran = true;
  });
  return ran;
}

// --- Checked accessors ---

QorPlatformView QorField::getPlatformView() const {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  return mPlatformView;
}

QorDocViewManager* QorField::getDocViewManager() const {
  if (!mDocViewManager) MIRA_CONSISTENCY_FAILURE();
  return mDocViewManager;
}

QorDocument* QorField::getQorDocument() const {
  QorDocument* document = getDocViewManager()->getDocument();
  if (!document) MIRA_CONSISTENCY_FAILURE();
  return document;
}

std::shared_ptr<zqdoc::Field> QorField::getField() const {
  if (!mField) MIRA_CONSISTENCY_FAILURE();
  return mField;
}

zqdoc::Renderer* QorField::getRenderer() const {
  zqdoc::Renderer* renderer = getQorDocument()->GetRenderer();
  if (!renderer) MIRA_CONSISTENCY_FAILURE();
  return renderer;
}

talvoreader::QorRendererClient* QorField::getRendererClient() const {
  talvoreader::QorRendererClient* client = getQorDocument()->getRendererClient();
  if (!client) MIRA_CONSISTENCY_FAILURE();
  return client;
}

QorWidgetHandler* QorField::getWidgetHandler() const {
  checkCallerThread();
  if (!mWidgetHandler) MIRA_CONSISTENCY_FAILURE();
  return mWidgetHandler;
}

// --- Initialisation ---

void QorField::initialize(bool createView) {
  checkCallerThread();
  const bool editable = isEditable();
  // The platform view is made before the field is read, so an override of initializePlatformValue
  // finds it in place.
  if (editable && createView) mPlatformView = createPlatformView();
  initializeFromField();
}

void QorField::initializeFromField() {
  // A kid of its field: it inherits the field type, or it names no field of its own under a parent
  // (producers often repeat /FT in every widget of a radio group).
  if (getPropertyType("FT", false) == 0 && getPropertyType("FT", true) == kPropertyName) mIsKidWidget = true;
  // For example, a radio widget with its own "FT" and a "Parent" but no "T" is a kid, while one
  // that also has a "T" is a field in its own right.
  if (!mIsKidWidget && getPropertyType("T", false) == 0 && getPropertyType("Parent", false) == kPropertyDictionary)
    mIsKidWidget = true;
  readFieldFlags();
  initializePlatformValue();
  readRotation();
}

// The stored angle is passed on as it is, without the rounding that getFieldRect applies.
void QorField::readRotation() { setRotation(getIntegerProperty(combineKeys(2, "MK", "R"), 0, false)); }

void QorField::performCalculations() { QorFormsEventHandler::performCalc(shared_from_this()); }

// Having a platform view is what counts as being edited.
void QorField::commitIfEditing() {
  if (mPlatformView) commitPlatformValue();
}

QorPlatformView QorField::createPlatformView() { return nullptr; }

// --- Names, kind and page ---

std::string QorField::getFullyQualifiedName() const {
  std::string name;
  onDocumentThread([&](zqdoc::Field& f) { name = f.getFullyQualifiedName(); });
  return name;
}

zq::String QorField::getPartialFieldName() const {
  checkCallerThread();
  zq::String name = getStringProperty("T", false);
  // A kid usually has no name of its own, so its parent's stands in; a "T" on the widget itself
  // wins.
  if (name.isNull() && mIsKidWidget) name = getStringProperty(combineKeys(2, "Parent", "T"), false);
  return name;
}

zq::String QorField::getMappingName() const { return getStringProperty("TM", false); }

int QorField::getFieldType() const {
  int type = zqdoc::kFieldOther;
  onDocumentThread([&](zqdoc::Field& f) { type = f.getFieldType(); });
  return type;
}

QorPageNum QorField::getPageNumber() const {
  QorPageNum page = -1;
  onDocumentThread([&](zqdoc::Field& f) { page = f.getPageIndex(); });
  return page;
}

// Read with inheritance, since the flags may sit on the parent. Absent flags read as 0: not
// required, and exportable.
bool QorField::isRequired() const { return (getIntegerProperty("Ff", 0, true) & kFlagRequired) != 0; }

bool QorField::isExportable() const { return (getIntegerProperty("Ff", 0, true) & kFlagNoExport) == 0; }

bool QorField::operator==(const QorField& other) const {
  if (!mField || !other.mField) MIRA_CONSISTENCY_FAILURE();
  // Two objects sharing one engine field are equal without a thread trip. Otherwise the engine
  // decides, and once this object's document is gone they compare unequal.
  if (mField == other.mField) return true;
  bool same = false;
  const std::shared_ptr<zqdoc::Field> theirs = other.mField;
  onDocumentThread([&](zqdoc::Field& f) { same = f.isSameField(theirs.get()); });
  return same;
}

bool QorField::isEditable() const {
  // Must come first, as the permission check follows the view pointer.
  if (!liveDocument()) return false;
  if (!getDocViewManager()->isOperationPermitted(kPermissionFormFields, kPermissionFillIn, false)) return false;
  if (getIntegerProperty("Ff", 0, true) & kFlagReadOnly) return false;
  return (getIntegerProperty("F", 0, true) & (kAnnotHidden | kAnnotNoView)) == 0;
}

// --- Geometry ---

QorRealRect QorField::getFieldRect() const {
  checkCallerThread();
  getDocViewManager();
  const double x0 = getNumberProperty(combineKeys(2, "Rect", "0"), 0.0f, false);
  const double y0 = getNumberProperty(combineKeys(2, "Rect", "1"), 0.0f, false);
  const double x1 = getNumberProperty(combineKeys(2, "Rect", "2"), 0.0f, false);
  const double y1 = getNumberProperty(combineKeys(2, "Rect", "3"), 0.0f, false);
  // Brings the angle to 0, 90, 180 or 270: -90 becomes 270, 450 becomes 90, and 100 is cut down to
  // 90.
  int r = getIntegerProperty(combineKeys(2, "MK", "R"), 0, false) % 360;
  if (r < 0) r += 360;
  r -= r % 90;
  // A quarter turn swaps the axes: corners (10, 20) and (110, 50) at 90 degrees give (20, 10) to
  // (50, 110), so 100 by 30 becomes 30 by 100. The min and max accept corners stored in either
  // order.
  if (r == 90 || r == 270) return {std::min(y0, y1), std::min(x0, x1), std::max(y0, y1), std::max(x0, x1)};
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

double QorField::getBorderWidth() const {
  const zq::String width = combineKeys(2, "BS", "W");
  // An integer width in the border style wins; otherwise the third element of "Border" is used, or
  // 1 when that is absent.
  if (getPropertyType(width, false) == kPropertyInteger) return getIntegerProperty(width, 1, false);
  return getIntegerProperty(combineKeys(2, "Border", "2"), 1, false);
}

QorRealRect QorField::getEditableFieldRect() const {
  checkCallerThread();
  const QorRealRect r = getFieldRect();
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  const double b = getBorderWidth();
  // Relative to the widget's own corner, not the page: a 100 by 20 field with border 1 gives (2,
  // 1) to (98, 19).
  QorRealRect e{2 * b, b, w - 2 * b, h - b};
  // A field narrower than its insets would come out reversed: width 3 with border 1 gives 2 to 1,
  // which is swapped to 1 to 2.
  if (e.x0 > e.x1) std::swap(e.x0, e.x1);
  if (e.y0 > e.y1) std::swap(e.y0, e.y1);
  return e;
}

QorCoord QorField::getBorderPadding() const {
  checkCallerThread();
  QorDocViewManager* vm = getDocViewManager();
  if (!liveDocument()) return 0;
  return vm->docLengthToViewRounded(getBorderWidth(), false);
}

QorRealCoord QorField::getMarginPadding() const {
  checkCallerThread();
  QorDocViewManager* vm = getDocViewManager();
  if (!liveDocument()) return 0;
  // Twice the border width, matching the horizontal inset of getEditableFieldRect, and not
  // rounded.
  return vm->docLengthToView(2 * getBorderWidth(), false);
}

// A closed document or a renderer of another kind leaves an all-zero rectangle on page 0, so the
// page alone does not show that bounds were found.
QorFieldDocRect QorField::getFieldBounds() const {
  QorFieldDocRect bounds;
  if (!mDocViewManager) MIRA_CONSISTENCY_FAILURE();
  QorDocument* document = liveDocument();
  if (!document) return bounds;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    auto* renderer = dynamic_cast<vellodoc::PDFRenderer*>(getRenderer());
    if (!renderer) return;
    const vellodoc::FieldBounds b = renderer->getFieldBounds(getField());
    bounds.rect = zq::RealRect{b.x0, b.y0, b.x1, b.y1};
    bounds.page = b.page;
  });
  return bounds;
}

QorRect QorField::getFieldScrollBounds() const {
  checkCallerThread();
  QorDocViewManager* vm = getDocViewManager();
  const QorFieldDocRect bounds = getFieldBounds();
  // Asked after getFieldBounds, which waits on another thread, and before the view is used.
  if (!liveDocument() || !vm->getNavigationState()) return {};
  return vm->getNavigationState()->pageRectToGalleyIntegral(bounds.rect, bounds.page, -1, vm->getViewMode());
}

QorRect QorField::getFieldScreenBounds() const {
  QorRect r = getFieldScrollBounds();
  if (liveDocument()) getDocViewManager()->galleyToViewRect(r);
  return r;
}

// --- The widget handler's current widget ---

bool QorField::isCurrentWidget() const {
  checkCallerThread();
  // Needs a shared owner even when the document is closed; otherwise this throws
  // std::bad_weak_ptr.
  const std::shared_ptr<const QorField> self = shared_from_this();
  if (!liveDocument()) return false;
  return getWidgetHandler()->isCurrentField(std::const_pointer_cast<QorField>(self));
}

void QorField::deactivateIfCurrent() {
  if (!liveDocument()) return;
  // Only this widget's own editing is ended; another current widget is left alone.
  if (isCurrentWidget()) getWidgetHandler()->deactivateWidget();
}

void QorField::setFocus() {
  checkCallerThread();
  if (!liveDocument()) return;
  // Inherited, because a kid may carry its type only on the parent. The handler is given the
  // engine field, not this object.
  const zq::String type = getNameProperty("FT", true);
  const QorPageNum page = getPageNumber();
  getWidgetHandler()->setCurrentWidget(mField, type, page);
}
