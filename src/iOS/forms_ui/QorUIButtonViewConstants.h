// The button view's overridable pressed look: its fill and how long a tap shows it.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define QOR_UI_BUTTON_VIEW_CONSTANTS(X)          \
  X(color, highlightColor, 0.5, 0.5, 0.5, 0.5)   \
  X(double, highlightTime, 0.2)
BB_DECLARE_CONSTANTS(QorUIButtonViewConstants, QOR_UI_BUTTON_VIEW_CONSTANTS);
