// Events a renderer handles (`zqdoc::Event`): focus notices, focus steps through the links of the
// document and pointer events; and the one event class of the document layer, the focus notice it
// sends to the nested documents of external annotations (`vellodoc::FocusEventImpl`).
#pragma once

#include <cstdint>

namespace zqdoc {

// Event kinds.
inline constexpr int kFocusNoticeEvent = 0;
inline constexpr int kFocusStepEvent = 1;
inline constexpr int kPointerEvent = 2;

// Focus step types.
inline constexpr int kFocusFirst = 0;
inline constexpr int kFocusLast = 1;
inline constexpr int kFocusNext = 2;
inline constexpr int kFocusPrevious = 3;
inline constexpr int kFocusClear = 9;
inline constexpr int kFocusActivate = 10;

// Pointer event types.
inline constexpr int kPointerDragged = 0;
// A tap: the activation that Screen annotations with an /A or /U action open on.
inline constexpr int kPointerTapped = 1;
inline constexpr int kPointerMoved = 2;
inline constexpr int kPointerReleased = 3;

// Bits of a pointer event's state word.
inline constexpr uint32_t kPointerButtonHeld = 0x1;
inline constexpr uint32_t kPointerExtending = 0x100;

class Event {
 public:
  virtual ~Event() = default;
  // 0 focus notice, 1 focus step among links, 2 pointer event; 3 and 4 are only passed on.
  virtual int getKind() = 0;
  virtual int getType() = 0;
  // Raised by the receiver (a focus step that found nothing, an unknown step); the sender reads it
  // after the call.
  virtual void setFlag() = 0;
  // Pointer events: the selection follows a move only when this answers 0.
  virtual int getGestureFlag() { return 0; }
  // Pointer events: kPointerButtonHeld and kPointerExtending.
  virtual uint32_t getState() { return 0; }
  // Pointer events: the position in device pixels of the view.
  virtual int getX() { return 0; }
  virtual int getY() { return 0; }
};

}  // namespace zqdoc

namespace vellodoc {

// A focus notice: type 0 the focus arrives, 1 it leaves.
class FocusEventImpl final : public zqdoc::Event {
 public:
  explicit FocusEventImpl(int32_t type) : type_(type) {}
  int getKind() override { return zqdoc::kFocusNoticeEvent; }
  int getType() override { return type_; }
  void setFlag() override { flag_ = 1; }
  uint8_t flag() const { return flag_; }

 private:
  int32_t type_;
  uint8_t flag_ = 0;
};

}  // namespace vellodoc
