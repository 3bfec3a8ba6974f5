// A short message in a rounded, translucent label that fades in over the current screen, stays a
// few seconds and goes by itself. Every toast on screen is held in one list until it is dismissed,
// so its creator need not keep it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/Label.h"

class MiraToast : public mira::platform::Object {
 public:
  // Style 0, the standard toast near the bottom of the screen.
  static mira::platform::Ref<MiraToast> initWithText(std::string text);
  // The reader error's message; empty for a code without one.
  static mira::platform::Ref<MiraToast> initWithErrorID(int32_t errorID);
  ~MiraToast() override;

  int style = 0;
  std::string text;
  double duration = 5.0;
  mira::ui::Label* label() const { return label_.get(); }

  // In the view of the key window's root view controller; nowhere without one.
  void show();
  void showInView(mira::ui::View* view);
  // Fades out, then dismisses.
  void hide(double seconds);
  // Away at once: the label leaves its view and the toast the list.
  void dismiss();

  static std::vector<mira::platform::Ref<MiraToast>>& activeToasts();
  static void dismissActiveToastsOfAllStyles();
  // Away at once, every toast on screen of the style.
  static void dismissActiveToastsOfStyle(int style);

 private:
  MiraToast() = default;
  mira::platform::Ref<mira::ui::Label> label_;
};
