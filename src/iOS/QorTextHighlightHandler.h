// The search-hit highlight: turns the current hit's rectangles into translucent overlay views,
// one per rectangle, handed to whichever handler owns the page view through the manager's attach
// and detach broadcasts. In single-page and two-up modes only the overlays of the pages on screen
// (the current page, or both pages of the current spread) stay attached.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Object.h"
#include "reader_ios_src/QorTextHighlightView.h"
#include "talvoreader/QorDocViewHandler.h"

namespace talvoreader {

class QorTextHighlightHandler : public QorDocViewHandler {
 public:
  QorTextHighlightHandler() = default;
  ~QorTextHighlightHandler() override;

  // Replaces the overlays: the old ones are detached, one new overlay per rectangle is attached,
  // coloured as `color` (0xAARRGGBB, its alpha unused) at 30% opacity.
  void updateTextHighlightView(const zq::SelectionRangeBounds* bounds, uint32_t color) override;
  // Outside continuous mode, after the current event: re-attaches the overlays of the pages on
  // screen and detaches the others. Nothing happens once the handler is gone.
  void PageNumChanged(QorPageNum page, bool animate) override;

  const std::vector<mira::platform::Ref<QorTextHighlightView>>& overlays() const { return overlays_; }

 private:
  void attachOverlaysOfCurrentPages();

  std::vector<mira::platform::Ref<QorTextHighlightView>> overlays_;
  // Held by the handler alone; the posted page-change closure keeps a weak reference to it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvoreader
