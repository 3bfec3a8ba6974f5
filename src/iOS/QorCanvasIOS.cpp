/*
 * Serves the tile walk in two ways. The drawing canvas hands tiles and fills to its render view
 * while that is alive, and otherwise paints them at once into its graphics context, turning
 * device-pixel rectangles into user space. The layout canvas paints nothing: it turns a tile's key
 * into a frame and asks its container for a render view there.
 */
#include "reader_ios_src/QorCanvasIOS.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/graphics/GraphicsContext.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraTile.h"

namespace talvoreader {

using mira::platform::Rect;

namespace {

Rect rectOf(const zq::IntegralRect& r) {
  // Widening to double before subtracting keeps edges that lie far apart from overflowing integer
  // arithmetic.
  return Rect::make(r.left, r.top, static_cast<double>(r.right) - r.left, static_cast<double>(r.bottom) - r.top);
}

// A rectangle of device pixels in the context's current user space.
Rect deviceToUser(mira::platform::GraphicsContext& context, const zq::IntegralRect& r) {
  return context.userSpaceToDeviceSpace().inverted().apply(rectOf(r));
}

}  // namespace

void QorDrawingCanvasIOS::drawTile(const QorTileObj& tile, const zq::IntegralRect& src, const zq::IntegralRect& dest) {
  if (auto view = renderView_.lock()) {
    view->registerTileTexture(tile, tile.getKey().mTileSize, src, dest);
    return;
  }
  if (!context_) return;
  const auto container = tile.getImageContainer();
  if (!container || !container->CGImage()) return;
  const auto cut = container->CGImage()->croppedToRect(rectOf(src));
  if (!cut) return;
  context_->saveGState();
  context_->translateCTM(0, dest.bottom);
  context_->scaleCTM(1, -1);
  // The rectangle is worked out after the flip, so the inverse matrix undoes both the shift and
  // the flip: the image still lands on the pixels of dest, and only its up and down are swapped.
  context_->drawImage(deviceToUser(*context_, dest), *cut);
  context_->restoreGState();
}

void QorDrawingCanvasIOS::fillRect(const zq::IntegralRect& rect, uint32_t rgb) {
  if (auto view = renderView_.lock()) {
    view->fillRectWithColor(rect, rgb);
    return;
  }
  if (!context_) return;
  // The low 24 bits are read as red, green, blue: 0xFF8000 gives 1.0, 128/255 and 0. Higher bits
  // are ignored and the fill is opaque.
  context_->setFillColor(mira::platform::Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                               (rgb & 0xFF) / 255.0, 1.0});
  context_->fillRect(deviceToUser(*context_, rect));
}

void QorDrawingCanvasIOS::endDrawing() {
  if (auto view = renderView_.lock()) view->displayOnScreen();
}

void QorLayoutCanvasIOS::drawTile(const QorTileObj& tile, const zq::IntegralRect&, const zq::IntegralRect&) {
  const auto container = tile.getImageContainer();
  if (!container || !container->CGImage()) return;
  const auto pages = container_.lock();
  if (!pages) return;
  const QorTileKey key = tile.getKey();
  const double scale = zqdev::mainScreenScale();
  // Device pixels become points: at a scale of 2, a 512-pixel tile at x 1024 gets a 256-point
  // frame at x 512.
  const Rect frame = Rect::make(key.mPos.x / scale, key.mPos.y / scale, key.mTileSize.width / scale,
                                key.mTileSize.height / scale);
  QorDocViewManager* manager = MiraDocViewManagerOf(controller_.lock());
  if (!manager) return;
  double zoom = 0;
  if (pages->active()) {
    zoom = manager->getZoomLevel();
  } else {
    QorDocViewNavigationState* navigation = manager->getNavigationState();
    if (!navigation) return;
    zoom = navigation->getFitZoom(pages->pageNum());
  }
  // Zooms are compared exactly, so a tile left from another zoom level gets no render view.
  if (pages->bounds().intersects(frame) && zoom == key.mZoomLevel)
    pages->guaranteeRenderViewWithFrame(frame, key, QorTileObj(tile).getState(), zoom, container->CGImage(), true);
}

}  // namespace talvoreader
