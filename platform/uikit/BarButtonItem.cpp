/*
 * Builds bar items from a title, a system item or a custom view, and runs the stored action on
 * request while the item is enabled.
 */
#include "platform/uikit/BarButtonItem.h"

#include "platform/uikit/NavigationBar.h"

namespace mira::ui {

using platform::make;

BarButtonItem::BarButtonItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem item, Action action) : systemItem_(item), action_(std::move(action)) {}

// The custom view is also the shown view, so setEnabled reaches it without a setView call.
BarButtonItem::BarButtonItem(View* customView) : customView_(customView), view_(customView) {}

Ref<BarButtonItem> BarButtonItem::flexibleSpace() { return make<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr); }

Ref<BarButtonItem> BarButtonItem::fixedSpace(double width) {
  auto item = make<BarButtonItem>(BarButtonSystemItem::FixedSpace, nullptr);
  item->width = width;
  return item;
}

// A system item wins over any title: after setTitle, a Done item still gives "Done".
std::string BarButtonItem::displayTitle() const {
  if (!systemItem_) return title_;
  switch (*systemItem_) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    default: return {};
  }
}

void BarButtonItem::setEnabled(bool e) {
  enabled = e;
  if (view_) ShowBarItemEnabled(*this, *view_);
}

void BarButtonItem::sendAction() {
  if (!enabled || !action_) return;
  // The action may release the item or replace itself through setAction, so this reference and the
  // copy below keep both alive until the call returns.
  Ref<BarButtonItem> keep(this);
  Action a = action_;
  a(*this);
}

}  // namespace mira::ui
