// Whether a screen reader is running (the platform's VoiceOver question). This machine has none that
// the program talks to: the answer is MIRA_VOICEOVER=1 in the environment at start, and tests set it.
//
// What a screen reader is told goes out as notifications of the default centre under the platform's
// names (the page-scrolled one after a three-finger scroll), so that tests and tools can follow them.
#pragma once

#include <string>

namespace mira::ui {

bool UIAccessibilityIsVoiceOverRunning();
// A change of the answer posts kUIAccessibilityVoiceOverStatusChanged on the default centre.
void setVoiceOverRunning(bool running);

// The direction of a three-finger scroll, as the platform numbers them.
enum class AccessibilityScrollDirection : int { Right = 1, Left = 2, Up = 3, Down = 4, Next = 5, Previous = 6 };

inline constexpr const char kUIAccessibilityPageScrolledNotification[] = "UIAccessibilityPageScrolledNotification";
inline constexpr const char kUIAccessibilityVoiceOverStatusChanged[] = "UIAccessibilityVoiceOverStatusChanged";

// Tells the screen reader `notification` (posted on the default centre with no sender).
void UIAccessibilityPostNotification(const std::string& notification);

// An announcement the screen reader speaks: kUIAccessibilityAnnouncementNotification with the text
// under kUIAccessibilityAnnouncementKey in the user info.
inline constexpr const char kUIAccessibilityAnnouncementNotification[] = "UIAccessibilityAnnouncementNotification";
inline constexpr const char kUIAccessibilityAnnouncementKey[] = "announcement";
void UIAccessibilityPostAnnouncement(const std::string& text);

}  // namespace mira::ui
