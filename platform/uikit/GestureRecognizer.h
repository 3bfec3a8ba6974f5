// Gesture recognizers. A recognizer is attached to a view and sees the touches that come down in
// that view or its subviews before the views do. Discrete recognizers (tap, swipe) go from Possible
// to Recognized (Ended) or Failed; continuous ones (long press, pan, pinch) go Began, Changed...,
// Ended or Cancelled. Targets get an action at every state change except Possible and Failed.
//
// Between recognizers of one touch sequence: a recognizer that must wait for another to fail
// (requireGestureRecognizerToFail) holds its recognition until the other fails, and fails itself
// when the other recognizes; once one recognizes, the others still Possible fail unless the two may
// recognize simultaneously. The plain GestureRecognizer recognizes nothing: it fails when its
// touches end.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

using platform::Ref;
using platform::Weak;

enum class GestureRecognizerState : uint8_t { Possible, Began, Changed, Ended, Cancelled, Failed };
constexpr GestureRecognizerState GestureRecognizerStateRecognized = GestureRecognizerState::Ended;
const char* ToString(GestureRecognizerState s);

class GestureRecognizer;

// Every method has the answer of a recognizer without a delegate.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer*) { return true; }
  // NO leaves the touch untracked by this recognizer.
  virtual bool shouldReceiveTouch(GestureRecognizer*, Touch*) { return true; }
  virtual bool shouldRecognizeSimultaneouslyWith(GestureRecognizer*, GestureRecognizer*) { return false; }
};

class GestureRecognizer : public platform::Object {
 public:
  using Action = std::function<void(GestureRecognizer*)>;

  GestureRecognizer() = default;
  // The action runs while `target` lives (held weakly; nullptr: always).
  GestureRecognizer(platform::Object* target, Action action) { addTarget(target, std::move(action)); }
  ~GestureRecognizer() override;

  void addTarget(platform::Object* target, Action action);
  void removeAllTargets() { targets_.clear(); }

  GestureRecognizerState state() const { return state_; }
  View* view() const { return view_; }
  bool enabled() const { return enabled_; }
  // Disabling cancels (or fails) a gesture in progress.
  void setEnabled(bool e);

  // Not owned; cleared when the delegate is gone only by the owner.
  GestureRecognizerDelegate* delegate = nullptr;
  bool cancelsTouchesInView = true;
  bool delaysTouchesBegan = false;
  bool delaysTouchesEnded = true;

  // This recognizer recognizes only after `other` has failed (held weakly).
  void requireGestureRecognizerToFail(GestureRecognizer* other);
  const std::vector<Weak<GestureRecognizer>>& failureRequirements() const { return requires_; }

  // The centroid of the tracked touches in `view`'s bounds coordinates (nullptr: the window).
  Point locationInView(const View* view) const;
  size_t numberOfTouches() const { return touches_.size(); }
  Point locationOfTouch(size_t index, const View* view) const;

  // Subclass hooks, called by the window with the touches of this recognizer only.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  // Back to Possible with no touches at the end of a sequence; subclasses clear their own state.
  virtual void reset();

  // Whether this recognizer may prevent or be prevented by another (both default to yes).
  virtual bool canPreventGestureRecognizer(const GestureRecognizer*) const { return true; }
  virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer*) const { return true; }

  // Used by the window's touch delivery.
  const TouchSet& trackedTouches() const { return touches_; }
  bool hasPendingState() const { return pending_.has_value(); }
  bool hasTimer() const { return timer_ && timer_->isValid(); }

 protected:
  // Requests a state change; a change out of Possible may be held by failure requirements, refused
  // by the delegate or by another recognizer, and then ends in Failed.
  void setState(GestureRecognizerState s);
  // A timer on the main loop that calls `fn` with this recognizer alive; replaced by the next call.
  void startTimer(double seconds, std::function<void()> fn);
  void stopTimer();
  double now() const;

 private:
  friend class View;
  friend class GestureArena;
  void sendActions();

  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  std::optional<GestureRecognizerState> pending_;
  View* view_ = nullptr;
  bool enabled_ = true;
  struct TargetAction {
    bool hasTarget;
    Weak<platform::Object> target;
    Action action;
  };
  std::vector<TargetAction> targets_;
  std::vector<Weak<GestureRecognizer>> requires_;
  TouchSet touches_;
  // Serial numbers of every touch seen since the last reset: recognizers compete only when they
  // share one.
  std::vector<uint64_t> seen_;
  // Where the last touch was (window coordinates), for actions after the touches are gone.
  std::optional<Point> lastLocation_;
  Ref<platform::Timer> timer_;
};

}  // namespace mira::ui
