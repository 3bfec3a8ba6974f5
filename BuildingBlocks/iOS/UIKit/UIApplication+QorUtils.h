// Forced dismissal: one notification closes every open popover, another every modal element that
// listens for it; both also close the print panel, which is a popover too. Also the device idiom the
// toolkit's controllers ask (popovers exist only on a tablet).
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define UIAPPLICATION_CONSTANTS(X)               \
  X(notification, notificationForceDismissPopovers) \
  X(notification, notificationForceDismissModals)   \
  X(notification, notificationRePresentVisiblePopover)
BB_DECLARE_CONSTANTS(UIApplicationConstants, UIAPPLICATION_CONSTANTS);

// UIApplication(QorUtils)
struct UIApplication_QorUtils {
  // Each posts its notification synchronously (no object, no user information).
  static void forceDismissPopovers();
  static void forceDismissModals();
  static void rePresentVisiblePopover();

  // Keeps the screen awake (the application's idle-timer flag) while the reader core's
  // screenBrightnessLock preference is on, until 600 seconds after the last call; with the
  // preference off the flag is cleared at once. A pending unlock is cancelled first.
  static void lockScreenBrightness();
  // Clears the flag at once and cancels the pending unlock.
  static void unlockScreenBrightness();
  static constexpr double kScreenBrightnessUnlockDelay = 600;

  // True on a tablet: the application object's answer when one is registered, else the device
  // profile's idiom. Tests may pin the answer (nullopt releases it).
  static bool isTablet();
  static void setTabletForTesting(std::optional<bool> tablet);
};
