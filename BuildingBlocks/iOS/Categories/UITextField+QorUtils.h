// The error shake of a text field: it swings to each side of its centre and back, five times,
// 0.05 s a swing (ten swings, half a second, with the defaults).
#pragma once

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/TextField.h"

// Read under the class name "UITextField": the overrides are "UITextFielderrorFieldShake...".
#define UITEXTFIELD_QORUTILS_CONSTANTS(X)                \
  X(string, errorFieldShakeAnimationKeyPath, "position") \
  X(double, errorFieldShakeDuration, 0.05)               \
  X(float, errorFieldShakeCount, 5.0f)                   \
  X(float, errorFieldShakeXOffset, 5.0f)
BB_DECLARE_CONSTANTS(UITextField, UITEXTFIELD_QORUTILS_CONSTANTS);

// UITextField(QorUtils)
struct UITextField_QorUtils {
  // Animates the field's position from (cx − d, cy) to (cx + d, cy) and back, repeatCount times;
  // the field's centre itself does not change. Only the "position" key path is animated.
  static void shake(mira::ui::View& field);
};
