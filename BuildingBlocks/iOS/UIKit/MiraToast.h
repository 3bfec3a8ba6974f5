// A short message in a rounded, translucent label that fades in over the current screen, stays a
// few seconds and fades out by itself. Style 0 is the standard toast near the bottom of the screen
// (confirmations, error texts); style 1 the instructional toast in the middle (what a tool expects,
// short notices). Every toast on screen is held in one process-wide list until it is dismissed, so
// its creator need not keep it, and a screen can take away the toasts of a style. A turn between
// portrait and landscape removes every toast at once. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/Label.h"

#define MIRA_TOAST_CONSTANTS(X)                                  \
  X(float, fontSize, 17.0f)                                      \
  X(float, edgeOffset_iPad, 80.0f)                               \
  X(float, edgeOffset_iPhone, 10.0f)                             \
  X(float, textInsetPadding, 10.0f)                              \
  X(color, backgroundColor, 0.0, 0.1, 0.0, 0.7)                  \
  X(float, backgroundColorAlpha, 0.7f)                           \
  X(float, borderColorAlpha, 0.3f)                               \
  X(float, borderWidth, 1.75f)                                   \
  X(float, cornerRadius, 5.0f)                                   \
  X(double, longDisplayInterval, 5.0)                            \
  X(double, animateInDuration, 0.35)                             \
  X(double, animateOutTimeoutDuration, 0.5)                      \
  X(double, animateOutNowDuration, 0.15)                         \
  X(float, instructionalToastMessageTextInsetVPadding, 11.0f)    \
  X(float, instructionalToastMessageTextInsetHPadding, 15.0f)    \
  X(float, instructionalToastMessageDisplayInterval, 3.0f)       \
  X(float, instructionalToastMessageCornerRadius, 7.0f)          \
  X(float, statusBarHeight, 20.0f)                               \
  X(float, toolbarStandardHeight, 44.0f)
BB_DECLARE_CONSTANTS(MiraToastConstants, MIRA_TOAST_CONSTANTS);

// The toast's label: draws its text one point above the rectangle it is given.
class MiraToastLabel : public mira::ui::Label {
 public:
  using Label::Label;
  void drawTextInRect(const mira::platform::Rect& rect) override;
};

class MiraToast : public mira::platform::Object {
 public:
  enum : int32_t { kStyleStandard = 0, kStyleInstructional = 1 };
  enum : int32_t { kGravityTop = 0, kGravityBottom = 1, kGravityCentre = 2 };

  // Style 0 with the text; observes turns of the interface.
  static mira::platform::Ref<MiraToast> initWithText(std::string text);
  // The reader error's message; an empty text for an id without one.
  static mira::platform::Ref<MiraToast> initWithErrorID(int32_t errorID);
  ~MiraToast() override;

  // 0 standard, 1 instructional; any other value applies no styling.
  int32_t style = kStyleStandard;
  // Copied into the label when the toast is shown.
  std::string text;
  // For styles 0 and 1 these four are set from the constants when the toast is shown.
  double textInsetVPad = 0;
  double textInsetHPad = 0;
  // 0 top, 1 bottom, 2 centre; any other value leaves the label where sizing put it.
  int32_t gravity = kGravityTop;
  // From the start of the fade-in to the start of the timed fade-out, in seconds.
  double duration = 0;

  // Null until the toast is shown.
  MiraToastLabel* label() const { return label_.get(); }
  void setLabel(mira::platform::Ref<MiraToastLabel> label) { label_ = std::move(label); }

  // In the view of the key window's root view controller; nowhere without one.
  void show();
  void showInView(mira::ui::View* view);
  // Applies the style's metrics; showInView calls it.
  void setupForStyle();
  // Fades the label out over the seconds, then dismisses.
  void hide(double seconds);
  // The timer's target (so spelled): hide with animateOutTimeoutDuration.
  void hideAfterTimout();
  // hide with animateOutNowDuration.
  void hideNow();
  // Away at once: out of the notification centre, the label out of its view, the toast out of the
  // list.
  void dismiss();
  // Dismisses on a turn between portrait and landscape only.
  void didChangeOrientation(const mira::platform::Notification& notification);

  static std::vector<mira::platform::Ref<MiraToast>>& activeToasts();
  // Takes away with hideNow, in list order, every active toast the test answers yes for (the test
  // runs over a copy of the list; setting the stop flag ends the enumeration).
  static void dismissActiveToastsPassingTest(const std::function<bool(MiraToast&, size_t, bool&)>& test);
  static void dismissActiveToastsOfStyle(int32_t style);
  static void dismissActiveToastsOfAllStyles();
  // Away at once, every toast on screen of the style.
  static void dismissActiveToastsOfStyle(int style);

 private:
  MiraToast() = default;
  mira::platform::Ref<MiraToastLabel> label_;
};
