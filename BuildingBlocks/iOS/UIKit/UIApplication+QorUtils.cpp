/*
 * Sends forced dismissal out as notifications on the default centre, controls whether the idle
 * timer may run, and answers whether the device is a tablet. Lock and unlock share one pending
 * timer and cancel it before they touch the application's flag, so an earlier countdown cannot end
 * a newer lock. The tablet answer comes from the first of three sources that has one, the test
 * value ahead of the others.
 */
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"

#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/SharingControllers.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPrefs.h"

BB_DEFINE_CONSTANTS_CLASS(UIApplicationConstants)
#define BB_CONSTANTS_CLASS UIApplicationConstants
UIAPPLICATION_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {
std::optional<bool> gTabletForTesting;
// The one pending unlock; cancelling it touches no other delayed work.
mira::platform::Ref<mira::platform::Timer>& PendingUnlock() {
  // Allocated once and never deleted, so no destructor runs on it at process exit.
  static auto* timer = new mira::platform::Ref<mira::platform::Timer>;
  return *timer;
}

void CancelPendingUnlock() {
  if (auto& pending = PendingUnlock()) {
    pending->invalidate();
    pending = nullptr;
  }
}

void Post(const std::string& name) { mira::platform::NotificationCenter::defaultCenter().postNotificationName(name); }
}  // namespace

void UIApplication_QorUtils::forceDismissPopovers() {
  Post(UIApplicationConstants::notificationForceDismissPopovers());
  mira::ui::PrintInteractionController::sharedPrintController().dismissAnimated(true);
}

void UIApplication_QorUtils::forceDismissModals() {
  Post(UIApplicationConstants::notificationForceDismissModals());
  mira::ui::PrintInteractionController::sharedPrintController().dismissAnimated(true);
}

void UIApplication_QorUtils::rePresentVisiblePopover() { Post(UIApplicationConstants::notificationRePresentVisiblePopover()); }

void UIApplication_QorUtils::lockScreenBrightness() {
  // Restarts the countdown: a second call 500 seconds after the first moves the unlock from 600 to
  // 1100 seconds.
  CancelPendingUnlock();
  const bool keepAwake = talvoreader::QorPrefs::shared().get_screenBrightnessLock();
  mira::platform::Application::shared().setIdleTimerDisabled(keepAwake);
  if (keepAwake) {
    // The callback leaves the fired timer in PendingUnlock; the next lock or unlock call clears
    // it.
    PendingUnlock() = mira::platform::Timer::scheduledTimerWithTimeInterval(
        kScreenBrightnessUnlockDelay, false,
        [](mira::platform::Timer&) { mira::platform::Application::shared().setIdleTimerDisabled(false); });
  }
}

void UIApplication_QorUtils::unlockScreenBrightness() {
  CancelPendingUnlock();
  mira::platform::Application::shared().setIdleTimerDisabled(false);
}

bool UIApplication_QorUtils::isTablet() {
  // Tests that a value is present, not that it is true, so a pinned false is an answer too.
  if (gTabletForTesting) return *gTabletForTesting;
  if (auto* app = talvoreader::QorApp::GetIfRegistered()) return app->isTablet();
  return mira::platform::DeviceProfile::current().idiom == mira::platform::UserInterfaceIdiom::Pad;
}

void UIApplication_QorUtils::setTabletForTesting(std::optional<bool> tablet) { gTabletForTesting = tablet; }
