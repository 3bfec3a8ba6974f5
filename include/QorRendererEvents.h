// The events the reader hands its renderer: focus steps through the links of the page (Tab,
// Shift+Tab, Return), the pointer of the reflow view (press, drag, release) and the taps of the
// page views.
#pragma once

#include <cstdint>

#include "vellodoc/EventInterface.h"

namespace talvoreader {

// A focus step (zqdoc::kFocusFirst ... kFocusActivate). The renderer raises the flag when the step
// found nothing to focus.
class QorFocusStepEvent final : public zqdoc::Event {
 public:
  explicit QorFocusStepEvent(int type) : type_(type) {}
  int getKind() override { return zqdoc::kFocusStepEvent; }
  int getType() override { return type_; }
  void setFlag() override { flagged_ = true; }
  bool flagged() const { return flagged_; }

 private:
  int type_;
  bool flagged_ = false;
};

// A pointer event at (x, y) device pixels of the view: kPointerMoved as the finger comes down,
// kPointerDragged while it moves, kPointerReleased as it lifts; `state` holds kPointerButtonHeld
// while the finger is down.
// A tap on the page views sends `gesture` 1: the press is a tap's, and no selection follows it.
class QorPointerEvent final : public zqdoc::Event {
 public:
  QorPointerEvent(int type, int x, int y, uint32_t state, int gesture = 0)
      : type_(type), x_(x), y_(y), state_(state), gesture_(gesture) {}
  int getKind() override { return zqdoc::kPointerEvent; }
  int getType() override { return type_; }
  void setFlag() override {}
  int getGestureFlag() override { return gesture_; }
  uint32_t getState() override { return state_; }
  int getX() override { return x_; }
  int getY() override { return y_; }

 private:
  int type_, x_, y_;
  uint32_t state_;
  int gesture_;
};

}  // namespace talvoreader
