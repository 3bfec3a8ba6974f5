// The pan-and-zoom scroll view's scrolling, zooming and rotation kept in step with the navigation
// state, and its double tap, platform views, popovers and keyboard.
#include "reader_ios_src/MiraPanAndZoomScrollView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIScrollView+RODEdurav.h"
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "BuildingBlocks/iOS/MiraFloatingView.h"
#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "BuildingBlocks/iOS/QorTextBasedView.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Touch.h"
#include "reader_ios_src/MiraPageGestures.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewSupport.h"
#include "reader_ios_src/MiraRenderView.h"
#include "reader_ios_src/QorCanvasIOS.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/QorUtils.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "talvoreader/iOS/MiraTile.h"

namespace talvoreader {

using mira::platform::AffineTransform;
using mira::platform::EdgeInsets;
using mira::platform::Image;
using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using mira::ui::ScrollView;
using mira::ui::View;
namespace {

using C = MiraPanAndZoomScrollViewConstants;
using namespace pan_and_zoom;

}  // namespace

// ---- Scrolling ----

void MiraPanAndZoomScrollView::scrollViewDidScroll(ScrollView*) {
  // The offset goes to the manager in device pixels: 10.5 points at scale 2 is sent as 21. Nothing
  // is sent while actuallyZooming_ is set, because scrollViewDidEndZooming sends zoom and offset
  // together.
  QorDocViewManager* m = manager();
  if (!m || !active_ || actuallyZooming_) return;
  // With suppressUpdateZoom_ set, a push back from the manager returns at once from updateZoom
  // instead of moving the view as it scrolls. The saved value is restored, not false, so a scroll
  // inside scrollViewDidEndZooming keeps that method's own suppression.
  const bool saved = suppressUpdateZoom_;
  suppressUpdateZoom_ = true;
  const double s = screenScale();
  const Point p = UIScrollView_RODEdurav::normalizedContentOffset(*this, contentOffset());
  m->setScrollOffset(trunc(p.x * s), trunc(p.y * s));
  suppressUpdateZoom_ = saved;
}

void MiraPanAndZoomScrollView::scrollViewWillBeginDragging(ScrollView*) {
  if (manager()) post(C::notificationPanBegin(), this);
}

void MiraPanAndZoomScrollView::scrollViewDidEndDragging(ScrollView*, bool) {
  if (!manager()) return;
  post(C::notificationPanEnd(), this);
  post(C::notificationScrollViewDidEndDragging(), this);
}

void MiraPanAndZoomScrollView::scrollViewWillBeginDecelerating(ScrollView*) {}

void MiraPanAndZoomScrollView::scrollViewDidEndDecelerating(ScrollView*) {
  if (manager()) post(C::notificationScrollDidEnd(), this);
}

// The end of a wheel scroll is inferred: each step that moves the content without Control held
// restarts a kWheelZoomRest timer, and notificationScrollDidEnd is posted once it runs out.
bool MiraPanAndZoomScrollView::wheel(const mira::ui::WheelInput& input) {
  const Point before = contentOffset();
  const bool taken = ScrollView::wheel(input);
  if (!taken || contentOffset() == before || (input.modifiers & mira::ui::KeyModifierControl)) return taken;
  if (wheelScrollEnd_) wheelScrollEnd_->invalidate();
  // The weak reference lets the view go while a timer is pending; the block then does nothing.
  mira::platform::Weak<MiraPanAndZoomScrollView> weak(this);
  wheelScrollEnd_ = mira::platform::Timer::scheduledTimerWithTimeInterval(kWheelZoomRest, false, [weak](mira::platform::Timer&) {
    auto self = weak.lock();
    if (!self) return;
    self->wheelScrollEnd_ = nullptr;
    if (self->manager()) post(C::notificationScrollDidEnd(), self.get());
  });
  return taken;
}

void MiraPanAndZoomScrollView::scrollViewDidScrollToTop(ScrollView*) { post(C::notificationDidScrollToTop(), this); }

void MiraPanAndZoomScrollView::scrollViewDidEndScrollingAnimation(ScrollView*) {
  post(C::notificationAnimatedScrollEnd());
}

void MiraPanAndZoomScrollView::setContentOffset(Point offset) {
  const double s = screenScale();
  if (s > 0 && std::isfinite(offset.x) && std::isfinite(offset.y)) {
    // Within the scrollable range only, and never out of it: a bounce beyond an end converges
    // on the end as the scroll view moves it.
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Rounds to whole device pixels: at scale 2, 10.3 becomes round(20.6) / 2 = 10.5. The clamp is
    // needed because rounding can pass an end: a maximum of 100.3 would round to 100.5 and is
    // brought back to 100.3.
    const auto snap = [s](double v, double a, double b) {
      return v >= a && v <= b ? std::clamp(std::round(v * s) / s, a, b) : v;
    };
    offset = Point{snap(offset.x, lo.x, hi.x), snap(offset.y, lo.y, hi.y)};
  }
  ScrollView::setContentOffset(offset);
}

void MiraPanAndZoomScrollView::setContentOffset(Point offset, bool animated) {
  // An animated move to the present offset announces no beginning, as nothing will move.
  if (animated && offset != contentOffset()) post(C::notificationAnimatedScrollBegin());
  ScrollView::setContentOffset(offset, animated);
}

void MiraPanAndZoomScrollView::setContentInset(const EdgeInsets& inset) {
  ScrollView::setContentInset(inset);
  QorDocViewManager* m = manager();
  if (!m || !active_) return;
  QorDocViewNavigationState* nav = m->getNavigationState();
  if (!nav) return;
  // The visible size is the bounds less the insets, in pixels: 800 points wide with side insets of
  // 20 and 30 at scale 2 gives 1500.
  const double s = screenScale();
  const Rect b = bounds();
  nav->setVisibleSize(trunc((b.size.width - inset.left - inset.right) * s),
                      trunc((b.size.height - inset.top - inset.bottom) * s));
}

// ---- Zooming ----

View* MiraPanAndZoomScrollView::viewForZoomingInScrollView(ScrollView*) {
  return active_ && zoomingAllowed() ? viewForZooming_.get() : nullptr;
}

// The flag tells scrollViewDidZoom to leave the offset alone while the zoom heads for its target
// rectangle. scrollViewDidEndZooming clears it.
void MiraPanAndZoomScrollView::zoomToRect(const Rect& rect, bool animated) {
  actuallyZoomingToRect_ = true;
  ScrollView::zoomToRect(rect, animated);
}

void MiraPanAndZoomScrollView::scrollViewWillBeginZooming(ScrollView*, View*) {
  QorDocViewManager* m = manager();
  if (!m || actuallyZooming_ || !zoomingAllowed()) return;
  actuallyZooming_ = true;
  for (View* v : floatingViews()) v->setHidden(true);
  // Platform views that stay on screen get their fractional location cached here, before the
  // content changes size; the others are hidden until scrollViewDidEndZooming.
  for (View* v : miraPlatformViews()) {
    if (dynamic_cast<MiraPlatformView*>(v)->shouldHideDuringZoom())
      v->setHidden(true);
    else
      cacheViewFractionalLocation(v);
  }
  if (m->getViewMode() == kViewModeSinglePage)
    setupScalingRenderView();
  else
    setupScalingContinuousThumbnails();
  post(C::notificationPanBegin(), this);
  post(C::notificationZoomBegin());
}

// Replaces the page's render views with one view that scrollViewDidZoom can stretch. The galley
// origin is the margin on both sides: content of 1000 by 1400 with an origin of (50, 100) gives a
// page of 900 by 1200. The image frame is the part of that page inside the bounds, relative to the
// page's corner.
void MiraPanAndZoomScrollView::setupScalingRenderView() {
  QorDocViewManager* m = manager();
  if (!m) return;
  // GPU render views are not part of this build: the CPU form serves every device.
  const double s = screenScale();
  const double ox = m->getGalleyOriginX() / s, oy = m->getGalleyOriginY() / s;
  const Size content = contentSize();
  const Rect pageRect = Rect::make(ox, oy, content.width - 2 * ox, content.height - 2 * oy);
  const Rect imageFrame = pageRect.intersection(bounds()).offsetBy(-ox, -oy);
  for (View* v : renderViews()) v->removeFromSuperview();
  const QorTileKey key{{trunc(ox * s), trunc(oy * s)},
                       m->getZoomLevel(),
                       m->getCurrentPage(),
                       m->getViewMode(),
                       {trunc(pageRect.size.width * s), trunc(pageRect.size.height * s)},
                       1,
                       kTileTypePage};
  auto scaling = make<MiraSinglePageScalingRenderView>(pageRect, controller_, key, imageFrame);
  scalingRenderView_ = scaling;
  addSubview(scaling.get());
  sendSubviewToBack(scaling.get());
}

// Puts scaled thumbnails behind the other subviews, for the pages around the current one. Each
// direction starts at the neighbouring page and goes on until the heights at fit zoom add up to
// more than a screen. With a screen of 1000, pages of 400 and current page 5 of 20, that takes in
// pages 2 to 8.
void MiraPanAndZoomScrollView::setupScalingContinuousThumbnails() {
  QorDocViewManager* m = manager();
  if (!m || m->getViewMode() != kViewModeContinuous) return;
  QorDocViewNavigationState* nav = m->getNavigationState();
  QorThumbnailManager* thumbnails = m->getThumbnailManager();
  if (!nav || !thumbnails) return;
  const double zoom = m->getZoomLevel();
  const QorPageNum current = m->getCurrentPage();
  const int32_t n = m->getNumPages();
  if (n <= 0) return;
  const double fz = nav->getFitZoom(-2);
  const int64_t screenHeight = m->getScreenSize().height;
  const auto height = [&](QorPageNum p) {
    return static_cast<int64_t>(nav->mPagesHeightValueAtIndex(static_cast<uint32_t>(p)) * fz);
  };
  QorPageNum last = std::min(n - 1, current + 1);
  int64_t sum = height(last);
  while (sum <= screenHeight && last < n - 1) sum += height(++last);
  QorPageNum first = std::max(0, current - 1);
  sum = height(first);
  while (sum <= screenHeight && first >= 1) sum += height(--first);
  // Short pages could call for very many thumbnails, so the range is cut equally at both ends to 9
  // or 10 pages. For 2 to 16, w is (14 - 10) / 2 = 2, and 5 to 13 remains.
  if (last - first >= 10) {
    const int32_t w = (last - first - 10) / 2;
    last -= w + 1;
    first += w + 1;
  }
  if (first > last) return;
  const double s = screenScale();
  for (QorPageNum p = first; p <= last; ++p) {
    const QorTileKey key = thumbnails->getThumbnailTileKey(p);
    // A thumbnail without a size is skipped, as its width is a divisor below.
    if (key.mTileSize.width <= 0 || key.mTileSize.height <= 0) continue;
    auto thumb = make<MiraThumbnailRenderView>(
        Rect::make(0, 0, key.mTileSize.width / s, key.mTileSize.height / s), controller_, key);
    const QorRect r = nav->getPageRectAtZoom(p, zoom, kViewModeContinuous);
    // The base scale stretches the thumbnail to the page's width at the current zoom: a page 1200
    // pixels wide over a tile of 150 gives 8. It is also stored on the view, because
    // adjustRectsForZoom and setContentSize multiply it into the scales they compute.
    const float base = static_cast<float>(static_cast<double>(r.x1 - r.x0) / key.mTileSize.width);
    thumb->setBaseTransformScale(base);
    thumb->setTransform(AffineTransform::scale(base, base));
    // The frame is read after the transform is set, so it has the stretched size, and half of it
    // puts the top left corner on the page's origin.
    const Size shown = thumb->frame().size;
    thumb->setCenter({r.x0 / s + shown.width / 2, r.y0 / s + shown.height / 2});
    addSubview(thumb.get());
    sendSubviewToBack(thumb.get());
  }
}

void MiraPanAndZoomScrollView::tearDownScalingContinuousThumbnails() {
  for (View* v : thumbnailRenderViews()) v->removeFromSuperview();
}

void MiraPanAndZoomScrollView::scrollViewDidZoom(ScrollView*) {
  QorDocViewManager* m = manager();
  if (!m) return;
  // Dividing zoomScale() by zoomRatio_ gives the document's zoom, so t is its share of the
  // minimum: 0.8 against a minimum of 1 gives 0.8. Below 1, the controller hears of the excess
  // pinch and may cancel it.
  const double t = zoomScale() / zoomRatio_ / m->getMinimumZoomLevel();
  if (t < 1) {
    bool cancel = false;
    if (const auto controller = controller_.lock()) controller->excessPinchHappenedWithScale(static_cast<float>(t), &cancel);
    if (cancel) {
      // Taking the view out of its superview and putting it back ends the pinch.
      Ref<View> keep(this);
      // The two references hold this view and its parent through the removal, which may drop the
      // last other one.
      Ref<View> parent(superview());
      if (parent) {
        removeFromSuperview();
        parent->addSubview(this);
      }
      // A view leaving its window loses its touches; the pinch recognizer is told so directly.
      pinchGestureRecognizer()->setEnabled(false);
      pinchGestureRecognizer()->setEnabled(true);
      return;
    }
  }
  if (!active_) return;
  if (m->getViewMode() == kViewModeSinglePage) {
    QorDocViewNavigationState* nav = m->getNavigationState();
    if (!nav) return;
    const double s = screenScale();
    // The zoom is snapped to a standard level just as in scrollViewDidEndZooming, so the size
    // shown during the pinch agrees with the zoom the manager gets at its end.
    const double z = adjustToStandardZoomLevelIfClose(zoomScale() / zoomRatio_);
    const QorSize size = nav->getContentSizeForZoom(z, -2);
    const QorPoint cen = nav->getCenteringOffsetForCurrentMode(z);
    const Size before = contentSize();
    setContentSize(adjustToScreenSizeLevelIfClose({size.width / s, size.height / s}));
    const Size after = contentSize();
    if (scalingRenderView_) scalingRenderView_->setCenter({size.width / s * 0.5, size.height / s * 0.5});
    // When the content shrinks, the offset moves back by half the loss, so both sides give way
    // equally: from 1000 to 900 points wide, it moves by 50. Growth changes nothing here.
    if (!actuallyZoomingToRect_) {
      const Point o = contentOffset();
      setContentOffset(Point{o.x - std::max(0.0, (before.width - after.width) * 0.5),
                                         o.y - std::max(0.0, (before.height - after.height) * 0.5)});
    }
    if (scalingRenderView_ && scalingRenderView_->bounds().size.width > 0) {
      // The scale is the page's width without its centring margins over the view's untransformed
      // width: (1200 - 2 * 50) / 550 = 2. Bounds are used because the frame already includes the
      // previous scale.
      const double k = (size.width / s - 2 * cen.x / s) / scalingRenderView_->bounds().size.width;
      scalingRenderView_->setTransform(AffineTransform::scale(k, k));
    }
  }
  adjustRectsForZoom();
}

// Places the views recorded in viewLocations_ by their stored fractions of the page frame, or of
// the whole content when no single page is being scaled. A view 100 points wide with a width
// fraction of 0.25 on a page of 800 gets scale 2. The fraction's origin stands for the view's
// centre, not its corner.
void MiraPanAndZoomScrollView::adjustRectsForZoom() {
  QorDocViewManager* m = manager();
  const bool singlePage = m && m->getViewMode() == kViewModeSinglePage && scalingRenderView_;
  std::vector<ViewLocation> entries;
  entries.reserve(viewLocations_.size());
  // The records are copied first, so the loop does not depend on viewLocations_ staying unchanged
  // while views are moved.
  for (const auto& [address, location] : viewLocations_) entries.push_back(location);
  for (const ViewLocation& e : entries) {
    View* v = e.view.get();
    if (auto* f = dynamic_cast<MiraFloatingView*>(v); f && !f->autoTransform()) continue;
    Point origin{0, 0};
    Size wh = contentSize();
    if (singlePage) {
      origin = scalingRenderView_->frame().origin;
      wh = scalingRenderView_->frame().size;
    }
    const double bw = v->bounds().size.width;
    if (!(bw > 0)) continue;
    double scale = wh.width * e.fraction.size.width / bw;
    if (hasBaseTransformScale(v)) scale *= baseTransformScaleOf(v);
    // The scale replaces the old one instead of adding to it, so repeated zoom steps do not
    // accumulate; only the rotation is carried over.
    v->setTransform(scaleKeepingRotation(v->transform(), scale));
    v->setCenter({origin.x + wh.width * e.fraction.origin.x, origin.y + wh.height * e.fraction.origin.y});
  }
}

void MiraPanAndZoomScrollView::scrollViewDidEndZooming(ScrollView*, View*, double) {
  actuallyZoomingToRect_ = false;
  // The pinch is over whatever happens below: a flag left set would stop every later layout pass.
  actuallyZooming_ = false;
  QorDocViewManager* m = manager();
  if (!m) return;
  // From here until the end, updateZoom ignores the manager's pushes, which would otherwise answer
  // the zoom and offset reported below by moving the view again.
  const bool saved = suppressUpdateZoom_;
  suppressUpdateZoom_ = true;
  // A handler that disabled zooming during the pinch keeps the navigation state as it was; the
  // next layout pass puts the view back at that zoom.
  if (zoomingAllowed()) {
    const double s = screenScale();
    const Point p = UIScrollView_RODEdurav::normalizedContentOffset(*this, contentOffset());
    const double z = adjustToStandardZoomLevelIfClose(zoomScale() / zoomRatio_);
    const int32_t x = trunc(p.x * s), y = trunc(p.y * s);
    m->setZoomAndScrollOffset(z, x, y);
    // The zoom's last frame may leave the offset between device pixels, where the manager's whole
    // pixels cannot follow: the view moves onto the pixel the manager was given, or it would show
    // the pages a fraction of a pixel from where their tiles are drawn. (An offset beyond an end,
    // bouncing back, is left to the bounce.)
    const Point snapped{x / s, y / s};
    // The offset equals its normalized form only if normalizing changed nothing. At scale 2, 10.3
    // points was sent as 20 pixels, so the view moves to 10.0.
    if (p == contentOffset() && snapped != p) {
      actuallyZooming_ = true;  // the manager has this offset already
      ScrollView::setContentOffset(snapped);
      actuallyZooming_ = false;
    }
  } else {
    // The refused zoom is undone: the view goes back to the state's zoom and offset.
    layoutUpdateContentSize();
    // The content size is restored before the offset, because the offset is judged against the
    // range that size allows.
    const double s = screenScale();
    const QorPoint o = m->getScrollOffset();
    setContentOffset(UIScrollView_RODEdurav::normalizedContentOffset(*this, {o.x / s, o.y / s}));
  }
  setNeedsLayout();
  tearDownScalingContinuousThumbnails();
  correctForPlatformViewRoundingError();
  for (View* v : miraPlatformViews())
    if (dynamic_cast<MiraPlatformView*>(v)->shouldHideDuringZoom()) v->setHidden(false);
  for (View* v : floatingViews()) v->setHidden(false);
  post(C::notificationZoomEnd());
  post(C::notificationPanEnd(), this);
  // This goes out after each zoom, not only a double tap's, and closes the
  // notificationDoubleTapBegin posted by handleDoubleTapGesture.
  post(MiraSideSwipeScrollViewConstants::notificationDoubleTapEnd());
  suppressUpdateZoom_ = saved;
}

// ---- Zoom and scroll pushed by the manager ----

void MiraPanAndZoomScrollView::updateZoom(double, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset,
                                          bool animate) {
  // The zoom argument is unused: the galley size, in pixels, decides the new content size.
  QorDocViewManager* m = manager();
  if (!active_ || !m || suppressUpdateZoom_) return;
  const double s = screenScale();
  const Point current = contentOffset();
  QorPoint target{scrollOffset.x, scrollOffset.y};
  // A target of 0 gives way to a negative offset the view already has: at scale 2, -30 points
  // keeps the target at -60, while 40 points lets it be 0.
  if (target.x == 0) target.x = std::min(0, trunc(current.x * s));
  if (target.y == 0) target.y = std::min(0, trunc(current.y * s));
  const Size content = contentSize();
  // Nothing is torn down when size and offset already match; past this point the render views are
  // removed and a layout pass is requested.
  if (galleySize.width / s == content.width && galleySize.height / s == content.height &&
      target.x / s == current.x && target.y / s == current.y)
    return;
  for (View* v : renderViews()) v->removeFromSuperview();
  const Size galley{galleySize.width / s, galleySize.height / s};
  View::animateWithDuration(animate ? C::zoomAndScrollDuration() : 0, [this, galley, target, s] {
    // Size comes before offset, since the scrollable range follows from the content size.
    setContentSize(adjustToScreenSizeLevelIfClose(galley));
    Point p = UIScrollView_RODEdurav::normalizedContentOffset(*this, {target.x / s, target.y / s});
    const Point now = contentOffset();
    if (p.x <= 0) p.x = std::min(p.x, now.x);
    if (p.y <= 0) p.y = std::min(p.y, now.y);
    if (actuallyChangingOrientation_) {
      // Set twice a point apart, so that the scroll view reports a change even to the same offset.
      setContentOffset(Point{p.x, p.y + 1});
    }
    setContentOffset(p);
    setNeedsLayout();
  });
  correctForPlatformViewRoundingError();
}

// ---- Rotation ----

void MiraPanAndZoomScrollView::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation, double) {
  // Until didRotateFromInterfaceOrientation clears it, the flag makes setContentSize rescale the
  // subviews and updateZoom set its offset twice. Setting the present offset without animation is
  // the usual way to halt a scroll in progress.
  if (!manager()) return;
  actuallyChangingOrientation_ = true;
  ScrollView::setContentOffset(contentOffset(), false);
}

void MiraPanAndZoomScrollView::didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation) {
  if (!manager()) return;
  actuallyChangingOrientation_ = false;
  setNeedsLayout();
}

// Outside a rotation this only passes the size on. During one, it also scales what is on screen to
// the new size. Empty sizes are left out because the ratios divide by them.
void MiraPanAndZoomScrollView::setContentSize(Size size) {
  const Size before = contentSize();
  ScrollView::setContentSize(size);
  QorDocViewManager* m = manager();
  if (!actuallyChangingOrientation_ || !m) return;
  const Size after = contentSize();
  if (!(before.width > 0 && before.height > 0 && after.width > 0 && after.height > 0) || before == after) return;
  if (gpuRenderingSupported()) return;
  if (m->getViewMode() == kViewModeSinglePage) {
    QorDocViewNavigationState* nav = m->getNavigationState();
    if (scalingRenderView_ && nav) {
      const Rect f = scalingRenderView_->frame();
      // The page's longer side sets the ratio: a frame of 800 by 600 and a new content width of
      // 1000 gives 1.25, which multiplies the current zoom. The view is then centred and scaled as
      // in scrollViewDidZoom.
      const double ratio = f.size.width > f.size.height ? after.width / f.size.width : after.height / f.size.height;
      const double z = adjustToStandardZoomLevelIfClose(ratio * zoomScale() / zoomRatio_);
      const double s = screenScale();
      const QorSize zs = nav->getContentSizeForZoom(z, -2);
      const QorPoint cen = nav->getCenteringOffsetForCurrentMode(z);
      scalingRenderView_->setCenter({zs.width / s * 0.5, zs.height / s * 0.5});
      if (scalingRenderView_->bounds().size.width > 0) {
        const double k = (zs.width / s - 2 * cen.x / s) / scalingRenderView_->bounds().size.width;
        scalingRenderView_->setTransform(AffineTransform::scale(k, k));
      }
    }
  } else {
    // Without a single page, the subviews follow the change in width. From 600 to 900, l is 1.5,
    // and a view without a base scale centred at (200, 400) moves to (300, 600).
    const double l = after.width / before.width;
    std::vector<Ref<View>> views(subviews().begin(), subviews().end());
    for (const Ref<View>& v : views) {
      // The scroll indicators belong to the scroll view, not to its content, so they keep their
      // size.
      if (v.get() == horizontalScrollIndicator() || v.get() == verticalScrollIndicator()) continue;
      if (auto* f = dynamic_cast<MiraFloatingView*>(v.get()); f && !f->autoTransform()) continue;
      const double k = hasBaseTransformScale(v.get()) ? l * baseTransformScaleOf(v.get()) : l;
      v->setTransform(AffineTransform::scale(k, k).concat(v->transform()));
      const Point c = v->center();
      v->setCenter({c.x * k, c.y * k});
    }
  }
  correctForPlatformViewRoundingError();
}

// ---- Double tap ----

bool MiraPanAndZoomScrollView::wantsDoubleTapGesture(GestureID, QorPageNum, QorPoint) { return active_; }

// A double tap toggles: at any zoom other than the minimum it returns to the minimum, and at the
// minimum it zooms in around the tapped point.
GestureResponse MiraPanAndZoomScrollView::handleDoubleTapGesture(GestureID, QorPageNum page, QorPoint point, bool) {
  QorDocViewManager* m = manager();
  if (!m) return kGestureHandledStop;
  QorDocViewNavigationState* nav = m->getNavigationState();
  // The rectangle is computed before the level is read, so that getDoubleTapZoomLevel answers for
  // this tap.
  m->computeDoubleTapZoomRect(point, page);
  const double dz = m->getDoubleTapZoomLevel();
  const double fit = m->getMinimumZoomLevel();
  post(MiraSideSwipeScrollViewConstants::notificationDoubleTapBegin());
  if (!utils::isEqualWithPrecision(m->getZoomLevel(), fit)) {
    setZoomScale(fit * zoomRatio_, true);
    return kGestureHandledStop;
  }
  if (!nav) return kGestureHandledStop;
  const double s = screenScale();
  // u is the magnification still to come. With u = 2, bounds of 800 by 600 need a rectangle of 400
  // by 300 in present coordinates.
  const double u = dz * zoomRatio_ / zoomScale();
  const QorPoint c1 = nav->getCenteringOffsetForCurrentMode(m->getZoomLevel());
  const QorPoint c2 = nav->getCenteringOffsetForCurrentMode(dz);
  const Rect b = bounds();
  const double w = b.size.width / u, h = b.size.height / u;
  // The rectangle is centred on the tap, then corrected for centring margins that differ between
  // the two zooms. A tap at 1000 pixels, scale 2, width 400, a margin of 100 pixels now and none
  // later gives 500 - 200 - 50 = 250.
  const double x = point.x / s - w * 0.5 - (c1.x / s - c2.x / s / u);
  const double y = point.y / s - h * 0.5 - (c1.y / s - c2.y / s / u);
  zoomToRect(Rect::make(x, y, w, h), true);
  return kGestureHandledStop;
}

// ---- Platform views and popovers ----

void MiraPanAndZoomScrollView::attachPlatformView(View* view) {
  if (active_ && view) addSubview(view);
}

void MiraPanAndZoomScrollView::detachPlatformView(View* view) {
  if (!active_ || !view) return;
  // Focus is given up while the view is still in the hierarchy.
  view->resignFirstResponder();
  view->removeFromSuperview();
}

void MiraPanAndZoomScrollView::presentPopover(mira::ui::PopoverController* popover, const Rect& fromRect,
                                              uint32_t arrowDirections, bool animated,
                                              const QorDocViewHandler::RePresentBlock& rePresentBlock) {
  if (!active_ || !popover) return;
  if (auto* base = dynamic_cast<MiraBaseUIPopoverController*>(popover)) {
    base->presentPopoverFromRect(fromRect, this, arrowDirections, animated, rePresentBlock);
    return;
  }
  // Only MiraBaseUIPopoverController takes a block for presenting again; with another popover the
  // block would be lost, so passing one counts as a consistency failure.
  if (rePresentBlock) MIRA_CONSISTENCY_FAILURE();
  popover->presentPopoverFromRect(fromRect, this, arrowDirections, animated);
}

// ---- Keyboard ----

void MiraPanAndZoomScrollView::scrollViewToVisible(View* view, const Rect& rect) { scrollToVisible(view, rect, false); }

// Scrolls by the smallest shift that shows the rectangle, in the area the keyboard leaves free. An
// empty rectangle at the origin is ignored.
void MiraPanAndZoomScrollView::scrollToVisible(View* view, const Rect& rect, bool caret) {
  if (!view || (rect.size.width == 0 && rect.size.height == 0 && rect.origin == Point{})) return;
  const Rect rr = convertRectFromView(rect, view);
  Rect visible = bounds();
  if (MiraApp::keyboardVisible()) {
    const Rect keyboard = MiraApp::keyboardFrameInViewCoordinates(this);
    // With bounds starting at 300 and 600 high, a keyboard whose top is at 700 leaves 400. The
    // minimum keeps a lower keyboard from enlarging the area.
    visible.size.height = std::min(visible.size.height, keyboard.origin.y - visible.origin.y);
  }
  Point shift{0, 0};
  const bool contained = rr.minX() >= visible.minX() && rr.maxX() <= visible.maxX() && rr.minY() >= visible.minY() &&
                         rr.maxY() <= visible.maxY();
  if (!contained) {
    const bool fitsWidth = rr.size.width <= visible.size.width, fitsHeight = rr.size.height <= visible.size.height;
    auto* text = dynamic_cast<QorTextBasedView*>(view);
    // A text view too large to fit, asked for as a whole, is replaced by its caret plus margins;
    // the negative insets enlarge the caret's rectangle. Passing true for caret keeps the second
    // call from coming back here.
    if (text && !caret && (!fitsWidth || !fitsHeight) && rect == view->bounds()) {
      const Rect caretRect = text->caretRect().insetBy(-C::scrollToVisibleInsetX(), -C::scrollToVisibleInsetY());
      scrollToVisible(view, caretRect, true);
      return;
    }
    // A rectangle that starts before the area, or is too large for it, is aligned with the area's
    // start. One that fits but runs past the end moves by the excess: 380 to 440 in an area of 0
    // to 400 shifts by 40.
    shift.y = fitsHeight && rr.minY() >= visible.minY() ? 0 : rr.minY() - visible.minY();
    shift.x = fitsWidth && rr.minX() >= visible.minX() ? 0 : rr.minX() - visible.minX();
    if (fitsWidth && rr.maxX() > visible.maxX()) shift.x = rr.maxX() - visible.maxX();
    if (fitsHeight && rr.maxY() > visible.maxY()) shift.y = rr.maxY() - visible.maxY();
  }
  const Point o = contentOffset();
  setContentOffset(Point{o.x + shift.x, o.y + shift.y}, true);
}

// Left empty so that a call to the inherited method moves nothing; scrollToVisible does this work
// with the keyboard counted in.
void MiraPanAndZoomScrollView::scrollRectToVisible(const Rect&, bool) {}

void MiraPanAndZoomScrollView::keyboardDidChangeFrame(const mira::platform::Notification&) {
  if (!manager() || !MiraApp::keyboardVisible()) return;
  UIView_MiraPanAndZoomScrollView::findFirstResponderAndMakeVisible(*this);
}

}  // namespace talvoreader
