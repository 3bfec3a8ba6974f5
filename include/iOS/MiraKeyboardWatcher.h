// Follows the on-screen keyboard: its last frame (screen coordinates, as the keyboard reports it)
// and whether it really covers part of the screen. On a touch screen a frame no taller or wider than
// the forms toolbar that sits over the keyboard (the toolbar alone, or a band moved off screen) is
// no keyboard; with a hardware keyboard the toolbar alone is the keyboard's frame.
#pragma once

#include <functional>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

namespace talvoreader {

class MiraKeyboardWatcher : public mira::platform::Object {
 public:
  // Observes "UIKeyboardDidChangeFrameNotification"; `toolbarHeight` answers the forms toolbar's
  // height in points when a frame arrives.
  explicit MiraKeyboardWatcher(std::function<double()> toolbarHeight);
  ~MiraKeyboardWatcher() override;

  bool keyboardVisible() const { return keyboardVisible_; }
  mira::platform::Rect keyboardFrame() const { return keyboardFrame_; }

  void keyboardDidChangeFrame(const mira::platform::Notification& notification);

 private:
  std::function<double()> toolbarHeight_;
  bool keyboardVisible_ = false;
  mira::platform::Rect keyboardFrame_{};
};

}  // namespace talvoreader
