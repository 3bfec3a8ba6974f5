// Whether a screen reader is running (the platform's VoiceOver question). This machine has none that
// the program talks to: the answer is MIRA_VOICEOVER=1 in the environment at start, and tests set it.
#pragma once

namespace mira::ui {

bool UIAccessibilityIsVoiceOverRunning();
void setVoiceOverRunning(bool running);

}  // namespace mira::ui
