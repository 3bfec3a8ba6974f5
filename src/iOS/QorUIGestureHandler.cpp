/*
 * Turns taps near the left or right screen edge into page changes, except in continuous view mode.
 * WantsTapGesture runs isEdgeTap with perform off, so claiming a tap moves nothing;
 * HandleTapGesture repeats the test with perform on and turns the page. Each Wants call also
 * dismisses active instructional toasts, even when it declines the gesture.
 */
#include "talvoreader/iOS/QorUIGestureHandler.h"

#include "platform/uikit/Screen.h"
#include "talvoreader/QorDocViewManager.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"

namespace talvoreader {

namespace {
constexpr int kInstructionalToastStyle = 1;
}  // namespace

bool QorUIGestureHandler::WantsDragGesture(GestureID, QorPageNum, QorPoint) {
  MiraToast::dismissActiveToastsOfStyle(kInstructionalToastStyle);
  return false;
}

bool QorUIGestureHandler::WantsLongPressGesture(GestureID, QorPageNum, QorPoint) {
  MiraToast::dismissActiveToastsOfStyle(kInstructionalToastStyle);
  return false;
}

bool QorUIGestureHandler::WantsTapGesture(GestureID, QorPageNum, QorPoint point) {
  MiraToast::dismissActiveToastsOfStyle(kInstructionalToastStyle);
  return isEdgeTap(point, false);
}

GestureResponse QorUIGestureHandler::HandleTapGesture(bool handledPreviously, GestureID, QorPageNum, QorPoint point) {
  if (handledPreviously) return kGestureNotHandled;
  return isEdgeTap(point, true) ? kGestureHandledStop : kGestureNotHandled;
}

bool QorUIGestureHandler::isEdgeTap(QorPoint point, bool perform) {
  QorDocViewManager* m = getManager();
  if (!m || m->getViewMode() == kViewModeContinuous) return false;
  const QorSize screen = m->getScreenSize();
  const double scale = mira::ui::Screen::mainScreen().scale();
  const QorPoint scroll = m->getScrollOffset();
  // Bands at the top and bottom never turn pages; at scale 2 each is 88 high.
  const int32_t margin = static_cast<int32_t>(static_cast<float>(scale) * 44.0f);
  const int64_t vx = int64_t{point.x} - scroll.x;
  const int64_t vy = int64_t{point.y} - scroll.y;
  if (vy < margin || vy > screen.height - margin) return false;
  const int32_t edge = static_cast<int32_t>(screen.width * 0.18);
  const QorPageNum page = m->getCurrentPage();
  // With a width of 1000, edge is 180: vx below 180 goes back and vx above 820 goes forward. On
  // page 0 a left tap matches neither test and stays unhandled.
  if (page >= 1 && vx < edge) {
    if (perform) m->goToPage(page - 1, true);
    return true;
  }
  if (page >= m->getNumPages() - 1) return false;
  if (vx > screen.width - edge) {
    if (perform) m->goToPage(page + 1, true);
    return true;
  }
  return false;
}

}  // namespace talvoreader
