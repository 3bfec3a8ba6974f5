// The accessibility walk of a shot: every visible button, bar button item and control carries a
// non-empty accessibility label, and no visible text starts with "IDS_" or "MOVE_FILES_" (a key
// shown in place of its string). Answers the faults found, one line each.
#pragma once

#include <string>
#include <vector>

#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/TextField.h"

namespace toolkit_test {

// rfind with position 0 can match only at the start, so "IDS_OK" counts as a key but "See IDS_OK"
// does not.
inline bool LooksLikeAKey(const std::string& text) {
  return text.rfind("IDS_", 0) == 0 || text.rfind("MOVE_FILES_", 0) == 0;
}

// Visits the view first and then its subviews in order, appending to one shared list. The checks
// are separate ifs, not a chain, because one view can have several faults: an unlabelled button
// that shows a key adds two lines.
inline void WalkAccessibility(mira::ui::View& view, std::vector<std::string>& faults) {
  // Returning here skips the whole subtree, since nothing inside a hidden or fully transparent
  // view can be seen.
  if (view.isHidden() || view.alpha() <= 0) return;
  auto checkItems = [&faults](const std::vector<mira::platform::Ref<mira::ui::BarButtonItem>>& items) {
    for (const auto& item : items) {
      // Spaces show nothing and so need no label.
      if (item->isSpace()) continue;
      if (item->accessibilityLabel.empty()) faults.push_back("bar item \"" + item->displayTitle() + "\" has no label");
      if (LooksLikeAKey(item->displayTitle())) faults.push_back("bar item shows the key " + item->displayTitle());
    }
  };
  // Bar items are read from the bar's item lists, and only for the top item, the one on display. A
  // bar without items is passed over.
  if (auto* bar = dynamic_cast<mira::ui::NavigationBar*>(&view); bar && bar->topItem()) {
    checkItems(bar->topItem()->leftBarButtonItems);
    checkItems(bar->topItem()->rightBarButtonItems);
    if (LooksLikeAKey(bar->topItem()->title)) faults.push_back("bar title shows the key " + bar->topItem()->title);
  }
  if (auto* toolbar = dynamic_cast<mira::ui::Toolbar*>(&view)) checkItems(toolbar->items());
  if (auto* control = dynamic_cast<mira::ui::Control*>(&view); control && control->accessibilityLabel.empty())
    faults.push_back("a control has no label");
  if (auto* button = dynamic_cast<mira::ui::Button*>(&view); button && LooksLikeAKey(button->currentTitle()))
    faults.push_back("a button shows the key " + button->currentTitle());
  if (auto* label = dynamic_cast<mira::ui::Label*>(&view); label && LooksLikeAKey(label->text()))
    faults.push_back("a label shows the key " + label->text());
  // Text and placeholder are both checked, but a field adds at most one line.
  if (auto* field = dynamic_cast<mira::ui::TextField*>(&view);
      field && (LooksLikeAKey(field->text()) || LooksLikeAKey(field->placeholder())))
    faults.push_back("a text field shows a key");
  for (const auto& sub : view.subviews()) WalkAccessibility(*sub, faults);
}

// An empty result means that the walk found no fault.
inline std::vector<std::string> AccessibilityFaults(mira::ui::View& root) {
  std::vector<std::string> faults;
  WalkAccessibility(root, faults);
  return faults;
}

}  // namespace toolkit_test
