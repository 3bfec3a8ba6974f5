// A copy of a navigation item's title, bar items, back-button settings and prompt (not its title
// view or back item).
#pragma once

#include "platform/uikit/BarButtonItem.h"

// UINavigationItem(MiraUtils)
struct UINavigationItem_MiraUtils {
  static mira::platform::Ref<mira::ui::NavigationItem> clone(const mira::ui::NavigationItem& item);
};
