// The side drawer's overridable constants: the edge strip that starts a pull, the band beside an
// open overlay drawer that takes the dismissing gestures, the flick speed that decides a release,
// and the durations of the hide animation and of the automatic hide.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define MIRA_DOCUMENT_VIEW_DRAWER_HANDLER_CONSTANTS(X) \
  X(float, edgeWidth, 2.0f)                           \
  X(float, dismissalViewWidth, 66.0f)                 \
  X(float, hideDrawerVelocityThreshold, 3.0f)         \
  X(double, hideDrawerAnimationDuration, 0.5)         \
  X(double, hideDrawerAfterDelayDuration, 3.0)
BB_DECLARE_CONSTANTS(MiraDocumentViewDrawerHandlerConstants, MIRA_DOCUMENT_VIEW_DRAWER_HANDLER_CONSTANTS);
