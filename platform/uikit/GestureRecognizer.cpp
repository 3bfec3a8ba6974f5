#include "platform/uikit/GestureRecognizer.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/uikit/GestureArena.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

const char* ToString(GestureRecognizerState s) {
  switch (s) {
    case GestureRecognizerState::Possible: return "possible";
    case GestureRecognizerState::Began: return "began";
    case GestureRecognizerState::Changed: return "changed";
    case GestureRecognizerState::Ended: return "ended";
    case GestureRecognizerState::Cancelled: return "cancelled";
    case GestureRecognizerState::Failed: return "failed";
  }
  return "?";
}

namespace {
void Notify(GestureRecognizer& r) {
  Window* w = r.view() ? r.view()->window() : nullptr;
  if (w) w->gestureArena().recognizerChanged(r);
  else GestureArena::resolveAlone(r);
}
}  // namespace

GestureRecognizer::~GestureRecognizer() { stopTimer(); }

void GestureRecognizer::addTarget(platform::Object* target, Action action) {
  targets_.push_back({target != nullptr, Weak<platform::Object>(target), std::move(action)});
}

void GestureRecognizer::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (e) return;
  stopTimer();
  if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Cancelled);
  } else if (state_ == GestureRecognizerState::Possible && (pending_ || !seen_.empty())) {
    // Taking part in a touch sequence: it gives up; otherwise there is nothing to stop.
    pending_.reset();
    setState(GestureRecognizerState::Failed);
  }
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer* other) {
  if (other && other != this) requires_.emplace_back(other);
}

Point GestureRecognizer::locationInView(const View* view) const {
  if (touches_.empty()) return lastLocation_ ? (view ? view->convertPointFromView(*lastLocation_, nullptr) : *lastLocation_)
                                             : Point{};
  double x = 0, y = 0;
  for (Touch* t : touches_) {
    const Point p = t->locationInView(view);
    x += p.x, y += p.y;
  }
  const double n = double(touches_.size());
  return {x / n, y / n};
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
  return index < touches_.size() ? touches_[index]->locationInView(view) : Point{};
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  // The plain recognizer recognizes nothing: it gives up once its touches are gone.
  if (touches_.empty() && state_ == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
    setState(GestureRecognizerState::Cancelled);
  else if (state_ == GestureRecognizerState::Possible)
    setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::reset() {}

void GestureRecognizer::setState(GestureRecognizerState s) {
  using S = GestureRecognizerState;
  if (state_ == S::Possible) {
    if (pending_) return;  // already decided, waiting for another recognizer
    if (s == S::Began || s == S::Ended) {
      pending_ = s;
    } else if (s == S::Failed) {
      state_ = S::Failed;
      stopTimer();
    } else {
      return;
    }
  } else if (state_ == S::Began || state_ == S::Changed) {
    if (s != S::Changed && s != S::Ended && s != S::Cancelled) return;
    state_ = s;
    if (s != S::Changed) stopTimer();
    sendActions();
  } else {
    return;
  }
  Notify(*this);
}

void GestureRecognizer::sendActions() {
  const Ref<GestureRecognizer> keep(this);
  for (const TargetAction& t : std::vector<TargetAction>(targets_)) {
    if (!t.hasTarget) {
      t.action(this);
    } else if (auto target = t.target.lock()) {
      t.action(this);
    }
  }
}

void GestureRecognizer::startTimer(double seconds, std::function<void()> fn) {
  stopTimer();
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(
      seconds, false, [fn = std::move(fn)](platform::Timer&) { fn(); }, this);
}

void GestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

double GestureRecognizer::now() const { return platform::Clock::shared().now(); }

}  // namespace mira::ui
