/*
 * Places pages side by side, one per container width, and converts between scroll offsets and page
 * numbers with that width as the unit. layoutSubviews does the central work: it finds the pages in
 * sight, recycles the other views, builds the ones it lacks and then decides which view is active.
 * Page changes from the document side and from accessibility only move the content offset and
 * leave the views to that layout. During a rotation a flag pins the layout to the active page.
 * Without a manager, layout, rotation and swipe notifications do nothing.
 */
#include "reader_ios_src/MiraSideSwipeScrollView.h"

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"

namespace talvoreader {

using mira::platform::InterfaceOrientation;
using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Value;
using mira::ui::View;
using C = MiraSideSwipeScrollViewConstants;

namespace {

InterfaceOrientation statusBarOrientation() { return mira::platform::Application::shared().statusBarOrientation(); }

void post(const std::string& name, Value userInfo = Value()) {
  NotificationCenter::defaultCenter().postNotificationName(name, nullptr, std::move(userInfo));
}

Value pageInfo(Value page) {
  return Value(Value::Dictionary{{MiraSideSwipeScrollView::kPageUserInfoKey, std::move(page)}});
}

}  // namespace

// ---- Creation ----

MiraSideSwipeScrollView::MiraSideSwipeScrollView(const Rect& frame, MiraWeakDocController controller, int32_t page)
    : ScrollView(Rect::make(frame.origin.x - C::padding(), frame.origin.y, frame.size.width + 2 * C::padding(),
                            frame.size.height)),
      controller_(std::move(controller)) {
  pagingEnabled = true;
  setShowsVerticalScrollIndicator(false);
  setShowsHorizontalScrollIndicator(false);
  scrollsToTop = false;
  delegate = this;
  // The base class already holds the widened frame, so bounds can be used here: a 320 point frame
  // with a padding of 10 gives a width of 340, and page 3 starts at 1020.
  setContentOffset(Point{pageNumToOffset(page), 0});
  // Recorded before the first layout; otherwise that layout could see a changed orientation and
  // pin itself to the active page, which is still -1, and show nothing.
  lastInterfaceOrientation_ = statusBarOrientation();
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
}

MiraSideSwipeScrollView::~MiraSideSwipeScrollView() {
  // Both observers capture a bare this, so they must be gone before the object is. Clearing the
  // delegate keeps the base destructor from calling back into this class.
  NotificationCenter::defaultCenter().removeObserver(this);
  delegate = nullptr;
}

// Resolved anew on each call because the controller is held weakly; callers must cope with null.
QorDocViewManager* MiraSideSwipeScrollView::manager() const { return MiraDocViewManagerOf(controller_.lock()); }

void MiraSideSwipeScrollView::postWithManager(const std::string& name) const {
  // The scroll view posts itself, so that a document view's menus can tell its pans from another's.
  if (manager())
    NotificationCenter::defaultCenter().postNotificationName(name, const_cast<MiraSideSwipeScrollView*>(this));
}

// ---- Page views ----

std::vector<MiraPanAndZoomScrollView*> MiraSideSwipeScrollView::panAndZoomScrollViews() const {
  // A snapshot, so callers can remove subviews while looping over it. The exact type test is what
  // makes the static_cast valid.
  std::vector<MiraPanAndZoomScrollView*> out;
  for (const Ref<View>& ref : subviews()) {
    View* v = ref.get();
    if (v && typeid(*v) == typeid(MiraPanAndZoomScrollView)) out.push_back(static_cast<MiraPanAndZoomScrollView*>(v));
  }
  return out;
}

MiraPanAndZoomScrollView* MiraSideSwipeScrollView::activePanAndZoomScrollView() const {
  for (MiraPanAndZoomScrollView* v : panAndZoomScrollViews())
    if (v->active()) return v;
  return nullptr;
}

int32_t MiraSideSwipeScrollView::activePageNum() const {
  MiraPanAndZoomScrollView* v = activePanAndZoomScrollView();
  return v ? v->pageNum() : -1;
}

double MiraSideSwipeScrollView::pageNumToOffset(int32_t page) const { return page * bounds().size.width; }

double MiraSideSwipeScrollView::offsetToFractionalPageNum(double x) const {
  const double w = bounds().size.width;
  return w > 0 ? x / w : 0;
}

// Rounds toward zero: with a width of 340, offset 700 gives page 2 and a bounce to -50 gives page
// 0, not -1. A NaN quotient fails the range test too and ends at the lower clamp.
int32_t MiraSideSwipeScrollView::offsetToPageNum(double x) const {
  const double w = bounds().size.width;
  if (!(w > 0)) return 0;
  const double page = x / w;
  // Offsets far outside any document clamp rather than overflow.
  if (!(page > -1e9 && page < 1e9)) return page > 0 ? 1000000000 : -1000000000;
  return static_cast<int32_t>(page);
}

Rect MiraSideSwipeScrollView::frameForPanAndZoomScrollViewForPage(int32_t page) const {
  const Rect b = bounds();
  const double padding = C::padding();
  return Rect::make(padding + page * b.size.width, b.origin.y, b.size.width - 2 * padding, b.size.height);
}

Ref<MiraPanAndZoomScrollView> MiraSideSwipeScrollView::dequeueRecycledPage() {
  if (recycledPages_.empty()) return nullptr;
  Ref<MiraPanAndZoomScrollView> view = recycledPages_.back();
  recycledPages_.pop_back();
  return view;
}

void MiraSideSwipeScrollView::createSubScrollViewForPage(int32_t page) {
  const Rect frame = frameForPanAndZoomScrollViewForPage(page);
  Ref<MiraPanAndZoomScrollView> view = dequeueRecycledPage();
  if (view) {
    // A reused view still carries its former page, so it needs the new frame and page before it is
    // shown.
    view->resetFrame(frame, page);
  } else {
    view = make<MiraPanAndZoomScrollView>(frame, controller_, page, Point{0, 0});
    if (!view) MIRA_CONSISTENCY_FAILURE();
  }
  addSubview(view.get());
}

// ---- Layout ----

void MiraSideSwipeScrollView::layoutSubviews() {
  ScrollView::layoutSubviews();
  QorDocViewManager* m = manager();
  if (!m) return;
  const int32_t n = m->getNumPages();
  const double w = bounds().size.width;
  const double x = contentOffset().x;
  setContentSize({n * w, contentSize().height});

  // At rest on page 1 with width 340, x = 340 gives first = 1 and last = 679 / 340 = 1; the -1
  // keeps the next page out. At x = 400 pages 1 and 2 are both in sight. An empty document gives
  // last = -1, so nothing is built.
  int32_t first = offsetToPageNum(x);
  if (first < 1) first = 0;
  int32_t last = offsetToPageNum(x + w - 1);
  if (last >= n) last = n - 1;
  const InterfaceOrientation orientation = statusBarOrientation();
  const bool orientationChanged = orientation != lastInterfaceOrientation_;
  // While turning, offset and width may belong to different orientations, so the range comes from
  // the active page instead. With none active it is -1 to -1, which recycles the views and builds
  // none.
  if (actuallyChangingOrientation_ || orientationChanged) first = last = activePageNum();

  // Views of pages out of sight go to the recycle set.
  for (MiraPanAndZoomScrollView* v : panAndZoomScrollViews()) {
    const int32_t p = v->pageNum();
    if (p >= first && p <= last) continue;
    v->deactivate();
    // The recycle set takes its reference before the superview drops its own, so the view survives
    // the removal.
    recycledPages_.emplace_back(v);
    v->removeFromSuperview();
  }
  for (int32_t p = first; p <= last && p >= 0; ++p) {
    MiraPanAndZoomScrollView* shown = nullptr;
    for (MiraPanAndZoomScrollView* v : panAndZoomScrollViews())
      if (v->pageNum() == p) shown = v;
    if (!shown) {
      createSubScrollViewForPage(p);
    } else if (const Rect f = frameForPanAndZoomScrollViewForPage(p); shown->frame() != f) {
      shown->setFrame(f);
    }
  }

  // The active view changes only once the paging settles on one page (or after a jump).
  const std::vector<MiraPanAndZoomScrollView*> views = panAndZoomScrollViews();
  // Swiping from page 3 to 4 keeps 3 active while both are in sight; once 3 is recycled, 4 is the
  // only view and takes over. With no active page, -1 lies more than 1 away from a first page
  // above 0, so the front view is activated even when two are in sight.
  const int32_t activePage = activePageNum();
  if (!views.empty() && (views.size() == 1 || std::abs(static_cast<int64_t>(activePage) - first) > 1) &&
      !views.front()->active()) {
    if (MiraPanAndZoomScrollView* active = activePanAndZoomScrollView()) active->deactivate();
    views.front()->activate();
  }

  if (actuallyChangingOrientation_ || orientationChanged) {
    // Puts the active page back at its slot for the new width: page 3 moves from 1020 at width 340
    // to 1500 at width 500.
    const int32_t page = activePageNum();
    if (page >= 0) setContentOffset(Point{page * w, 0});
  }
  if (orientationChanged) lastInterfaceOrientation_ = orientation;
}

// ---- Handler operations ----

void MiraSideSwipeScrollView::pageNumChanged(QorPageNum page, bool animate) {
  if (page == activePageNum()) return;
  const Point target{pageNumToOffset(page), 0};
  if (!animate) {
    setContentOffset(target, false);
    layoutIfNeeded();
    return;
  }
  const double w = bounds().size.width;
  // With width 340, going from page 1 to 3 is a distance of 680, not above 2 * 340, and scrolls;
  // page 4 is 1020 away and fades.
  const int64_t distance = std::llabs(static_cast<int64_t>(page * w - contentOffset().x));
  if (distance > 2 * w) {
    // A far jump fades out, moves, and fades back in rather than scrolling through the pages between.
    const double duration = C::pageChangeFadeDuration();
    mira::platform::Weak<MiraSideSwipeScrollView> weak(this);
    View::animateWithDuration(
        duration, [weak] { if (auto self = weak.lock()) self->setAlpha(0); },
        [weak, target, duration](bool) {
          auto self = weak.lock();
          if (!self) return;
          self->setContentOffset(target, false);
          View::animateWithDuration(duration, [weak] { if (auto s = weak.lock()) s->setAlpha(1); });
        });
    return;
  }
  setContentOffset(target, true);
}

void MiraSideSwipeScrollView::updateZoom(double, zq::IntegralSize, zq::IntegralPoint, bool) { setNeedsLayout(); }

// ---- Rotation ----

void MiraSideSwipeScrollView::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
  if (!manager()) return;
  // Set before the layout below, which then keeps only the active page, so the loop at the end
  // reaches just that view.
  actuallyChangingOrientation_ = true;
  const int64_t w = static_cast<int64_t>(bounds().size.width);
  const Point offset = contentOffset();
  if (w > 0) {
    const int64_t x = static_cast<int64_t>(offset.x);
    // Snaps to the nearest page: at width 340, x = 500 gives (500 + 170) / 340 = 1 and offset 340,
    // while x = 520 gives page 2.
    setContentOffset(Point{static_cast<double>(w * ((x + w / 2) / w)), offset.y}, false);
  }
  setNeedsLayout();
  layoutIfNeeded();
  for (MiraPanAndZoomScrollView* v : panAndZoomScrollViews()) v->willRotateToInterfaceOrientation(orientation, duration);
}

void MiraSideSwipeScrollView::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  if (!manager()) return;
  for (MiraPanAndZoomScrollView* v : panAndZoomScrollViews()) v->didRotateFromInterfaceOrientation(from);
  // Cleared after the page views have been told. Storing the orientation as well keeps the next
  // layout from treating the finished turn as a new one.
  actuallyChangingOrientation_ = false;
  lastInterfaceOrientation_ = statusBarOrientation();
}

// ---- Swipe notifications ----

void MiraSideSwipeScrollView::scrollViewWillBeginDragging(ScrollView*) {
  if (!manager()) return;
  endEditing(true);
  post(C::notificationPageSwipeBegin());
  NotificationCenter::defaultCenter().postNotificationName(MiraPanAndZoomScrollViewConstants::notificationPanBegin(),
                                                           this);
}

void MiraSideSwipeScrollView::scrollViewDidEndDragging(ScrollView*, bool) {
  postWithManager(MiraPanAndZoomScrollViewConstants::notificationPanEnd());
}

void MiraSideSwipeScrollView::scrollViewDidEndDecelerating(ScrollView*) {
  postWithManager(C::notificationPageSwipeEnd());
}

void MiraSideSwipeScrollView::scrollViewDidScroll(ScrollView*) {
  // Programmatic moves, such as those in pageNumChanged, are not announced. At width 340 an offset
  // of 510 is sent as 1.5.
  if (!manager() || !(isDragging() || isDecelerating())) return;
  post(C::notificationSideSwipeScrollPageChanged(), pageInfo(Value(offsetToFractionalPageNum(contentOffset().x))));
}

// ---- Accessibility ----

std::optional<std::string> MiraSideSwipeScrollView::accessibilityLabelText() { return accessibility_.label(manager()); }

bool MiraSideSwipeScrollView::accessibilityScroll(mira::ui::AccessibilityScrollDirection direction) {
  const std::optional<int32_t> target = MiraPageAccessibility::scrollTarget(manager(), direction);
  if (!target) return false;
  accessibilityScrollToPageNum(*target);
  mira::ui::UIAccessibilityPostNotification(mira::ui::kUIAccessibilityPageScrolledNotification);
  return true;
}

void MiraSideSwipeScrollView::accessibilityScrollToPageNum(int32_t page) {
  setContentOffset(Point{pageNumToOffset(page), 0}, true);
  // Posted by hand, because scrollViewDidScroll stays silent for a scroll that no finger started.
  post(C::notificationSideSwipeScrollPageChanged(), pageInfo(Value(static_cast<int>(page))));
}

}  // namespace talvoreader
