/*
 * Checks which status bar notifications count as a real change of orientation. The old orientation
 * travels in the notification's user info while the new one is read from the shared Application,
 * so the application must be set before each question. Both tests change process-wide state, the
 * orientation or the failure handler, and put it back at their end.
 */
#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"

namespace {

using mira::platform::Application;
using mira::platform::InterfaceOrientation;
using mira::platform::Notification;
using mira::platform::Value;

// Takes any Value and not just an orientation, so the same helper also builds the malformed
// notifications.
Notification StatusBarChange(Value old) {
  return {Application::kDidChangeStatusBarOrientationNotification, nullptr,
          Value::Dictionary{{Application::kStatusBarOrientationUserInfoKey, std::move(old)}}};
}

TEST(NSNotificationBuildingBlocksTest, OnlyATurnBetweenPortraitAndLandscapeCounts) {
  using O = InterfaceOrientation;
  struct Case {
    O old, current;
    bool changed;
  };
  const Case cases[] = {
      {O::Portrait, O::LandscapeLeft, true},          {O::LandscapeRight, O::Portrait, true},
      {O::PortraitUpsideDown, O::LandscapeRight, true}, {O::Portrait, O::PortraitUpsideDown, false},
      {O::LandscapeLeft, O::LandscapeRight, false},   {O::Portrait, O::Portrait, false},
  };
  auto& app = Application::shared();
  const O before = app.statusBarOrientation();
  // Portrait to upside down, or one landscape side to the other, keeps the width and height of the
  // screen and so does not count.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.old)) + " to " + std::to_string(int(c.current)));
    app.setStatusBarOrientation(c.current);
    EXPECT_EQ(NSNotification_BuildingBlocks::orientationEffectivelyChanged(StatusBarChange(int(c.old))), c.changed);
  }
  app.setStatusBarOrientation(before);
}

TEST(NSNotificationBuildingBlocksTest, ANotificationWithoutAnOrientationIsAProgrammingError) {
  // The handler throws, which turns a failed consistency check into an exception that EXPECT_THROW
  // can see.
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw std::logic_error("consistency"); });
  // In turn: no value, text instead of a number, and the numbers just below and just above the
  // four orientations.
  for (const Value& bad : {Value(), Value("portrait"), Value(0), Value(5)}) {
    EXPECT_THROW(NSNotification_BuildingBlocks::orientationEffectivelyChanged(StatusBarChange(bad)), std::logic_error);
  }
  EXPECT_THROW(NSNotification_BuildingBlocks::orientationEffectivelyChanged(Notification{"other", nullptr, Value()}),
               std::logic_error);
  mira::platform::setConsistencyFailureHandler(previous);
}

}  // namespace
