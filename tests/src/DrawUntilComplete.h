// A screen's area drawn from the tiles as the screen draws it, trying again while the engine paints
// what is missing: at most kMaxDrawRounds tries, the clock settled after each.
#pragma once

#include <cstdint>

#include "platform/foundation/Clock.h"
#include "talvoreader/QorCanvas.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorTileManager.h"

namespace talvoreader::testing {

inline constexpr int kMaxDrawRounds = 40;

// Draws `area` into `canvas` at `dest` until the area is complete; answers the last try's result
// (kAreaComplete when it completed).
inline int32_t DrawUntilComplete(QorDocViewManager& manager, QorCanvas& canvas, const QorRect& area,
                                 const QorRect& dest, double zoom, QorPageNum page, bool overlayAware) {
  int32_t drawn = kAreaIncomplete;
  for (int round = 0; round < kMaxDrawRounds && drawn != kAreaComplete; ++round) {
    drawn = manager.drawTilesIntoCanvas(&canvas, area, dest, zoom, page, overlayAware);
    mira::platform::Clock::shared().settle();
  }
  return drawn;
}

}  // namespace talvoreader::testing
