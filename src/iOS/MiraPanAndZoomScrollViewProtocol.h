// What the render views and the layout canvas ask of the pan-and-zoom scroll view that holds the
// page's render views: whether it is the active page container, its page, its bounds, to make sure
// a render view shows a tile, and to drop the low-fidelity views under a complete one. The
// pan-and-zoom scroll view adopts it.
#pragma once

#include <cstdint>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "talvoreader/QorTileKey.h"

namespace talvoreader {

class MiraPanAndZoomScrollViewProtocol {
 public:
  virtual ~MiraPanAndZoomScrollViewProtocol() = default;
  virtual bool active() = 0;
  virtual int32_t pageNum() = 0;
  virtual mira::platform::Rect bounds() const = 0;
  // `frame` in points; `state` the tile's state; `image` the tile's picture.
  virtual void guaranteeRenderViewWithFrame(const mira::platform::Rect& frame, const QorTileKey& tile, int32_t state,
                                            double zoom, const mira::platform::Ref<mira::platform::Image>& image,
                                            bool supportParagraphBBoxesDrawing) = 0;
  virtual void removeUnneededLowFidelityViews() = 0;
};

}  // namespace talvoreader
