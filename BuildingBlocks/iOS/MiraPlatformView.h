// The views that lie over a page and follow it (form widget views, selection handles): the page
// view asks them for their rectangle in galley pixels and whether to hide them while it zooms. The
// toolkit only asks whether a view adopts it.
#pragma once

#include <cstdint>

namespace talvoreader {
class QorDocViewManager;
}

class MiraPlatformView {
 public:
  // An integral rectangle in galley pixels: the first corner inclusive, the second exclusive.
  struct IntegralRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };

  virtual ~MiraPlatformView() = default;
  // The view's rectangle at the manager's current zoom; all zero without a manager.
  virtual IntegralRect getQorRect(talvoreader::QorDocViewManager* manager) = 0;
  virtual bool shouldHideDuringZoom() = 0;
};
