// Whether a status-bar orientation notification turned the interface between portrait and
// landscape (a turn by 180 degrees does not count).
#pragma once

#include "platform/foundation/NotificationCenter.h"

// NSNotification(BuildingBlocks)
struct NSNotification_BuildingBlocks {
  // The notification carries the other orientation under the status-bar orientation key; the
  // application answers the current one. Used on any other notification, it is the consistency stop.
  static bool orientationEffectivelyChanged(const mira::platform::Notification& notification);
};
