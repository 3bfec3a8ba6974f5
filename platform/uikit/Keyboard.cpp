/*
 * Keeps track of whether a keyboard is up for the first responder, works out its frame from the
 * screen and tells observers by notification. A change of first responder leads to show, which
 * flips the visible flag, posts at once and posts again when a one-shot timer fires. The frame
 * isn't stored but computed from the flag, the hardware setting and the input views, so a post
 * carries the state at the moment it is sent.
 */
#include "platform/uikit/Keyboard.h"

#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

using platform::Value;

Value RectValue(const platform::Rect& r) {
  return Value(Value::Dictionary{{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

// A field that yields no number counts as 0.
platform::Rect RectFromValue(const Value& v) {
  return platform::Rect::make(v["x"].numberValue().value_or(0), v["y"].numberValue().value_or(0),
                              v["width"].numberValue().value_or(0), v["height"].numberValue().value_or(0));
}

Keyboard& Keyboard::shared() {
  // The instance is never deleted, so the `this` held by the observer and the timer block stays
  // valid.
  static Keyboard* k = new Keyboard();
  return *k;
}

Keyboard::Keyboard() {
  orientationToken_ = platform::NotificationCenter::defaultCenter().addObserverForName(
      platform::Application::kDidChangeStatusBarOrientationNotification, nullptr, [this](const platform::Notification&) {
        if (visible_) post(kDidChangeFrameNotification);
      });
}

double Keyboard::inputBandHeight() const {
  if (hardware_ && !inputView_) return 0;
  const Screen& screen = Screen::mainScreen();
  const platform::Rect b = screen.bounds();
  const bool landscape = b.size.width > b.size.height;
  return landscape ? screen.profile().keyboardHeightLandscape : screen.profile().keyboardHeightPortrait;
}

platform::Rect Keyboard::band(bool visible) const {
  const platform::Rect b = Screen::mainScreen().bounds();
  // The accessory counts only with a hardware keyboard. On a screen 768 high, with an accessory of
  // 44 and no input view, h is 44: the band's y is 724 when visible and 768 when hidden.
  const double h = inputBandHeight() + (hardware_ ? accessoryHeight_ : 0);
  return platform::Rect::make(0, visible ? b.size.height - h : b.size.height, b.size.width, h);
}

platform::Rect Keyboard::frame() const { return band(visible_); }

void Keyboard::clearInputViews(const void* owner) {
  // Only the owner that set the views may clear them, so a late call from a former owner leaves
  // its successor's views in place.
  if (owner && owner == inputViewsOwner_) setInputViews(nullptr, 0, false);
}

void Keyboard::setInputViews(const void* owner, double accessoryHeight, bool inputView) {
  // Must be read before the fields below change, since frame() is computed from them.
  const platform::Rect before = frame();
  inputViewsOwner_ = owner;
  accessoryHeight_ = accessoryHeight > 0 ? accessoryHeight : 0;
  inputView_ = inputView;
  // The views come once the responder is first, after will-show: a frame that changes with them
  // is told again, as the keyboard tells a new accessory.
  if (hardware_ && visible_ && frame() != before) {
    post(kWillShowNotification);
    post(kDidChangeFrameNotification);
  }
}

void Keyboard::post(const char* name) {
  Value::Dictionary info{{kFrameEndUserInfoKey, RectValue(frame())},
                         {kAnimationDurationUserInfoKey, kAnimationDuration},
                         {kAnimationCurveUserInfoKey, int64_t{kKeyboardAnimationCurve}}};
  platform::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, Value(std::move(info)));
}

void Keyboard::show(bool visible) {
  // Moving from one text responder to another posts nothing.
  if (visible_ == visible) return;
  // Set before post, which reads it through frame(): will-hide therefore carries the band below
  // the screen.
  visible_ = visible;
  if (slide_) slide_->invalidate();
  post(visible ? kWillShowNotification : kWillHideNotification);
  slide_ = platform::Timer::scheduledTimerWithTimeInterval(kAnimationDuration, false, [this](platform::Timer&) {
    post(kDidChangeFrameNotification);
  });
}

void Keyboard::firstResponderChanged(Responder* responder) { show(responder && responder->isTextInput()); }

}  // namespace mira::ui
