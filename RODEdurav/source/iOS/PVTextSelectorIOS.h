// The selection menu: the edit menu beside a text selection with Copy, Highlight, Strikeout,
// Underline and Define. It follows the page at the end of pans, scrolls and turns, goes away with
// the selection when a comment tool is chosen, and carries out its actions through the selector.
// Define shows the selected word in the reference-library view, which looks it up on this machine
// only. The iOS text selector makes one menu on first use through the selection-menu factory
// (TextSelectorMenu.h); registerTextSelectorMenuIOS installs this menu there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"
#include "RODEdurav/source/iOS/TextSelectorMenu.h"
#include "platform/uikit/PopoverController.h"

class MiraBaseUIPopoverController;

namespace talvoreader {
class PVTextSelector;
}  // namespace talvoreader

class TextSelectorMenu : public PVDocViewContextMenu, public mira::ui::PopoverControllerDelegate {
 public:
  // The menu of `selector`, over the document controller of the selector's document-view manager.
  static mira::platform::Ref<TextSelectorMenu> initWithTextSelector(talvoreader::PVTextSelector* selector);
  TextSelectorMenu(talvoreader::MiraWeakDocController docController, talvoreader::PVTextSelector* selector);
  ~TextSelectorMenu() override;

  // Shows the menu beside the selection's handles on `page`; answers whether it was accepted. A
  // selection without its handles (cleared meanwhile) shows nothing and dismisses the menu.
  bool showContextualMenuOnPage(int32_t page);
  void dismiss();
  void addObservers();
  using PVDocViewContextMenu::removeObservers;
  bool observersAdded() const { return observing(); }

  // The item actions; each first takes the menu view off the screen.
  void copyText();
  void highlightText() { markup(2); }
  void strikeoutText() { markup(3); }
  void underlineText() { markup(4); }
  void define();

  // The selection's rectangle in view points.
  mira::platform::Rect selectedTextFrame() const;
  void presentPopover();

  void handlePanEnd() override;
  void handleOrientationChange() override;
  void didChangeOrientation() { handleOrientationChange(); }
  // A comment tool was chosen: the selection goes away.
  void handleToolbarGesture();

  talvoreader::PVTextSelector* txtSelector() const { return txtSelector_; }
  // The selector is going away: the menu forgets it.
  void detachTextSelector();
  // The term of the last Define (the selection without its surrounding punctuation).
  const std::optional<std::string>& selectedText() const { return selectedText_; }
  MiraBaseUIPopoverController* popoverController() const { return popoverController_.get(); }

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void performAction(const std::string& action, mira::platform::Object* sender) override;
  void popoverControllerDidDismissPopover(mira::ui::PopoverController& popover) override;

 private:
  void markup(int32_t type);

  talvoreader::PVTextSelector* txtSelector_ = nullptr;
  std::optional<std::string> selectedText_;
  mira::platform::Ref<MiraBaseUIPopoverController> popoverController_;
};

namespace talvoreader {

// What the selector owns through the factory: the menu view itself is shared with the view tree
// and the run loop, so the end of the selector detaches it from the selector.
class TextSelectorMenuIOS final : public TextSelectorMenu {
 public:
  explicit TextSelectorMenuIOS(PVTextSelector* selector);
  ~TextSelectorMenuIOS() override;
  void showContextualMenuOnPage(int32_t page) override;
  void dismiss() override;
  ::TextSelectorMenu* menu() const { return menu_.get(); }

 private:
  mira::platform::Ref<::TextSelectorMenu> menu_;
};

// Makes the iOS text selector's menus selection menus.
void registerTextSelectorMenuIOS();

}  // namespace talvoreader
