#include "platform/uikit/GestureArena.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

using S = GestureRecognizerState;

namespace {
bool Terminal(S s) { return s == S::Ended || s == S::Cancelled || s == S::Failed; }
bool Active(S s) { return s == S::Began || s == S::Changed || s == S::Ended; }
}  // namespace

TouchSet GestureArena::touchesDown() const {
  TouchSet out;
  for (const auto& [finger, t] : down_) out.push_back(t.get());
  return out;
}

GestureArena::TouchRecord* GestureArena::record(const Touch& t) {
  for (TouchRecord& r : touches_)
    if (r.touch.get() == &t) return &r;
  return nullptr;
}

bool GestureArena::inArena(const GestureRecognizer* r) const {
  return std::any_of(recognizers_.begin(), recognizers_.end(), [r](const Ref<GestureRecognizer>& x) { return x.get() == r; });
}

void GestureArena::deliver(const Event& input) {
  const Ref<Window> keepWindow(&window_);
  const platform::DeviceProfile& profile = Screen::mainScreen().profile();
  for (const TouchInput& in : input.inputs()) {
    Ref<Touch> touch;
    if (in.phase == TouchPhase::Began) {
      if (down_.count(in.finger)) continue;  // a finger already down cannot come down again
      touch = platform::make<Touch>();
      touch->finger_ = in.finger;
      touch->serial_ = nextSerial_++;
      touch->window_ = &window_;
      touch->location_ = touch->previous_ = in.location;
      touch->timestamp_ = input.timestamp();
      const double dx = in.location.x - lastTapPoint_.x, dy = in.location.y - lastTapPoint_.y;
      const bool again = input.timestamp() - lastTapTime_ <= profile.doubleTapInterval &&
                         std::hypot(dx, dy) <= 4 * profile.touchSlop;
      touch->tapCount_ = again ? lastTapCount_ + 1 : 1;
      View* hit = window_.hitTest(in.location);
      touch->view_ = Weak<View>(hit);
      down_[in.finger] = touch;
      touches_.push_back({touch});
      // The recognizers of the hit view and its ancestors, deepest first.
      for (View* v = hit; v; v = v->superview()) {
        for (const Ref<GestureRecognizer>& r : std::vector(v->gestureRecognizers())) {
          if (!r->enabled() || r->state() != S::Possible || r->hasPendingState()) continue;
          if (r->delegate && !r->delegate->shouldReceiveTouch(r.get(), touch.get())) continue;
          if (!inArena(r.get())) recognizers_.push_back(r);
          r->touches_.push_back(touch.get());
          r->seen_.push_back(touch->serial_);
          r->lastLocation_ = in.location;
          touch->recognizers_.emplace_back(r.get());
        }
      }
    } else {
      auto it = down_.find(in.finger);
      if (it == down_.end()) continue;  // movement of a finger that is not down
      touch = it->second;
      touch->previous_ = touch->location_;
      touch->location_ = in.location;
      touch->timestamp_ = input.timestamp();
      if (in.phase == TouchPhase::Ended || in.phase == TouchPhase::Cancelled) down_.erase(it);
    }
    touch->phase_ = in.phase;

    Event event = input;
    event.all_ = touchesDown();
    if (std::find(event.all_.begin(), event.all_.end(), touch.get()) == event.all_.end()) event.all_.push_back(touch.get());

    // Recognizers first.
    delivering_ = true;
    resolving_ = true;
    for (const auto& weak : std::vector(touch->recognizers_)) {
      Ref<GestureRecognizer> r = weak.lock();
      if (!r || !r->view() || !inArena(r.get())) continue;
      const TouchSet one{touch.get()};
      r->lastLocation_ = in.location;
      if (in.phase == TouchPhase::Ended || in.phase == TouchPhase::Cancelled)
        std::erase(r->touches_, touch.get());
      if (Terminal(r->state()) || r->hasPendingState()) continue;
      switch (in.phase) {
        case TouchPhase::Began: r->touchesBegan(one, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: r->touchesMoved(one, event); break;
        case TouchPhase::Ended: r->touchesEnded(one, event); break;
        case TouchPhase::Cancelled: r->touchesCancelled(one, event); break;
      }
    }
    resolving_ = false;
    resolve();
    delivering_ = false;

    // Then the view, unless a recognizer holds the delivery back or took the touch.
    if (in.phase == TouchPhase::Ended && touch->tapCount_ > 0) {
      lastTapTime_ = input.timestamp();
      lastTapPoint_ = in.location;
      lastTapCount_ = touch->tapCount_;
    }
    queueForView(touch, in.phase, input.timestamp());
    flushViewDeliveries();
    endSequenceIfDone();
  }
}

void GestureArena::recognizerChanged(GestureRecognizer& r) {
  if (!inArena(&r)) {
    resolveAlone(r);
    return;
  }
  resolve();
  if (delivering_) return;  // the delivery finishes the rest
  flushViewDeliveries();
  endSequenceIfDone();
}

void GestureArena::resolveAlone(GestureRecognizer& r) {
  // Out of any window there is no sequence to wait for: a decided change applies at once, and a
  // finished recognizer starts afresh.
  if (r.pending_) {
    const S to = *r.pending_;
    r.pending_.reset();
    if (r.enabled() && (!r.delegate || r.delegate->gestureRecognizerShouldBegin(&r))) {
      r.state_ = to;
      r.sendActions();
    } else {
      r.state_ = S::Failed;
    }
  }
  if (Terminal(r.state_)) {
    r.state_ = S::Possible;
    r.touches_.clear();
    r.seen_.clear();
    r.stopTimer();
    r.reset();
  }
}

void GestureArena::resolve() {
  if (resolving_) {
    dirty_ = true;
    return;
  }
  resolving_ = true;
  const Ref<Window> keepWindow(&window_);
  for (int guard = 0; guard < 1000; ++guard) {
    dirty_ = false;
    if (!resolveOnce() && !dirty_) break;
  }
  resolving_ = false;
}

bool GestureArena::compete(const GestureRecognizer& a, const GestureRecognizer& b) const {
  for (uint64_t s : a.seen_)
    if (std::find(b.seen_.begin(), b.seen_.end(), s) != b.seen_.end()) return true;
  return false;
}

bool GestureArena::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
  return (a.delegate && a.delegate->shouldRecognizeSimultaneouslyWith(&a, &b)) ||
         (b.delegate && b.delegate->shouldRecognizeSimultaneouslyWith(&b, &a));
}

// Whether `r` may leave Possible now; `wait` when it must wait for a recognizer it depends on.
bool GestureArena::mayRecognize(GestureRecognizer& r, bool& wait) {
  wait = false;
  if (!r.enabled() || !r.view()) return false;
  for (const Weak<GestureRecognizer>& w : r.requires_) {
    Ref<GestureRecognizer> other = w.lock();
    if (!other || !inArena(other.get())) continue;  // never saw a touch: it cannot recognize
    if (other->state() == S::Failed) continue;
    if (Active(other->state()) || other->state() == S::Cancelled) return false;
    wait = true;  // still possible
  }
  if (wait) return false;
  if (r.delegate && !r.delegate->gestureRecognizerShouldBegin(&r)) return false;
  for (const Ref<GestureRecognizer>& o : recognizers_) {
    if (o.get() == &r || !Active(o->state()) || !compete(r, *o)) continue;
    if (simultaneous(r, *o)) continue;
    if (o->canPreventGestureRecognizer(&r) && r.canBePreventedByGestureRecognizer(o.get())) return false;
  }
  return true;
}

void GestureArena::fail(GestureRecognizer& r) {
  r.pending_.reset();
  r.stopTimer();
  if (r.state_ == S::Began || r.state_ == S::Changed) {
    r.state_ = S::Cancelled;
    r.sendActions();
  } else if (r.state_ == S::Possible) {
    r.state_ = S::Failed;
  }
}

void GestureArena::recognize(GestureRecognizer& r) {
  const S to = *r.pending_;
  r.pending_.reset();
  r.state_ = to;
  if (to == S::Ended) r.stopTimer();
  // The others that shared a touch and may not run alongside give up.
  for (const Ref<GestureRecognizer>& o : std::vector(recognizers_)) {
    if (o.get() == &r || o->state() != S::Possible || !compete(r, *o) || simultaneous(r, *o)) continue;
    if (r.canPreventGestureRecognizer(o.get()) && o->canBePreventedByGestureRecognizer(&r)) fail(*o);
  }
  if (r.cancelsTouchesInView) cancelViewTouches(r);
  r.sendActions();
}

bool GestureArena::resolveOnce() {
  bool changed = false;
  for (const Ref<GestureRecognizer>& r : std::vector(recognizers_)) {
    if (!r->view() || !r->enabled()) {
      if (!Terminal(r->state())) fail(*r), changed = true;
      continue;
    }
    if (!r->pending_) continue;
    if (r->state() != S::Possible) {
      r->pending_.reset();
      continue;
    }
    bool wait = false;
    if (mayRecognize(*r, wait)) {
      recognize(*r);
      changed = true;
    } else if (!wait) {
      fail(*r);
      changed = true;
    }
  }
  return changed;
}

void GestureArena::cancelViewTouches(const GestureRecognizer& r) {
  for (TouchRecord& rec : touches_) {
    if (rec.cancelled || std::find(r.seen_.begin(), r.seen_.end(), rec.touch->serial_) == r.seen_.end()) continue;
    rec.cancelled = true;
    // Held deliveries of the touch are dropped; a view that saw it begin hears it was cancelled.
    std::erase_if(held_, [&](const ViewDelivery& d) { return d.touch == rec.touch; });
    if (rec.delivered) sendToView(*rec.touch, TouchPhase::Cancelled, rec.touch->timestamp());
  }
}

// Whether a recognizer still deciding holds back the view delivery of `phase` for `touch`.
bool GestureArena::holdsPhase(TouchPhase phase, const Touch& touch) const {
  for (const Ref<GestureRecognizer>& r : recognizers_) {
    if (r->state() != S::Possible || !r->view()) continue;
    if (std::find(r->seen_.begin(), r->seen_.end(), touch.serial_) == r->seen_.end()) continue;
    if (phase == TouchPhase::Began && r->delaysTouchesBegan) return true;
    if (phase == TouchPhase::Ended && r->delaysTouchesEnded) return true;
  }
  return false;
}

void GestureArena::queueForView(const Ref<Touch>& touch, TouchPhase phase, double timestamp) {
  TouchRecord* rec = record(*touch);
  if (!rec || rec->cancelled) return;
  held_.push_back({touch, phase, timestamp});
}

void GestureArena::flushViewDeliveries() {
  // Deliveries leave in order; a held one keeps the later ones of the same touch behind it.
  std::vector<const Touch*> blocked;
  for (auto it = held_.begin(); it != held_.end();) {
    const Touch* t = it->touch.get();
    const bool behind = std::find(blocked.begin(), blocked.end(), t) != blocked.end();
    if (behind || holdsPhase(it->phase, *t)) {
      blocked.push_back(t);
      ++it;
      continue;
    }
    ViewDelivery d = *it;
    it = held_.erase(it);
    TouchRecord* rec = record(*d.touch);
    if (!rec || rec->cancelled) continue;
    sendToView(*d.touch, d.phase, d.timestamp);
    if (d.phase == TouchPhase::Began) rec->delivered = true;
    it = held_.begin();  // the view may have changed what is held
    blocked.clear();
  }
}

void GestureArena::sendToView(Touch& touch, TouchPhase phase, double timestamp) {
  Ref<View> view = touch.view_.lock();
  if (!view) return;
  TouchRecord* rec = record(touch);
  if (phase != TouchPhase::Began && rec && !rec->delivered) return;  // the view never saw it begin
  Event e = Event::touches({}, timestamp);
  e.all_ = touchesDown();
  if (std::find(e.all_.begin(), e.all_.end(), &touch) == e.all_.end()) e.all_.push_back(&touch);
  const TouchSet one{&touch};
  const TouchPhase saved = touch.phase_;
  touch.phase_ = phase;
  switch (phase) {
    case TouchPhase::Began: view->touchesBegan(one, e); break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: view->touchesMoved(one, e); break;
    case TouchPhase::Ended: view->touchesEnded(one, e); break;
    case TouchPhase::Cancelled: view->touchesCancelled(one, e); break;
  }
  touch.phase_ = saved;
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    if (rec) rec->delivered = false, rec->cancelled = true;  // nothing more goes to the view
  }
}

void GestureArena::endSequenceIfDone() {
  if (!down_.empty()) return;
  // With every finger up, recognizers that have finished start afresh; a tap recognizer waiting
  // for its next tap (or one waiting for another to fail) stays.
  bool changed = false;
  for (const Ref<GestureRecognizer>& r : std::vector(recognizers_)) {
    if (r->state() == S::Possible && !r->hasPendingState() && !r->hasTimer() && r->touches_.empty()) {
      fail(*r);
      changed = true;
    }
  }
  if (changed) {
    resolve();
    flushViewDeliveries();
  }
  std::vector<Ref<GestureRecognizer>> keep;
  for (const Ref<GestureRecognizer>& r : recognizers_) {
    if (Terminal(r->state()) || !r->view()) {
      r->state_ = S::Possible;
      r->pending_.reset();
      r->touches_.clear();
      r->seen_.clear();
      r->stopTimer();
      r->reset();
    } else {
      keep.push_back(r);
    }
  }
  recognizers_ = std::move(keep);
  if (recognizers_.empty()) {
    held_.clear();
    touches_.clear();
  }
}

}  // namespace mira::ui
