// The simulated on-screen keyboard: a band along the bottom of the screen, shown while a text
// responder is first. Showing posts will-show and, when the slide is over on the clock,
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

  // Called when the first responder changes.
  void firstResponderChanged(Responder* responder);

 private:
  Keyboard();
  void post(const char* name);
  void show(bool visible);

  bool visible_ = false;
  platform::Ref<platform::Object> orientationToken_;
  platform::Ref<platform::Timer> slide_;
};

// Rectangles in user info: a dictionary of x, y, width and height.
platform::Value RectValue(const platform::Rect& r);
platform::Rect RectFromValue(const platform::Value& v);

}  // namespace mira::ui
