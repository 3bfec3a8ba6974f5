// The scroll view in which document pages are shown, panned and pinch-zoomed. In continuous mode
// the document view controller makes one for the whole document (page -1); the single-page
// containers make one per page, of which one is active at a time.
//
// It never paints page content itself. Each layout pass works out which tiles the visible area
// needs, makes or reuses render views for them (image-backed views placed through the layout
// canvas when tiles live in memory-mapped buffers, otherwise a grid of tile-sized drawn views),
// drops the views that scrolled away or went stale after a zoom, and keeps the z-order of render
// views, handler overlays (platform views) and floating views. It is its own scroll-view delegate
// and keeps the scroll offset and zoom of the document's navigation state in step with the scroll
// view: scrolls and pinches are written into the state, and zooms and offsets the state pushes
// (through its bridge handler) are applied here. During a pinch, one stretched view (single page)
// or a few stretched thumbnails (continuous) stand in for the content, and render views and
// platform views are moved and scaled from their cached fractional locations.
//
// As a document-view handler it zooms on double taps, hosts the other handlers' platform views and
// popovers while it is the active view, and brings an edited text field (or its caret) into sight
// above the keyboard. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "BuildingBlocks/iOS/MiraPanAndZoomScrollViewBase.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ScrollView.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewProtocol.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

namespace talvoreader {

class MiraImageBackedRenderView;
class QorDocViewManager;

class MiraPanAndZoomScrollView : public MiraPanAndZoomScrollViewBase,
                                 public mira::ui::ScrollViewDelegate,
                                 public QorDocViewHandlerProtocol,
                                 public MiraPanAndZoomScrollViewProtocol {
 public:
  // A view's location as fractions of the content: centre x and y over content width and height
  // (origin), bounds size over content size (size).
  struct ViewLocation {
    mira::platform::Ref<mira::ui::View> view;
    mira::platform::Rect fraction;
  };
  // Ordered by the view's address.
  using ViewLocations = std::map<const mira::ui::View*, ViewLocation>;

  // initWithFrame:docController:showingPage:withScrollOffset: — `page` -1 shows the whole document
  // (and activates the view); `scrollOffset` is used only then.
  MiraPanAndZoomScrollView(const mira::platform::Rect& frame, MiraWeakDocController controller, int32_t page,
                           mira::platform::Point scrollOffset);
  ~MiraPanAndZoomScrollView() override;

  // --- Properties ---
  const MiraWeakDocController& docController() const { return controller_; }
  int32_t pageNum() override { return page_; }
  bool active() override { return active_; }
  bool actuallyZooming() const { return actuallyZooming_; }
  bool actuallyZoomingToRect() const { return actuallyZoomingToRect_; }
  bool actuallyChangingOrientation() const { return actuallyChangingOrientation_; }
  bool suppressUpdateZoom() const { return suppressUpdateZoom_; }
  mira::ui::View* viewForZooming() const { return viewForZooming_.get(); }
  mira::ui::View* scalingRenderView() const { return scalingRenderView_.get(); }
  // Owned by the document-view manager; null while the view is in no superview.
  MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  // The scroll view's zoom scale over the navigation state's zoom level.
  double zoomRatio() const { return zoomRatio_; }
  const ViewLocations& viewLocations() const { return viewLocations_; }
  mira::platform::Rect bounds() const override { return mira::ui::View::bounds(); }

  // --- Subview collections, in subview order ---
  // The drawn and image-backed render views, then the scaling render view when there is one.
  std::vector<mira::ui::View*> renderViews() const;
  std::vector<mira::ui::View*> renderViewsThatAreZoomed(bool zoomed) const;
  std::vector<mira::ui::View*> zoomedRenderViews() const { return renderViewsThatAreZoomed(true); }
  std::vector<mira::ui::View*> unzoomedRenderViews() const { return renderViewsThatAreZoomed(false); }
  std::vector<mira::ui::View*> thumbnailRenderViews() const;
  std::vector<mira::ui::View*> miraPlatformViews() const;
  std::vector<mira::ui::View*> floatingViews() const;

  // --- Life cycle ---
  void didMoveToSuperview() override;
  void activate();
  void deactivate();
  // Cuts the view off from its controller.
  void detach();
  // Readies a recycled page view for another page.
  void resetFrame(const mira::platform::Rect& frame, int32_t page);
  void didReceiveMemoryWarning();
  void disableNavigationGestures();
  void enableNavigationGestures();

  // --- Handler operations ---
  void handlerWillBeDestroyed() override;
  void requestCanvasRedraw(QorTileKey key) override;
  void updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset, bool animate) override;
  void pageNumChanged(QorPageNum page, bool animate) override;
  int gesturePriority() override { return 1001; }
  bool wantsDoubleTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse handleDoubleTapGesture(GestureID gesture, QorPageNum page, QorPoint point,
                                         bool handledPreviously) override;
  void attachPlatformView(mira::ui::View* view) override;
  void detachPlatformView(mira::ui::View* view) override;
  void presentPopover(mira::ui::PopoverController* popover, const mira::platform::Rect& fromRect,
                      uint32_t arrowDirections, bool animated,
                      const QorDocViewHandler::RePresentBlock& rePresentBlock) override;

  // --- Layout ---
  void layoutSubviews() override;
  // Keys go to the document's controller, which knows the view mode and the pages.
  bool keyDown(const mira::ui::KeyPress& key) override;
  // A wheel scroll has no end of its own: once the wheel has rested for ScrollView::kWheelZoomRest
  // seconds it ends as a deceleration does (notificationScrollDidEnd), so that what stands over
  // the page (a context menu) follows it there.
  bool wheel(const mira::ui::WheelInput& input) override;
  void layoutUpdateContentSize();
  void layoutRemoveScrolledAwayViewTiles();
  void layoutCreateNeededTiles();
  void layoutStaleTransformedViews();
  void layoutRefreshZOrder();
  // The image-backed render view showing `tile` (frame in points), made when there is none.
  MiraImageBackedRenderView* guaranteeRenderView(const mira::platform::Rect& frame, const QorTileKey& tile,
                                                 int32_t state, const mira::platform::Ref<mira::platform::Image>& image);
  void guaranteeRenderViewWithFrame(const mira::platform::Rect& frame, const QorTileKey& tile, int32_t state,
                                    double zoom, const mira::platform::Ref<mira::platform::Image>& image,
                                    bool supportParagraphBBoxesDrawing) override;
  bool hasUnzoomedRenderViewAtPoint(mira::platform::Point point) const;
  void removeUnneededLowFidelityViews() override;
  void updatePageViews();
  void cacheViewFractionalLocation(mira::ui::View* view);
  void didAddSubview(mira::ui::View* view) override;
  void willRemoveSubview(mira::ui::View* view) override;
  void correctForPlatformViewRoundingError();
  double adjustToStandardZoomLevelIfClose(double zoom) const;
  mira::platform::Size adjustToScreenSizeLevelIfClose(mira::platform::Size size) const;

  // --- Scrolling and zooming ---
  void scrollViewDidScroll(mira::ui::ScrollView* scrollView) override;
  void scrollViewWillBeginDragging(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidEndDragging(mira::ui::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewWillBeginDecelerating(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidEndDecelerating(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidScrollToTop(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidEndScrollingAnimation(mira::ui::ScrollView* scrollView) override;
  mira::ui::View* viewForZoomingInScrollView(mira::ui::ScrollView* scrollView) override;
  void scrollViewWillBeginZooming(mira::ui::ScrollView* scrollView, mira::ui::View* view) override;
  void scrollViewDidZoom(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidEndZooming(mira::ui::ScrollView* scrollView, mira::ui::View* view, double scale) override;

  // Offsets land on whole device pixels, as the platform's scroll view keeps them: the pages are
  // never resampled between pixels, and the offset the navigation state holds is the one shown.
  void setContentOffset(mira::platform::Point offset) override;
  void zoomToRect(const mira::platform::Rect& rect, bool animated) override;
  // Hides the platform's animated form (callers hold this class).
  void setContentOffset(mira::platform::Point offset, bool animated);
  void setContentInset(const mira::platform::EdgeInsets& inset) override;
  void setContentSize(mira::platform::Size size) override;
  void setupScalingRenderView();
  void setupScalingContinuousThumbnails();
  void tearDownScalingContinuousThumbnails();
  void adjustRectsForZoom();
  // Called by the owning controller or container around an interface rotation.
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration);
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation from);

  // --- Keyboard ---
  void scrollViewToVisible(mira::ui::View* view, const mira::platform::Rect& rect) override;
  // Does nothing: the platform's own scrolling to a first responder never moves the pages.
  void scrollRectToVisible(const mira::platform::Rect& rect, bool animated);
  void keyboardDidChangeFrame(const mira::platform::Notification& notification);

  // Tests choose the tile strategy (true: image-backed views of memory-mapped tiles, false: the
  // grid of drawn views) in place of the device's; nullopt restores the device's.
  static void setUseMemoryMappedTilePathForTesting(std::optional<bool> use);

 private:
  static bool memoryMappedTilePath();
  static bool gpuRenderingSupported();
  // GPU rendering off, or CoreVideo textures on.
  static bool cpuPath();
  QorDocViewManager* manager() const;
  // The counters of gesture kinds 0 (scrolling) and 1 (zooming) are both zero.
  bool zoomingAllowed() const;
  // `caret`: the rectangle is already a text view's caret, which is not replaced again.
  void scrollToVisible(mira::ui::View* view, const mira::platform::Rect& rect, bool caret);

  MiraWeakDocController controller_;
  int32_t page_ = -1;
  bool active_ = false;
  bool actuallyZooming_ = false;
  bool actuallyZoomingToRect_ = false;
  bool actuallyChangingOrientation_ = false;
  bool suppressUpdateZoom_ = false;
  mira::platform::Ref<mira::ui::View> viewForZooming_;
  mira::platform::Ref<mira::platform::Timer> wheelScrollEnd_;
  mira::platform::Ref<mira::ui::View> scalingRenderView_;
  MiraDocViewHandler* docViewHandler_ = nullptr;
  double zoomRatio_ = 1;
  ViewLocations viewLocations_;
};

}  // namespace talvoreader
