// A tile manager for the tests of what reaches the page's handlers: every screen and area counts as
// painted at once (so taps and gestures reach the handlers without a paint), and nothing is cached.
#pragma once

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

}  // namespace talvoreader::testing
