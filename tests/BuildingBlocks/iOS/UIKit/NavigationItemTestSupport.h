// Shared pieces of the navigation-item tests: labelled buttons named after their action, and a
// bar-item list written as a line ("a gap22 b flex").
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

namespace toolkit_test {

// A button titled `name` with the action "name:".
inline mira::platform::Ref<MiraBaseUIBarButtonItem> Button(const std::string& name) {
  return MiraBaseUIBarButtonItem::initWithTitle(name, UIBarButtonItemStyle::Plain, nullptr, name + ":",
                                                "Label " + name);
}

inline MiraBaseNavigationItem::BarItems Items(const std::vector<const char*>& names) {
  MiraBaseNavigationItem::BarItems items;
  for (const char* n : names) items.push_back(Button(n));
  return items;
}

inline std::string Describe(const std::vector<mira::platform::Ref<mira::ui::BarButtonItem>>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ' ';
    if (item->isFlexibleSpace()) {
      out += "flex";
    } else if (item->isSpace()) {
      out += "gap" + std::to_string(static_cast<int>(std::lround(item->width)));
    } else if (auto* b = dynamic_cast<MiraBaseUIBarButtonItem*>(item.get()); b && b->action() == "toggle:") {
      out += "toggle";
    } else {
      out += item->title();
    }
  }
  return out;
}

}  // namespace toolkit_test
