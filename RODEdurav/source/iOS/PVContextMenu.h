// The base of the small command menus over a page or a drawing: an invisible view laid over the
// anchor rectangle that becomes first responder and points the shared edit menu at itself. The
// menu's item actions reach it first; a derived menu performs them and answers
// canPerformAction for them, which decides the items the shared menu shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uikit/MenuController.h"
#include "platform/uikit/View.h"

class PVContextMenu : public mira::ui::View {
 public:
  using MenuItems = std::vector<mira::platform::Ref<mira::ui::MenuItem>>;

  // Appends an item with the title and action to `items`.
  static void addMenuItem(MenuItems& items, const std::string& title, const std::string& action);

  const MenuItems& menuItems() const { return menuItems_; }
  void setMenuItems(MenuItems items) { menuItems_ = std::move(items); }
  // The shared menu's arrow direction (MenuController::ArrowDirection), handed over on every show.
  int32_t arrowDirection() const { return arrowDirection_; }
  void setArrowDirection(int32_t direction) { arrowDirection_ = direction; }
  // Whether a show is pending or done.
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  mira::ui::View* hostView() const { return hostView_.lock().get(); }

  // Attaches to `view` and shows the items at `rect` (points of the view) on a later turn of the
  // main queue.
  void showContextualMenuFromRect(const mira::platform::Rect& rect, mira::ui::View* view);
  // The show itself: attaches, lays the view over `where` and makes the shared menu point at it.
  void show(const MenuItems& items, const mira::platform::Rect& where);
  // Puts the menu view into the host view, behind its siblings, as first responder.
  virtual void attachToView();
  // Removes the view and hides the shared menu at once, when the shared menu still points at this
  // menu: another menu shown since keeps its own.
  virtual void dismissContextualMenu();

  bool canBecomeFirstResponder() const override { return true; }
  // True for the actions of this menu's own items.
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  // A touch that ends on the invisible view removes it; the touch goes no further.
  void touchesEnded(const mira::ui::TouchSet& touches, const mira::ui::Event& event) override;
  // Escape dismisses the menu as a tap beside it does.
  bool keyDown(const mira::ui::KeyPress& key) override;

 protected:
  PVContextMenu() = default;
  explicit PVContextMenu(const mira::platform::Rect& frame) : View(frame) {}

 private:
  MenuItems menuItems_;
  int32_t arrowDirection_ = 0;
  bool visible_ = false;
  mira::platform::Weak<mira::ui::View> hostView_;
};
