// Where the reader was in a document: handed between the document-view manager, the loader manager
// and the document library, which keeps it with each file.
#pragma once

#include <cstdint>

namespace talvoreader {

struct QorLastViewedPosition {
  int32_t page = 0;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  double zoom = 0;
  float reflowScale = 0;
  // 1 continuous, 2 single page, 3 reflow, 5 two-up; 4: none (keep the current mode).
  int32_t viewMode = 4;

  bool operator==(const QorLastViewedPosition&) const = default;
};

// Every field 0 and view mode 4: no position to restore.
inline QorLastViewedPosition QorNoLastViewedPosition() { return QorLastViewedPosition{}; }

}  // namespace talvoreader
