// The split view's layout constants: the width of the left (sources) pane on each device class and
// the background of the window and of every screen shown in the right pane.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define MIRA_APP_DELEGATE_SPLIT_VIEW_CONSTANTS(X)         \
  X(float, splitViewLeftSideWidth_iPad, 300.0f)           \
  X(float, splitViewLeftSideWidth_iPhone, 230.0f)         \
  X(color, rightPaneBackgroundColor, 241.0 / 255, 241.0 / 255, 241.0 / 255, 1.0)
BB_DECLARE_CONSTANTS(MiraAppDelegate_SplitViewConstants, MIRA_APP_DELEGATE_SPLIT_VIEW_CONSTANTS);
