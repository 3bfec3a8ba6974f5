// The screen's input: a person's touches, keys and text (or a script's, which stand for them)
// enter by one window, the main window of the session, and go where a screen sends them:
//   a touch sequence goes to the topmost visible window that takes its first touch (the point
//   inside it, the window interactive and not transparent: a dimmed alert or sheet window takes the
//   whole screen, the touch visualizer none) and stays with it until its last finger lifts; a
//   sequence whose window goes away mid-way is dropped;
//   text and keys go to the key window, where the first responder is;
//   system events, and touches no visible window takes, go to the window they entered by.
// Other windows take what they are sent themselves, as tests of a single window expect.
#pragma once

#include "platform/uikit/Window.h"

namespace mira::ui {

// Makes `window` the one the screen's input enters by (its sendEvent routes as above).
void SetReceivesScreenInput(Window& window, bool receives);
bool ReceivesScreenInput(const Window& window);
// Routes one event of the screen's input that entered by `entry`.
void SendScreenEvent(Window& entry, const Event& e);

}  // namespace mira::ui
