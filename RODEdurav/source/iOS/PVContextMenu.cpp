/*
 * Shows the shared edit menu from an invisible view. A request records the host view and queues
 * show(), which attaches the view, fills the shared menu and aims it at the view's own bounds;
 * dismissal undoes this in reverse.
 */
#include "RODEdurav/source/iOS/PVContextMenu.h"

#include <algorithm>

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Touch.h"

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::MenuController;
using mira::ui::MenuItem;

void PVContextMenu::addMenuItem(MenuItems& items, const std::string& title, const std::string& action) {
  items.push_back(make<MenuItem>(title, action));
}

void PVContextMenu::showContextualMenuFromRect(const Rect& rect, mira::ui::View* view) {
  hostView_ = view;
  // The queued block owns a reference, so the menu lives until the show has run. The items are
  // read at that time, so a setMenuItems call in between still counts.
  Ref<PVContextMenu> keep(this);
  mira::platform::MainQueue::async([keep, rect] { keep->show(keep->menuItems(), rect); });
}

void PVContextMenu::show(const MenuItems& items, const Rect& where) {
  attachToView();
  setFrame(where);
  MenuController& menu = MenuController::sharedMenuController();
  menu.menuItems = items;
  menu.update();
  menu.setArrowDirection(arrowDirection_);
  // bounds() is in this view's own coordinates, so the frame has to be set before this.
  menu.setTargetRect(bounds(), this);
  menu.setMenuVisible(true, true);
  multipleTouchEnabled = false;
}

void PVContextMenu::attachToView() {
  auto host = hostView_.lock();
  if (!host) return;
  host->addSubview(this);
  becomeFirstResponder();
  host->sendSubviewToBack(this);
}

void PVContextMenu::dismissContextualMenu() {
  visible_ = false;
  MenuController& menu = MenuController::sharedMenuController();
  if (menu.targetView() == this) menu.setMenuVisible(false, false);
  // Last: the superview may hold the last reference to the menu.
  removeFromSuperview();
}

bool PVContextMenu::canPerformAction(const std::string& action, mira::platform::Object*) const {
  // A null item matches nothing, and an empty list refuses every action.
  return std::any_of(menuItems_.begin(), menuItems_.end(),
                     [&](const Ref<MenuItem>& item) { return item && item->action == action; });
}

void PVContextMenu::touchesEnded(const mira::ui::TouchSet&, const mira::ui::Event&) { removeFromSuperview(); }

bool PVContextMenu::keyDown(const mira::ui::KeyPress& key) {
  if (!key.is(mira::ui::Key::Escape)) return View::keyDown(key);
  dismissContextualMenu();
  return true;
}
