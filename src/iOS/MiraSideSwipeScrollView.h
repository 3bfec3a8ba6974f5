// The single-page container that turns pages sideways: a horizontally paging scroll view, one page
// per width with `padding` points on each side of every page, whose pages in sight are shown by
// pan-and-zoom scroll views of one page each. Page views that leave the window go to a recycle set
// and are reset for the next page that comes into sight, so steady swiping builds no new views. One
// page view is active (it carries the document's view state and gestures); the container switches
// it when the paging settles on a page. As a document-view handler it follows page changes made
// elsewhere (scrolling for up to two pages, fading out and in for farther jumps), and it announces
// swipes by notifications: swipe begin and end, and the fractional page while the user drags or
// the content decelerates. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Application.h"
#include "platform/uikit/ScrollView.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPageAccessibility.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

namespace talvoreader {

class MiraPanAndZoomScrollView;
class QorDocViewManager;

class MiraSideSwipeScrollView : public mira::ui::ScrollView,
                                public mira::ui::ScrollViewDelegate,
                                public QorDocViewHandlerProtocol {
 public:
  // The key of the page number in the user info of notificationSideSwipeScrollPageChanged: the
  // fractional page (x / W) while swiping, the whole page after an accessibility scroll.
  static constexpr const char kPageUserInfoKey[] = "page";

  // initWithFrame:docController:showingPage: — the container's frame is `frame` widened by
  // `padding` on both sides; no page view exists until the first layout.
  MiraSideSwipeScrollView(const mira::platform::Rect& frame, MiraWeakDocController controller, int32_t page);
  ~MiraSideSwipeScrollView() override;

  // --- Properties ---
  bool actuallyChangingOrientation() const { return actuallyChangingOrientation_; }
  const MiraWeakDocController& docController() const { return controller_; }
  // Owned by the document-view manager.
  MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  const std::vector<mira::platform::Ref<MiraPanAndZoomScrollView>>& recycledPages() const { return recycledPages_; }
  const std::string& cachedPageText() const { return accessibility_.cachedPageText; }
  int32_t cachedTextPageNum() const { return accessibility_.cachedTextPageNum; }
  mira::platform::InterfaceOrientation lastInterfaceOrientation() const { return lastInterfaceOrientation_; }
  // The page of the active page view, -1 without one.
  int32_t activePageNum() const;

  // --- Page views ---
  // The subviews whose class is exactly MiraPanAndZoomScrollView, in subview order.
  std::vector<MiraPanAndZoomScrollView*> panAndZoomScrollViews() const;
  MiraPanAndZoomScrollView* activePanAndZoomScrollView() const;
  double pageNumToOffset(int32_t page) const;
  double offsetToFractionalPageNum(double x) const;
  int32_t offsetToPageNum(double x) const;
  mira::platform::Rect frameForPanAndZoomScrollViewForPage(int32_t page) const;
  // Takes any view out of the recycle set (nullptr when it is empty).
  mira::platform::Ref<MiraPanAndZoomScrollView> dequeueRecycledPage();
  void createSubScrollViewForPage(int32_t page);

  // --- Layout: the window of pages in sight ---
  void layoutSubviews() override;

  // --- Handler operations ---
  void handlerWillBeDestroyed() override { docViewHandler_ = nullptr; }
  void pageNumChanged(QorPageNum page, bool animate) override;
  void updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset, bool animate) override;

  // --- Rotation, as the owning controller announces it ---
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration);
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation from);

  // --- Gesture class 0 (scrolling), switched by the interaction handlers ---
  void disableNavigationGestures() { setScrollEnabled(false); }
  void enableNavigationGestures() { setScrollEnabled(true); }

  // --- Swipe notifications ---
  void scrollViewWillBeginDragging(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidEndDragging(mira::ui::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(mira::ui::ScrollView* scrollView) override;
  void scrollViewDidScroll(mira::ui::ScrollView* scrollView) override;

  // --- Accessibility ---
  // The spoken description of the current page (the page's text is fetched once per page, waiting
  // for the document thread); nullopt without a document-view manager.
  std::optional<std::string> accessibilityLabelText();
  // The three-finger page turn: right to the previous page, left to the next.
  bool accessibilityScroll(mira::ui::AccessibilityScrollDirection direction);
  void accessibilityScrollToPageNum(int32_t page);

 private:
  QorDocViewManager* manager() const;
  void postWithManager(const std::string& name) const;

  MiraWeakDocController controller_;
  MiraDocViewHandler* docViewHandler_ = nullptr;
  std::vector<mira::platform::Ref<MiraPanAndZoomScrollView>> recycledPages_;
  MiraPageAccessibility accessibility_;
  mira::platform::InterfaceOrientation lastInterfaceOrientation_ = mira::platform::InterfaceOrientation::Portrait;
  bool actuallyChangingOrientation_ = false;
};

}  // namespace talvoreader
