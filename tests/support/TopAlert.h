// The alert on top of the others, as a person sees it: its message, and a press on one of its
// buttons by the button's title.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace mira::testkit
