// The edit menu: one shared menu of the standard edit actions and the application's items, shown
// as a dark bar above (or, without room, below) a target rectangle. Only the actions some responder
// on the chain from the first responder can perform are shown; tapping one sends it to that
// responder and hides the menu. Showing and hiding post the will/did notifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace mira::ui {

class MenuItem : public platform::Object {
 public:
  MenuItem(std::string title, std::string action) : title(std::move(title)), action(std::move(action)) {}
  std::string title;
  std::string action;
};

class MenuController {
 public:
  static constexpr const char* kWillShowMenuNotification = "UIMenuControllerWillShowMenuNotification";
  static constexpr const char* kDidShowMenuNotification = "UIMenuControllerDidShowMenuNotification";
  static constexpr const char* kWillHideMenuNotification = "UIMenuControllerWillHideMenuNotification";
  static constexpr const char* kDidHideMenuNotification = "UIMenuControllerDidHideMenuNotification";
  static constexpr double kFadeDuration = 0.15;

  // Where the menu's arrow points: the menu stands above its target for Default and Down, below it
  // for Up; Left and Right are placed as Default.
  enum ArrowDirection : int32_t { ArrowDefault = 0, ArrowUp = 1, ArrowDown = 2, ArrowLeft = 3, ArrowRight = 4 };

  static MenuController& sharedMenuController();

  // The application's items, shown after the standard ones.
  std::vector<Ref<MenuItem>> menuItems;
  // The rectangle the menu points at, in `view`'s coordinates.
  void setTargetRect(const Rect& rect, View* view);
  // The view the menu points at now (null once it is gone). Several owners share the one menu: an
  // owner hides it only while it points at the owner's view.
  View* targetView() const { return targetView_.lock().get(); }
  bool isMenuVisible() const { return visible_; }
  // Shows nothing when no responder can perform any item.
  void setMenuVisible(bool visible, bool animated = false);
  void update();
  int32_t arrowDirection() const { return arrowDirection_; }
  void setArrowDirection(int32_t direction) { arrowDirection_ = direction; }
  // The items shown now (standard ones first), and the frame of the menu in window coordinates.
  std::vector<Ref<MenuItem>> visibleItems() const { return shown_; }
  Rect menuFrame() const;
  // Performs the item at `index` of the visible items (the menu view calls it on a tap).
  void performItem(size_t index);

 private:
  MenuController();
  std::vector<Ref<MenuItem>> performable() const;
  static Responder* targetFor(const std::string& action);

  platform::Weak<View> targetView_;
  Rect targetRect_;
  bool visible_ = false;
  int32_t arrowDirection_ = ArrowDefault;
  std::vector<Ref<MenuItem>> shown_;
  Ref<View> menuView_;
};

}  // namespace mira::ui
