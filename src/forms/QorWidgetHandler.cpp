/*
 * Turns taps, long presses, Tab steps and script requests on form fields into one current widget,
 * and runs the scripts that follow a change of value. A hit test or a step leaves an engine field
 * and its type in the hit state; activation makes a field object from them, and giving the widget
 * up commits its value and puts the teardown off to a posted block. Engine calls go to the
 * document thread, with a wait where an answer is needed. The second half keeps the calculation
 * order and the stack of script events, both shared by the whole process: a pass runs each
 * calculate script in turn and commits what it yields.
 */
#include "forms/QorWidgetHandler.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "forms/QorButtonField.h"
#include "forms/QorChoiceField.h"
#include "forms/QorFormhavenForm.h"
#include "forms/QorFormsAlert.h"
#include "forms/QorJSFieldServices.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorTextField.h"
#include "forms/QorXFAHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/View.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/DocumentInterface.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"

using talvoreader::GestureResponse;
using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

namespace {

constexpr int kPermissionFormFields = 2;
constexpr int kPermissionFillIn = 6;
constexpr int kFlagPushButton = 0x10000;

const char* const kFormFields = "AcroForm/Fields";

// A document that is null or closed gets no engine call; the methods below ask this before they
// post work for the document.
bool isLive(QorDocument* document) {
  return document && document->getState() != talvoreader::kDocumentStateClosed;
}

// Engine fields are released on the document thread, as the field objects release theirs: the work
// is posted without a document, so that it runs (and reads no document) also once the document
// has closed and gone, as when the handler goes with its view after a close.
void releaseOnDocumentThread(QorDocument*, std::vector<std::shared_ptr<zqdoc::Field>> fields) {
  // An empty list posts nothing. Without a thread manager there is no thread to post to, so the
  // references go with the parameter, on the calling thread.
  if (fields.empty()) return;
  if (!QorThreadManager::exists()) return;
  // The list is moved into the block, so that the block holds these references and drops them
  // where it runs; the lambda is mutable because clear() changes its capture.
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [held = std::move(fields)]() mutable { held.clear(); });
}

// Takes the references out of the variables it is given, so a member such as currentField_ is null
// when this returns, before the posted release has run. Null pointers among them are dropped, and
// with nothing left no work is posted.
template <class... Fields>
void releaseFields(QorDocument* document, Fields&... fields) {
  std::vector<std::shared_ptr<zqdoc::Field>> held;
  (held.push_back(std::move(fields)), ...);
  held.erase(std::remove(held.begin(), held.end(), nullptr), held.end());
  releaseOnDocumentThread(document, std::move(held));
}

// Whether `name` is `listed` or a field below it ("a.b" is below "a").
bool isNamedOrBelow(const std::string& name, const std::string& listed) {
  // The dot is checked so that a shared beginning is not enough: for the listed name "a", "a.b"
  // matches because its character at index 1 is a dot, while "ab" does not.
  return name == listed ||
         (name.size() > listed.size() && name.compare(0, listed.size(), listed) == 0 && name[listed.size()] == '.');
}

}  // namespace

QorWidgetHandler::QorWidgetHandler(talvoreader::QorDocViewManager* docViewManager)
    : docViewManager_(docViewManager) {
  // The field kinds built so far; the others give no field object.
  setFieldMaker("Btn", [](std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                          talvoreader::QorDocViewManager* viewManager, QorWidgetHandler* handler) {
    return std::shared_ptr<QorField>(QorButtonField::create(std::move(field), point, viewManager, handler));
  });
  setFieldMaker("Tx", [](std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                         talvoreader::QorDocViewManager* viewManager, QorWidgetHandler* handler) {
    return std::shared_ptr<QorField>(QorTextField::create(std::move(field), point, viewManager, handler));
  });
  setFieldMaker("Ch", [](std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                         talvoreader::QorDocViewManager* viewManager, QorWidgetHandler* handler) {
    return std::shared_ptr<QorField>(QorChoiceField::create(std::move(field), point, viewManager, handler));
  });
  // The handler is made on the UI thread for a view manager that already has its document. The
  // document pointer is kept from here on, and isLive is asked before it is used for engine work.
  if (!QorThreadManager::isUIThread() || !docViewManager_) MIRA_CONSISTENCY_FAILURE();
  document_ = docViewManager_->getDocument();
  if (!document_) MIRA_CONSISTENCY_FAILURE();
  if (isLive(document_)) {
    // The wait makes fieldManager_ settled before the constructor goes on. It stays null without
    // an engine document, and the methods that use it check for that.
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [this] {
      zqdoc::Document* engine = document_->GetDocument();
      fieldManager_ = engine ? engine->getFieldManager() : nullptr;
    });
  }
  // Where form filling is not permitted yet, colorsSet_ stays false, and docFilePathChanged asks
  // again when the document gets another path.
  if (formFillingPermitted()) {
    setFieldHighlightColors();
    colorsSet_ = true;
  }
}

QorWidgetHandler::~QorWidgetHandler() {
  // The blocks posted by destroyField and the alert buttons hold a weak pointer to alive_. It goes
  // first, so that a block run from here on finds it expired and leaves the handler alone.
  alive_.reset();
  current_.reset();
  releaseFields(document_, currentField_);
}

// A second maker for the same type replaces the first. An empty maker switches the type off, as
// createField then answers null.
void QorWidgetHandler::setFieldMaker(const std::string& fieldType, FieldMaker maker) {
  makers_[fieldType] = std::move(maker);
}

QorDocument* QorWidgetHandler::getDocument() const { return document_; }

bool QorWidgetHandler::formFillingPermitted() const {
  return isLive(document_) && docViewManager_->isOperationPermitted(kPermissionFormFields, kPermissionFillIn, false);
}

void QorWidgetHandler::becomeActive() {
  // A handler outside the manager's list (a test's, `mira fill`'s) never takes the gestures.
  if (getManager() != docViewManager_) return;
  // Another handler that is active already keeps its place; this one becomes active only where
  // none is.
  talvoreader::QorDocViewHandler* active = docViewManager_->getActiveHandler();
  if (!active) docViewManager_->SetActiveHandler(this);
}

void QorWidgetHandler::resignActive() {
  // Gives the place up only when this handler holds it, so a call made without having been active
  // does not push another handler out.
  if (getManager() == docViewManager_ && docViewManager_->getActiveHandler() == this)
    docViewManager_->SetActiveHandler(nullptr);
}

void QorWidgetHandler::showPage(int page) {
  // A negative page stands for no page. Only the single-page and two-up modes are moved to the
  // page; in other modes the view stays where it is.
  if (page < 0) return;
  const talvoreader::PDFViewMode mode = docViewManager_->getViewMode();
  if (mode == talvoreader::kViewModeSinglePage || mode == talvoreader::kViewModeTwoUp)
    docViewManager_->goToPage(page, false);
}

// True when there is a current widget whose typed value is not accepted; the callers then leave it
// open and change nothing. Without a current widget nothing refuses.
bool QorWidgetHandler::currentRefuses() const { return current_ && !current_->acceptPlatformValue(); }

// A field that may be edited keeps its place as the current widget also when no view kind exists
// for it yet (the platform's form views are not all built): the tab order, the form commands and
// the scripts then work on it as on a field with an editor. A field that is not editable never gets
// a view and is dropped.
bool QorWidgetHandler::keepsWithoutView(const QorField& field) const { return field.isEditable(); }

// --- Field objects ---

std::shared_ptr<QorField> QorWidgetHandler::createField(const zq::String& fieldType,
                                                        std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                        bool createView) {
  const auto maker = makers_.find(std::string(fieldType.view()));
  // A null type, an unknown type and an empty maker all give null, which callers must expect.
  if (fieldType.isNull() || maker == makers_.end() || !maker->second) return nullptr;
  if (!docViewManager_) MIRA_CONSISTENCY_FAILURE();
  std::shared_ptr<QorField> made = maker->second(std::move(field), point, docViewManager_, this);
  // Initialization is a separate step after the maker has returned the shared object. Only
  // activateCurrentField asks for a view; the lists, the lookup by name and the drawing at open
  // pass false, as they just read or change the field.
  if (made) made->initialize(createView);
  return made;
}

// This list is separate from makers_: a kind added with setFieldMaker is still passed over by hit
// tests, lists and tab steps until its type is named here as well.
bool QorWidgetHandler::isSupportedFieldType(const zq::String& fieldType) const {
  if (fieldType.isNull()) return false;
  const std::string_view t = fieldType.view();
  return t == "Tx" || t == "Ch" || t == "Btn";
}

bool QorWidgetHandler::isCurrentField(const std::shared_ptr<QorField>& field) const {
  if (!current_ || !field) return false;
  // Compares with the field's own equality and not by pointer, since createField asks the maker
  // again on each call and two objects can stand for one field.
  return *current_ == *field;
}

// --- Hit testing ---

bool QorWidgetHandler::hitTestForField(double tolerance) {
  // Fills currentField_ and fieldType_ from page_ and hitPoint_, which the caller must have set.
  // The block captures locals by reference, which is sound only because the call waits for it.
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  zq::String type;
  if (isLive(document_)) {
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
      auto* renderer = dynamic_cast<vellodoc::PDFRenderer*>(document_->GetRenderer());
      std::shared_ptr<zqdoc::Field> found;
      if (renderer) found = renderer->hitTest(zq::DocPoint{hitPoint_.x, hitPoint_.y, page_}, tolerance, &type);
      // The field replaced goes here, on the document thread.
      std::swap(currentField_, found);
    });
  } else {
    releaseFields(document_, currentField_);
  }
  // The type is kept only together with a field. A field of another kind stays in currentField_
  // while the answer is false, so the gesture methods check the type again before they use it.
  fieldType_ = currentField_ ? type : zq::String();
  return currentField_ && isSupportedFieldType(fieldType_);
}

bool QorWidgetHandler::WantsTapGesture(talvoreader::GestureID, QorPageNum page, QorPoint point) {
  const bool hadWidget = current_ != nullptr;
  // Page, point, field and type stored here are what HandleTapGesture works on; it ignores its own
  // page and point arguments, so this call has to come first.
  page_ = page;
  hitPoint_ = docViewManager_->galleyPointToPage({double(point.x), double(point.y)}, page);
  const double zoom = docViewManager_->getZoomLevel();
  // The tolerance is divided by the zoom because the hit test works in page units: at zoom 2 the
  // reach on the page is halved and stays the same on the screen. A zoom of zero or less counts as
  // 1.
  if (hitTestForField(kHitTolerance / (zoom > 0 ? zoom : 1.0))) return true;
  // A tap beside the current widget still comes here, to close it.
  clearHitState();
  return hadWidget;
}

bool QorWidgetHandler::WantsLongPressGesture(talvoreader::GestureID, QorPageNum page, QorPoint point) {
  const bool hadWidget = current_ != nullptr;
  page_ = page;
  hitPoint_ = docViewManager_->galleyPointToPage({double(point.x), double(point.y)}, page);
  const double zoom = docViewManager_->getZoomLevel();
  return hitTestForField(kHitTolerance / (zoom > 0 ? zoom : 1.0)) || hadWidget;
}

GestureResponse QorWidgetHandler::HandleTapGesture(bool, talvoreader::GestureID, QorPageNum, QorPoint) {
  if (current_) {
    // A refused value stops the tap here, with the widget still open and the tapped field not
    // activated.
    if (currentRefuses()) return talvoreader::kGestureHandledStop;
    // One click does one thing: a click on another field gives the current one up (its value
    // committed, the calculations run) and makes the clicked one current, as Tab does.
    const bool onField = currentField_ && isSupportedFieldType(fieldType_);
    // onField is worked out before this call, because the commit inside can run scripts that
    // change the hit state or make another widget current.
    destroyField();
    resignActive();
    if (!onField || current_) {
      // A tap beside the field only closes it, and the manager hands it on to every handler; a
      // script run by the commit may have made another field current already.
      clearHitState();
      return current_ ? talvoreader::kGestureHandledStop : talvoreader::kGestureHandled;
    }
  }
  if (!currentField_ || !isSupportedFieldType(fieldType_)) return talvoreader::kGestureNotHandled;
  if (!activateCurrentField()) return talvoreader::kGestureNotHandled;
  becomeActive();
  // The type is cleared but currentField_ stays, and the button checks below read it.
  clearHitState();
  // The local pointer keeps the field object alive through its own actions, which may run scripts
  // that give the current widget up.
  std::shared_ptr<QorField> widget = current_;
  auto* button = dynamic_cast<QorButtonField*>(widget.get());
  if (button && isButton()) {
    // The order follows a real click: the mouse-down action, the blink for a push button, then the
    // activate action. A text or choice field is not a QorButtonField and skips all of it.
    button->executeMouseDownAction();
    if (isPushButton()) button->blinkHighlight();
    button->executeActivateAction();
  }
  return talvoreader::kGestureHandledStop;
}

GestureResponse QorWidgetHandler::HandleLongPressGesture(bool, talvoreader::GestureID, talvoreader::GesturePhase phase,
                                                         QorPageNum page, QorPoint point) {
  using talvoreader::kGesturePhaseBegan;
  using talvoreader::kGesturePhaseCancelled;
  using talvoreader::kGesturePhaseEnded;
  // A press that begins while a widget is open only closes that widget. The hit state is cleared,
  // so fieldType_ is null and the later phases of the same press end at the type check below as
  // not handled.
  if (phase == kGesturePhaseBegan && current_) {
    if (currentRefuses()) return talvoreader::kGestureHandledStop;
    destroyField();
    resignActive();
    clearHitState();
    return talvoreader::kGestureHandled;
  }
  if (!currentField_ || !isSupportedFieldType(fieldType_)) return talvoreader::kGestureNotHandled;
  if (phase == kGesturePhaseBegan) {
    // The handler takes the gestures as soon as the press begins, also for text and choice fields,
    // whose widget is made only at the end of the press. The last check of this method gives them
    // back if nothing was opened.
    becomeActive();
    if (isButton()) {
      // A button is activated at the start of the press, so that its mouse-down action and its
      // highlight come while the finger is still down.
      if (!activateCurrentField()) resignActive();
      std::shared_ptr<QorField> widget = current_;
      if (auto* button = dynamic_cast<QorButtonField*>(widget.get())) {
        button->executeMouseDownAction();
        if (isPushButton()) button->beginHighlight();
      }
    }
  } else if ((phase == kGesturePhaseEnded || phase == kGesturePhaseCancelled) && current_) {
    std::shared_ptr<QorField> widget = current_;
    auto* button = dynamic_cast<QorButtonField*>(widget.get());
    if (button && isButton()) {
      if (isPushButton()) button->clearHighlight();
      // A cancelled press only takes the highlight away; the activate action needs a press that
      // ended.
      if (phase == kGesturePhaseEnded) {
        QorPoint at = point;
        // The point is converted in place from galley to view coordinates, so that it can be
        // compared with the screen bounds. A finger that slid off the button before lifting fires
        // nothing; the edges count as inside.
        docViewManager_->galleyToViewPoint(at);
        const QorRect bounds = button->getFieldScreenBounds();
        if (at.x >= bounds.x0 && at.x <= bounds.x1 && at.y >= bounds.y0 && at.y <= bounds.y1)
          button->executeActivateAction();
      }
    }
    clearHitState();
  } else if (phase == kGesturePhaseEnded || phase == kGesturePhaseCancelled) {
    // Text and choice fields open their editor when the finger lifts.
    if (phase == kGesturePhaseEnded) activateCurrentField();
    clearHitState();
  }
  (void)page;
  // A press that ends with no field open leaves the gestures to the other handlers.
  if (!current_ && (phase == kGesturePhaseEnded || phase == kGesturePhaseCancelled)) resignActive();
  return talvoreader::kGestureHandledStop;
}

bool QorWidgetHandler::isButton() const {
  // Needs currentField_ and asks about that field, not about current_. It reads the type from the
  // document, so it also answers right after clearHitState has emptied fieldType_.
  if (!currentField_) MIRA_CONSISTENCY_FAILURE();
  const zq::String type = QorField::getNameProperty(document_, currentField_, "FT", true);
  return !type.isNull() && type.view() == "Btn";
}

bool QorWidgetHandler::isPushButton() const {
  // One bit of the flags decides: 0x18000 & 0x10000 gives 0x10000, a push button, while 0x8000 &
  // 0x10000 gives 0. The flags are read only once the type is known to be a button.
  return isButton() && (QorField::getIntegerProperty(document_, currentField_, "Ff", 0, true) & kFlagPushButton);
}

// --- The current widget ---

bool QorWidgetHandler::activateCurrentField() {
  // The old widget goes first, with its commit, even if the new field then fails to open. The
  // field and type are checked after it, since scripts run by the commit can change them.
  if (current_) destroyField();
  if (!isSupportedFieldType(fieldType_) || !currentField_) return false;
  QorPoint point{-1, -1};
  // The pair (-1, -1) means that the field was reached without a tap. It is passed on as it is,
  // since converting it to galley coordinates would turn it into an ordinary point.
  if (!(hitPoint_.x == -1.0 && hitPoint_.y == -1.0)) {
    const zq::RealPoint g = docViewManager_->pagePointToGalley(hitPoint_, page_);
    // lround takes halves away from zero: 12.5 becomes 13 and -12.5 becomes -13, where a plain
    // cast would cut both towards zero.
    point = QorPoint{static_cast<int32_t>(std::lround(g.x)), static_cast<int32_t>(std::lround(g.y))};
  }
  std::shared_ptr<QorField> widget = createField(fieldType_, currentField_, point, true);
  if (!widget) return false;
  const QorPlatformView view = widget->getPlatformView();
  if (!view && !keepsWithoutView(*widget)) return false;
  // From here the widget counts as current, before the field manager is told and the widgets are
  // repainted. The failures above return without setting it.
  current_ = widget;
  setCurrentField(page_, currentField_);
  widget->repaintWidgets(QorField::UpdateSiblings);
  // The cast gives null for a missing view as well, so a field kept without an editor attaches
  // nothing.
  if (auto* shown = dynamic_cast<mira::ui::View*>(view.get())) docViewManager_->attachPlatformView(shown);
  return true;
}

void QorWidgetHandler::destroyField() {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (!current_) return;
  // The value is committed while the widget is still the current one, so scripts started by the
  // commit find it in place.
  current_->commitIfEditing();
  // The commit may have run scripts that already gave the widget up.
  std::shared_ptr<QorField> widget = std::move(current_);
  current_.reset();
  if (!widget) return;
  std::weak_ptr<char> alive = alive_;
  // Detaching the view and resetting the field manager are posted instead of done here. The
  // block's own pointer keeps the widget and its view until it runs, and by then another widget
  // may be current, which is why it works on the captured one and not on current_.
  QorThreadManager::postFunctionToUIThreadDelayed(
      document_,
      [this, alive, widget] {
        if (!alive.lock()) return;
        // Only the view this widget had goes, never the view of a widget made current since.
        if (auto* shown = dynamic_cast<mira::ui::View*>(widget->getPlatformView().get()))
          docViewManager_->detachPlatformView(shown);
        if (widget->isDocumentLive()) {
          resetCurrentWidget(widget->getField());
          widget->repaintWidgets(QorField::UpdateSiblings);
        }
      },
      0);
}

void QorWidgetHandler::resetCurrentWidget(std::shared_ptr<zqdoc::Field> field) {
  if (!field) MIRA_CONSISTENCY_FAILURE();
  // A widget of the same field made current since keeps the field manager's current field.
  const bool reopened = current_ && current_->getField() && isLive(document_) && [&] {
    bool same = false;
    std::shared_ptr<zqdoc::Field> other = current_->getField();
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
      same = other->isSameField(field.get());
      other.reset();
    });
    return same;
  }();
  if (!reopened) resetCurrentField(std::move(field));
  // With another widget current by now, the hit state is left as it stands.
  if (!current_) clearHitState();
}

// Puts back the values that mean no hit. currentField_ is left out on purpose of the callers:
// HandleTapGesture still asks isButton about it after this call.
void QorWidgetHandler::clearHitState() {
  page_ = -1;
  hitPoint_ = zq::RealPoint{-1.0, -1.0};
  fieldType_ = zq::String();
}

void QorWidgetHandler::setCurrentField(int page, std::shared_ptr<zqdoc::Field> field) {
  // The flag is raised before the checks, so it is set also when the engine cannot be told.
  docViewManager_->setAnalyticsFlagStatus(talvoreader::kAnalyticsFormFilled, true);
  if (!isLive(document_) || !fieldManager_) return;
  zqdoc::FieldManager* fields = fieldManager_;
  // Nothing waits for this block, so it captures the engine's manager and the field, not the
  // handler. The field is reset inside it to drop that reference on the document thread.
  QorThreadManager::postFunctionToBackgroundThread(document_, [fields, page, field = std::move(field)]() mutable {
    fields->setCurrentField(page, field);
    field.reset();
  });
}

void QorWidgetHandler::resetCurrentField(std::shared_ptr<zqdoc::Field> field) {
  if (!isLive(document_) || !fieldManager_) return;
  zqdoc::FieldManager* fields = fieldManager_;
  QorThreadManager::postFunctionToBackgroundThread(document_, [fields, field = std::move(field)]() mutable {
    fields->resetCurrentField(field);
    field.reset();
  });
}

void QorWidgetHandler::setFieldHighlightColors() {
  if (!isLive(document_) || !fieldManager_) return;
  zqdoc::FieldManager* fields = fieldManager_;
  QorThreadManager::postFunctionToBackgroundThread(document_, [fields] {
    fields->setFieldHighlightColors(kFieldHighlightColor, kRequiredFieldHighlightColor, kNoColor, kNoColor, kNoColor);
  });
}

void QorWidgetHandler::setCurrentWidget(std::shared_ptr<zqdoc::Field> field, const zq::String& fieldType, int page) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (current_) {
    std::shared_ptr<zqdoc::Field> shown = current_->getField();
    // With a widget open a null field is a caller's error; with none open it is ignored further
    // down.
    if (!shown || !field) MIRA_CONSISTENCY_FAILURE();
    bool same = false;
    if (isLive(document_))
      QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
        same = shown->isSameField(field.get());
        shown.reset();
      });
    // A request for the field already being edited changes nothing, so the text typed so far is
    // neither committed nor lost.
    if (same) return;
    if (currentRefuses()) return;
    destroyField();
    resignActive();
  }
  if (!field || !isSupportedFieldType(fieldType)) return;
  page_ = page;
  showPage(page);
  // The field left from an earlier hit is released on the document thread before the new one takes
  // its place.
  releaseFields(document_, currentField_);
  currentField_ = std::move(field);
  fieldType_ = fieldType;
  if (activateCurrentField()) {
    clearHitState();
    becomeActive();
  }
}

bool QorWidgetHandler::canDeactivate() { return !current_ || current_->acceptPlatformValue(); }

bool QorWidgetHandler::canDeactivateWidget() { return canDeactivate(); }

void QorWidgetHandler::deactivate() {
  if (!current_) return;
  // The field manager is told at once, because the reset inside destroyField comes only with its
  // posted block. The value is not checked here: callers ask canDeactivate first or come through
  // deactivateWidget.
  resetCurrentField(current_->getField());
  destroyField();
  resignActive();
}

void QorWidgetHandler::deactivateWidget() {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (current_ && current_->acceptPlatformValue()) deactivate();
}

void QorWidgetHandler::willBeDestroyed() {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  // The document's close gives the widget up first; a view torn down without that loses it here.
  if (current_) destroyField();
}

// --- Document life cycle ---

void QorWidgetHandler::docDidOpen() {
  // The document-level scripts run first, as the document-open event, in the document's context.
  QorJSFieldServices::runDocumentOpenScript(document_);
  // Checked after the open script and not before it, since the script runs with the document and
  // may leave it closed.
  if (!isLive(document_)) return;
  attachXFAHandler();
  if (!formFillingPermitted() || !fieldManager_) return;
  const bool needAppearances = document_->getNeedAppearances();
  std::vector<std::shared_ptr<zqdoc::Field>> engine;
  std::vector<zq::String> types;
  // Fields and types are fetched in one visit to the document thread. types gets one entry per
  // engine field, a null string for a null field, so the index i fits both lists below.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
    fieldManager_->getFieldList(vqt::String(kFormFields), engine, false);
    for (const auto& f : engine) types.push_back(f ? f->getNameProperty("FT", true) : zq::String());
  });
  // Asked for new appearances, every field but the check boxes and radio buttons is drawn anew:
  // from its value as its format script shows it, a push button from its caption. Otherwise only a
  // widget stored without an appearance is drawn, so that it shows before it is first tapped. The
  // document keeps asking for new appearances while a field of its kinds could not be drawn here.
  // A password field is never drawn from its value: it keeps the appearance it has.
  bool everyFieldDrawn = true;
  const zq::String normalAppearance = talvoreader::utils::combineKeys(2, "AP", "N");
  for (size_t i = 0; i < engine.size(); ++i) {
    if (!engine[i] || !isSupportedFieldType(types[i])) continue;
    std::shared_ptr<QorField> field = createField(types[i], engine[i], QorPoint{-1, -1}, false);
    if (!field) {
      // A text or choice field that gave no object could not be drawn, so the document's request
      // for new appearances must stay. Buttons do not count, as they are not redrawn for that
      // request.
      if (needAppearances && types[i].view() != "Btn") everyFieldDrawn = false;
      continue;
    }
    const bool drawn = field->getPropertyType(normalAppearance, false) != 0;
    if (types[i].view() == "Btn") {
      // A push button keeps the appearance it has; its caption makes one where it has none.
      auto* button = dynamic_cast<QorButtonField*>(field.get());
      if (button && button->isPushButton() && !drawn && field->getPropertyType(talvoreader::utils::combineKeys(2, "MK", "CA"), false) != 0)
        field->generateAppearances(zq::String(), QorField::UpdateThisWidgetOnly);
      continue;
    }
    if (!needAppearances && drawn) continue;
    if (types[i].view() == "Tx" && (field->getIntegerProperty(zq::String("Ff"), 0, true) & QorTextField::kFlagPassword))
      continue;
    const zq::String value = field->getValue();
    // When no new appearances were asked for, a field without a value has nothing to show and is
    // left without one. When they were asked for, an empty value is drawn too, so an outdated
    // appearance does not stay.
    if (!needAppearances && (value.isNull() || value.length() == 0)) continue;
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kFormat, document_);
    event.setValue(value);
    event.setTarget(field);
    // The event already carries the stored value, so a field without a format script gets that
    // value back and is drawn with it unchanged.
    const zq::String shown = QorFormsEventHandler::runFormatScript(event);
    field->generateAppearances(shown, QorField::UpdateThisWidgetOnly);
  }
  releaseOnDocumentThread(document_, std::move(engine));
  if (!needAppearances || !everyFieldDrawn) return;
  // Reached only when the request was there and the fields were drawn. Both the entry in the
  // document and the flag kept with it go, so that they agree.
  document_->deleteNeedAppearancesKey();
  document_->setNeedAppearances(false);
}

void QorWidgetHandler::attachXFAHandler() {
  // Does nothing once a handler is attached, so a repeated call keeps the first one.
  if (!fieldManager_ || xfaHandler_) return;
  std::vector<uint8_t> templatePacket, datasetsPacket;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
    templatePacket = fieldManager_->getXFAStream(zq::String("template"));
    if (!templatePacket.empty()) datasetsPacket = fieldManager_->getXFAStream(zq::String("datasets"));
  });
  // Both packets are needed. The datasets are fetched only when a template was found, so a form
  // without a template costs one lookup.
  if (templatePacket.empty() || datasetsPacket.empty()) return;
  xfaHandler_ = QorXFAHandler::create(fieldManager_, document_,
                                      std::string(templatePacket.begin(), templatePacket.end()),
                                      std::string(datasetsPacket.begin(), datasetsPacket.end()));
}

void QorWidgetHandler::docWillSave() {
  // A document without changes is saved without an export, which spares making an object for every
  // field.
  if (xfaHandler_ && isLive(document_) && document_->isModified()) xfaHandler_->exportXFAData(allFields());
}

void QorWidgetHandler::docWillClose() {
  destroyField();
  // The engine field of the last hit goes while its document still runs.
  releaseFields(document_, currentField_);
}

void QorWidgetHandler::docFilePathChanged() {
  // Acts when the new path has made form filling permitted after the constructor found it was not.
  // The fields are repainted so that the highlight colors show on pages already drawn.
  if (colorsSet_ || !formFillingPermitted()) return;
  setFieldHighlightColors();
  for (const std::shared_ptr<QorField>& field : allFields()) field->repaintWidgets(QorField::UpdateThisWidgetOnly);
}

// --- Field queries ---

void QorWidgetHandler::getFieldList(const vqt::String& keyPath, std::vector<std::shared_ptr<QorField>>& out,
                                    bool includeNonTerminal, const FieldFilter& filter) {
  // Callers may be on the UI or the script thread. The document thread is excluded, as the call
  // below waits for that very thread.
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  if (!isLive(document_) || !fieldManager_) return;
  std::vector<std::shared_ptr<zqdoc::Field>> engine;
  std::vector<zq::String> types;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
    fieldManager_->getFieldList(keyPath, engine, includeNonTerminal);
    for (const auto& f : engine) types.push_back(f ? f->getNameProperty("FT", true) : zq::String());
  });
  for (size_t i = 0; i < engine.size(); ++i) {
    if (!engine[i] || !isSupportedFieldType(types[i])) continue;
    std::shared_ptr<QorField> made = createField(types[i], engine[i], QorPoint{-1, -1}, false);
    // Results are added behind what `out` already holds, in the engine's order. The filter sees
    // the finished field object, not the engine field.
    if (made && (!filter || filter(made))) out.push_back(std::move(made));
  }
  releaseOnDocumentThread(document_, std::move(engine));
}

std::vector<std::shared_ptr<QorField>> QorWidgetHandler::allFields() {
  std::vector<std::shared_ptr<QorField>> fields;
  getFieldList(vqt::String(kFormFields), fields, false);
  return fields;
}

std::shared_ptr<QorField> QorWidgetHandler::getFieldByName(const zq::String& name) {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  if (!isLive(document_) || !fieldManager_) return nullptr;
  // A list of one, because releaseOnDocumentThread takes a list; the field object made below holds
  // its own reference.
  std::vector<std::shared_ptr<zqdoc::Field>> found(1);
  bool isWidget = false;
  zq::String type;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
    found[0] = fieldManager_->getFieldByName(name, &isWidget);
    if (found[0]) type = found[0]->getNameProperty("FT", true);
  });
  std::shared_ptr<QorField> made;
  // A node with kids stands for its terminal fields; its object comes with the hierarchy fields.
  if (found[0] && isWidget && isSupportedFieldType(type)) made = createField(type, found[0], QorPoint{-1, -1}, false);
  releaseOnDocumentThread(document_, std::move(found));
  return made;
}

int QorWidgetHandler::getNumberOfFields() {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  int count = 0;
  if (isLive(document_) && fieldManager_)
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] { count = fieldManager_->getNumberOfFields(); });
  return count;
}

std::string QorWidgetHandler::getNthFieldName(int index) {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  std::string name;
  if (isLive(document_) && fieldManager_)
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
      const zq::String n = fieldManager_->getNthFieldName(index);
      if (!n.isNull()) name = std::string(n.view());
    });
  return name;
}

void QorWidgetHandler::trackAnalyticsEvent(const std::string& event) { docViewManager_->trackAnalyticsEvent(event); }

// --- Tab order ---

void QorWidgetHandler::nextWidget() { stepWidget(true); }

void QorWidgetHandler::previousWidget() { stepWidget(false); }

void QorWidgetHandler::stepWidget(bool forward) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  // A refused value stops the step before anything moves.
  if (currentRefuses() || !isLive(document_) || !fieldManager_) return;
  // The order is cyclic: a search that passes every field over comes back to where it started.
  std::shared_ptr<zqdoc::Field> start = current_ ? current_->getField() : nullptr;
  std::shared_ptr<zqdoc::Field> first;
  // The bound ends the loop even if the engine never leads back to a known field: with 3 fields
  // there are at most 4 steps, and an engine that reports 0 fields still gets 2.
  const int limit = std::max(1, getNumberOfFields()) + 1;
  for (int step = 0; step < limit; ++step) {
    std::shared_ptr<zqdoc::Field> found;
    zq::String type;
    int page = -1;
    bool backToFirst = false, backToStart = false;
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] {
      found = forward ? fieldManager_->nextField(type) : fieldManager_->previousField(type);
      if (!found) return;
      page = found->getPageIndex();
      // On the first step `first` is still null, so this can be true only from the second step on.
      // It means that a whole round found no field that opens.
      backToFirst = first && found->isSameField(first.get());
      backToStart = start && found->isSameField(start.get());
    });
    if (!found || type.isNull() || backToFirst) {
      releaseFields(document_, found);
      break;
    }
    if (!first) first = found;
    // The found field becomes the hit field, since activateCurrentField takes its field, type and
    // page from the members. The field replaced is released on the document thread.
    std::shared_ptr<zqdoc::Field> replaced = std::exchange(currentField_, found);
    releaseFields(document_, replaced);
    fieldType_ = type;
    page_ = page;
    if (isSupportedFieldType(type)) {
      showPage(page);
      if (activateCurrentField()) {
        clearHitState();
        break;
      }
    }
    // The search goes on from the field manager's current field. Without moving that on to the
    // field passed over, the next step would find the same one again.
    setCurrentField(page, found);
    releaseFields(document_, found);
    // The field it started from could not be opened again.
    if (backToStart) break;
  }
  releaseFields(document_, first, start);
}

bool QorWidgetHandler::hasNextWidget() { return askFieldManager(&zqdoc::FieldManager::hasNextField); }

bool QorWidgetHandler::hasPreviousWidget() { return askFieldManager(&zqdoc::FieldManager::hasPreviousField); }

// Asks the field manager on the document thread and waits; false without a live document.
bool QorWidgetHandler::askFieldManager(bool (zqdoc::FieldManager::*question)()) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  bool has = false;
  if (isLive(document_) && fieldManager_)
    QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&] { has = (fieldManager_->*question)(); });
  return has;
}

// --- Form commands ---

void QorWidgetHandler::clearWidget() {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (!current_) return;
  using talvoreader::PVGetLocalizedString;
  QorFormsAlert alert(PVGetLocalizedString("IDS_RESET_FIELD_ALERT_TITLE"),
                      PVGetLocalizedString("IDS_RESET_FIELD_ALERT_MESSAGE"));
  // The handler may be gone when a button is pressed, so both blocks check the weak pointer before
  // they touch `this`.
  std::weak_ptr<char> alive = alive_;
  alert.setCancelButton(PVGetLocalizedString("IDS_CANCEL_STR"), [this, alive] {
    if (alive.lock()) trackAnalyticsEvent("Form Field Reset Canceled");
  });
  alert.setOtherButton(PVGetLocalizedString("IDS_RESET_FIELD_STR"), [this, alive] {
    if (!alive.lock()) return;
    trackAnalyticsEvent("Form Field Reset");
    // The widget current when the button is pressed.
    if (std::shared_ptr<QorField> widget = current_) widget->resetValue();
  });
  alert.show();
}

bool QorWidgetHandler::canSubmit(std::shared_ptr<zqdoc::Field>& field, zq::String& fieldType, int& page) {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  // Without a live document or a field manager nothing can be checked: the answer is true and the
  // three outputs keep what the caller had in them.
  if (!isLive(document_) || !fieldManager_) return true;
  std::shared_ptr<zqdoc::Field> found;
  zq::String type;
  int foundPage = -1;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(
      document_, [&] { found = fieldManager_->findRequiredFieldViolation(type, foundPage); });
  fieldType = type;
  page = foundPage;
  // Only a violation in a supported kind blocks the submission. `field` is set in that case alone,
  // while fieldType and page are written on either result, so a caller should read them only after
  // false.
  if (found && isSupportedFieldType(type)) {
    field = std::move(found);
    return false;
  }
  releaseFields(document_, found);
  return true;
}

void QorWidgetHandler::submitForm(const std::string& url, const std::string& submitAs, const std::string& charset) {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  std::string label = "Other";
  const size_t colon = url.find(':');
  // The label is the scheme before the colon. "https" has its colon at index 5 and becomes the
  // label; a colon at index 1, or none at all, leaves "Other". The analytics string gets this
  // label and the export format, not the full address.
  if (colon != std::string::npos && colon >= 3) {
    label = url.substr(0, colon);
    const std::string service = mira::platform::UserDefaults::Standard()
                                    .StringForKey(vellodoc::PDFDocument::kFormhavenSubmitPrefixKey)
                                    .value_or(vellodoc::PDFDocument::kDefaultFormhavenSubmitPrefix);
    if (url.compare(0, service.size(), service) == 0) label += "_Formhaven";
  }
  docViewManager_->addAnalyticsString("JavaScript SubmitForm (URL=" + label + ", ExportFormat=" + submitAs + ")");
  QorFormhavenForm::submitForm(QorJavaScript::getCurrentEvent(), url, submitAs, charset);
}

void QorWidgetHandler::resetForm(const std::vector<zq::String>* names, bool exclude) {
  if (!isLive(document_)) return;
  std::vector<std::shared_ptr<QorField>> form = allFields();
  std::vector<std::shared_ptr<QorField>> chosen;
  // Null names mean the whole form. An empty list is something else: with exclude it also chooses
  // every field, without exclude it chooses none.
  if (!names) {
    chosen = form;
  } else {
    // A non-terminal name stands for the terminal fields below it.
    std::vector<std::string> listed;
    for (const zq::String& n : *names) listed.emplace_back(n.view());
    if (exclude) {
      for (const auto& f : form) {
        const std::string name = f->getFullyQualifiedName();
        if (std::none_of(listed.begin(), listed.end(), [&](const std::string& l) { return isNamedOrBelow(name, l); }))
          chosen.push_back(f);
      }
    } else {
      std::vector<std::string> formNames;
      for (const auto& f : form) formNames.push_back(f->getFullyQualifiedName());
      // Fields are chosen in the order of the listed names, not in form order. Listing both "a"
      // and "a.b" puts the field "a.b" in twice, and it is then reset twice.
      for (const std::string& l : listed)
        for (size_t i = 0; i < form.size(); ++i)
          if (isNamedOrBelow(formNames[i], l)) chosen.push_back(form[i]);
    }
  }
  {
    // No calculation runs until every field is reset, however the resets end.
    struct Suspension {
      Suspension() { QorFormsEventHandler::setCalculationsSuspended(true); }
      ~Suspension() { QorFormsEventHandler::setCalculationsSuspended(false); }
    } suspended;
    for (const std::shared_ptr<QorField>& field : chosen) {
      field->resetValue();
      const zq::String type = field->getNameProperty("FT", true);
      // The type is read after the reset, so a button is reset too but skips the drawing from a
      // text value.
      if (!type.isNull() && type.view() == "Btn") continue;
      field->generateAppearances(field->getValue(), QorField::UpdateThisWidgetOnly);
      field->repaintWidgets(QorField::UpdateThisWidgetOnly);
    }
  }
  // Stands after the inner block on purpose: while the suspension lasts performCalc returns at
  // once. One pass with no source field then covers all the resets.
  QorFormsEventHandler::performCalc(nullptr);
}

// --- Calculations ---

namespace {

// A count and not a flag, so that suspensions may nest: after two starts and one end it is 1 and
// passes are still held back.
int gCalculationSuspensions = 0;
bool gCalculating = false;
QorWidgetHandler* gCalculationHandler = nullptr;

// The fields with calculate scripts in the form's order (UI thread only); emptied, never destroyed.
std::vector<std::shared_ptr<QorField>>& calculationOrder() {
  static auto* order = new std::vector<std::shared_ptr<QorField>>;
  return *order;
}

const char* const kCalculationOrder = "AcroForm/CO";

zq::String calculateScript(const QorField& field) {
  return QorFormsEventHandler::getScript(field, talvoreader::utils::combineKeys(3, "AA", "C", "JS"));
}

bool sameBytes(const zq::String& a, const zq::String& b) {
  // A null value equals nothing here, not even another null, so a null result is not taken for an
  // unchanged one.
  return !a.isNull() && !b.isNull() && a.view() == b.view();
}

// Lifts a mark however the scope is left: a script stopped by its time limit or an error thrown
// through a commit must not switch later passes off.
class MarkGuard {
 public:
  // Keeps a reference, so the mark must outlive the guard. The end sets false and not the earlier
  // value, so the caller has to check that the mark is down before making one.
  explicit MarkGuard(bool& mark) : mark_(mark) { mark_ = true; }
  ~MarkGuard() { mark_ = false; }
  MarkGuard(const MarkGuard&) = delete;
  MarkGuard& operator=(const MarkGuard&) = delete;

 private:
  bool& mark_;
};

}  // namespace

void QorFormsEventHandler::init(QorWidgetHandler* handler) {
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  // The old list and its handler are dropped before the new ones are set, so fields of two
  // documents never stand in one order. The new list keeps the order in which the form lists its
  // calculations.
  clearCalculationOrder();
  gCalculationHandler = handler;
  std::vector<std::shared_ptr<QorField>> kept;
  handler->getFieldList(vqt::String(kCalculationOrder), kept, false, &QorFormsEventHandler::keepInCalculationOrder);
  calculationOrder() = std::move(kept);
}

void QorFormsEventHandler::clearCalculationOrder(QorWidgetHandler* handler) {
  // A handler that is not the registered one changes nothing, so a closing view cannot empty the
  // order that another document has set up since. Null clears whatever is there.
  if (handler && handler != gCalculationHandler) return;
  std::vector<std::shared_ptr<QorField>>& order = calculationOrder();
  while (!order.empty()) order.pop_back();
  gCalculationHandler = nullptr;
}

bool QorFormsEventHandler::keepInCalculationOrder(const std::shared_ptr<QorField>& field) {
  if (!field) return false;
  const std::shared_ptr<QorField> first = field->getFieldProperty("Parent/Kids/0", false);
  // A field without a parent's first kid to compare with stays, and so does that first kid itself.
  if (!first || *first == *field) return true;
  const zq::String mine = calculateScript(*field);
  const zq::String firsts = calculateScript(*first);
  // A later kid with the same script as the first is dropped: of three widgets that share one
  // script only the first is calculated. A kid with a script of its own stays.
  return !(mine.isNull() == firsts.isNull() && mine.view() == firsts.view());
}

const std::vector<std::shared_ptr<QorField>>& QorFormsEventHandler::getCalculationOrder() { return calculationOrder(); }

void QorFormsEventHandler::performCalc(const std::shared_ptr<QorField>& source) {
  // A commit made by this pass asks for a calculation again and ends here, so a pass never starts
  // inside another one.
  if (gCalculationSuspensions > 0 || gCalculating) return;
  MarkGuard running(gCalculating);
  const std::vector<std::shared_ptr<QorField>>& order = calculationOrder();
  // The size is read again on each turn because the list can be emptied during the pass. Each
  // field gets one turn, in order: if a total rises from 40 to 50 before a tenth of it is worked
  // out, the tenth is 5; listed the other way round, it would be worked out from 40 and come to 4.
  for (size_t i = 0; i < order.size(); ++i) {
    // A copy: a script's commit may reach clearCalculationOrder only through a closing document,
    // and the field must outlive its own step.
    const std::shared_ptr<QorField> field = order[i];
    if (!field) MIRA_CONSISTENCY_FAILURE();
    const zq::String script = calculateScript(*field);
    if (script.isNull() || script.length() == 0) continue;
    const zq::String oldValue = field->getValue();
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate,
                     gCalculationHandler ? gCalculationHandler->getDocument() : field->getQorDocument());
    event.setSourceField(source);
    event.setTarget(field);
    event.setTargetName(field->getPartialFieldName());
    // The script starts from the stored value. One that assigns nothing leaves that value in the
    // event, and the comparison below then skips the commit.
    event.setValue(oldValue);
    runActionScript(script, event);
    // A script that sets the return code to false rejects its result, and the field keeps its old
    // value.
    if (!event.getRc()) continue;
    const zq::String newValue = event.getValue();
    if (sameBytes(oldValue, newValue)) continue;
    // Buttons and nodes of the field tree are not changed by a calculation.
    if (!dynamic_cast<QorTextBasedField*>(field.get())) continue;
    // A calculated value has to pass the field's own acceptance before the commit, and a refused
    // one is dropped without stopping the pass.
    if (!field->acceptValue(newValue)) continue;
    field->commit(newValue);
    // However the value that set this pass off was committed, the field shows its new value.
    field->repaintWidgets(QorField::UpdateSiblings);
  }
}

void QorFormsEventHandler::setCalculationsSuspended(bool suspended) {
  if (suspended)
    ++gCalculationSuspensions;
  else if (gCalculationSuspensions > 0)
    --gCalculationSuspensions;
}

bool QorFormsEventHandler::areCalculationsSuspended() { return gCalculationSuspensions > 0; }

namespace {

std::mutex gRunnerLock;
QorFormsEventHandler::ScriptRunner& runnerSlot() {
  static QorFormsEventHandler::ScriptRunner runner;
  return runner;
}

// Runs the target's script at the key path with the event current; false when nothing ran.
bool runScript(QorJSEvent& event, const zq::String& keyPath) {
  if (!event.getTarget()) return false;
  QorFormsEventHandler::ScriptRunner runner;
  {
    // The lock covers only the copying of the runner. The script runs without it, since a script
    // that led to setScriptRunner would otherwise wait for a lock its own thread holds.
    std::lock_guard<std::mutex> guard(gRunnerLock);
    runner = runnerSlot();
  }
  if (!runner) return false;
  const zq::String script = QorFormsEventHandler::getScript(*event.getTarget(), keyPath);
  if (script.isNull() || script.length() == 0) return false;
  // The event is current exactly as long as this object lives, so it is taken off again also when
  // the runner throws.
  QorJSEvent::Dispatch current(event);
  runner(script, event);
  return true;
}

}  // namespace

// For callers that already have the script's text. It needs no target and looks nothing up, but
// makes the event current in the same way as runScript.
void QorFormsEventHandler::runActionScript(const zq::String& script, QorJSEvent& event) {
  QorFormsEventHandler::ScriptRunner runner;
  {
    std::lock_guard<std::mutex> guard(gRunnerLock);
    runner = runnerSlot();
  }
  if (!runner || script.isNull() || script.length() == 0) return;
  QorJSEvent::Dispatch current(event);
  runner(script, event);
}

void QorFormsEventHandler::setScriptRunner(ScriptRunner runner) {
  std::lock_guard<std::mutex> guard(gRunnerLock);
  // A script already running goes on with its own copy of the old runner. An empty runner switches
  // scripts off.
  runnerSlot() = std::move(runner);
}

zq::String QorFormsEventHandler::getScript(const QorField& field, const zq::String& keyPath) {
  // A PDF may store a script as a text string or as a stream. The string is tried first, and an
  // empty one counts as missing. The stream's bytes are passed with their length, so a zero byte
  // does not cut the script short.
  const zq::String text = field.getStringProperty(keyPath, true);
  if (!text.isNull() && text.length() > 0) return text;
  std::vector<char> bytes;
  if (field.getCharacterStreamProperty(keyPath, bytes, true)) return zq::String(bytes.data(), bytes.size());
  return {};
}

bool QorFormsEventHandler::runKeystrokeScript(QorJSEvent& event) {
  runScript(event, talvoreader::utils::combineKeys(3, "AA", "K", "JS"));
  // The answer is the event's return code, whether or not a script ran; without one it is what the
  // event held before the call.
  return event.getRc();
}

bool QorFormsEventHandler::runValidateScript(QorJSEvent& event) {
  runScript(event, talvoreader::utils::combineKeys(3, "AA", "V", "JS"));
  return event.getRc();
}

zq::String QorFormsEventHandler::runFormatScript(QorJSEvent& event) {
  runScript(event, talvoreader::utils::combineKeys(3, "AA", "F", "JS"));
  return event.getValue();
}

zq::String QorFormsEventHandler::getValidateScript(const QorJSEvent& event) {
  if (!event.getTarget()) return {};
  const zq::String script = getScript(*event.getTarget(), talvoreader::utils::combineKeys(3, "AA", "V", "JS"));
  // Answers null for a missing script and an empty one alike, so the caller needs a single check.
  return script.length() > 0 ? script : zq::String();
}

void QorJSEvent::setValue(const zq::String& value) {
  value_ = value;
  // The mark tells a value assigned while this event is being dispatched from one set beforehand.
  // performCalc's setValue before the run leaves it false, and an assignment by the script makes
  // it true. With a nested event on top, setting the outer one gives false.
  valueAssigned_ = getCurrentEvent() == this;
}

// --- The script event being dispatched ---

namespace {
// Events nest when a script's commit starts another script, so they are kept as a stack of
// pointers. The stack owns none of them, and each event must outlive its Dispatch.
std::vector<QorJSEvent*>& eventStack() {
  static std::vector<QorJSEvent*> stack;
  return stack;
}
}  // namespace

// The innermost event is the current one; when it ends, the one below it is current again. Outside
// any script the answer is null.
QorJSEvent* QorJSEvent::getCurrentEvent() { return eventStack().empty() ? nullptr : eventStack().back(); }

QorJSEvent::Dispatch::Dispatch(QorJSEvent& event) { eventStack().push_back(&event); }

// Takes off the top entry without looking at which event it is, so Dispatch objects must end in
// the reverse order of their making, as local variables do.
QorJSEvent::Dispatch::~Dispatch() { eventStack().pop_back(); }
