// A tile manager for the tests of what reaches the page's handlers: every screen and area counts as
// painted at once (so taps and gestures reach the handlers without a paint), and nothing is cached;
// and the view managers made from then on given one (a test puts the factory back at its end).
#pragma once

#include <memory>

#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorTileManager.h"

namespace talvoreader::testing {

class PaintedTileManager : public QorTileManager {
 public:
  using QorTileManager::QorTileManager;
  bool isScreenPaintComplete(bool) override { return true; }
  int32_t isAreaPainted(const QorRect&, double, QorPageNum, PDFViewMode, bool) override { return kAreaComplete; }
  void preCacheTiles() override {}
  void clearCache() override {}
};

inline void UsePaintedTiles() {
  QorDocViewManager::setTileManagerFactory([](QorDocViewManager* m, int32_t w, int32_t h) {
    return std::unique_ptr<QorTileManager>(new PaintedTileManager(m, w, h));
  });
}

}  // namespace talvoreader::testing
