// A button and a navigation bar that agree on who took a touch: once a no-slop button has been hit
// for an event, the button and the bar both answer that button for the same event (same time
// stamp), whatever their own hit tests would give. The record of the last such event is shared by
// all instances; hit testing runs on the main thread only.
#pragma once

#include "platform/uikit/Control.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/Touch.h"

class BBNoSlopUIButton : public mira::ui::Button {
 public:
  using Button::Button;
  // The recorded view for a recorded time stamp; otherwise the platform's hit test, recorded when
  // it finds a view.
  mira::ui::View* hitTest(mira::platform::Point point, const mira::ui::Event& event);
  using Button::hitTest;
};

class BBNoSlopUINavigationBar : public mira::ui::NavigationBar {
 public:
  using NavigationBar::NavigationBar;
  // The recorded view for a recorded time stamp; otherwise the platform's hit test.
  mira::ui::View* hitTest(mira::platform::Point point, const mira::ui::Event& event);
  using NavigationBar::hitTest;
};

// The shared record, for tests: forgets the last event.
void BBNoSlopResetTouchRecord();
