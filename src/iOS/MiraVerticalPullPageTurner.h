// The single-page container that turns pages by pulling: one page at a time in a pan-and-zoom
// scroll view filling the container, with the previous page resting just above and the next just
// below, transparent. While the page is pulled past its top or bottom edge the neighbour on that
// side follows it 10 points away and fades in over 200 points; a release more than 75 points past
// the edge slides the neighbour into place (the previous page shown from its bottom, the next from
// its top). Page changes made elsewhere slide to a neighbour or curl to a distant page. After every
// turn the three page views are built anew; a release while a turn still runs is ignored. Main
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Application.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPageAccessibility.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

namespace talvoreader {

class MiraPanAndZoomScrollView;
class QorDocViewManager;

class MiraVerticalPullPageTurner : public mira::ui::View, public QorDocViewHandlerProtocol {
 public:
  static constexpr double kTurnThreshold = 75.0;
  static constexpr double kFadeDistance = 200.0;
  static constexpr double kGap = 10.0;
  static constexpr double kTurnDuration = 0.5;

  // initWithFrame:docController:showingPage:
  MiraVerticalPullPageTurner(const mira::platform::Rect& frame, MiraWeakDocController controller, int32_t page);
  ~MiraVerticalPullPageTurner() override;

  // --- Properties ---
  bool actuallyChangingOrientation() const { return actuallyChangingOrientation_; }
  bool pullDisabled() const { return pullDisabled_; }
  const MiraWeakDocController& docController() const { return controller_; }
  MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  int32_t pageNum() const { return pageNum_; }
  MiraPanAndZoomScrollView* prevPageView() const { return prevPageView_.get(); }
  MiraPanAndZoomScrollView* activePageView() const { return activePageView_.get(); }
  MiraPanAndZoomScrollView* nextPageView() const { return nextPageView_.get(); }
  const std::string& cachedPageText() const { return accessibility_.cachedPageText; }
  int32_t cachedTextPageNum() const { return accessibility_.cachedTextPageNum; }
  // A turn's animation runs (pulled, or a slide or curl from elsewhere) until its completion has
  // rebuilt the page views.
  bool turning() const { return turning_; }

  // --- Page views ---
  void setupPageViews();
  void setActivePage(int32_t page);
  void setPrevPage(int32_t page);
  void setNextPage(int32_t page);
  void removeActivePage();
  void removePrevPage();
  void removeNextPage();
  mira::platform::Ref<MiraPanAndZoomScrollView> scrollViewForPage(int32_t page, const mira::platform::Rect& frame);
  mira::platform::Rect activePageFrame() const;
  mira::platform::Rect prevPageFrame() const;
  mira::platform::Rect nextPageFrame() const;

  // --- Pulls ---
  // How far the active page is pulled down past its top, and up past its bottom (positive when it is).
  double offTheTopDelta() const;
  double offTheBottomDelta() const;
  // A content offset change of the active view.
  void observeValueForKeyPath();
  // The active view's dragging ended (`sender` posted the notification).
  void scrollViewDidEndDragging(mira::platform::Object* sender);

  // --- Handler operations ---
  void handlerWillBeDestroyed() override { docViewHandler_ = nullptr; }
  void pageNumChanged(QorPageNum page, bool animate) override;

  // --- Gesture class 0 (scrolling), switched by the interaction handlers ---
  void disableNavigationGestures();
  void enableNavigationGestures();

  // --- Rotation, as the owning controller announces it ---
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration);
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation from);

  // --- Accessibility ---
  std::optional<std::string> accessibilityLabelText();
  bool accessibilityScroll(mira::ui::AccessibilityScrollDirection direction);
  void accessibilityScrollToPageNum(int32_t page);

 private:
  QorDocViewManager* manager() const;
  // Slides `incoming` into the active frame and the active view out to `outgoingFrame`, then shows
  // the page `step` (-1 or 1) from the one shown; `pulled`: the turn came from a pull (the manager
  // is told the page, and a turn back starts at the bottom of the page).
  void slide(MiraPanAndZoomScrollView* incoming, const mira::platform::Rect& outgoingFrame, int32_t step, bool pulled);
  void finishTurn(int32_t page);
  // Turns to a page chosen elsewhere while the last turn ran.
  void turnToDeferredPage();

  MiraWeakDocController controller_;
  MiraDocViewHandler* docViewHandler_ = nullptr;
  int32_t pageNum_ = 0;
  mira::platform::Ref<MiraPanAndZoomScrollView> prevPageView_, activePageView_, nextPageView_;
  uint64_t activeObservation_ = 0;
  MiraPageAccessibility accessibility_;
  bool actuallyChangingOrientation_ = false;
  bool pullDisabled_ = false;
  bool turning_ = false;
  std::optional<int32_t> deferredPage_;
};

}  // namespace talvoreader
