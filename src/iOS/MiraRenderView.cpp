/*
 * Draws the tiles, thumbnails and zoom previews that tile keys name. Each draw locks the weak
 * controller, reaches the document-view manager through it and gives up quietly if either is gone.
 * For tiles and thumbnails a draw shows what is ready, and a later redraw request for an
 * overlapping tile marks the view to be drawn again. Keys are measured in device pixels and view
 * frames in points, so the code that builds one from the other converts by the screen scale.
 */
#include "reader_ios_src/MiraRenderView.h"

#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/GraphicsContext.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewProtocol.h"
#include "reader_ios_src/QorCanvasIOS.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/iOS/MiraTile.h"

namespace talvoreader {

using mira::platform::Rect;

// ---- MiraBaseRenderView ----

MiraBaseRenderView::MiraBaseRenderView(const Rect& frame, MiraWeakDocController controller, const QorTileKey& key)
    : View(frame), controller_(std::move(controller)), tileKey_(key) {
  // Touches pass through to the views behind, so a render view never takes a gesture from the view
  // that scrolls it.
  userInteractionEnabled = false;
  // Paired with the removal in the destructor; the key counts as in use between the two.
  addInUseTileKey(tileKey_);
  if (QorDocViewManager* manager = MiraDocViewManagerOf(controller_.lock())) {
    // The manager owns the handler from addHandler on, so the destructor doesn't delete it.
    // Without a manager none is made, and no redraw request arrives through one.
    docViewHandler_ = new MiraDocViewHandler(this);
    manager->addHandler(docViewHandler_);
  }
}

MiraBaseRenderView::~MiraBaseRenderView() { removeInUseTileKey(tileKey_); }

QorRect MiraBaseRenderView::sourceArea() const {
  // Left, top, right and bottom edges, not a size: a 256 by 256 tile at (512, 256) gives {512,
  // 256, 768, 512}. destinationArea has the same width and height from zero, so the tiles are
  // drawn one to one.
  return {tileKey_.mPos.x, tileKey_.mPos.y, tileKey_.mPos.x + tileKey_.mTileSize.width,
          tileKey_.mPos.y + tileKey_.mTileSize.height};
}

QorRect MiraBaseRenderView::destinationArea() const { return {0, 0, tileKey_.mTileSize.width, tileKey_.mTileSize.height}; }

// ---- MiraDrawnRenderView ----

void MiraDrawnRenderView::drawRect(const Rect&) {
  // The strong reference is held for the whole draw, so the controller can't go away while its
  // manager is in use.
  const auto controller = docController().lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager) return;
  const QorTileKey key = tileKey();
  {
    // The inner block ends the canvas's life before the superview is asked to remove any views.
    QorDrawingCanvasIOS canvas(mira::platform::GraphicsContext::current());
    setPaintedState(manager->drawTilesIntoCanvas(&canvas, sourceArea(), destinationArea(), key.mZoomLevel,
                                                 key.mPageNum, false));
  }
  // Only a complete draw may clear the low-fidelity views. In state 1 a tile is still missing, and
  // they go on filling the gap.
  if (paintedState() == 2) {
    if (MiraPanAndZoomScrollViewProtocol* pages = panAndZoomSuperview()) pages->removeUnneededLowFidelityViews();
  }
}

void MiraDrawnRenderView::requestCanvasRedraw(QorTileKey key) {
  // Overlap is enough, since one view can span several tiles. The call only marks the view, so
  // requests that arrive close together can share one draw.
  if (isAffectedByTile(key)) setNeedsDisplay();
}

MiraPanAndZoomScrollViewProtocol* MiraDrawnRenderView::panAndZoomSuperview() const {
  if (!superview()) return nullptr;
  auto* pages = dynamic_cast<MiraPanAndZoomScrollViewProtocol*>(superview());
  if (!pages) MIRA_CONSISTENCY_FAILURE();
  return pages;
}

// ---- Thumbnails ----

MiraThumbnailRenderView::MiraThumbnailRenderView(const Rect& frame, MiraWeakDocController controller,
                                                 const QorTileKey& key)
    : MiraThumbnailBaseRenderView(frame, std::move(controller), key) {
  const auto strong = docController().lock();
  if (QorDocViewManager* manager = MiraDocViewManagerOf(strong)) {
    // The returned tile is dropped, as the call is made only to start the work; drawRect asks
    // again and takes whatever state the thumbnail has by then.
    if (QorThumbnailManager* thumbnails = manager->getThumbnailManager()) (void)thumbnails->requestThumbnail(pageNum(), true);
  }
}

void MiraThumbnailRenderView::drawRect(const Rect&) {
  const auto controller = docController().lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager) return;
  QorThumbnailManager* thumbnails = manager->getThumbnailManager();
  if (!thumbnails) MIRA_CONSISTENCY_FAILURE();
  mira::platform::GraphicsContext* context = mira::platform::GraphicsContext::current();
  if (!context) return;
  QorTileObj thumbnail = thumbnails->requestThumbnail(pageNum(), true);
  const Rect b = bounds();
  if (thumbnail.getState() == kTileStatePainted) {
    const auto container = thumbnail.getImageContainer();
    // A tile marked as painted may still come without an image; the white fill below then stands
    // in for it.
    if (container && container->CGImage()) {
      context->saveGState();
      // Core Graphics draws images with the y axis pointing up, so the context is flipped first:
      // in a view 100 high, y = 0 goes to 100 and y = 100 to 0. Without the two calls the page
      // would appear upside down.
      context->translateCTM(0, b.size.height);
      context->scaleCTM(1, -1);
      context->drawImage(b, *container->CGImage());
      context->restoreGState();
      return;
    }
  }
  context->setFillColor(mira::platform::Color::whiteColor());
  context->fillRect(b);
}

void MiraThumbnailRenderView::requestCanvasRedraw(QorTileKey key) {
  if (isAffectedByTile(key)) setNeedsDisplay();
}

// ---- MiraTransientZoomView ----

MiraTransientZoomView::MiraTransientZoomView(const Rect& frame, MiraWeakDocController controller, const QorTileKey& key)
    : View(frame), controller_(std::move(controller)), tileKey_(key) {
  userInteractionEnabled = false;
}

void MiraTransientZoomView::drawRect(const Rect&) {
  const auto controller = controller_.lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager) return;
  const QorPoint origin{manager->getGalleyOriginX(), manager->getGalleyOriginY()};
  // The same edges as sourceArea and destinationArea, written out because this class doesn't
  // derive from MiraBaseRenderView.
  const QorRect source{tileKey_.mPos.x, tileKey_.mPos.y, tileKey_.mPos.x + tileKey_.mTileSize.width,
                       tileKey_.mPos.y + tileKey_.mTileSize.height};
  const QorRect dest{0, 0, tileKey_.mTileSize.width, tileKey_.mTileSize.height};
  QorDrawingCanvasIOS canvas(mira::platform::GraphicsContext::current());
  manager->drawTransientZoomContent(&canvas, source, dest, tileKey_.mZoomLevel, origin, tileKey_.mPageNum);
}

// ---- MiraSinglePageScalingRenderView ----

MiraSinglePageScalingRenderView::MiraSinglePageScalingRenderView(const Rect& frame, MiraWeakDocController controller,
                                                                 const QorTileKey& key, const Rect& imageFrame)
    : View(frame), controller_(std::move(controller)), tileKey_(key) {
  userInteractionEnabled = false;
  const double s = zqdev::mainScreenScale();
  // The copy keeps the page and zoom of the key; only the area is replaced, by the image frame in
  // pixels. The casts drop fractions: 100.3 points at scale 2 become 200 pixels.
  QorTileKey imageKey = key;
  imageKey.mPos = {static_cast<int32_t>(imageFrame.origin.x * s), static_cast<int32_t>(imageFrame.origin.y * s)};
  imageKey.mTileSize = {static_cast<int32_t>(imageFrame.size.width * s),
                        static_cast<int32_t>(imageFrame.size.height * s)};
  addSubview(mira::platform::make<MiraTransientZoomView>(imageFrame, controller_, imageKey).get());

  const auto strong = controller_.lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(strong);
  QorThumbnailManager* thumbnails = manager ? manager->getThumbnailManager() : nullptr;
  // Without a thumbnail manager the transient view stays as the only content and thumbnailView_
  // remains null.
  if (!thumbnails) return;
  const QorTileKey thumbnailKey = thumbnails->getThumbnailTileKey(key.mPageNum);
  const double t = thumbnailKey.mTileSize.width / s;
  const double y = manager->getPageOriginY(key.mPageNum) / s;
  thumbnailView_ = mira::platform::make<MiraThumbnailRenderView>(
      Rect::make(0, y, t, thumbnailKey.mTileSize.height / s), controller_, thumbnailKey);
  // Guards the division against a thumbnail of no width. For one 200 pixels wide at screen scale
  // 2, t is 100 points, and in a view 400 points wide k is 4.
  if (t > 0) {
    const double k = bounds().size.width / t;
    thumbnailView_->setTransform(mira::platform::AffineTransform::scale(k, k));
  }
  // Its frame becomes {(0, 0), the transformed size}: moved by its centre, so that the bounds keep
  // the thumbnail's size under the scale.
  const Rect scaled = thumbnailView_->frame();
  // A thumbnail of 100 by 140 points scaled by 4 has a frame of 400 by 560; the centre (200, 280)
  // puts its top left corner at (0, 0).
  thumbnailView_->setCenter({scaled.size.width / 2, scaled.size.height / 2});
  addSubview(thumbnailView_.get());
  // A view added later lies on top, so without this the blurred thumbnail would cover the
  // transient view's tiles.
  sendSubviewToBack(thumbnailView_.get());
}

}  // namespace talvoreader
