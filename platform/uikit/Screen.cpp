#include "platform/uikit/Screen.h"

namespace mira::ui {

Screen& Screen::mainScreen() {
  static Screen screen;
  return screen;
}

}  // namespace mira::ui
