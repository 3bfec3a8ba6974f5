/*
 * Shows one page in a zooming scroll view and keeps its neighbours hidden just above and below it.
 * Dragging the page past its edge draws the neighbour in, and letting go beyond a threshold slides
 * it into place; a page chosen elsewhere arrives through pageNumChanged and is slid or curled in.
 * Each turn ends in finishTurn, which sets pageNum_ and rebuilds the page views around it. While
 * turning_ is set no second turn starts, and a page chosen meanwhile waits in deferredPage_.
 */
#include "reader_ios_src/MiraVerticalPullPageTurner.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::View;

// ---- Creation ----

MiraVerticalPullPageTurner::MiraVerticalPullPageTurner(const Rect& frame, MiraWeakDocController controller,
                                                       int32_t page)
    : View(frame), controller_(std::move(controller)), pageNum_(page) {
  setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  isAccessibilityElement = true;
  if (QorDocViewManager* m = manager()) {
    docViewHandler_ = new MiraDocViewHandler(this);
    m->addHandler(docViewHandler_);
  }
  NotificationCenter& centre = NotificationCenter::defaultCenter();
  centre.addObserver(this, "notificationDisableGestures_0", nullptr,
                     [this](const mira::platform::Notification&) { disableNavigationGestures(); });
  centre.addObserver(this, "notificationEnableGestures_0", nullptr,
                     [this](const mira::platform::Notification&) { enableNavigationGestures(); });
  centre.addObserver(this, MiraPanAndZoomScrollViewConstants::notificationScrollViewDidEndDragging(), nullptr,
                     [this](const mira::platform::Notification& n) { scrollViewDidEndDragging(n.object.get()); });
  setupPageViews();
}

MiraVerticalPullPageTurner::~MiraVerticalPullPageTurner() {
  // The observation's callback captures this, and the page view can outlive the turner, since the
  // blocks of a running turn hold references to it. The notification callbacks capture this too.
  if (activePageView_ && activeObservation_) activePageView_->removeObservation(activeObservation_);
  NotificationCenter::defaultCenter().removeObserver(this);
}

QorDocViewManager* MiraVerticalPullPageTurner::manager() const { return MiraDocViewManagerOf(controller_.lock()); }

// ---- Page views ----

Rect MiraVerticalPullPageTurner::activePageFrame() const { return bounds(); }

// Parks the page one full height above the visible area: y is -600 in a view 600 high.
// nextPageFrame mirrors it at 600.
Rect MiraVerticalPullPageTurner::prevPageFrame() const {
  Rect r = bounds();
  r.origin.y = -r.size.height;
  return r;
}

Rect MiraVerticalPullPageTurner::nextPageFrame() const {
  Rect r = bounds();
  r.origin.y = r.size.height;
  return r;
}

Ref<MiraPanAndZoomScrollView> MiraVerticalPullPageTurner::scrollViewForPage(int32_t page, const Rect& frame) {
  return make<MiraPanAndZoomScrollView>(frame, controller_, page, Point{0, 0});
}

void MiraVerticalPullPageTurner::setupPageViews() {
  removeActivePage();
  removePrevPage();
  removeNextPage();
  setActivePage(pageNum_);
  const QorDocViewManager* m = manager();
  // Without a manager the count is 0, so no next page is made. On the last of 10 pages, 9 < 9
  // fails as well. An empty slot is what makes a pull in that direction do nothing.
  const int32_t count = m ? m->getNumPages() : 0;
  if (pageNum_ > 0) setPrevPage(pageNum_ - 1);
  if (pageNum_ < count - 1) setNextPage(pageNum_ + 1);
}

void MiraVerticalPullPageTurner::setActivePage(int32_t page) {
  removeActivePage();
  activePageView_ = scrollViewForPage(page, activePageFrame());
  addSubview(activePageView_.get());
  // Lets even a page that fits the view be dragged past its edge, which a pull needs. Pages made
  // while gestures are disabled get the same setting through the flag.
  activePageView_->alwaysBounceVertical = !pullDisabled_;
  activeObservation_ =
      activePageView_->observe("contentOffset", [this](const mira::platform::Value&, const mira::platform::Value&) {
        observeValueForKeyPath();
      });
  // Activated last, with the observer already attached; observeValueForKeyPath ignores offset
  // changes while the view is not active.
  activePageView_->activate();
}

void MiraVerticalPullPageTurner::setPrevPage(int32_t page) {
  removePrevPage();
  prevPageView_ = scrollViewForPage(page, prevPageFrame());
  prevPageView_->setAlpha(0);
  addSubview(prevPageView_.get());
}

void MiraVerticalPullPageTurner::setNextPage(int32_t page) {
  removeNextPage();
  nextPageView_ = scrollViewForPage(page, nextPageFrame());
  nextPageView_->setAlpha(0);
  addSubview(nextPageView_.get());
}

void MiraVerticalPullPageTurner::removeActivePage() {
  if (!activePageView_) return;
  // Ends the observation while the view is still at hand to take it back. An ID of 0 stands for no
  // observation.
  if (activeObservation_) activePageView_->removeObservation(activeObservation_);
  activeObservation_ = 0;
  activePageView_->removeFromSuperview();
  activePageView_ = nullptr;
}

void MiraVerticalPullPageTurner::removePrevPage() {
  if (prevPageView_) prevPageView_->removeFromSuperview();
  prevPageView_ = nullptr;
}

void MiraVerticalPullPageTurner::removeNextPage() {
  if (nextPageView_) nextPageView_->removeFromSuperview();
  nextPageView_ = nullptr;
}

// ---- Pulls ----

double MiraVerticalPullPageTurner::offTheTopDelta() const {
  if (!activePageView_) return 0;
  // At rest at the top the offset equals minus the inset, which gives 0. With an inset of 20, a
  // pull to offset -70 gives 50; a page scrolled down gives a negative value.
  return -(activePageView_->contentOffset().y + activePageView_->contentInset().top);
}

double MiraVerticalPullPageTurner::offTheBottomDelta() const {
  if (!activePageView_) return 0;
  const MiraPanAndZoomScrollView& v = *activePageView_;
  // Positive once the view's lower edge has passed the end of the content: offset 450, no inset,
  // height 600 and content 1000 give 50.
  return v.contentOffset().y + v.contentInset().top + v.bounds().size.height - v.contentSize().height;
}

void MiraVerticalPullPageTurner::observeValueForKeyPath() {
  // Zooming moves the content offset too, and must not be taken for a pull.
  if (!activePageView_ || !activePageView_->active() || activePageView_->actuallyZooming()) return;
  const Rect active = activePageFrame();
  const double top = offTheTopDelta();
  if (MiraPanAndZoomScrollView* prev = prevPageView_.get()) {
    if (top > 0) {
      // The neighbour's lower edge follows the pulled page's upper edge at a distance of kGap:
      // with height 600 and a pull of 50, y is -550 - kGap, so the frame ends at 50 - kGap.
      prev->setFrame(Rect::make(active.origin.x, active.origin.y - active.size.height + top - kGap, active.size.width,
                                active.size.height));
      // Shows the end of the previous page, the part that adjoins the current one. It comes after
      // setFrame because it depends on the height of the bounds.
      prev->setContentOffset(Point{0, prev->contentSize().height - prev->bounds().size.height});
      bringSubviewToFront(prev);
      prev->setAlpha(std::min(1.0, top / kFadeDistance));
    } else {
      // The pull was reversed or has sprung back, so the neighbour is parked and hidden again.
      prev->setFrame(prevPageFrame());
      prev->setAlpha(0);
    }
  }
  const double bottom = offTheBottomDelta();
  if (MiraPanAndZoomScrollView* next = nextPageView_.get()) {
    if (bottom > 0) {
      // Mirror case: with height 600 and a pull of 50, the next page starts at 550 + kGap.
      next->setFrame(Rect::make(active.origin.x, active.origin.y + active.size.height - bottom + kGap,
                                active.size.width, active.size.height));
      bringSubviewToFront(next);
      next->setAlpha(std::min(1.0, bottom / kFadeDistance));
    } else {
      next->setFrame(nextPageFrame());
      next->setAlpha(0);
    }
  }
}

void MiraVerticalPullPageTurner::scrollViewDidEndDragging(mira::platform::Object* sender) {
  // The observer is registered without a sender filter, so drags in other scroll views arrive here
  // as well; only the active page counts.
  if (!sender || sender != static_cast<mira::platform::Object*>(activePageView_.get())) return;
  // The views are rebuilt once the running turn completes: a second turn before then would move the
  // page twice.
  if (turning_) return;
  const double top = offTheTopDelta();
  const double bottom = offTheBottomDelta();
  // The outgoing page leaves on the side opposite the incoming one. On the first or last page the
  // slot is empty and the page just springs back.
  if (prevPageView_ && top > kTurnThreshold) {
    slide(prevPageView_.get(), nextPageFrame(), -1, true);
  } else if (nextPageView_ && bottom > kTurnThreshold) {
    slide(nextPageView_.get(), prevPageFrame(), 1, true);
  }
}

void MiraVerticalPullPageTurner::slide(MiraPanAndZoomScrollView* incoming, const Rect& outgoingFrame, int32_t step,
                                       bool pulled) {
  turning_ = true;
  // These references keep both views alive through the animation, as the slots may let go of them
  // before it ends.
  Ref<MiraPanAndZoomScrollView> in(incoming), out = activePageView_;
  const Rect active = activePageFrame();
  // The blocks hold the turner weakly: a running animation does not keep it alive, and the
  // completion does nothing once it is gone.
  Weak<MiraVerticalPullPageTurner> weak(this);
  View::animateWithDuration(
      kTurnDuration,
      [in, out, active, outgoingFrame] {
        out->detach();
        in->setFrame(active);
        in->setAlpha(1);
        out->setFrame(outgoingFrame);
      },
      // The views ride along, so that the completion runs even when a slot is emptied meanwhile.
      [weak, step, pulled, in, out](bool) {
        const auto self = weak.lock();
        if (!self) return;
        self->finishTurn(self->pageNum_ + step);
        if (pulled) {
          if (QorDocViewManager* m = self->manager()) {
            // A pull has so far moved only the views, so the manager must be told. This follows
            // finishTurn, so that if pageNumChanged is called back with this page, it finds it
            // current and returns.
            m->goToPage(self->pageNum_, false);
            // The manager clamps the offset: a turn back starts at the bottom of the page.
            if (step < 0) m->setScrollOffset(0, 1000000);
          }
        }
        self->turnToDeferredPage();
      });
}

void MiraVerticalPullPageTurner::finishTurn(int32_t page) {
  // Set before the rebuild, which reads pageNum_. The view that slid in is itself replaced by a
  // fresh active one.
  pageNum_ = page;
  turning_ = false;
  setupPageViews();
}

// ---- Page changes from elsewhere ----

void MiraVerticalPullPageTurner::turnToDeferredPage() {
  const std::optional<int32_t> page = deferredPage_;
  // Cleared before acting, since the turn started below may defer another page.
  deferredPage_.reset();
  QorDocViewManager* m = manager();
  if (!page || !m || *page == pageNum_) return;
  // If the manager is already on the page, the turn is started directly. After a pull it has been
  // moved away: pulling from 4 to 5 while 9 is waiting takes it to 5, so 9 must be requested
  // again.
  if (m->getCurrentPage() == *page) {
    pageNumChanged(*page, true);
  } else {
    m->goToPage(*page, true);
  }
}

void MiraVerticalPullPageTurner::pageNumChanged(QorPageNum page, bool) {
  // A page chosen while a turn runs is shown once that turn has rebuilt the page views.
  if (turning_) {
    // Only the latest choice is kept: 7 and then 9 during one turn leaves 9.
    deferredPage_ = page;
    return;
  }
  if (page == pageNum_) return;
  const bool back = page < pageNum_;
  if (back) {
    // The neighbour slot is reused for any page on that side: going from 8 to 2 puts page 2 in the
    // previous slot. New neighbours start transparent, hence the alpha of 1.
    setPrevPage(page);
    prevPageView_->setAlpha(1);
  } else {
    setNextPage(page);
    nextPageView_->setAlpha(1);
  }
  MiraPanAndZoomScrollView* incoming = back ? prevPageView_.get() : nextPageView_.get();
  // A direct neighbour slides, with pulled false as the change did not start from a drag here.
  // Farther pages are curled in below.
  if (page == pageNum_ - 1 || page == pageNum_ + 1) {
    slide(incoming, back ? nextPageFrame() : prevPageFrame(), back ? -1 : 1, false);
    return;
  }
  turning_ = true;
  Ref<MiraPanAndZoomScrollView> in(incoming), out = activePageView_;
  const Rect active = activePageFrame();
  out->detach();
  Weak<MiraVerticalPullPageTurner> weak(this);
  const unsigned curl =
      back ? mira::ui::AnimationOptionTransitionCurlDown : mira::ui::AnimationOptionTransitionCurlUp;
  View::transitionWithView(
      this, kTurnDuration, curl,
      [in, out, active] {
        in->setFrame(active);
        out->removeFromSuperview();
      },
      [weak, page](bool) {
        const auto self = weak.lock();
        if (!self) return;
        // Takes the target page itself, as the distance can be more than one step.
        self->finishTurn(page);
        self->turnToDeferredPage();
      });
}

// ---- Gesture class 0 ----

void MiraVerticalPullPageTurner::disableNavigationGestures() {
  // Remembered in the flag as well, because every turn creates a new active view that has to start
  // with the same setting.
  pullDisabled_ = true;
  if (activePageView_) activePageView_->alwaysBounceVertical = false;
}

void MiraVerticalPullPageTurner::enableNavigationGestures() {
  pullDisabled_ = false;
  if (activePageView_) activePageView_->alwaysBounceVertical = true;
}

// ---- Rotation ----

void MiraVerticalPullPageTurner::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation, double) {
  if (manager()) actuallyChangingOrientation_ = true;
}

void MiraVerticalPullPageTurner::didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation) {
  if (manager()) actuallyChangingOrientation_ = false;
}

// ---- Accessibility ----

std::optional<std::string> MiraVerticalPullPageTurner::accessibilityLabelText() {
  return accessibility_.label(manager());
}

bool MiraVerticalPullPageTurner::accessibilityScroll(mira::ui::AccessibilityScrollDirection direction) {
  const std::optional<int32_t> target = MiraPageAccessibility::scrollTarget(manager(), direction);
  // Returning false tells the system that the scroll was not handled; no page-scrolled
  // announcement is posted then.
  if (!target) return false;
  accessibilityScrollToPageNum(*target);
  mira::ui::UIAccessibilityPostNotification(mira::ui::kUIAccessibilityPageScrolledNotification);
  return true;
}

void MiraVerticalPullPageTurner::accessibilityScrollToPageNum(int32_t page) {
  // Changes only the manager's page; the views and pageNum_ follow through pageNumChanged.
  if (QorDocViewManager* m = manager()) m->goToPage(page, false);
}

}  // namespace talvoreader
