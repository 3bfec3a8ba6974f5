// The name of a tile: a rectangle of galley pixels at one zoom, of one page (or of the whole galley
// in continuous mode) and view mode, with its memory class and its kind (page tile or thumbnail).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "talvoreader/QorGeometry.h"
#include "zq/Geometry.h"

namespace talvoreader {

// Tile states, shared by the tile manager, the thumbnail manager, the platform tiles and the views.
enum QorTileState : int32_t {
  kTileStateUnallocated = 1,  // no pixel buffer: nothing found, or the allocation failed
  kTileStateAllocated = 2,    // allocated, blank
  kTileStatePartial = 3,      // partly painted, drawable
  kTileStateStaleOverlay = 4, // an overlay tile whose annotations changed, still drawable
  kTileStatePainted = 5,      // the only complete state
  kTileStateDiscarded = 6,    // waiting for a cache clear; a platform tile ignores every later change
};

// Whether a tile's area has annotations drawn above the page.
enum QorOverlayRequirement : int32_t {
  kOverlayRequirementUnknown = 1,
  kOverlayRequirementPresent = 2,
  kOverlayRequirementNone = 3,
};

inline constexpr int32_t kTileTypePage = 0;
inline constexpr int32_t kTileTypeThumbnail = 1;

// A plain value, copied wherever it goes.
struct QorTileKey {
  zq::IntegralPoint mPos;         // top-left corner in galley pixels at mZoomLevel
  double mZoomLevel = 0;
  QorPageNum mPageNum = 0;        // -1 in continuous mode
  int32_t mViewMode = 0;          // 1 continuous, 2 single page, 3 reflow, 5 two-up
  zq::IntegralSize mTileSize;     // pixels
  int32_t mMemoryInfo = 1;        // 1 visible area, thumbnails, first ring, stored tiles; 0 far rings
  int32_t mTileType = kTileTypePage;

  // The platform runtime's description of the record's bytes.
  static constexpr const char* kTypeEncoding = "{QorTileKey={IntegralPoint=ii}dii{IntegralSize=ii}ii}";

  // Every field equal, the zooms to four decimals (truncated, not rounded).
  bool operator==(const QorTileKey& other) const;
  // The half-open rectangles intersect and mode, zoom (four decimals), page and kind agree; the
  // memory class does not count.
  bool overlaps(const QorTileKey& other) const;

  // The record's bytes as they stand: the platform caches match keys on them, zoom bit for bit.
  using RawBytes = std::array<unsigned char, 40>;
  RawBytes rawBytes() const {
    RawBytes bytes;
    std::memcpy(bytes.data(), this, sizeof bytes);
    return bytes;
  }
};
static_assert(sizeof(QorTileKey) == 40, "the key's bytes have no padding");

}  // namespace talvoreader
