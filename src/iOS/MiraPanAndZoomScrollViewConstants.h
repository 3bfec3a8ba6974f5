// The pan-and-zoom scroll view's overridable constants: the duration of a zoom and scroll the
// reader core pushes, the margins around a caret brought into view, and its notification names.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define MIRA_PAN_AND_ZOOM_SCROLL_VIEW_CONSTANTS(X)       \
  X(double, zoomAndScrollDuration, 0.5)                  \
  X(float, scrollToVisibleInsetX, 20.0f)                 \
  X(float, scrollToVisibleInsetY, 20.0f)                 \
  X(notification, notificationZoomBegin)                 \
  X(notification, notificationZoomEnd)                   \
  X(notification, notificationPanBegin)                  \
  X(notification, notificationPanEnd)                    \
  X(notification, notificationScrollDidEnd)              \
  X(notification, notificationDidScrollToTop)            \
  X(notification, notificationAnimatedScrollBegin)       \
  X(notification, notificationAnimatedScrollEnd)         \
  X(notification, notificationScrollViewDidEndDragging)  \
  X(notification, notificationDocumentViewOrientationChanged)
BB_DECLARE_CONSTANTS(MiraPanAndZoomScrollViewConstants, MIRA_PAN_AND_ZOOM_SCROLL_VIEW_CONSTANTS);
