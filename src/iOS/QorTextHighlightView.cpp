/*
 * Works out an overlay's galley rectangle afresh on each call, so the answer follows the manager's
 * zoom and mode of that moment.
 */
#include "reader_ios_src/QorTextHighlightView.h"

#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"

namespace talvoreader {

MiraPlatformView::IntegralRect QorTextHighlightView::getQorRect(QorDocViewManager* manager) {
  QorDocViewNavigationState* nav = manager ? manager->getNavigationState() : nullptr;
  if (!nav) return {};
  const double s = zqdev::mainScreenScale();
  // Undoes the division by the screen scale: origin 10 and width 20 at scale 2 become the edges 20
  // and 60 that the page transform takes.
  const double x0 = docRect_.origin.x * s, y0 = docRect_.origin.y * s;
  const zq::RealRect page{x0, y0, x0 + docRect_.size.width * s, y0 + docRect_.size.height * s};
  const QorRect g = nav->pageRectToGalleyIntegral(page, pageNum_, manager->getZoomLevel(), manager->getViewMode());
  const zq::IntegralRect r(zq::RealRect{static_cast<double>(g.x0), static_cast<double>(g.y0), static_cast<double>(g.x1),
                                        static_cast<double>(g.y1)});
  return {r.left, r.top, r.right, r.bottom};
}

}  // namespace talvoreader
