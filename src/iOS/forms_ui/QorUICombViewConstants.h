// The comb view's overridable caret: its fill, its width in points, how long one fade takes and the
// delay before it starts blinking, in seconds; and the fill of selected cells.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define QOR_UI_COMB_VIEW_CONSTANTS(X)           \
  X(color, caretColor, 0.26, 0.42, 0.95, 1.0)   \
  X(float, caretWidth, 3.0f)                    \
  X(double, caretBlinkInterval, 0.5)            \
  X(double, caretBlinkStartDelay, 0.0)          \
  X(color, selectionColor, 0.26, 0.42, 0.95, 0.3)
BB_DECLARE_CONSTANTS(QorUICombViewConstants, QOR_UI_COMB_VIEW_CONSTANTS);
