// A view manager's first position as a first open gives it: the document's start, in a view mode.
#pragma once

#include "talvoreader/QorDocViewManager.h"

namespace talvoreader::testing {

inline void ShowFromStart(QorDocViewManager& view, PDFViewMode mode) {
  QorLastViewedPosition start;
  start.viewMode = mode;
  view.applyInitialPosition(start);
}

}  // namespace talvoreader::testing
