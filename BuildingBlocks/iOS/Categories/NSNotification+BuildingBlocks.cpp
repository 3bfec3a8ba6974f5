/*
 * Compares the application's current status-bar orientation with the one in the notification and
 * reports whether one is portrait and the other landscape.
 */
#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"

#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"

using mira::platform::Application;

namespace {

// 1 and 2 are the portrait orientations, 3 and 4 the landscape ones.
int CheckedOrientation(int64_t value) {
  // The check is made on the 64-bit value, before narrowing could wrap a large number into the
  // range.
  if (value < 1 || value > 4) mira::platform::consistencyFailure(__FILE__, __func__, __LINE__);
  return static_cast<int>(value);
}

}  // namespace

bool NSNotification_BuildingBlocks::orientationEffectivelyChanged(const mira::platform::Notification& notification) {
  const int current = CheckedOrientation(static_cast<int>(Application::shared().statusBarOrientation()));
  const auto& entry = notification.userInfo[Application::kStatusBarOrientationUserInfoKey];
  const auto other = entry.isNumber() ? entry.asInteger() : std::nullopt;
  if (!other) mira::platform::consistencyFailure(__FILE__, __func__, __LINE__);
  const bool otherPortrait = CheckedOrientation(*other) <= 2;
  // Orientations 1 and 2 give false, both being portrait; 1 and 3 give true.
  return (current <= 2) != otherPortrait;
}
