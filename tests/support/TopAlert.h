// The alert on top of the others, as a person sees it: its message, and a press on one of its
// buttons by the button's title.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/uikit/AlertView.h"

namespace mira::testkit {

// The message of the alert on top; empty when no alert shows.
inline std::string TopAlertMessage() {
  auto alerts = mira::ui::AlertView::visibleAlerts();
  return alerts.empty() ? std::string() : alerts.back()->message();
}

// Presses the button titled `title` of the alert on top; a failure of the test when no alert shows
// or it has no such button.
inline void PressTopAlertButton(const std::string& title) {
  auto alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_FALSE(alerts.empty());
  auto* a = alerts.back();
  for (int i = 0; i < a->numberOfButtons(); ++i)
    if (a->buttonTitleAtIndex(i) == title) return a->dismissWithClickedButtonIndex(i, false);
  FAIL() << "no button " << title;
}

// Cancels the alerts a test left up, the one on top first and at most `most` of them, `settle` run
// after each (the main loop turned, the clock moved on) so that the one below shows.
inline void CancelLeftAlerts(int most, const std::function<void()>& settle = {}) {
  for (int i = 0; i < most && !mira::ui::AlertView::visibleAlerts().empty(); ++i) {
    auto* a = mira::ui::AlertView::visibleAlerts().back();
    a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
    if (settle) settle();
  }
}

}  // namespace mira::testkit
