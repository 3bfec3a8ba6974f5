/*
 * Passes touches on the page view to the document-view manager as gestures. The view creates each
 * delegate before the recognizer that points to it. A delegate's begin check stores a gesture id,
 * and the later callbacks reuse that id, so the manager can tie them to the gesture it accepted.
 * Taps report where the finger came down, while long press and drag report the moving touch.
 * Controllers are held weakly and locked for each callback, and without a manager a gesture is
 * refused or ignored.
 */
#include "reader_ios_src/MiraPageGestures.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/foundation/NotificationCenter.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(PVPageGesturesNotifications)
#define BB_CONSTANTS_CLASS PVPageGesturesNotifications
PVPAGEGESTURESNOTIFICATIONS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

using mira::ui::GestureRecognizer;
using mira::ui::GestureRecognizerState;

namespace {

// Gesture-disable kinds of the manager.
constexpr int32_t kDisableDrag = 2;
constexpr int32_t kDisableLongPress = 3;
constexpr int32_t kDisableTap = 4;
constexpr int32_t kDisableDoubleTap = 5;

}  // namespace

// ---- MiraGestureRecognizerDelegate ----

GestureID MiraGestureRecognizerDelegate::getUniqueID() { return QorDocViewManager::nextGestureID(); }

namespace {

// The gesture view itself is zoomed, so points are measured in its superview, whose coordinates
// are the galley's.
const mira::ui::View* galleyView(const GestureRecognizer* recognizer) {
  return recognizer->view() ? recognizer->view()->superview() : nullptr;
}

// The cast drops the fraction after scaling: 10.7 points at scale 2 is 21.4 and becomes pixel 21.
QorPoint galleyPixel(mira::platform::Point p) {
  const double scale = zqdev::mainScreenScale();
  return {static_cast<int32_t>(p.x * scale), static_cast<int32_t>(p.y * scale)};
}

}  // namespace

QorPoint MiraGestureRecognizerDelegate::getQorPoint(GestureRecognizer* recognizer) {
  // The first touch is preferred; with no touch left, as after the finger has lifted, the
  // recognizer's own location stands in.
  const mira::ui::View* space = galleyView(recognizer);
  return galleyPixel(recognizer->numberOfTouches() > 0 ? recognizer->locationOfTouch(0, space)
                                                       : recognizer->locationInView(space));
}

QorPoint MiraGestureRecognizerDelegate::getQorPoint(GestureRecognizer* recognizer, const mira::ui::Touch* touch) {
  return galleyPixel(touch->locationInView(galleyView(recognizer)));
}

bool MiraGestureRecognizerDelegate::shouldBegin(GestureRecognizer* recognizer, int32_t disableKind, Wants wants) {
  // The locked controller is kept in a local so that it stays alive while its manager is used.
  const auto controller = controller_.lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager || manager->getGestureDisableCount(disableKind) != 0) return false;
  // The id is stored before the manager is asked, so the question and the later handle calls carry
  // the same one. A gesture the manager turns down still uses up an id. The point comes from a
  // virtual method, which gives taps their touch-down point.
  gestureID_ = getUniqueID();
  return (manager->*wants)(gestureID_, gesturePoint(recognizer));
}

bool MiraAnyGestureRecognizerDelegate::shouldReceiveTouch(GestureRecognizer*, mira::ui::Touch*) {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      PVPageGesturesNotifications::gestureHappened(), nullptr);
  // Refusing the touch concerns this recognizer only; the other four still get it. It also means
  // this recognizer's action has nothing to run on.
  return false;
}

// ---- Taps ----

bool MiraTapKindGestureRecognizerDelegate::shouldReceiveTouch(GestureRecognizer* recognizer, mira::ui::Touch* touch) {
  // This callback comes before the tap is recognized, while the finger is still where it landed.
  // Each new touch overwrites the point, so a double tap is placed at its second touch.
  downPoint_ = getQorPoint(recognizer, touch);
  return true;
}

QorPoint MiraTapKindGestureRecognizerDelegate::gesturePoint(GestureRecognizer* recognizer) {
  // The current location is used only when no touch has been recorded yet.
  return downPoint_ ? *downPoint_ : getQorPoint(recognizer);
}

bool MiraTapGestureRecognizerDelegate::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  return shouldBegin(recognizer, kDisableTap, &QorDocViewManager::wantsTapGesture);
}

// A tap recognizer fires its action once, on recognition, so no state is checked here. The id is
// the one shouldBegin stored, and the point is again the touch-down point.
void MiraTapGestureRecognizerDelegate::handleGesture(GestureRecognizer* recognizer) {
  const auto controller = this->controller().lock();
  if (QorDocViewManager* manager = MiraDocViewManagerOf(controller))
    manager->handleTapGesture(gestureID(), gesturePoint(recognizer));
}

bool MiraDoubleTapGestureRecognizerDelegate::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  return shouldBegin(recognizer, kDisableDoubleTap, &QorDocViewManager::wantsDoubleTapGesture);
}

// Works as the single tap does, with this delegate's own id and touch-down point.
void MiraDoubleTapGestureRecognizerDelegate::handleGesture(GestureRecognizer* recognizer) {
  const auto controller = this->controller().lock();
  if (QorDocViewManager* manager = MiraDocViewManagerOf(controller))
    manager->handleDoubleTapGesture(gestureID(), gesturePoint(recognizer));
}

// ---- Long press and drag ----

void MiraContinuousGestureRecognizerDelegate::handleGesture(GestureRecognizer* recognizer) {
  const auto controller = this->controller().lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager) return;
  // The subclass supplies the four manager methods, so long press and drag share this one state
  // switch.
  const Phases p = phases();
  switch (recognizer->state()) {
    case GestureRecognizerState::Began: {
      const QorPoint q = getQorPoint(recognizer);
      lastPoint_ = {q.x, q.y};
      (manager->*p.began)(gestureID(), q);
      break;
    }
    case GestureRecognizerState::Changed: {
      const QorPoint q = getQorPoint(recognizer);
      // Kept for the end of the gesture: if the last change was measured at (40, 60) and the
      // finger lifts at (42, 61), the end is reported at (40, 60).
      lastPoint_ = {q.x, q.y};
      (manager->*p.changed)(gestureID(), q);
      break;
    }
    // The end and the cancellation report the last point measured, not where the finger lifted.
    case GestureRecognizerState::Ended:
      (manager->*p.ended)(gestureID(), {lastPoint_.x, lastPoint_.y});
      break;
    case GestureRecognizerState::Cancelled:
      (manager->*p.cancelled)(gestureID(), {lastPoint_.x, lastPoint_.y});
      break;
    // The remaining states, such as possible and failed, have no counterpart in the manager.
    default:
      break;
  }
}

bool MiraLongPressGestureRecognizerDelegate::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  return shouldBegin(recognizer, kDisableLongPress, &QorDocViewManager::wantsLongPressGesture);
}

MiraContinuousGestureRecognizerDelegate::Phases MiraLongPressGestureRecognizerDelegate::phases() const {
  // The order must follow the fields of Phases: began, changed, ended, cancelled. All four have
  // the same type, so the compiler would accept a swapped pair.
  return {&QorDocViewManager::handleLongPressGestureBegan, &QorDocViewManager::handleLongPressGestureChanged,
          &QorDocViewManager::handleLongPressGestureEnded, &QorDocViewManager::handleLongPressGestureCancelled};
}

bool MiraDragGestureRecognizerDelegate::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  return shouldBegin(recognizer, kDisableDrag, &QorDocViewManager::wantsDragGesture);
}

MiraContinuousGestureRecognizerDelegate::Phases MiraDragGestureRecognizerDelegate::phases() const {
  // Same field order as for the long press.
  return {&QorDocViewManager::handleDragGestureBegan, &QorDocViewManager::handleDragGestureChanged,
          &QorDocViewManager::handleDragGestureEnded, &QorDocViewManager::handleDragGestureCancelled};
}

// ---- MiraPageGestureView ----

namespace {

// The action and the delegate link both use the raw pointer, so whoever calls this must own the
// delegate for as long as the recognizer can fire. The view does so with its delegate members,
// which are declared before the recognizers and therefore destroyed after them.
template <class R, class D>
mira::platform::Ref<R> makeRecognizer(D* delegate) {
  auto recognizer = mira::platform::make<R>(delegate, [delegate](GestureRecognizer* r) { delegate->handleGesture(r); });
  recognizer->delegate = delegate;
  return recognizer;
}

}  // namespace

MiraPageGestureView::MiraPageGestureView(const mira::platform::Rect& frame, MiraWeakDocController controller)
    : View(frame) {
  anyGestureDelegate_ = mira::platform::make<MiraAnyGestureRecognizerDelegate>(controller);
  singleTapDelegate_ = mira::platform::make<MiraTapGestureRecognizerDelegate>(controller);
  doubleTapDelegate_ = mira::platform::make<MiraDoubleTapGestureRecognizerDelegate>(controller);
  longPressDelegate_ = mira::platform::make<MiraLongPressGestureRecognizerDelegate>(controller);
  dragDelegate_ = mira::platform::make<MiraDragGestureRecognizerDelegate>(controller);

  anyGesture_ = makeRecognizer<GestureRecognizer>(anyGestureDelegate_.get());
  singleTap_ = makeRecognizer<mira::ui::TapGestureRecognizer>(singleTapDelegate_.get());
  doubleTap_ = makeRecognizer<mira::ui::TapGestureRecognizer>(doubleTapDelegate_.get());
  doubleTap_->numberOfTapsRequired = 2;
  longPress_ = makeRecognizer<mira::ui::LongPressGestureRecognizer>(longPressDelegate_.get());
  drag_ = makeRecognizer<mira::ui::PanGestureRecognizer>(dragDelegate_.get());

  // Without this the first tap of a double tap would also count as a single tap. The price is that
  // a single tap is reported only after the wait for a second one has run out.
  singleTap_->requireGestureRecognizerToFail(doubleTap_.get());
  // Touches are held back from the view until the tap recognizers have failed, so it does not see
  // the start of a touch that turns out to be a tap.
  doubleTap_->delaysTouchesBegan = true;
  singleTap_->delaysTouchesBegan = true;

  addGestureRecognizer(anyGesture_.get());
  addGestureRecognizer(singleTap_.get());
  addGestureRecognizer(doubleTap_.get());
  addGestureRecognizer(longPress_.get());
  addGestureRecognizer(drag_.get());

  // Registration is tried only here. If the controller has no manager at this moment,
  // docViewHandler_ stays null, though the recognizers are still in place.
  if (QorDocViewManager* manager = MiraDocViewManagerOf(controller.lock())) {
    docViewHandler_ = new MiraDocViewHandler(this);
    manager->addHandler(docViewHandler_);
  }
}

MiraPageGestureView::~MiraPageGestureView() {
  // The base view can still hold the recognizers after this class's members are gone, so their
  // delegate pointers are cleared first. The casts give the braced list the single element type it
  // needs.
  for (GestureRecognizer* r : {anyGesture_.get(), static_cast<GestureRecognizer*>(singleTap_.get()),
                               static_cast<GestureRecognizer*>(doubleTap_.get()),
                               static_cast<GestureRecognizer*>(longPress_.get()),
                               static_cast<GestureRecognizer*>(drag_.get())})
    if (r) r->delegate = nullptr;
}

}  // namespace talvoreader
