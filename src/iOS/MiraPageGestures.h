// The page gesture view: it turns raw touches on the pages into the document-view manager's
// gestures (tap, double tap, drag, long press). Each of its five recognizers has a small delegate
// object that is both its target and its delegate. Before tap, double tap, long press or drag may
// begin, the delegate checks that the kind is not disabled and asks the manager whether a handler
// wants it, taking a fresh gesture id; it then forwards the recognizer's callbacks with that id and
// a point in galley pixels. The fifth recognizer never tracks a touch: it only announces every
// touch with the gestureHappened notification.
#pragma once

#include <cstdint>
#include <optional>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "talvoreader/QorDocViewHandler.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

#define PVPAGEGESTURESNOTIFICATIONS_CONSTANTS(X) X(notification, gestureHappened)
BB_DECLARE_CONSTANTS(PVPageGesturesNotifications, PVPAGEGESTURESNOTIFICATIONS_CONSTANTS);

namespace talvoreader {

class QorDocViewManager;

class MiraGestureRecognizerDelegate : public mira::platform::Object, public mira::ui::GestureRecognizerDelegate {
 public:
  // initWithController:, held weakly.
  explicit MiraGestureRecognizerDelegate(MiraWeakDocController controller) : controller_(std::move(controller)) {}

  const MiraWeakDocController& controller() const { return controller_; }
  GestureID gestureID() const { return gestureID_; }
  void setGestureID(GestureID id) { gestureID_ = id; }

  // The next id of the process-wide gesture counter (the first is 1).
  static GestureID getUniqueID();
  // The touch in the coordinates of the recognizer's view's superview, in pixels (the main screen's
  // scale applied, truncated toward zero): a galley point.
  static QorPoint getQorPoint(mira::ui::GestureRecognizer* recognizer);
  // The same for `touch` where it is now.
  static QorPoint getQorPoint(mira::ui::GestureRecognizer* recognizer, const mira::ui::Touch* touch);

  // The recognizer's action.
  virtual void handleGesture(mira::ui::GestureRecognizer*) {}

 protected:
  using Wants = bool (QorDocViewManager::*)(GestureID, QorPoint);
  // No manager or a disabled kind refuses; otherwise takes a new id and asks the manager.
  bool shouldBegin(mira::ui::GestureRecognizer* recognizer, int32_t disableKind, Wants wants);
  // The point the gesture is taken at: the recognizer's touch where it is now.
  virtual QorPoint gesturePoint(mira::ui::GestureRecognizer* recognizer) { return getQorPoint(recognizer); }

 private:
  MiraWeakDocController controller_;
  GestureID gestureID_ = 0;
};

// Never tracks a touch; posts gestureHappened for each.
class MiraAnyGestureRecognizerDelegate : public MiraGestureRecognizerDelegate {
 public:
  using MiraGestureRecognizerDelegate::MiraGestureRecognizerDelegate;
  bool shouldReceiveTouch(mira::ui::GestureRecognizer* recognizer, mira::ui::Touch* touch) override;
};

// Taps: a tap is known only once the finger has lifted (a single tap even after the wait for a
// second one), and the pages may move under it meanwhile (the bars sliding away shift them). A tap
// is taken at the galley point where its finger came down, on the pages as they were shown then.
class MiraTapKindGestureRecognizerDelegate : public MiraGestureRecognizerDelegate {
 public:
  using MiraGestureRecognizerDelegate::MiraGestureRecognizerDelegate;
  bool shouldReceiveTouch(mira::ui::GestureRecognizer* recognizer, mira::ui::Touch* touch) override;

 protected:
  QorPoint gesturePoint(mira::ui::GestureRecognizer* recognizer) override;

 private:
  std::optional<QorPoint> downPoint_;  // where the last touch came down
};

class MiraTapGestureRecognizerDelegate : public MiraTapKindGestureRecognizerDelegate {
 public:
  using MiraTapKindGestureRecognizerDelegate::MiraTapKindGestureRecognizerDelegate;
  bool gestureRecognizerShouldBegin(mira::ui::GestureRecognizer* recognizer) override;
  void handleGesture(mira::ui::GestureRecognizer* recognizer) override;
};

class MiraDoubleTapGestureRecognizerDelegate : public MiraTapKindGestureRecognizerDelegate {
 public:
  using MiraTapKindGestureRecognizerDelegate::MiraTapKindGestureRecognizerDelegate;
  bool gestureRecognizerShouldBegin(mira::ui::GestureRecognizer* recognizer) override;
  void handleGesture(mira::ui::GestureRecognizer* recognizer) override;
};

// Long press and drag: began, changed, ended and cancelled, each with the last measured point.
class MiraContinuousGestureRecognizerDelegate : public MiraGestureRecognizerDelegate {
 public:
  using MiraGestureRecognizerDelegate::MiraGestureRecognizerDelegate;
  zq::IntegralPoint lastPoint() const { return lastPoint_; }
  void handleGesture(mira::ui::GestureRecognizer* recognizer) override;

 protected:
  using Handle = void (QorDocViewManager::*)(GestureID, QorPoint);
  struct Phases {
    Handle began, changed, ended, cancelled;
  };
  virtual Phases phases() const = 0;

 private:
  zq::IntegralPoint lastPoint_;
};

class MiraLongPressGestureRecognizerDelegate : public MiraContinuousGestureRecognizerDelegate {
 public:
  using MiraContinuousGestureRecognizerDelegate::MiraContinuousGestureRecognizerDelegate;
  bool gestureRecognizerShouldBegin(mira::ui::GestureRecognizer* recognizer) override;

 protected:
  Phases phases() const override;
};

class MiraDragGestureRecognizerDelegate : public MiraContinuousGestureRecognizerDelegate {
 public:
  using MiraContinuousGestureRecognizerDelegate::MiraContinuousGestureRecognizerDelegate;
  bool gestureRecognizerShouldBegin(mira::ui::GestureRecognizer* recognizer) override;

 protected:
  Phases phases() const override;
};

// The zooming content view of the pan-and-zoom scroll view: its superview's coordinates are the
// galley's. It takes part in the document view as a handler with the defaults.
class MiraPageGestureView : public mira::ui::View, public QorDocViewHandlerProtocol {
 public:
  // initWithFrame:controller:
  MiraPageGestureView(const mira::platform::Rect& frame, MiraWeakDocController controller);
  // The recognizers outlive their delegates by the view's last moments: they are unhooked first.
  ~MiraPageGestureView() override;

  mira::ui::GestureRecognizer* anyGesture() const { return anyGesture_.get(); }
  mira::ui::TapGestureRecognizer* singleTap() const { return singleTap_.get(); }
  mira::ui::TapGestureRecognizer* doubleTap() const { return doubleTap_.get(); }
  mira::ui::LongPressGestureRecognizer* longPress() const { return longPress_.get(); }
  mira::ui::PanGestureRecognizer* drag() const { return drag_.get(); }
  MiraAnyGestureRecognizerDelegate* anyGestureDelegate() const { return anyGestureDelegate_.get(); }
  MiraTapGestureRecognizerDelegate* singleTapDelegate() const { return singleTapDelegate_.get(); }
  MiraDoubleTapGestureRecognizerDelegate* doubleTapDelegate() const { return doubleTapDelegate_.get(); }
  MiraLongPressGestureRecognizerDelegate* longPressDelegate() const { return longPressDelegate_.get(); }
  MiraDragGestureRecognizerDelegate* dragDelegate() const { return dragDelegate_.get(); }
  // Owned by the document-view manager; null when the controller had no manager.
  MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }

 private:
  mira::platform::Ref<MiraAnyGestureRecognizerDelegate> anyGestureDelegate_;
  mira::platform::Ref<MiraTapGestureRecognizerDelegate> singleTapDelegate_;
  mira::platform::Ref<MiraDoubleTapGestureRecognizerDelegate> doubleTapDelegate_;
  mira::platform::Ref<MiraLongPressGestureRecognizerDelegate> longPressDelegate_;
  mira::platform::Ref<MiraDragGestureRecognizerDelegate> dragDelegate_;
  mira::platform::Ref<mira::ui::GestureRecognizer> anyGesture_;
  mira::platform::Ref<mira::ui::TapGestureRecognizer> singleTap_;
  mira::platform::Ref<mira::ui::TapGestureRecognizer> doubleTap_;
  mira::platform::Ref<mira::ui::LongPressGestureRecognizer> longPress_;
  mira::platform::Ref<mira::ui::PanGestureRecognizer> drag_;
  MiraDocViewHandler* docViewHandler_ = nullptr;
};

}  // namespace talvoreader
