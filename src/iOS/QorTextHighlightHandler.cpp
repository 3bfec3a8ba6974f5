/*
 * Rebuilds and re-places the overlay views of the current search hit. A new hit replaces the whole
 * list: each rectangle is converted to galley pixels for the view's frame and is also kept in page
 * space. A page change posts a later pass over the same list, which attaches or detaches views by
 * page. Both paths act on overlays_ and reach the page view through the manager.
 */
#include "reader_ios_src/QorTextHighlightHandler.h"

#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorThreadManager.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "zq/SelectionRangeBounds.h"

namespace talvoreader {

namespace {

constexpr double kOverlayOpacity = 0.3;

// Turns pixel edges into an origin and size in points: edges 20 to 60 at scale 2 give origin 10
// and width 20.
mira::platform::Rect dividedByScale(const zq::RealRect& r, double s) {
  return mira::platform::Rect::make(r.x1 / s, r.y1 / s, (r.x2 - r.x1) / s, (r.y2 - r.y1) / s);
}

}  // namespace

QorTextHighlightHandler::~QorTextHighlightHandler() { overlays_.clear(); }

void QorTextHighlightHandler::updateTextHighlightView(const zq::SelectionRangeBounds* bounds, uint32_t color) {
  QorDocViewManager* m = getManager();
  // The detach must come before the clear, while the list still holds the views; without a manager
  // the list is simply emptied.
  for (const auto& overlay : overlays_)
    if (m) m->detachPlatformView(overlay.get());
  overlays_.clear();
  // The reflowed column paints the hit itself, where its line is: an overlay placed by the page's
  // geometry would mark another place.
  if (!bounds || !m || m->getViewMode() == kViewModeReflow) return;
  QorDocViewNavigationState* nav = m->getNavigationState();
  const double s = zqdev::mainScreenScale();
  // Each channel is a byte scaled to 0..1: 0xFFFF8000 gives red 1.0, green about 0.5 and blue 0.
  const auto colour = mira::platform::Color::rgba(((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                                  (color & 0xFF) / 255.0, kOverlayOpacity);
  for (const zq::RealRect& r : bounds->rects) {
    QorRect g;
    if (nav) g = nav->pageRectToGalleyIntegral(r, bounds->page, m->getZoomLevel(), m->getViewMode());
    const zq::RealRect galley{static_cast<double>(g.x0), static_cast<double>(g.y0), static_cast<double>(g.x1),
                              static_cast<double>(g.y1)};
    auto overlay = mira::platform::make<QorTextHighlightView>(dividedByScale(galley, s));
    // The frame fits only the present zoom, so the untransformed page rectangle is stored too.
    overlay->setDocRect(dividedByScale(r, s));
    overlay->setPageNum(bounds->page);
    overlay->setBackgroundColor(colour);
    overlays_.push_back(overlay);
    m->attachPlatformView(overlay.get());
  }
}

void QorTextHighlightHandler::PageNumChanged(QorPageNum, bool) {
  QorDocViewManager* m = getManager();
  if (!m || m->getViewMode() == kViewModeContinuous || overlays_.empty()) return;
  // After the current event; the handler may be gone by then.
  std::weak_ptr<int> alive = alive_;
  QorThreadManager::postFunctionToUIThreadDelayed(
      nullptr,
      [this, alive] {
        if (alive.lock()) attachOverlaysOfCurrentPages();
      },
      0);
}

void QorTextHighlightHandler::attachOverlaysOfCurrentPages() {
  QorDocViewManager* m = getManager();
  if (!m) return;
  // A right page of -1 means there is no second page.
  QorPageNum left = m->getCurrentPage(), right = -1;
  if (m->getViewMode() == kViewModeTwoUp)
    if (QorDocViewNavigationState* nav = m->getNavigationState()) nav->spreadOf(left, &left, &right);
  // The views are kept alive across the broadcasts, which may remove them from their superview.
  const std::vector<mira::platform::Ref<QorTextHighlightView>> overlays = overlays_;
  for (const auto& overlay : overlays) {
    const int32_t page = overlay->pageNum();
    // With pages 4 and 5 as the spread, overlays of 4 and 5 are attached and one of page 6 is
    // detached.
    if (page == left || (right >= 0 && page == right)) {
      m->attachPlatformView(overlay.get());
    } else {
      m->detachPlatformView(overlay.get());
    }
  }
}

}  // namespace talvoreader
