#include "talvoreader/iOS/MiraKeyboardWatcher.h"

#include <utility>

#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Window.h"

namespace talvoreader {

using mira::platform::Rect;
using mira::platform::Value;

namespace {

Rect RectFromValue(const Value& v) {
  return Rect::make(v["x"].numberValue().value_or(0), v["y"].numberValue().value_or(0),
                    v["width"].numberValue().value_or(0), v["height"].numberValue().value_or(0));
}

}  // namespace

MiraKeyboardWatcher::MiraKeyboardWatcher(std::function<double()> toolbarHeight)
    : toolbarHeight_(std::move(toolbarHeight)) {
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::ui::Keyboard::kDidChangeFrameNotification, nullptr,
      [this](const mira::platform::Notification& n) { keyboardDidChangeFrame(n); });
}

MiraKeyboardWatcher::~MiraKeyboardWatcher() { mira::platform::NotificationCenter::defaultCenter().removeObserver(this); }

void MiraKeyboardWatcher::keyboardDidChangeFrame(const mira::platform::Notification& notification) {
  const Value& end = notification.userInfo[mira::ui::Keyboard::kFrameEndUserInfoKey];
  keyboardFrame_ = end.isNull() ? Rect{} : RectFromValue(end);
  // Measured against the first view of the key window, which fills the screen.
  Rect reference{};
  if (mira::ui::Window* window = mira::ui::Window::keyWindow(); window && !window->subviews().empty()) {
    reference = window->subviews().front()->bounds();
  }
  // With a hardware keyboard the frame is the accessory alone (a toolbar's height): the keyboard is
  // up all the same, and a field is scrolled clear of that band.
  const double toolbar = mira::ui::Keyboard::shared().isHardwareKeyboard() ? 0 : toolbarHeight_ ? toolbarHeight_() : 0;
  keyboardVisible_ = keyboardFrame_.intersects(reference) && keyboardFrame_.size.width > toolbar &&
                     keyboardFrame_.size.height > toolbar;
}

}  // namespace talvoreader
