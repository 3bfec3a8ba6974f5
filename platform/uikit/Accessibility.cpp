/*
 * Keeps one process-wide flag for the screen reader and turns its changes, and whatever is to be
 * spoken, into notifications on the default centre.
 */
#include "platform/uikit/Accessibility.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/NotificationCenter.h"

namespace mira::ui {

namespace {
// The environment is read once, on first use, and only the exact value "1" turns the flag on.
std::atomic<bool>& running() {
  static std::atomic<bool> value{[] {
    const char* v = std::getenv("MIRA_VOICEOVER");
    return v && std::strcmp(v, "1") == 0;
  }()};
  return value;
}
}  // namespace

bool UIAccessibilityIsVoiceOverRunning() { return running().load(std::memory_order_relaxed); }
void setVoiceOverRunning(bool value) {
  // The exchange stores the new value before posting, so an observer that asks gets the new
  // answer, and setting the same value again posts nothing.
  if (running().exchange(value, std::memory_order_relaxed) != value)
    platform::NotificationCenter::defaultCenter().postNotificationName(kUIAccessibilityVoiceOverStatusChanged);
}

void UIAccessibilityPostNotification(const std::string& notification) {
  platform::NotificationCenter::defaultCenter().postNotificationName(notification);
}

void UIAccessibilityPostAnnouncement(const std::string& text) {
  platform::NotificationCenter::defaultCenter().postNotificationName(
      kUIAccessibilityAnnouncementNotification, nullptr,
      platform::Value(platform::Value::Dictionary{{kUIAccessibilityAnnouncementKey, platform::Value(text)}}));
}

}  // namespace mira::ui
