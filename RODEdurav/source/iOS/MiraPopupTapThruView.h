// A view whose empty area lets touches through to the views below it; its subviews still receive
// theirs.
#pragma once

#include "platform/uikit/View.h"

class MiraPopupTapThruView : public mira::ui::View {
 public:
  using mira::ui::View::View;
  mira::ui::View* hitTest(mira::platform::Point point) override {
    mira::ui::View* hit = mira::ui::View::hitTest(point);
    return hit == this ? nullptr : hit;
  }
};
