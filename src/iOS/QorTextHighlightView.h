// One rectangle of the current search hit, shown over its page as a translucent view. It keeps the
// hit's page-space rectangle (divided by the screen scale) and its page, and answers its galley
// rectangle at the current zoom from them, so it follows the page through zooms and scrolls.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "platform/uikit/View.h"

namespace talvoreader {

class QorTextHighlightView : public mira::ui::View, public MiraPlatformView {
 public:
  using mira::ui::View::View;

  const mira::platform::Rect& docRect() const { return docRect_; }
  void setDocRect(const mira::platform::Rect& rect) { docRect_ = rect; }
  int32_t pageNum() const { return pageNum_; }
  void setPageNum(int32_t page) { pageNum_ = page; }

  // The page rectangle (docRect times the screen scale) in galley pixels at the manager's zoom
  // and mode; all zero without a manager.
  IntegralRect getQorRect(QorDocViewManager* manager) override;
  bool shouldHideDuringZoom() override { return false; }

 private:
  mira::platform::Rect docRect_;
  int32_t pageNum_ = 0;
};

}  // namespace talvoreader
