#include "BuildingBlocks/iOS/UIKit/BBNoSlopViews.h"

namespace {
struct TouchRecord {
  double timestamp = 0;
  mira::platform::Ref<mira::ui::View> view;
};
TouchRecord& Record() {
  static TouchRecord* record = new TouchRecord;
  return *record;
}
}  // namespace

mira::ui::View* BBNoSlopUIButton::hitTest(mira::platform::Point point, const mira::ui::Event& event) {
  TouchRecord& record = Record();
  if (event.timestamp() == record.timestamp) return record.view.get();
  mira::ui::View* hit = Button::hitTest(point);
  if (hit) {
    record.timestamp = event.timestamp();
    record.view = mira::platform::Ref<mira::ui::View>(hit);
  }
  return hit;
}

mira::ui::View* BBNoSlopUINavigationBar::hitTest(mira::platform::Point point, const mira::ui::Event& event) {
  TouchRecord& record = Record();
  if (event.timestamp() == record.timestamp) return record.view.get();
  return NavigationBar::hitTest(point);
}

void BBNoSlopResetTouchRecord() { Record() = TouchRecord{}; }
