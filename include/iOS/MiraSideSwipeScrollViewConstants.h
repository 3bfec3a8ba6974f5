// The single-page container's overridable constants: the notifications around page swipes and
// double-tap zooms (the GPU context yields to those animations), the page-change fade and the gap
// between pages.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define MIRA_SIDE_SWIPE_SCROLL_VIEW_CONSTANTS(X) \
  X(notification, notificationPageSwipeBegin)    \
  X(notification, notificationPageSwipeEnd)      \
  X(notification, notificationDoubleTapBegin)    \
  X(notification, notificationDoubleTapEnd)      \
  X(notification, notificationSideSwipeScrollPageChanged) \
  X(double, pageChangeFadeDuration, 0.3)         \
  X(float, padding, 10.0f)
BB_DECLARE_CONSTANTS(MiraSideSwipeScrollViewConstants, MIRA_SIDE_SWIPE_SCROLL_VIEW_CONSTANTS);
