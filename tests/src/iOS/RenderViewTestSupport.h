// Shared by the page display's view tests: a document controller answering a manager of the test's
// choosing, a stand-in for the pan-and-zoom scroll view that records what the views and the layout
// canvas ask of it, and a stand-in tile manager that draws engine-painted tiles of a fixed grid.
//
// The stand-in tile manager paints the tiles of an area on the document thread when a test asks
// (paintArea) and otherwise draws only what it holds, filling missing cells with the placeholder
// grey. A test switches to the real tile manager by not installing the stand-in
// (UseStandInTileManager) and painting through the manager's own requests instead.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewProtocol.h"
#include "reader_ios_src/QorCanvasIOS.h"
#include "talvoreader/QorCanvas.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorTileIOS.h"

namespace talvoreader::testing {

class TestController : public mira::platform::Object, public MiraDocControllerProtocol {
 public:
  explicit TestController(QorDocViewManager* manager = nullptr) : manager_(manager) {}
  bool hasDocLoaderManager() override { return false; }
  QorDocLoaderManager* docLoaderManager() override { return nullptr; }
  bool hasDocViewManager() override { return manager_ != nullptr; }
  QorDocViewManager* docViewManager() override { return manager_; }
  void setManager(QorDocViewManager* manager) { manager_ = manager; }

 private:
  QorDocViewManager* manager_;
};

class TestPages : public mira::ui::View, public MiraPanAndZoomScrollViewProtocol {
 public:
  explicit TestPages(const mira::platform::Rect& frame) : View(frame) {}
  bool active() override { return isActive; }
  int32_t pageNum() override { return page; }
  mira::platform::Rect bounds() const override { return View::bounds(); }
  void guaranteeRenderViewWithFrame(const mira::platform::Rect& frame, const QorTileKey& key, int32_t state,
                                    double zoom, const mira::platform::Ref<mira::platform::Image>& image,
                                    bool paragraphs) override {
    guaranteed.push_back({frame, key, state, zoom, image.get() != nullptr, paragraphs});
  }
  void removeUnneededLowFidelityViews() override { ++lowFidelityRemovals; }

  struct Guarantee {
    mira::platform::Rect frame;
    QorTileKey key;
    int32_t state;
    double zoom;
    bool hasImage, paragraphs;
  };
  bool isActive = true;
  int32_t page = 0;
  std::vector<Guarantee> guaranteed;
  int lowFidelityRemovals = 0;
};

// A memory tile of the key, painted by the engine (document thread) unless `paint` is false.
inline QorTileObj MakeTile(QorDocument* doc, const QorTileKey& key, bool paint = true) {
  QorTileObj tile(mira::platform::Ref<MiraTileProtocol>(MiraTile::initWithKey(key, 4)));
  if (!paint) return tile;
  bool ok = false;
  OnDocumentThread([&] {
    ok = doc->paintRect(&tile, {0, 0, key.mTileSize.width, key.mTileSize.height}, key.mZoomLevel, QorPoint{key.mPos.x, key.mPos.y},
                        key.mPageNum);
  });
  if (ok) tile.setTileState(kTileStatePainted);
  return tile;
}

class StandInTileManager : public QorTileManager {
 public:
  static constexpr int32_t kTile = 256;
  using QorTileManager::QorTileManager;

  // Paints every grid tile of the area that it does not hold yet.
  void paintArea(const QorRect& area, double zoom, QorPageNum page, PDFViewMode mode) {
    forCells(onPage(area, zoom, page), zoom, page, mode, [&](const QorTileKey& key) {
      if (!tiles_.count(id(key))) tiles_.emplace(id(key), MakeTile(getDocViewManager()->getDocument(), key));
    });
  }
  // The tile held at (x, y, zoom), if any.
  const QorTileObj* tileAt(int32_t x, int32_t y, double zoom) const {
    for (const auto& [k, t] : tiles_)
      if (std::get<0>(k) == x && std::get<1>(k) == y && std::get<2>(k) == zoom) return &t;
    return nullptr;
  }

  int32_t drawTilesIntoCanvas(QorCanvas* canvas, const QorRect& area, const QorRect& dest, double zoom,
                              QorPageNum page, PDFViewMode mode, bool) override {
    ++draws;
    canvas->beginDrawing();
    canvas->fillRect({dest.x0, dest.y0, dest.x1, dest.y1}, 0xC0C0C0);
    int32_t result = kAreaNoTile;
    forCells(onPage(area, zoom, page), zoom, page, mode, [&](const QorTileKey& key) {
      const auto it = tiles_.find(id(key));
      const bool painted = it != tiles_.end() && QorTileObj(it->second).getState() == kTileStatePainted;
      result = result == kAreaNoTile && painted ? kAreaComplete : painted ? result : kAreaIncomplete;
      if (!painted) return;
      const int32_t x0 = std::max(key.mPos.x, area.x0), y0 = std::max(key.mPos.y, area.y0);
      const int32_t x1 = std::min(key.mPos.x + kTile, area.x1), y1 = std::min(key.mPos.y + kTile, area.y1);
      canvas->drawTile(it->second, {x0 - key.mPos.x, y0 - key.mPos.y, x1 - key.mPos.x, y1 - key.mPos.y},
                       {x0 - area.x0 + dest.x0, y0 - area.y0 + dest.y0, x1 - area.x0 + dest.x0, y1 - area.y0 + dest.y0});
    });
    canvas->endDrawing();
    return result;
  }

  // The tiles of the current zoom scaled to `zoom` about the galley origin: a tile at (x, y) of the
  // current zoom z lands at (x, y) × zoom / z.
  int32_t drawTransientZoom(QorCanvas* canvas, const QorRect& viewRect, const QorRect& dest, double zoom,
                            QorPoint, QorPageNum page, PDFViewMode mode) override {
    const double z = getDocViewManager()->getZoomLevel();
    canvas->fillRect({dest.x0, dest.y0, dest.x1, dest.y1}, 0xC0C0C0);
    const double k = zoom / z;
    for (const auto& [id, tile] : tiles_) {
      const QorTileKey key = QorTileObj(tile).getKey();
      if (key.mZoomLevel != z || key.mPageNum != page || key.mViewMode != mode) continue;
      const int32_t x0 = static_cast<int32_t>(key.mPos.x * k) - viewRect.x0 + dest.x0;
      const int32_t y0 = static_cast<int32_t>(key.mPos.y * k) - viewRect.y0 + dest.y0;
      canvas->drawTile(tile, {0, 0, kTile, kTile},
                       {x0, y0, x0 + static_cast<int32_t>(kTile * k), y0 + static_cast<int32_t>(kTile * k)});
    }
    return kAreaIncomplete;
  }

  int draws = 0;

 private:
  using Id = std::tuple<int32_t, int32_t, double, QorPageNum, PDFViewMode>;
  static Id id(const QorTileKey& k) { return {k.mPos.x, k.mPos.y, k.mZoomLevel, k.mPageNum, k.mViewMode}; }
  // The part of the area on the page (single-page modes): cells beyond it are left to the gaps' fill.
  QorRect onPage(const QorRect& area, double zoom, QorPageNum page) const {
    const QorRect p = getDocViewManager()->getPageRectAtZoom(page, zoom);
    return {std::max(area.x0, p.x0), std::max(area.y0, p.y0), std::min(area.x1, p.x1), std::min(area.y1, p.y1)};
  }
  template <class Fn>
  static void forCells(const QorRect& area, double zoom, QorPageNum page, PDFViewMode mode, Fn fn) {
    auto floorTo = [](int32_t v) { return v >= 0 ? v / kTile * kTile : -((-v + kTile - 1) / kTile) * kTile; };
    for (int32_t y = floorTo(area.y0); y < area.y1; y += kTile)
      for (int32_t x = floorTo(area.x0); x < area.x1; x += kTile)
        fn(QorTileKey{{x, y}, zoom, page, mode, {kTile, kTile}, 1, kTileTypePage});
  }
  std::map<Id, QorTileObj> tiles_;
};

// Installs the stand-in for the managers made while it lives.
class UseStandInTileManager {
 public:
  UseStandInTileManager() {
    QorDocViewManager::setTileManagerFactory([](QorDocViewManager* m, int32_t w, int32_t h) {
      return std::unique_ptr<QorTileManager>(new StandInTileManager(m, w, h));
    });
  }
  ~UseStandInTileManager() { QorDocViewManager::setTileManagerFactory(nullptr); }
};

// What the manager's tile manager draws of an area, through a drawing canvas on a context of the
// area's pixel size (one user unit per pixel, top-left origin).
inline mira::platform::Ref<mira::platform::Image> DrawAreaThroughTileManager(QorDocViewManager& manager,
                                                                               const QorTileKey& key) {
  auto ctx = mira::platform::GraphicsContext::imageContext(
      {static_cast<double>(key.mTileSize.width), static_cast<double>(key.mTileSize.height)}, false, 1);
  QorDrawingCanvasIOS canvas(ctx.get());
  manager.drawTilesIntoCanvas(&canvas,
                              {key.mPos.x, key.mPos.y, key.mPos.x + key.mTileSize.width,
                               key.mPos.y + key.mTileSize.height},
                              {0, 0, key.mTileSize.width, key.mTileSize.height}, key.mZoomLevel, key.mPageNum, false);
  return ctx->makeImage();
}

}  // namespace talvoreader::testing
