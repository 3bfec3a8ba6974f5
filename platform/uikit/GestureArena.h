// A window's touch delivery: the touches down, the recognizers taking part in the current touch
// sequence, and the view deliveries they hold back (delaysTouchesBegan/Ended) or cancel
// (cancelsTouchesInView). Internal to the window and the recognizers.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "platform/uikit/GestureRecognizer.h"

namespace mira::ui {

class GestureArena {
 public:
  explicit GestureArena(Window& window) : window_(window) {}

  // Delivers touch input: recognizers first, then the hit views (unless held or cancelled).
  void deliver(const Event& input);
  // A recognizer asked for a state change (or was disabled or removed).
  void recognizerChanged(GestureRecognizer& r);
  // The touches down now.
  TouchSet touchesDown() const;

  // Applies a requested state change of a recognizer that is in no window.
  static void resolveAlone(GestureRecognizer& r);

 private:
  struct ViewDelivery {
    Ref<Touch> touch;
    TouchPhase phase;
    double timestamp;
  };
  struct TouchRecord {
    Ref<Touch> touch;
    bool delivered = false;  // the view has had touchesBegan
    bool cancelled = false;  // a recognizer took the touch from the view
  };

  void resolve();
  bool resolveOnce();
  bool mayRecognize(GestureRecognizer& r, bool& wait);
  void recognize(GestureRecognizer& r);
  void fail(GestureRecognizer& r);
  bool compete(const GestureRecognizer& a, const GestureRecognizer& b) const;
  bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
  void cancelViewTouches(const GestureRecognizer& r);
  bool holdsPhase(TouchPhase phase, const Touch& touch) const;
  void queueForView(const Ref<Touch>& touch, TouchPhase phase, double timestamp);
  void flushViewDeliveries();
  void sendToView(Touch& touch, TouchPhase phase, double timestamp);
  void endSequenceIfDone();
  TouchRecord* record(const Touch& t);
  bool inArena(const GestureRecognizer* r) const;

  Window& window_;
  std::map<int, Ref<Touch>> down_;                // by finger
  std::vector<TouchRecord> touches_;              // every touch of the sequence
  std::vector<Ref<GestureRecognizer>> recognizers_;
  std::deque<ViewDelivery> held_;
  uint64_t nextSerial_ = 1;
  bool resolving_ = false, dirty_ = false, delivering_ = false;
  // Tap counting across sequences.
  double lastTapTime_ = -1e9;
  Point lastTapPoint_;
  unsigned lastTapCount_ = 0;
};

}  // namespace mira::ui
