// The focus frame's overridable colours: red around a required field, blue around an optional one.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define QOR_UI_FOCUS_INDICATOR_CONSTANTS(X)  \
  X(color, requiredColor, 1.0, 0.0, 0.0, 1.0) \
  X(color, optionalColor, 0.2, 0.4, 1.0, 1.0)
BB_DECLARE_CONSTANTS(QorUIFocusIndicatorConstants, QOR_UI_FOCUS_INDICATOR_CONSTANTS);
