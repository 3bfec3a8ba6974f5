// Navigation items and the navigation item stack. A screen describes each of its states as a
// MiraBaseNavigationItem (title, title view, prompt, left and right items, the toolbar's items with
// their alignment and colours, a navigation-bar image); the item on top of the screen's stack is
// copied onto the controller, its navigation bar and its toolbar. Every bar item passes the item's
// canPerformAction filter: a refused button is left out, with no gap for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"
#include "platform/uikit/ViewController.h"

#define MIRA_BASE_NAVIGATION_ITEM_STACK_CONSTANTS(X) X(float, buttonGap, 22.0f)
BB_DECLARE_CONSTANTS(MiraBaseNavigationItemStackConstants, MIRA_BASE_NAVIGATION_ITEM_STACK_CONSTANTS);

enum MiraToolbarItemsAlignment : int32_t {
  MiraToolbarItemsAlignmentLeft = 0,         // buttons, each followed by a gap, then a flexible space
  MiraToolbarItemsAlignmentRight = 1,        // a flexible space, then the buttons, each followed by a gap
  MiraToolbarItemsAlignmentDistributed = 2,  // a flexible space before and after every button
};

// Adopted by the screens that show coachmarks over their buttons.
class MiraCoachmarkProtocol {
 public:
  virtual ~MiraCoachmarkProtocol() = default;
  virtual bool coachmarkShown() = 0;
  virtual void setCoachmarkShown(bool shown) = 0;
  virtual bool shouldShowCoachmark() = 0;
};

class MiraBaseNavigationItem : public mira::ui::NavigationItem, public BBActionTarget {
 public:
  using BarItems = std::vector<mira::platform::Ref<mira::ui::BarButtonItem>>;
  static constexpr const char* kToggleAction = "toggle:";

  // Alignment distributed.
  MiraBaseNavigationItem();
  MiraBaseNavigationItem(mira::ui::ViewController* controller, std::string title);
  // Alignment left until it is set.
  explicit MiraBaseNavigationItem(mira::ui::ViewController* controller);
  // The controller, then the bar image name, then the items through setRightBarButtonItems. A
  // subclass whose filter must apply calls setRightBarButtonItems from its own constructor.
  MiraBaseNavigationItem(mira::ui::ViewController* controller, const BarItems& right, const BarItems& left,
                         const std::optional<BarItems>& toolbar, int32_t alignment,
                         std::optional<std::string> navBarCustomImageName, bool addToggleButton);

  // Filters the right and left items (a null entry is a consistency stop), adds the left-pane
  // toggle in front of the left items when asked and allowed, and keeps the toolbar items as given
  // (nullopt: the state has no toolbar); those are filtered whenever the toolbar is built.
  void setRightBarButtonItems(const BarItems& right, const BarItems& left, const std::optional<BarItems>& toolbar,
                              int32_t alignment, bool addToggleButton);

  // Whether the item offers a button with this action. The base answers yes, except for the toggle,
  // which exists on phones only. Subclasses answer for their own actions and pass on the rest.
  virtual bool canPerformAction(const std::string& action);
  // The toggle's action: the application delegate shows or hides the left pane.
  void toggle(mira::platform::Object* sender);
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;

  // Appearance of the screen, forwarded by the stack to its top item.
  virtual void willAppear() {}
  virtual void willDisappear() {}
  virtual void didDisappear() {}

  mira::ui::ViewController* controller() const { return controller_.lock().get(); }
  void setController(mira::ui::ViewController* controller) { controller_ = controller; }
  const std::optional<BarItems>& toolbarButtonItems() const { return toolbarButtonItems_; }
  void setToolbarButtonItems(std::optional<BarItems> items) { toolbarButtonItems_ = std::move(items); }
  std::optional<std::string> navBarCustomImageName;
  int32_t customToolbarItemsAlignment = MiraToolbarItemsAlignmentLeft;

  // The toolbar's colours: the application tint, the platform's bar, translucent.
  virtual mira::platform::Color tintColor() const;
  virtual std::optional<mira::platform::Color> barTintColor() const { return std::nullopt; }
  virtual bool toolbarIsTranslucent() const { return true; }
  // The controller when it adopts MiraCoachmarkProtocol.
  MiraCoachmarkProtocol* coachmarkDelegate() const;

 private:
  BarItems filter(const BarItems& items);
  mira::platform::Weak<mira::ui::ViewController> controller_;
  std::optional<BarItems> toolbarButtonItems_;
};

class MiraBaseNavigationItemStack : public mira::platform::Object {
 public:
  // Applies the default item at once; it stays at the bottom and is never popped.
  MiraBaseNavigationItemStack(mira::ui::ViewController* controller, MiraBaseNavigationItem* defaultItem);

  // Shows a sub-state: the stack must hold its default item.
  void pushNavigationItem(MiraBaseNavigationItem* item);
  // Leaves the sub-state `item` describes: it must be the very top, and not the last item.
  void popNavigationItem(MiraBaseNavigationItem* item);
  MiraBaseNavigationItem* topNavigationItem() const;
  // Appends the item and applies it.
  void setTopNavigationItem(MiraBaseNavigationItem* item);
  const std::vector<mira::platform::Ref<MiraBaseNavigationItem>>& navigationItemStack() const { return stack_; }
  mira::ui::ViewController* controller() const { return controller_.lock().get(); }

  // Called by the owning controller from its appearance handlers.
  void willAppear();
  void willDisappear();
  void didDisappear();

  // Inner steps of applying an item.
  void updateVisibilityStatus(MiraBaseNavigationItem* item);
  void setupToolbarButtonItemsForNavigationItem(MiraBaseNavigationItem* item);
  void setupNavigationBarCustomImage();

 private:
  void copyOntoController(MiraBaseNavigationItem& item);
  mira::platform::Weak<mira::ui::ViewController> controller_;
  std::vector<mira::platform::Ref<MiraBaseNavigationItem>> stack_;
};
