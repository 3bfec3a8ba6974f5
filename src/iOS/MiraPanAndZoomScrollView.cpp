#include "reader_ios_src/MiraPanAndZoomScrollView.h"

#include "reader_ios_src/MiraRenderView.h"

namespace talvoreader {

using mira::platform::EdgeInsets;
using mira::platform::Image;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using mira::ui::ScrollView;
using mira::ui::View;

MiraPanAndZoomScrollView::MiraPanAndZoomScrollView(const Rect& frame, MiraWeakDocController controller, int32_t page,
                                                   Point scrollOffset)
    : MiraPanAndZoomScrollViewBase(frame), controller_(std::move(controller)), page_(page) {
  delegate = this;
  if (page == -1) ScrollView::setContentOffset(scrollOffset);
}

MiraPanAndZoomScrollView::~MiraPanAndZoomScrollView() = default;

QorDocViewManager* MiraPanAndZoomScrollView::manager() const { return MiraDocViewManagerOf(controller_.lock()); }
bool MiraPanAndZoomScrollView::zoomingAllowed() const { return false; }

std::vector<View*> MiraPanAndZoomScrollView::renderViews() const { return {}; }
std::vector<View*> MiraPanAndZoomScrollView::renderViewsThatAreZoomed(bool) const { return {}; }
std::vector<View*> MiraPanAndZoomScrollView::thumbnailRenderViews() const { return {}; }
std::vector<View*> MiraPanAndZoomScrollView::miraPlatformViews() const { return {}; }
std::vector<View*> MiraPanAndZoomScrollView::floatingViews() const { return {}; }

void MiraPanAndZoomScrollView::didMoveToSuperview() {}
void MiraPanAndZoomScrollView::activate() { active_ = true; }
void MiraPanAndZoomScrollView::deactivate() { active_ = false; }
void MiraPanAndZoomScrollView::detach() {
  active_ = false;
  controller_ = nullptr;
}
void MiraPanAndZoomScrollView::resetFrame(const Rect& frame, int32_t page) {
  setFrame(frame);
  page_ = page;
}
void MiraPanAndZoomScrollView::didReceiveMemoryWarning() {}
void MiraPanAndZoomScrollView::disableNavigationGestures() { setScrollEnabled(false); }
void MiraPanAndZoomScrollView::enableNavigationGestures() { setScrollEnabled(true); }

void MiraPanAndZoomScrollView::handlerWillBeDestroyed() { docViewHandler_ = nullptr; }
void MiraPanAndZoomScrollView::requestCanvasRedraw(QorTileKey) {}
void MiraPanAndZoomScrollView::updateZoom(double, zq::IntegralSize, zq::IntegralPoint, bool) {}
void MiraPanAndZoomScrollView::pageNumChanged(QorPageNum, bool) {}
bool MiraPanAndZoomScrollView::wantsDoubleTapGesture(GestureID, QorPageNum, QorPoint) { return active_; }
GestureResponse MiraPanAndZoomScrollView::handleDoubleTapGesture(GestureID, QorPageNum, QorPoint, bool) {
  return kGestureHandledStop;
}
void MiraPanAndZoomScrollView::attachPlatformView(View*) {}
void MiraPanAndZoomScrollView::detachPlatformView(View*) {}
void MiraPanAndZoomScrollView::presentPopover(mira::ui::PopoverController*, const Rect&, uint32_t, bool,
                                              const QorDocViewHandler::RePresentBlock&) {}

void MiraPanAndZoomScrollView::layoutSubviews() { ScrollView::layoutSubviews(); }
void MiraPanAndZoomScrollView::layoutUpdateContentSize() {}
void MiraPanAndZoomScrollView::layoutRemoveScrolledAwayViewTiles() {}
void MiraPanAndZoomScrollView::layoutCreateNeededTiles() {}
void MiraPanAndZoomScrollView::layoutStaleTransformedViews() {}
void MiraPanAndZoomScrollView::layoutRefreshZOrder() {}
MiraImageBackedRenderView* MiraPanAndZoomScrollView::guaranteeRenderView(const Rect&, const QorTileKey&, int32_t,
                                                                         const Ref<Image>&) {
  return nullptr;
}
void MiraPanAndZoomScrollView::guaranteeRenderViewWithFrame(const Rect& frame, const QorTileKey& tile, int32_t state,
                                                            double, const Ref<Image>& image, bool) {
  guaranteeRenderView(frame, tile, state, image);
}
bool MiraPanAndZoomScrollView::hasUnzoomedRenderViewAtPoint(Point) const { return false; }
void MiraPanAndZoomScrollView::removeUnneededLowFidelityViews() {}
void MiraPanAndZoomScrollView::updatePageViews() {}
void MiraPanAndZoomScrollView::cacheViewFractionalLocation(View*) {}
void MiraPanAndZoomScrollView::didAddSubview(View*) {}
void MiraPanAndZoomScrollView::willRemoveSubview(View*) {}
void MiraPanAndZoomScrollView::correctForPlatformViewRoundingError() {}
double MiraPanAndZoomScrollView::adjustToStandardZoomLevelIfClose(double zoom) const { return zoom; }
Size MiraPanAndZoomScrollView::adjustToScreenSizeLevelIfClose(Size size) const { return size; }

void MiraPanAndZoomScrollView::scrollViewDidScroll(ScrollView*) {}
void MiraPanAndZoomScrollView::scrollViewWillBeginDragging(ScrollView*) {}
void MiraPanAndZoomScrollView::scrollViewDidEndDragging(ScrollView*, bool) {}
void MiraPanAndZoomScrollView::scrollViewWillBeginDecelerating(ScrollView*) {}
void MiraPanAndZoomScrollView::scrollViewDidEndDecelerating(ScrollView*) {}
void MiraPanAndZoomScrollView::scrollViewDidScrollToTop(ScrollView*) {}
void MiraPanAndZoomScrollView::scrollViewDidEndScrollingAnimation(ScrollView*) {}
View* MiraPanAndZoomScrollView::viewForZoomingInScrollView(ScrollView*) { return nullptr; }
void MiraPanAndZoomScrollView::scrollViewWillBeginZooming(ScrollView*, View*) {}
void MiraPanAndZoomScrollView::scrollViewDidZoom(ScrollView*) {}
void MiraPanAndZoomScrollView::scrollViewDidEndZooming(ScrollView*, View*, double) {}

void MiraPanAndZoomScrollView::zoomToRect(const Rect& rect, bool animated) {
  actuallyZoomingToRect_ = true;
  ScrollView::zoomToRect(rect, animated);
}
void MiraPanAndZoomScrollView::setContentOffset(Point offset, bool animated) {
  ScrollView::setContentOffset(offset, animated);
}
void MiraPanAndZoomScrollView::setContentInset(const EdgeInsets& inset) { ScrollView::setContentInset(inset); }
void MiraPanAndZoomScrollView::setContentSize(Size size) { ScrollView::setContentSize(size); }
void MiraPanAndZoomScrollView::setupScalingRenderView() {}
void MiraPanAndZoomScrollView::setupScalingContinuousThumbnails() {}
void MiraPanAndZoomScrollView::tearDownScalingContinuousThumbnails() {}
void MiraPanAndZoomScrollView::adjustRectsForZoom() {}
void MiraPanAndZoomScrollView::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation, double) {
  actuallyChangingOrientation_ = true;
}
void MiraPanAndZoomScrollView::didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation) {
  actuallyChangingOrientation_ = false;
}

void MiraPanAndZoomScrollView::scrollViewToVisible(View*, const Rect&) {}
void MiraPanAndZoomScrollView::scrollRectToVisible(const Rect&, bool) {}
void MiraPanAndZoomScrollView::keyboardDidChangeFrame(const mira::platform::Notification&) {}

}  // namespace talvoreader
