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
#include "reader_ios_src/MiraPageGestures.h"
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

std::optional<bool>& memoryMappedOverride() {
  static std::optional<bool> value;
  return value;
}

double screenScale() { return zqdev::mainScreenScale(); }
int32_t trunc(double v) { return static_cast<int32_t>(v); }

void post(const std::string& name, mira::platform::Object* object = nullptr) {
  NotificationCenter::defaultCenter().postNotificationName(name, object);
}

// A scale by `scale` that keeps the rotation the transform carries.
AffineTransform scaleKeepingRotation(const AffineTransform& current, double scale) {
  const double angle = std::atan2(current.b, current.a);
  return AffineTransform::scale(scale, scale).concat(AffineTransform::rotation(angle));
}

// The view's base transform scale when it carries one (render views), else 1.
double baseTransformScaleOf(View* v) {
  if (auto* r = dynamic_cast<MiraBaseRenderView*>(v)) return r->baseTransformScale();
  return 1;
}
bool hasBaseTransformScale(View* v) { return dynamic_cast<MiraBaseRenderView*>(v) != nullptr; }

bool isMiraRenderView(View* v) { return dynamic_cast<MiraRenderView*>(v) != nullptr; }

MiraPaintedStateProtocol* paintedStateOf(View* v) {
  auto* p = dynamic_cast<MiraPaintedStateProtocol*>(v);
  if (!p) MIRA_CONSISTENCY_FAILURE();
  return p;
}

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
  if (page == -1) ScrollView::setContentOffset(scrollOffset);
  viewForZooming_ = make<MiraPageGestureView>(Rect{}, controller_);
  addSubview(viewForZooming_.get());
  if (page == -1) activate();

  NotificationCenter& centre = NotificationCenter::defaultCenter();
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
  NotificationCenter::defaultCenter().removeObserver(this);
  delegate = nullptr;
}

void MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::optional<bool> use) {
  memoryMappedOverride() = use;
}

bool MiraPanAndZoomScrollView::memoryMappedTilePath() {
  if (memoryMappedOverride()) return *memoryMappedOverride();
  return MiraApp::useMemoryMappedTileBuffers();
}

bool MiraPanAndZoomScrollView::gpuRenderingSupported() {
  if (memoryMappedOverride()) return false;
  return QorApp::Get().isGPURenderingSupported();
}

bool MiraPanAndZoomScrollView::cpuPath() {
  if (memoryMappedOverride()) return true;
  return !QorApp::Get().isGPURenderingSupported() || MiraApp::isCVTextureRenderingEnabled();
}

QorDocViewManager* MiraPanAndZoomScrollView::manager() const { return MiraDocViewManagerOf(controller_.lock()); }

bool MiraPanAndZoomScrollView::zoomingAllowed() const {
  QorDocViewManager* m = manager();
  return m && m->getGestureDisableCount(0) == 0 && m->getGestureDisableCount(1) == 0;
}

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
  MiraDocViewHandler* handler = docViewHandler_;
  docViewHandler_ = nullptr;
  delete handler;
}

void MiraPanAndZoomScrollView::activate() {
  QorDocViewManager* m = manager();
  if (!m || active_) return;
  active_ = true;
  const double s = screenScale();
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  if (QorDocViewNavigationState* nav = m->getNavigationState())
    nav->setVisibleSize(trunc((b.size.width - in.left - in.right) * s), trunc((b.size.height - in.top - in.bottom) * s));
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

void MiraPanAndZoomScrollView::resetFrame(const Rect& frame, int32_t page) {
  setFrame(frame);
  page_ = page;
  setShowsHorizontalScrollIndicator(true);
  setShowsVerticalScrollIndicator(true);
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
  if (document && document->getState() == kDocumentStateInactive) UIView_BuildingBlocks::removeAllSubviews(*this);
}

void MiraPanAndZoomScrollView::disableNavigationGestures() { setScrollEnabled(false); }
void MiraPanAndZoomScrollView::enableNavigationGestures() { setScrollEnabled(true); }

// ---- Collections ----

std::vector<View*> MiraPanAndZoomScrollView::renderViews() const {
  std::vector<View*> out;
  for (const Ref<View>& v : subviews())
    if (isMiraRenderView(v.get())) out.push_back(v.get());
  if (scalingRenderView_ && scalingRenderView_->superview() == this) out.push_back(scalingRenderView_.get());
  return out;
}

std::vector<View*> MiraPanAndZoomScrollView::renderViewsThatAreZoomed(bool zoomed) const {
  std::vector<View*> out;
  for (View* v : renderViews()) {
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
  for (const Ref<View>& v : subviews())
    if (auto* f = dynamic_cast<MiraFloatingView*>(v.get()); f && f->floats()) out.push_back(v.get());
  return out;
}

// ---- Handler operations ----

void MiraPanAndZoomScrollView::handlerWillBeDestroyed() { docViewHandler_ = nullptr; }

void MiraPanAndZoomScrollView::requestCanvasRedraw(QorTileKey) {
  if (memoryMappedTilePath()) setNeedsLayout();
}

void MiraPanAndZoomScrollView::pageNumChanged(QorPageNum, bool) {}

// ---- Layout ----

void MiraPanAndZoomScrollView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (!manager()) return;
  if (actuallyZooming_) return;
  layoutUpdateContentSize();
  if (actuallyChangingOrientation_) post(C::notificationDocumentViewOrientationChanged());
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
    galley = m->getGalleySize();
  } else if (QorDocViewNavigationState* nav = m->getNavigationState()) {
    galley = nav->getContentSizeForZoom(nav->getFitZoom(page_), -2);
  }
  const Size wanted{galley.width / s, galley.height / s};
  if (contentSize() != wanted) setContentSize(adjustToScreenSizeLevelIfClose(wanted));
  if (viewForZooming_ &&
      (!viewForZooming_->transform().isIdentity() || viewForZooming_->frame().size != contentSize())) {
    viewForZooming_->setTransform(AffineTransform::identity());
    viewForZooming_->setFrame(Rect{{0, 0}, contentSize()});
    syncZoomScaleWithTransformOf(*viewForZooming_);
  }
  zoomRatio_ = zoomScale() / m->getZoomLevel();
  minimumZoomScale = m->getMinimumZoomLevel() * zoomRatio_;
  maximumZoomScale = m->getMaximumZoomLevel() * zoomRatio_;
}

void MiraPanAndZoomScrollView::layoutRemoveScrolledAwayViewTiles() {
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
    if (m->getViewMode() != kViewModeSinglePage) {
      first = m->getPageAtGalleyY(trunc(b.origin.y * s));
      last = m->getPageAtGalleyY(trunc(b.size.height * s) + trunc(b.origin.y * s));
    }
    QorThumbnailManager* thumbnails = m->getThumbnailManager();
    for (QorPageNum p = first; thumbnails && p <= last && p >= 0; ++p) {
      const QorTileKey thumbKey = thumbnails->getThumbnailTileKey(p);
      const QorRect r = m->getPageRectAtZoom(p, zoom);
      QorTileObj tile = thumbnails->requestThumbnail(p, false);
      const int32_t state = tile.getState();
      Ref<Image> image;
      if (state == kTileStatePainted) {
        if (const auto container = tile.getImageContainer()) image = container->CGImage();
      }
      View* v = guaranteeRenderView(Rect::make(r.x0 / s, r.y0 / s, (r.x1 - r.x0) / s, (r.y1 - r.y0) / s), thumbKey,
                                    state, image);
      sendSubviewToBack(v);
    }
    const int32_t left = trunc(b.origin.x * s), top = trunc(b.origin.y * s);
    const QorRect area{left, top, left + trunc(b.size.width * s), top + trunc(b.size.height * s)};
    const QorRect dest{0, 0, trunc(b.size.width * s), trunc(b.size.height * s)};
    QorLayoutCanvasIOS canvas(controller_, MiraWeakProtocol<MiraPanAndZoomScrollViewProtocol>(this));
    (void)m->drawTilesIntoCanvas(&canvas, area, dest, zoom, page_, false);
    return;
  }

  QorTileManager* tiles = m->getTileManager();
  if (!tiles) return;
  const zq::IntegralSize ts = tiles->getTileSize();
  Size tile{ts.width / s, ts.height / s};
  const Size content = contentSize();
  if (content == b.size) tile = content;
  const int32_t tw = trunc(tile.width), th = trunc(tile.height);
  if (tw <= 0 || th <= 0) return;
  const double adj = actuallyChangingOrientation_ ? b.size.height : 0;
  const QorPoint offset = m->getScrollOffset();
  const double sx = offset.x / s, sy = offset.y / s;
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
      if (!cell.intersects(wanted) || hasUnzoomedRenderViewAtPoint(cell.origin)) continue;
      Rect f = b;
      if (active_) {
        f = Rect::make(cell.origin.x, cell.origin.y,
                       tw < content.width - cell.origin.x ? tw : content.width - cell.origin.x,
                       th < content.height - cell.origin.y ? th : content.height - cell.origin.y);
      }
      if (!(f.size.width > 0) || !(f.size.height > 0)) continue;
      const QorTileKey key{{trunc(f.origin.x * s), trunc(f.origin.y * s)},
                           zoom,
                           page_,
                           mode,
                           {trunc(f.size.width * s), trunc(f.size.height * s)},
                           1,
                           kTileTypePage};
      auto view = make<MiraDrawnRenderView>(f, controller_, key);
      addSubview(view.get());
    }
  }
}

MiraImageBackedRenderView* MiraPanAndZoomScrollView::guaranteeRenderView(const Rect& frame, const QorTileKey& tile,
                                                                         int32_t state, const Ref<Image>& image) {
  Ref<MiraImageBackedRenderView> view;
  for (View* v : unzoomedRenderViews()) {
    auto* candidate = dynamic_cast<MiraImageBackedRenderView*>(v);
    if (candidate && candidate->tileKey() == tile) {
      view = Ref<MiraImageBackedRenderView>(candidate);
      break;
    }
  }
  if (!view) view = make<MiraImageBackedRenderView>(frame, controller_, tile);
  view->setBackgroundColor(mira::platform::Color::whiteColor());
  view->setPaintedState(state == kTileStatePainted ? 2 : 1);
  if (view->layer()->contents != image) {
    view->layer()->contents = image;
    view->setNeedsDisplay();
  }
  if (!view->superview()) addSubview(view.get());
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
      if (u->superview() != this || !u->frame().intersects(v->frame())) continue;
      MiraPaintedStateProtocol* under = paintedStateOf(u);
      if (under->tileKey().mTileType != kTileTypeThumbnail && under->paintedState() != 2) {
        stillPainting = true;
        break;
      }
    }
    if (stillPainting) continue;
    const QorPageNum page = m->getViewMode() == kViewModeContinuous ? -1 : m->getCurrentPage();
    if (painted->tileKey().mPageNum != page) {
      v->removeFromSuperview();
      continue;
    }
    const int32_t left = trunc(b.origin.x * s), top = trunc(b.origin.y * s);
    const QorRect area{left, top, left + trunc(b.size.width * s), top + trunc(b.size.height * s)};
    if (m->isScreenPaintComplete(area, page, false) == kAreaComplete) v->removeFromSuperview();
  }
  if (scalingRenderView_ && scalingRenderView_->superview() != this) scalingRenderView_ = nullptr;
}

void MiraPanAndZoomScrollView::layoutRefreshZOrder() {
  auto front = [this](View* v) {
    if (v && v->superview() == this) bringSubviewToFront(v);
  };
  front(viewForZooming_.get());
  for (View* v : unzoomedRenderViews()) front(v);
  front(scalingRenderView_.get());
  for (View* v : zoomedRenderViews()) front(v);
  for (View* v : miraPlatformViews()) front(v);
  for (View* v : floatingViews()) front(v);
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
  viewLocations_[view] = ViewLocation{Ref<View>(view), Rect::make(centre.x / w, centre.y / h, size.width / w, size.height / h)};
}

void MiraPanAndZoomScrollView::didAddSubview(View* view) {
  ScrollView::didAddSubview(view);
  if (!manager()) return;
  if (dynamic_cast<MiraBaseRenderView*>(view) || dynamic_cast<MiraPlatformView*>(view))
    cacheViewFractionalLocation(view);
}

void MiraPanAndZoomScrollView::willRemoveSubview(View* view) {
  ScrollView::willRemoveSubview(view);
  viewLocations_.erase(view);
}

void MiraPanAndZoomScrollView::correctForPlatformViewRoundingError() {
  QorDocViewManager* m = manager();
  if (!m) return;
  const double s = screenScale();
  for (View* v : miraPlatformViews()) {
    Rect target;
    try {
      auto* platformView = dynamic_cast<MiraPlatformView*>(v);
      const MiraPlatformView::IntegralRect r = platformView->getQorRect(m);
      target = Rect::make(r.left / s, r.top / s, (r.right - r.left) / s, (r.bottom - r.top) / s);
      if (v->frame() != target) {
        const AffineTransform t = v->transform();
        v->setTransform(AffineTransform::rotation(std::atan2(t.b, t.a)));
        v->setFrame(target);
        cacheViewFractionalLocation(v);
      }
    } catch (const std::exception& e) {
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
  if (std::abs(size.width - w) <= 1) size.width = w;
  if (std::abs(size.height - h) <= 1) size.height = h;
  return size;
}

// ---- Scrolling ----

void MiraPanAndZoomScrollView::scrollViewDidScroll(ScrollView*) {
  QorDocViewManager* m = manager();
  if (!m || !active_ || actuallyZooming_) return;
  const bool saved = suppressUpdateZoom_;
  suppressUpdateZoom_ = true;
  const double s = screenScale();
  const Point p = UIScrollView_RODEdurav::normalizedContentOffset(*this, contentOffset());
  m->setScrollOffset(trunc(p.x * s), trunc(p.y * s));
  suppressUpdateZoom_ = saved;
}

void MiraPanAndZoomScrollView::scrollViewWillBeginDragging(ScrollView*) {
  if (manager()) post(C::notificationPanBegin());
}

void MiraPanAndZoomScrollView::scrollViewDidEndDragging(ScrollView*, bool) {
  if (!manager()) return;
  post(C::notificationPanEnd());
  post(C::notificationScrollViewDidEndDragging(), this);
}

void MiraPanAndZoomScrollView::scrollViewWillBeginDecelerating(ScrollView*) {}

void MiraPanAndZoomScrollView::scrollViewDidEndDecelerating(ScrollView*) {
  if (manager()) post(C::notificationScrollDidEnd());
}

void MiraPanAndZoomScrollView::scrollViewDidScrollToTop(ScrollView*) { post(C::notificationDidScrollToTop()); }

void MiraPanAndZoomScrollView::scrollViewDidEndScrollingAnimation(ScrollView*) {
  post(C::notificationAnimatedScrollEnd());
}

void MiraPanAndZoomScrollView::setContentOffset(Point offset, bool animated) {
  if (animated && offset != contentOffset()) post(C::notificationAnimatedScrollBegin());
  ScrollView::setContentOffset(offset, animated);
}

void MiraPanAndZoomScrollView::setContentInset(const EdgeInsets& inset) {
  ScrollView::setContentInset(inset);
  QorDocViewManager* m = manager();
  if (!m || !active_) return;
  QorDocViewNavigationState* nav = m->getNavigationState();
  if (!nav) return;
  const double s = screenScale();
  const Rect b = bounds();
  nav->setVisibleSize(trunc((b.size.width - inset.left - inset.right) * s),
                      trunc((b.size.height - inset.top - inset.bottom) * s));
}

// ---- Zooming ----

View* MiraPanAndZoomScrollView::viewForZoomingInScrollView(ScrollView*) {
  return active_ && zoomingAllowed() ? viewForZooming_.get() : nullptr;
}

void MiraPanAndZoomScrollView::zoomToRect(const Rect& rect, bool animated) {
  actuallyZoomingToRect_ = true;
  ScrollView::zoomToRect(rect, animated);
}

void MiraPanAndZoomScrollView::scrollViewWillBeginZooming(ScrollView*, View*) {
  QorDocViewManager* m = manager();
  if (!m || actuallyZooming_ || !zoomingAllowed()) return;
  actuallyZooming_ = true;
  for (View* v : floatingViews()) v->setHidden(true);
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
  post(C::notificationPanBegin());
  post(C::notificationZoomBegin());
}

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
  if (last - first >= 10) {
    const int32_t w = (last - first - 10) / 2;
    last -= w + 1;
    first += w + 1;
  }
  if (first > last) return;
  const double s = screenScale();
  for (QorPageNum p = first; p <= last; ++p) {
    const QorTileKey key = thumbnails->getThumbnailTileKey(p);
    if (key.mTileSize.width <= 0 || key.mTileSize.height <= 0) continue;
    auto thumb = make<MiraThumbnailRenderView>(
        Rect::make(0, 0, key.mTileSize.width / s, key.mTileSize.height / s), controller_, key);
    const QorRect r = nav->getPageRectAtZoom(p, zoom, kViewModeContinuous);
    const float base = static_cast<float>(static_cast<double>(r.x1 - r.x0) / key.mTileSize.width);
    thumb->setBaseTransformScale(base);
    thumb->setTransform(AffineTransform::scale(base, base));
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
  const double t = zoomScale() / zoomRatio_ / m->getMinimumZoomLevel();
  if (t < 1) {
    bool cancel = false;
    if (const auto controller = controller_.lock()) controller->excessPinchHappenedWithScale(static_cast<float>(t), &cancel);
    if (cancel) {
      // Taking the view out of its superview and putting it back ends the pinch.
      Ref<View> keep(this);
      Ref<View> parent(superview());
      if (parent) {
        removeFromSuperview();
        parent->addSubview(this);
      }
      return;
    }
  }
  if (!active_) return;
  if (m->getViewMode() == kViewModeSinglePage) {
    QorDocViewNavigationState* nav = m->getNavigationState();
    if (!nav) return;
    const double s = screenScale();
    const double z = adjustToStandardZoomLevelIfClose(zoomScale() / zoomRatio_);
    const QorSize size = nav->getContentSizeForZoom(z, -2);
    const QorPoint cen = nav->getCenteringOffsetForCurrentMode(z);
    const Size before = contentSize();
    setContentSize(adjustToScreenSizeLevelIfClose({size.width / s, size.height / s}));
    const Size after = contentSize();
    if (scalingRenderView_) scalingRenderView_->setCenter({size.width / s * 0.5, size.height / s * 0.5});
    if (!actuallyZoomingToRect_) {
      const Point o = contentOffset();
      ScrollView::setContentOffset(Point{o.x - std::max(0.0, (before.width - after.width) * 0.5),
                                         o.y - std::max(0.0, (before.height - after.height) * 0.5)});
    }
    if (scalingRenderView_ && scalingRenderView_->bounds().size.width > 0) {
      const double k = (size.width / s - 2 * cen.x / s) / scalingRenderView_->bounds().size.width;
      scalingRenderView_->setTransform(AffineTransform::scale(k, k));
    }
  }
  adjustRectsForZoom();
}

void MiraPanAndZoomScrollView::adjustRectsForZoom() {
  QorDocViewManager* m = manager();
  const bool singlePage = m && m->getViewMode() == kViewModeSinglePage && scalingRenderView_;
  std::vector<ViewLocation> entries;
  entries.reserve(viewLocations_.size());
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
  const bool saved = suppressUpdateZoom_;
  suppressUpdateZoom_ = true;
  // A handler that disabled zooming during the pinch keeps the navigation state as it was; the
  // next layout pass puts the view back at that zoom.
  if (zoomingAllowed()) {
    const double s = screenScale();
    const Point p = UIScrollView_RODEdurav::normalizedContentOffset(*this, contentOffset());
    const double z = adjustToStandardZoomLevelIfClose(zoomScale() / zoomRatio_);
    m->setZoomAndScrollOffset(z, trunc(p.x * s), trunc(p.y * s));
  }
  setNeedsLayout();
  tearDownScalingContinuousThumbnails();
  correctForPlatformViewRoundingError();
  for (View* v : miraPlatformViews())
    if (dynamic_cast<MiraPlatformView*>(v)->shouldHideDuringZoom()) v->setHidden(false);
  for (View* v : floatingViews()) v->setHidden(false);
  post(C::notificationZoomEnd());
  post(C::notificationPanEnd());
  post(MiraSideSwipeScrollViewConstants::notificationDoubleTapEnd());
  suppressUpdateZoom_ = saved;
}

// ---- Zoom and scroll pushed by the manager ----

void MiraPanAndZoomScrollView::updateZoom(double, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset,
                                          bool animate) {
  QorDocViewManager* m = manager();
  if (!active_ || !m || suppressUpdateZoom_) return;
  const double s = screenScale();
  const Point current = contentOffset();
  QorPoint target{scrollOffset.x, scrollOffset.y};
  if (target.x == 0) target.x = std::min(0, trunc(current.x * s));
  if (target.y == 0) target.y = std::min(0, trunc(current.y * s));
  const Size content = contentSize();
  if (galleySize.width / s == content.width && galleySize.height / s == content.height &&
      target.x / s == current.x && target.y / s == current.y)
    return;
  for (View* v : renderViews()) v->removeFromSuperview();
  const Size galley{galleySize.width / s, galleySize.height / s};
  View::animateWithDuration(animate ? C::zoomAndScrollDuration() : 0, [this, galley, target, s] {
    setContentSize(adjustToScreenSizeLevelIfClose(galley));
    Point p = UIScrollView_RODEdurav::normalizedContentOffset(*this, {target.x / s, target.y / s});
    const Point now = contentOffset();
    if (p.x <= 0) p.x = std::min(p.x, now.x);
    if (p.y <= 0) p.y = std::min(p.y, now.y);
    if (actuallyChangingOrientation_) {
      // Set twice a point apart, so that the scroll view reports a change even to the same offset.
      ScrollView::setContentOffset(Point{p.x, p.y + 1});
    }
    ScrollView::setContentOffset(p);
    setNeedsLayout();
  });
  correctForPlatformViewRoundingError();
}

// ---- Rotation ----

void MiraPanAndZoomScrollView::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation, double) {
  if (!manager()) return;
  actuallyChangingOrientation_ = true;
  ScrollView::setContentOffset(contentOffset(), false);
}

void MiraPanAndZoomScrollView::didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation) {
  if (!manager()) return;
  actuallyChangingOrientation_ = false;
  setNeedsLayout();
}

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
    const double l = after.width / before.width;
    std::vector<Ref<View>> views(subviews().begin(), subviews().end());
    for (const Ref<View>& v : views) {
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

GestureResponse MiraPanAndZoomScrollView::handleDoubleTapGesture(GestureID, QorPageNum page, QorPoint point, bool) {
  QorDocViewManager* m = manager();
  if (!m) return kGestureHandledStop;
  QorDocViewNavigationState* nav = m->getNavigationState();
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
  const double u = dz * zoomRatio_ / zoomScale();
  const QorPoint c1 = nav->getCenteringOffsetForCurrentMode(m->getZoomLevel());
  const QorPoint c2 = nav->getCenteringOffsetForCurrentMode(dz);
  const Rect b = bounds();
  const double w = b.size.width / u, h = b.size.height / u;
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
  if (rePresentBlock) MIRA_CONSISTENCY_FAILURE();
  popover->presentPopoverFromRect(fromRect, this, arrowDirections, animated);
}

// ---- Keyboard ----

void MiraPanAndZoomScrollView::scrollViewToVisible(View* view, const Rect& rect) { scrollToVisible(view, rect, false); }

void MiraPanAndZoomScrollView::scrollToVisible(View* view, const Rect& rect, bool caret) {
  if (!view || (rect.size.width == 0 && rect.size.height == 0 && rect.origin == Point{})) return;
  const Rect rr = convertRectFromView(rect, view);
  Rect visible = bounds();
  if (MiraApp::keyboardVisible()) {
    const Rect keyboard = MiraApp::keyboardFrameInViewCoordinates(this);
    visible.size.height = std::min(visible.size.height, keyboard.origin.y - visible.origin.y);
  }
  Point shift{0, 0};
  const bool contained = rr.minX() >= visible.minX() && rr.maxX() <= visible.maxX() && rr.minY() >= visible.minY() &&
                         rr.maxY() <= visible.maxY();
  if (!contained) {
    const bool fitsWidth = rr.size.width <= visible.size.width, fitsHeight = rr.size.height <= visible.size.height;
    auto* text = dynamic_cast<QorTextBasedView*>(view);
    if (text && !caret && (!fitsWidth || !fitsHeight) && rect == view->bounds()) {
      const Rect caretRect = text->caretRect().insetBy(-C::scrollToVisibleInsetX(), -C::scrollToVisibleInsetY());
      scrollToVisible(view, caretRect, true);
      return;
    }
    shift.y = fitsHeight && rr.minY() >= visible.minY() ? 0 : rr.minY() - visible.minY();
    shift.x = fitsWidth && rr.minX() >= visible.minX() ? 0 : rr.minX() - visible.minX();
    if (fitsWidth && rr.maxX() > visible.maxX()) shift.x = rr.maxX() - visible.maxX();
    if (fitsHeight && rr.maxY() > visible.maxY()) shift.y = rr.maxY() - visible.maxY();
  }
  const Point o = contentOffset();
  setContentOffset(Point{o.x + shift.x, o.y + shift.y}, true);
}

void MiraPanAndZoomScrollView::scrollRectToVisible(const Rect&, bool) {}

void MiraPanAndZoomScrollView::keyboardDidChangeFrame(const mira::platform::Notification&) {
  if (!manager() || !MiraApp::keyboardVisible()) return;
  UIView_MiraPanAndZoomScrollView::findFirstResponderAndMakeVisible(*this);
}

}  // namespace talvoreader
