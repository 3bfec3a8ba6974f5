// The canvases of this platform. QorDrawingCanvasIOS really draws: into a graphics context (the CPU
// render views draw their page area with it from drawRect) or by handing tile textures and fills to
// a GL render view, which puts them on screen at the end of the pass. QorLayoutCanvasIOS draws
// nothing: the pan-and-zoom scroll view passes it to the tile walk to learn which tiles exist, and
// it asks the scroll view to make sure a render view shows each tile painted at the zoom shown.
#pragma once

#include <cstdint>

#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewProtocol.h"
#include "reader_ios_src/MiraWeakProtocol.h"
#include "talvoreader/QorCanvas.h"

namespace mira::platform {
class GraphicsContext;
}

namespace talvoreader {

// What a drawing canvas hands a GL render view; the GL render views adopt it.
class MiraTileTextureViewProtocol {
 public:
  virtual ~MiraTileTextureViewProtocol() = default;
  // registerTileTexture:srcSize:srcRect:destRect:
  virtual void registerTileTexture(const QorTileObj& tile, zq::IntegralSize srcSize, const zq::IntegralRect& src,
                                   const zq::IntegralRect& dest) = 0;
  // fillRect:withColor:
  virtual void fillRectWithColor(const zq::IntegralRect& rect, uint32_t rgb) = 0;
  virtual void displayOnScreen() = 0;
};

class QorDrawingCanvasIOS final : public QorCanvas {
 public:
  // Draws into `context` (not owned).
  explicit QorDrawingCanvasIOS(mira::platform::GraphicsContext* context) : context_(context) {}
  // Hands everything to `renderView`, a platform object adopting MiraTileTextureViewProtocol, held weakly.
  explicit QorDrawingCanvasIOS(MiraWeakProtocol<MiraTileTextureViewProtocol> renderView)
      : renderView_(std::move(renderView)) {}

  // Draws the source rectangle of the tile's image into the destination rectangle; a tile without
  // an image draws nothing.
  void drawTile(const QorTileObj& tile, const zq::IntegralRect& src, const zq::IntegralRect& dest) override;
  void fillRect(const zq::IntegralRect& rect, uint32_t rgb) override;
  void endDrawing() override;

 private:
  mira::platform::GraphicsContext* context_ = nullptr;
  MiraWeakProtocol<MiraTileTextureViewProtocol> renderView_;
};

class QorLayoutCanvasIOS final : public QorCanvas {
 public:
  // Both held weakly.
  QorLayoutCanvasIOS(MiraWeakDocController controller, MiraWeakProtocol<MiraPanAndZoomScrollViewProtocol> container)
      : controller_(std::move(controller)), container_(std::move(container)) {}

  // Asks the container for a render view of a tile with an image whose zoom is, bit for bit, the
  // zoom the container shows; the rectangles are not used.
  void drawTile(const QorTileObj& tile, const zq::IntegralRect& src, const zq::IntegralRect& dest) override;
  void fillRect(const zq::IntegralRect&, uint32_t) override {}

 private:
  MiraWeakDocController controller_;
  MiraWeakProtocol<MiraPanAndZoomScrollViewProtocol> container_;
};

}  // namespace talvoreader
