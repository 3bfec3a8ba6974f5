// The keyboard of a text responder. On a touch screen it is the simulated on-screen keyboard: a band
// along the bottom of the screen, shown while a text responder is first. With a hardware keyboard
// (a window at a desktop) no keys are drawn: the keyboard's frame is the responder's input
// accessory view alone, docked at the bottom of the screen, over the band of its input view when
// it has one. Showing posts will-show and, when the slide is over on the clock,
// did-change-frame; hiding posts will-hide and then did-change-frame; a rotation while shown posts
// did-change-frame with the new band. The user info carries the end frame (screen coordinates, a
// dictionary of x, y, width and height), the duration in seconds and the animation curve.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

namespace mira::ui {

class Responder;

class Keyboard {
 public:
  static constexpr const char* kWillShowNotification = "UIKeyboardWillShowNotification";
  static constexpr const char* kWillHideNotification = "UIKeyboardWillHideNotification";
  static constexpr const char* kDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
  static constexpr const char* kFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
  static constexpr const char* kAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
  static constexpr const char* kAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
  static constexpr double kAnimationDuration = 0.25;

  static Keyboard& shared();

  bool isVisible() const { return visible_; }
  // The band in screen coordinates: on screen while visible, just below the screen otherwise.
  platform::Rect frame() const;
  // The height of the band the input view takes, below the accessory: the on-screen keys' height,
  // and with a hardware keyboard that height while an input view shows, else none.
  double inputBandHeight() const;

  // A real keyboard is at hand: the keys take no screen.
  void setHardwareKeyboard(bool hardware) { hardware_ = hardware; }
  bool isHardwareKeyboard() const { return hardware_; }
  // The views `owner` shows with the keyboard (an accessory of `accessoryHeight`, an input view or
  // not), until it clears them. With a hardware keyboard a change of the frame while shown is told
  // again (will-show, then did-change-frame).
  void setInputViews(const void* owner, double accessoryHeight, bool inputView);
  void clearInputViews(const void* owner);

  // Called when the first responder changes.
  void firstResponderChanged(Responder* responder);

 private:
  Keyboard();
  void post(const char* name);
  void show(bool visible);

  // The band on screen while visible, in screen coordinates.
  platform::Rect band(bool visible) const;

  bool visible_ = false;
  bool hardware_ = false;
  const void* inputViewsOwner_ = nullptr;
  double accessoryHeight_ = 0;
  bool inputView_ = false;
  platform::Ref<platform::Object> orientationToken_;
  platform::Ref<platform::Timer> slide_;
};

// Rectangles in user info: a dictionary of x, y, width and height.
platform::Value RectValue(const platform::Rect& r);
platform::Rect RectFromValue(const platform::Value& v);

}  // namespace mira::ui
