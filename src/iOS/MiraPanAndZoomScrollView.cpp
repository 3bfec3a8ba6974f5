/*
 * Keeps the visible part of a document covered with tile views at the zoom in force. A layout pass
 * first brings content size and zoom limits in line with the document-view manager, then drops
 * tiles that left the screen, adds those it lacks, retires stretched views and restores the
 * stacking order; each step relies on the one before. The manager is looked up through a weak
 * controller on each use, so the methods have to cope with its absence. Manager and tile keys
 * count device pixels, views count points, and the screen scale converts between them. Hooks on
 * adding and removing subviews maintain the cached fractional locations.
 */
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
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraPageGestures.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewSupport.h"
#include "reader_ios_src/MiraES2RenderView.h"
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

// One value shared by all scroll views of the process. It is empty until a test sets it, and while
// it is empty the three predicates below ask the app.
std::optional<bool>& memoryMappedOverride() {
  static std::optional<bool> value;
  return value;
}

bool isMiraRenderView(View* v) { return dynamic_cast<MiraRenderView*>(v) != nullptr; }

}  // namespace

// ---- Creation and life cycle ----

MiraPanAndZoomScrollView::MiraPanAndZoomScrollView(const Rect& frame, MiraWeakDocController controller, int32_t page,
                                                   Point scrollOffset)
    : MiraPanAndZoomScrollViewBase(frame), controller_(std::move(controller)), page_(page) {
  directionalLockEnabled = true;
  setShowsHorizontalScrollIndicator(true);
  setShowsVerticalScrollIndicator(true);
  decelerationRate = mira::ui::ScrollViewDecelerationRateNormal;
  setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  delegate = this;
  exclusiveTouch = true;
  isAccessibilityElement = false;
  // Done before activate() so that the starting offset is in place when the whole-document view
  // comes alive. A single-page view ignores the argument and waits for a later activate().
  if (page == -1) setContentOffset(scrollOffset);
  // Starts with an empty rectangle; layoutUpdateContentSize gives it the size of the content.
  viewForZooming_ = make<MiraPageGestureView>(Rect{}, controller_);
  addSubview(viewForZooming_.get());
  if (page == -1) activate();

  NotificationCenter& centre = NotificationCenter::defaultCenter();
  // The observer blocks capture a bare pointer to this view, so the registrations must not outlive
  // it; the destructor removes them all by the same observer key.
  centre.addObserver(this, mira::platform::Application::kDidReceiveMemoryWarningNotification, nullptr,
                     [this](const mira::platform::Notification&) { didReceiveMemoryWarning(); });
  centre.addObserver(this, "notificationDisableGestures_0", nullptr,
                     [this](const mira::platform::Notification&) { disableNavigationGestures(); });
  centre.addObserver(this, "notificationEnableGestures_0", nullptr,
                     [this](const mira::platform::Notification&) { enableNavigationGestures(); });
  centre.addObserver(this, mira::ui::Keyboard::kDidChangeFrameNotification, nullptr,
                     [this](const mira::platform::Notification& n) { keyboardDidChangeFrame(n); });
}

MiraPanAndZoomScrollView::~MiraPanAndZoomScrollView() {
  // The timer is stopped before anything else is torn down, so a pending wheel rest cannot run out
  // on a view that is gone.
  if (wheelScrollEnd_) wheelScrollEnd_->invalidate();
  NotificationCenter::defaultCenter().removeObserver(this);
  // The view is its own delegate. Clearing the pointer keeps the base class destructor, which runs
  // later, from calling into the part of the object already destroyed.
  delegate = nullptr;
}

void MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::optional<bool> use) {
  memoryMappedOverride() = use;
}

bool MiraPanAndZoomScrollView::memoryMappedTilePath() {
  if (memoryMappedOverride()) return *memoryMappedOverride();
  return MiraApp::useMemoryMappedTileBuffers();
}

// Either override, true or false, switches GPU rendering off, so with false the tile grid is built
// from drawn views whatever the device supports.
bool MiraPanAndZoomScrollView::gpuRenderingSupported() {
  if (memoryMappedOverride()) return false;
  return QorApp::Get().isGPURenderingSupported();
}

// This can hold together with gpuRenderingSupported(), namely when CoreVideo textures are enabled
// on a GPU device. Code that needs to know whether tiles are GPU views must therefore test both.
bool MiraPanAndZoomScrollView::cpuPath() {
  if (memoryMappedOverride()) return true;
  return !QorApp::Get().isGPURenderingSupported() || MiraApp::isCVTextureRenderingEnabled();
}

// The controller is held weakly and locked anew on each call, so the result can turn null between
// two layout passes and has to be tested.
QorDocViewManager* MiraPanAndZoomScrollView::manager() const { return MiraDocViewManagerOf(controller_.lock()); }

bool MiraPanAndZoomScrollView::zoomingAllowed() const {
  QorDocViewManager* m = manager();
  return m && m->getGestureDisableCount(0) == 0 && m->getGestureDisableCount(1) == 0;
}

// Runs on attaching and on detaching. With a superview and a manager it registers a fresh bridge
// handler; in the other cases, including a superview without a manager, it drops the subviews and
// the handler.
void MiraPanAndZoomScrollView::didMoveToSuperview() {
  ScrollView::didMoveToSuperview();
  QorDocViewManager* m = manager();
  if (m && superview()) {
    // A move straight from one superview to another keeps one bridge, not two.
    delete docViewHandler_;
    docViewHandler_ = new MiraDocViewHandler(this);
    m->addHandler(docViewHandler_);
    viewForZooming_ = make<MiraPageGestureView>(Rect{}, controller_);
    addSubview(viewForZooming_.get());
    return;
  }
  UIView_BuildingBlocks::removeAllSubviews(*this);
  // The member is cleared before the delete, so whatever runs while the handler is being destroyed
  // already finds no handler here.
  MiraDocViewHandler* handler = docViewHandler_;
  docViewHandler_ = nullptr;
  delete handler;
}

// Repeated calls do nothing while the view is active. Without a manager the flag stays false, so a
// later call can still succeed.
void MiraPanAndZoomScrollView::activate() {
  QorDocViewManager* m = manager();
  if (!m || active_) return;
  // Set before goToPage, so that anything the navigation calls back finds this view active.
  active_ = true;
  // The visible size is what the insets leave, in whole pixels: a height of 667 points with insets
  // of 64 and 49 at scale 2 gives (667 - 64 - 49) * 2 = 1108.
  const double s = screenScale();
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  if (QorDocViewNavigationState* nav = m->getNavigationState())
    nav->setVisibleSize(trunc((b.size.width - in.left - in.right) * s), trunc((b.size.height - in.top - in.bottom) * s));
  // Page -1 stands for the whole document, which has no page of its own to go to.
  if (page_ != -1) {
    m->goToPage(page_, false);
    updatePageViews();
  }
  setNeedsLayout();
}

void MiraPanAndZoomScrollView::deactivate() { active_ = false; }

void MiraPanAndZoomScrollView::detach() {
  active_ = false;
  controller_ = nullptr;
}

// Neither active_ nor the tiles already present are reset here; activation remains a separate
// step.
void MiraPanAndZoomScrollView::resetFrame(const Rect& frame, int32_t page) {
  setFrame(frame);
  page_ = page;
  setShowsHorizontalScrollIndicator(true);
  setShowsVerticalScrollIndicator(true);
  // A zoom flag left over from the former page would make layoutSubviews return early each time,
  // and the recycled view would get no tiles.
  actuallyZooming_ = false;
  actuallyZoomingToRect_ = false;
  actuallyChangingOrientation_ = false;
  suppressUpdateZoom_ = false;
}

void MiraPanAndZoomScrollView::didReceiveMemoryWarning() {
  const auto controller = controller_.lock();
  if (!controller || !controller->hasDocLoaderManager()) return;
  QorDocLoaderManager* loader = controller->docLoaderManager();
  QorDocument* document = loader ? loader->getDocument() : nullptr;
  // Subviews are given up only when the document is inactive; a document in use keeps its tiles
  // despite the warning.
  if (document && document->getState() == kDocumentStateInactive) UIView_BuildingBlocks::removeAllSubviews(*this);
}

// Scrolling is a plain switch and not a counter: one enable undoes any number of disables, unlike
// the counters read by zoomingAllowed.
void MiraPanAndZoomScrollView::disableNavigationGestures() { setScrollEnabled(false); }
void MiraPanAndZoomScrollView::enableNavigationGestures() { setScrollEnabled(true); }

// ---- Collections ----

std::vector<View*> MiraPanAndZoomScrollView::renderViews() const {
  std::vector<View*> out;
  for (const Ref<View>& v : subviews())
    if (isMiraRenderView(v.get())) out.push_back(v.get());
  // The member can still refer to a scaling view that has left the tree, hence the superview test.
  // It is appended last, and layoutRefreshZOrder builds on that position.
  if (scalingRenderView_ && scalingRenderView_->superview() == this) out.push_back(scalingRenderView_.get());
  return out;
}

std::vector<View*> MiraPanAndZoomScrollView::renderViewsThatAreZoomed(bool zoomed) const {
  std::vector<View*> out;
  for (View* v : renderViews()) {
    // The scaling view counts as zoomed even while its transform is the identity, so each render
    // view falls into exactly one of the two lists.
    const bool isZoomed = v == scalingRenderView_.get() || !v->transform().isIdentity();
    if (isZoomed == zoomed) out.push_back(v);
  }
  return out;
}

std::vector<View*> MiraPanAndZoomScrollView::thumbnailRenderViews() const {
  std::vector<View*> out;
  for (const Ref<View>& v : subviews())
    if (dynamic_cast<MiraThumbnailBaseRenderView*>(v.get())) out.push_back(v.get());
  return out;
}

std::vector<View*> MiraPanAndZoomScrollView::miraPlatformViews() const {
  std::vector<View*> out;
  for (const Ref<View>& v : subviews())
    if (dynamic_cast<MiraPlatformView*>(v.get())) out.push_back(v.get());
  return out;
}

std::vector<View*> MiraPanAndZoomScrollView::floatingViews() const {
  std::vector<View*> out;
  // floats() is asked at the time of the call, so a floating view that does not float at the
  // moment is left out.
  for (const Ref<View>& v : subviews())
    if (auto* f = dynamic_cast<MiraFloatingView*>(v.get()); f && f->floats()) out.push_back(v.get());
  return out;
}

// ---- Handler operations ----

void MiraPanAndZoomScrollView::handlerWillBeDestroyed() { docViewHandler_ = nullptr; }

void MiraPanAndZoomScrollView::requestCanvasRedraw(QorTileKey) {
  // The key is not needed: the next layout pass draws the whole visible area again through the
  // canvas.
  if (memoryMappedTilePath()) setNeedsLayout();
}

void MiraPanAndZoomScrollView::pageNumChanged(QorPageNum, bool) {}

// ---- Layout ----

void MiraPanAndZoomScrollView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (!manager()) return;
  // During a pinch the stretched views stand in for the content. A pass now would reset the
  // transform of viewForZooming_ in the middle of the gesture.
  if (actuallyZooming_) return;
  layoutUpdateContentSize();
  // Sent after the content size is updated, so observers see the size for the new orientation.
  if (actuallyChangingOrientation_) post(C::notificationDocumentViewOrientationChanged(), this);
  layoutRemoveScrolledAwayViewTiles();
  layoutCreateNeededTiles();
  layoutStaleTransformedViews();
  layoutRefreshZOrder();
}

void MiraPanAndZoomScrollView::layoutUpdateContentSize() {
  QorDocViewManager* m = manager();
  if (!m) return;
  const double s = screenScale();
  const Rect f = frame();
  m->setScreenSize(trunc(f.size.width * s), trunc(f.size.height * s));
  QorSize galley{};
  if (active_) {
    // The manager's galley size applies to the active view. An inactive page is sized from its own
    // fit zoom, the same zoom its tiles are keyed with below.
    galley = m->getGalleySize();
  } else if (QorDocViewNavigationState* nav = m->getNavigationState()) {
    galley = nav->getContentSizeForZoom(nav->getFitZoom(page_), -2);
  }
  const Size wanted{galley.width / s, galley.height / s};
  if (contentSize() != wanted) setContentSize(adjustToScreenSizeLevelIfClose(wanted));
  if (viewForZooming_ &&
      (!viewForZooming_->transform().isIdentity() || viewForZooming_->frame().size != contentSize())) {
    // The transform goes back to the identity first, because a frame set on a transformed view
    // would be converted through that transform. The scroll view's zoom scale is then brought back
    // in step.
    viewForZooming_->setTransform(AffineTransform::identity());
    viewForZooming_->setFrame(Rect{{0, 0}, contentSize()});
    syncZoomScaleWithTransformOf(*viewForZooming_);
  }
  // Converts document zoom levels into the scroll view's scale. With a scale of 1 at document zoom
  // 2 the ratio is 0.5, so document limits of 1 and 5 become scale limits of 0.5 and 2.5.
  zoomRatio_ = zoomScale() / m->getZoomLevel();
  minimumZoomScale = m->getMinimumZoomLevel() * zoomRatio_;
  maximumZoomScale = m->getMaximumZoomLevel() * zoomRatio_;
}

void MiraPanAndZoomScrollView::layoutRemoveScrolledAwayViewTiles() {
  // The origin of a scroll view's bounds is its scroll offset, so bounds is the visible rectangle
  // in content coordinates. renderViews() returns a copy, which allows removal inside the loop.
  const Rect visible = bounds();
  for (View* v : renderViews()) {
    if (!v->frame().intersects(visible)) v->removeFromSuperview();
  }
}

void MiraPanAndZoomScrollView::layoutCreateNeededTiles() {
  QorDocViewManager* m = manager();
  if (!m) return;
  QorDocViewNavigationState* nav = m->getNavigationState();
  if (!nav) return;
  const double s = screenScale();
  const Rect b = bounds();

  if (memoryMappedTilePath()) {
    const double zoom = active_ ? m->getZoomLevel() : nav->getFitZoom(page_);
    QorPageNum first = page_, last = page_;
    // Outside single-page mode the pages at the top and bottom edges of the screen delimit the
    // range. With offset 1000, height 800 and scale 2 these are the pages at 2000 and 3600 pixels.
    if (m->getViewMode() != kViewModeSinglePage) {
      first = m->getPageAtGalleyY(trunc(b.origin.y * s));
      last = m->getPageAtGalleyY(trunc(b.size.height * s) + trunc(b.origin.y * s));
    }
    QorThumbnailManager* thumbnails = m->getThumbnailManager();
    // A negative first page ends the loop at once, as does a missing thumbnail manager.
    for (QorPageNum p = first; thumbnails && p <= last && p >= 0; ++p) {
      const QorTileKey thumbKey = thumbnails->getThumbnailTileKey(p);
      const QorRect r = m->getPageRectAtZoom(p, zoom);
      QorTileObj tile = thumbnails->requestThumbnail(p, false);
      const int32_t state = tile.getState();
      Ref<Image> image;
      // An unpainted thumbnail still gets its view, with a null image, and so shows as a white
      // page area until it is ready.
      if (state == kTileStatePainted) {
        if (const auto container = tile.getImageContainer()) image = container->CGImage();
      }
      View* v = guaranteeRenderView(Rect::make(r.x0 / s, r.y0 / s, (r.x1 - r.x0) / s, (r.y1 - r.y0) / s), thumbKey,
                                    state, image);
      // Thumbnails go beneath the page tiles and show through where a tile is missing.
      // layoutRefreshZOrder keeps the relative order of these views, so they stay there.
      sendSubviewToBack(v);
    }
    // Offset and size are truncated separately so that area and dest have equal sizes. With an
    // offset of 0.75 and a width of 100.5 pixels both are 100 wide; truncating the sum of 101.25
    // would make area 101.
    const int32_t left = trunc(b.origin.x * s), top = trunc(b.origin.y * s);
    const QorRect area{left, top, left + trunc(b.size.width * s), top + trunc(b.size.height * s)};
    const QorRect dest{0, 0, trunc(b.size.width * s), trunc(b.size.height * s)};
    // The canvas reaches this view through the protocol, and guaranteeRenderViewWithFrame then
    // makes or reuses the view for a tile.
    QorLayoutCanvasIOS canvas(controller_, MiraWeakProtocol<MiraPanAndZoomScrollViewProtocol>(this));
    const int32_t painted = m->drawTilesIntoCanvas(&canvas, area, dest, zoom, page_, false);
    // A change of the view's height (a bar shown or hidden) changes the tile grid. The views of the
    // former grid are never drawn again: once the grid in force covers the screen they go, or they
    // would stand over the current tiles and hide every later change of the page.
    if (painted == kAreaComplete) {
      QorTileManager* tiles = m->getTileManager();
      const zq::IntegralSize ts = tiles ? tiles->getTileSize() : zq::IntegralSize{};
      for (View* v : unzoomedRenderViews()) {
        auto* r = dynamic_cast<MiraBaseRenderView*>(v);
        if (!r || r->tileKey().mTileType != kTileTypePage) continue;
        const QorTileKey& k = r->tileKey();
        if (k.mTileSize.width != ts.width || k.mTileSize.height != ts.height) v->removeFromSuperview();
      }
    }
    return;
  }

  QorTileManager* tiles = m->getTileManager();
  if (!tiles) return;
  const zq::IntegralSize ts = tiles->getTileSize();
  Size tile{ts.width / s, ts.height / s};
  const Size content = contentSize();
  // Content that exactly fills the view is covered by one tile instead of a grid.
  if (content == b.size) tile = content;
  // The grid steps in whole points: a 512-pixel tile at scale 3 is 170.67 points, which becomes
  // 170, so its key holds 510 pixels. The test below also guards the divisions by tw and th.
  const int32_t tw = trunc(tile.width), th = trunc(tile.height);
  if (tw <= 0 || th <= 0) return;
  // During a rotation the grid reaches one screen height further up, cut off at the top of the
  // content.
  const double adj = actuallyChangingOrientation_ ? b.size.height : 0;
  const QorPoint offset = m->getScrollOffset();
  const double sx = offset.x / s, sy = offset.y / s;
  // The first column is the one containing the left edge. With sx 300, tw 256 and a width of 375,
  // firstX is 256 and columns is ceil((675 - 512) / 256) + 1 = 2, covering 256 to 768.
  const double firstX = tw * std::floor(sx / tw);
  const double columns = std::ceil((sx + b.size.width - (firstX + tw)) / tw) + 1;
  const double top = std::max(0.0, sy - adj);
  const double firstY = th * std::floor(top / th);
  const double rows = std::ceil((top + adj + b.size.height - (firstY + th)) / th) + 1;
  if (rows < 1) return;
  // The grid covers the screen: anything larger is not a layout this view makes.
  if (columns > 4096 || rows > 4096) return;
  const Rect wanted = Rect::make(sx, top, b.size.width, adj + b.size.height);
  const double zoom = active_ ? m->getZoomLevel() : nav->getFitZoom(page_);
  const PDFViewMode mode = m->getViewMode();
  for (int row = 0; row < static_cast<int>(rows); ++row) {
    for (int column = 0; column < static_cast<int>(columns); ++column) {
      const Rect cell = Rect::make(firstX + column * tw, firstY + row * th, tw, th);
      // A cell whose origin lies under an unzoomed render view already has its tile, so repeated
      // passes add no duplicates.
      if (!cell.intersects(wanted) || hasUnzoomedRenderViewAtPoint(cell.origin)) continue;
      // An inactive page gets a single view of its whole bounds, and cells starting inside that
      // view are then skipped by the test above.
      Rect f = b;
      if (active_) {
        // Tiles at the right and bottom edges are cut to the content: at content width 700 a
        // 256-point tile starting at 512 is 188 wide.
        f = Rect::make(cell.origin.x, cell.origin.y,
                       tw < content.width - cell.origin.x ? tw : content.width - cell.origin.x,
                       th < content.height - cell.origin.y ? th : content.height - cell.origin.y);
      }
      // Written as a negation so that NaN is rejected as well, along with cells lying wholly
      // beyond the content.
      if (!(f.size.width > 0) || !(f.size.height > 0)) continue;
      const QorTileKey key{{trunc(f.origin.x * s), trunc(f.origin.y * s)},
                           zoom,
                           page_,
                           mode,
                           {trunc(f.size.width * s), trunc(f.size.height * s)},
                           1,
                           kTileTypePage};
      if (cpuPath()) {
        auto view = make<MiraDrawnRenderView>(f, controller_, key);
        addSubview(view.get());
      } else {
        (void)MiraES2RenderViewCache::sharedInstance().addTileViewForScrollView(this, f, controller_, key);
      }
    }
  }
}

MiraImageBackedRenderView* MiraPanAndZoomScrollView::guaranteeRenderView(const Rect& frame, const QorTileKey& tile,
                                                                         int32_t state, const Ref<Image>& image) {
  Ref<MiraImageBackedRenderView> view;
  // Reuse goes by tile key and looks at unzoomed views alone. A view found this way keeps its
  // frame; the frame argument serves new views.
  for (View* v : unzoomedRenderViews()) {
    auto* candidate = dynamic_cast<MiraImageBackedRenderView*>(v);
    if (candidate && candidate->tileKey() == tile) {
      view = Ref<MiraImageBackedRenderView>(candidate);
      break;
    }
  }
  if (!view) view = make<MiraImageBackedRenderView>(frame, controller_, tile);
  view->setBackgroundColor(mira::platform::Color::whiteColor());
  // State 2 marks a painted tile; layoutStaleTransformedViews waits for it before it lets a
  // stretched view go.
  view->setPaintedState(state == kTileStatePainted ? 2 : 1);
  // Comparing first avoids a redisplay in each layout pass. A null image replaces an earlier one
  // too, leaving the white background.
  if (view->layer()->contents != image) {
    view->layer()->contents = image;
    view->setNeedsDisplay();
  }
  if (!view->superview()) addSubview(view.get());
  // The bare pointer stays valid after the local reference ends because the superview holds the
  // view.
  return view.get();
}

void MiraPanAndZoomScrollView::guaranteeRenderViewWithFrame(const Rect& frame, const QorTileKey& tile, int32_t state,
                                                            double, const Ref<Image>& image, bool) {
  (void)guaranteeRenderView(frame, tile, state, image);
}

bool MiraPanAndZoomScrollView::hasUnzoomedRenderViewAtPoint(Point point) const {
  for (View* v : unzoomedRenderViews())
    if (v->frame().containsPoint(point)) return true;
  return false;
}

void MiraPanAndZoomScrollView::removeUnneededLowFidelityViews() {
  if (manager()) layoutStaleTransformedViews();
}

void MiraPanAndZoomScrollView::layoutStaleTransformedViews() {
  QorDocViewManager* m = manager();
  if (!m) return;
  const bool gpuViews = gpuRenderingSupported() && !cpuPath();
  // Strong references are needed: a view can be taken out of the tree early in the loop while its
  // painted state and tile key are still read further down.
  std::vector<Ref<View>> zoomed;
  for (View* v : zoomedRenderViews()) zoomed.emplace_back(v);
  const std::vector<View*> unzoomed = unzoomedRenderViews();
  const double s = screenScale();
  const Rect b = bounds();
  for (const Ref<View>& v : zoomed) {
    MiraPaintedStateProtocol* painted = paintedStateOf(v.get());
    if (gpuViews || painted->paintedState() != 2) v->removeFromSuperview();
    bool stillPainting = false;
    for (View* u : unzoomed) {
      // The unzoomed list was taken before the loop, so views that have since left this scroll
      // view are passed over.
      if (u->superview() != this || !u->frame().intersects(v->frame())) continue;
      MiraPaintedStateProtocol* under = paintedStateOf(u);
      // Thumbnails do not count as pending. A stretched view stays as long as a page tile
      // overlapping it is unpainted, which avoids a flash of blurred or blank content.
      if (under->tileKey().mTileType != kTileTypeThumbnail && under->paintedState() != 2) {
        stillPainting = true;
        break;
      }
    }
    if (stillPainting) continue;
    // Continuous mode keys its tiles with page -1, so a stretched view with another page number
    // belongs to a former mode or page and goes at once.
    const QorPageNum page = m->getViewMode() == kViewModeContinuous ? -1 : m->getCurrentPage();
    if (painted->tileKey().mPageNum != page) {
      v->removeFromSuperview();
      continue;
    }
    const int32_t left = trunc(b.origin.x * s), top = trunc(b.origin.y * s);
    const QorRect area{left, top, left + trunc(b.size.width * s), top + trunc(b.size.height * s)};
    if (m->isScreenPaintComplete(area, page, false) == kAreaComplete) v->removeFromSuperview();
  }
  // Drops the last hold on a scaling view that is no longer shown.
  if (scalingRenderView_ && scalingRenderView_->superview() != this) scalingRenderView_ = nullptr;
}

void MiraPanAndZoomScrollView::layoutRefreshZOrder() {
  // Each call puts its view on top of the earlier ones, so the order of the calls below is the
  // stacking order from bottom to top.
  auto front = [this](View* v) {
    if (v && v->superview() == this) bringSubviewToFront(v);
  };
  front(viewForZooming_.get());
  for (View* v : unzoomedRenderViews()) front(v);
  front(scalingRenderView_.get());
  // Stretched views lie above the new tiles to hide them until they are painted. The scaling view
  // comes last in this list and so ends above the other zoomed ones.
  for (View* v : zoomedRenderViews()) front(v);
  for (View* v : miraPlatformViews()) front(v);
  for (View* v : floatingViews()) front(v);
  // Each indicator flag is flipped twice and ends as it began. The calls must stay in pairs, or
  // every layout pass would invert the setting.
  setShowsHorizontalScrollIndicator(!showsHorizontalScrollIndicator());
  setShowsHorizontalScrollIndicator(!showsHorizontalScrollIndicator());
  setShowsVerticalScrollIndicator(!showsVerticalScrollIndicator());
  setShowsVerticalScrollIndicator(!showsVerticalScrollIndicator());
}

void MiraPanAndZoomScrollView::updatePageViews() {
  if (memoryMappedTilePath()) {
    setNeedsLayout();
    return;
  }
  // With GPU rendering supported nothing is requested here; otherwise the tiles of this view's
  // page are asked to redraw one by one.
  if (gpuRenderingSupported()) return;
  for (View* v : unzoomedRenderViews()) {
    auto* r = dynamic_cast<MiraBaseRenderView*>(v);
    if (r && r->tileKey().mPageNum == page_) r->requestCanvasRedraw(r->tileKey());
  }
}

// ---- Fractional locations ----

void MiraPanAndZoomScrollView::cacheViewFractionalLocation(View* view) {
  if (!view) return;
  const Size content = contentSize();
  Point centre = view->center();
  double w = content.width, h = content.height;
  QorDocViewManager* m = manager();
  // In single-page mode the centring margins are taken out, so fractions refer to the page itself.
  // With content 1000 wide and a margin of 100 on each side, a centre at 500 becomes 400 / 800 =
  // 0.5.
  if (m && m->getViewMode() == kViewModeSinglePage) {
    if (QorDocViewNavigationState* nav = m->getNavigationState()) {
      const double s = screenScale();
      const QorPoint c = nav->getCenteringOffsetForCurrentMode(m->getZoomLevel());
      centre.x -= c.x / s;
      centre.y -= c.y / s;
      w -= 2 * c.x / s;
      h -= 2 * c.y / s;
    }
  }
  const Size size = view->bounds().size;
  // The entry holds a strong reference, so the address used as key cannot pass to another view
  // while the entry exists. Caching again overwrites the old entry.
  viewLocations_[view] = ViewLocation{Ref<View>(view), Rect::make(centre.x / w, centre.y / h, size.width / w, size.height / h)};
}

void MiraPanAndZoomScrollView::didAddSubview(View* view) {
  ScrollView::didAddSubview(view);
  if (!manager()) return;
  // The location is taken at the moment of adding, so a view needs its frame before addSubview;
  // one moved later has to be cached again.
  if (dynamic_cast<MiraBaseRenderView*>(view) || dynamic_cast<MiraPlatformView*>(view))
    cacheViewFractionalLocation(view);
}

void MiraPanAndZoomScrollView::willRemoveSubview(View* view) {
  ScrollView::willRemoveSubview(view);
  // Also releases the reference the entry held. Views that were never cached are simply not found.
  viewLocations_.erase(view);
}

void MiraPanAndZoomScrollView::correctForPlatformViewRoundingError() {
  QorDocViewManager* m = manager();
  if (!m) return;
  const double s = screenScale();
  for (View* v : miraPlatformViews()) {
    // Declared outside the try block so that the handler can print it; it is still empty if
    // getQorRect was what threw.
    Rect target;
    try {
      auto* platformView = dynamic_cast<MiraPlatformView*>(v);
      const MiraPlatformView::IntegralRect r = platformView->getQorRect(m);
      target = Rect::make(r.left / s, r.top / s, (r.right - r.left) / s, (r.bottom - r.top) / s);
      if (v->frame() != target) {
        const AffineTransform t = v->transform();
        // Keeps the rotation and discards any scale: a quarter turn at scale 2 has a = 0 and b =
        // 2, and atan2(2, 0) gives the quarter turn alone. The target frame then supplies the
        // size.
        v->setTransform(AffineTransform::rotation(std::atan2(t.b, t.a)));
        v->setFrame(target);
        cacheViewFractionalLocation(v);
      }
    } catch (const std::exception& e) {
      // An exception is caught per view, so one failing overlay does not keep the rest from being
      // corrected.
      std::fprintf(stderr,
                   "Exception thrown in correctForPlatformViewRoundingError. Frame = {{%g, %g}, {%g, %g}}. "
                   "Exception: %s\n",
                   target.origin.x, target.origin.y, target.size.width, target.size.height, e.what());
    }
  }
}

// ---- Snapping ----

double MiraPanAndZoomScrollView::adjustToStandardZoomLevelIfClose(double zoom) const {
  QorDocViewManager* m = manager();
  if (!m) return zoom;
  // Rounding in a pinch can miss a standard level by a hair. With a minimum of 1, a zoom of
  // 0.99996 becomes exactly 1, while 0.9998 stays as it is.
  for (const double standard : {m->getMinimumZoomLevel(), m->getMaximumZoomLevel(), m->getDoubleTapZoomLevel()})
    if (std::abs(zoom - standard) <= 0.0001) zoom = standard;
  return zoom;
}

Size MiraPanAndZoomScrollView::adjustToScreenSizeLevelIfClose(Size size) const {
  QorDocViewManager* m = manager();
  if (!m) return size;
  const double s = screenScale();
  const QorSize screen = m->getScreenSize();
  const double w = screen.width / s, h = screen.height / s;
  // Width and height snap independently, within one point. On a 375 by 667 screen, content of
  // 374.5 by 1200 becomes 375 by 1200, which removes a half-point mismatch and lets the
  // single-tile test in layoutCreateNeededTiles succeed for pages that fit.
  if (std::abs(size.width - w) <= 1) size.width = w;
  if (std::abs(size.height - h) <= 1) size.height = h;
  return size;
}

}  // namespace talvoreader

namespace talvoreader {

// Climbs the superviews until one has a document controller as its next responder; the nearest one
// gets the key. Without such a controller, as when the view is in no superview, the base class
// handles it.
bool MiraPanAndZoomScrollView::keyDown(const mira::ui::KeyPress& key) {
  for (mira::ui::View* v = superview(); v; v = v->superview())
    if (auto* controller = dynamic_cast<MiraDocumentViewControllerBase*>(v->nextResponder()))
      return controller->keyDown(key);
  return ScrollView::keyDown(key);
}

}  // namespace talvoreader
