// The reader's first handler: turns the page on a tap near the left or right edge of the screen
// (outside continuous mode) and dismisses the instructional toasts when a gesture starts.
#pragma once

#include "talvoreader/QorDocViewHandler.h"

namespace talvoreader {

class QorUIGestureHandler : public QorDocViewHandler {
 public:
  int gesturePriority() override { return 1000; }
  bool WantsDragGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  bool WantsLongPressGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  bool WantsTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleTapGesture(bool handledPreviously, GestureID gesture, QorPageNum page, QorPoint point) override;
  bool ignoreGesturesDuringOnScreenRendering() override { return false; }

  // Whether a tap at the galley point turns the page (and, with `perform`, turns it). Bands 44
  // points tall at the top and bottom never do; the outer 18% on each side do.
  bool isEdgeTap(QorPoint point, bool perform);
};

}  // namespace talvoreader
