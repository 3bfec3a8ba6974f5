// The menu beside a selection, as the iOS text selector presents and dismisses it. The selection
// menu's screens arrive with their own work; until then the menu made here is a stand-in that
// records what it was asked to show. The application may register a factory for the real menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace talvoreader {

class PVTextSelector;

class TextSelectorMenu {
 public:
  virtual ~TextSelectorMenu() = default;
  // initWithTextSelector: is the factory; showContextualMenuOnPage: and dismiss.
  virtual void showContextualMenuOnPage(int32_t page) = 0;
  virtual void dismiss() = 0;
};

// Records the pages it was shown on and whether it is shown now.
class TextSelectorMenuStandIn : public TextSelectorMenu {
 public:
  void showContextualMenuOnPage(int32_t page) override {
    shownPages.push_back(page);
    shown = true;
  }
  void dismiss() override { shown = false; }
  std::vector<int32_t> shownPages;
  bool shown = false;
};

using TextSelectorMenuFactory = std::function<std::unique_ptr<TextSelectorMenu>(PVTextSelector*)>;
// An empty factory restores the stand-in.
void setTextSelectorMenuFactory(TextSelectorMenuFactory factory);
std::unique_ptr<TextSelectorMenu> makeTextSelectorMenu(PVTextSelector* selector);

}  // namespace talvoreader
