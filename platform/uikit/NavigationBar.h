// The bars: a navigation bar showing the top navigation item (title or title view, left items or
// the back button, right items) and a toolbar of bar button items with flexible and fixed spaces.
// Tapping an item's view sends its action; the back button calls the bar's back handler, or, on a
// bar without one (a bar no navigation controller runs), pops the top item.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"

namespace mira::ui {

// A bar's style: the default light bar or the black one (white text and items).
enum class BarStyle : uint8_t { Default = 0, Black = 1 };

class NavigationBar;

// Asked and told about pushes and pops through `pushNavigationItem` and `popNavigationItem` (and the
// back button of a bar without a back handler); `setItems` tells it nothing.
class NavigationBarDelegate {
 public:
  virtual ~NavigationBarDelegate() = default;
  virtual bool shouldPushItem(NavigationBar&, NavigationItem*) { return true; }
  virtual void didPushItem(NavigationBar&, NavigationItem*) {}
  virtual bool shouldPopItem(NavigationBar&, NavigationItem*) { return true; }
  virtual void didPopItem(NavigationBar&, NavigationItem*) {}
};

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;

  NavigationBar();
  explicit NavigationBar(const Rect& frame);

  // The items, bottom first; the last is shown.
  const std::vector<Ref<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<Ref<NavigationItem>> items);
  NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
  NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }
  // Pushes `item` on top unless the delegate refuses; whether it was pushed.
  bool pushNavigationItem(Ref<NavigationItem> item, bool animated = false);
  // Pops the top item unless it is the only one or the delegate refuses; the item popped.
  Ref<NavigationItem> popNavigationItem(bool animated = false);
  // Called when the back button is tapped; unset, the tap pops the top item.
  std::function<void()> onBack;
  // Not owned.
  NavigationBarDelegate* delegate = nullptr;
  // Stretched over the bar in place of its own background; any shadow image removes the line
  // under the bar.
  Ref<Image> backgroundImage;
  Ref<Image> shadowImage;
  // The bar's colour without a background image (the style's when unset), and whether content
  // shows through it.
  std::optional<Color> barTintColor;
  bool translucent = true;
  // The style, observable as "barStyle" (its value the style's number).
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  platform::Value valueForKey(const std::string& key) const override;

  // The views shown now (for tests and layout): the title label or view, the back button (or
  // nullptr), the left and right item views.
  View* titleView() const { return title_.get(); }
  View* backButtonView() const { return back_.get(); }

  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;

 private:
  void rebuild();
  std::vector<Ref<NavigationItem>> items_;
  Ref<View> title_;
  Ref<View> back_;
  std::vector<Ref<View>> left_, right_;
  BarStyle barStyle_ = BarStyle::Default;
};

class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;

  Toolbar();
  explicit Toolbar(const Rect& frame);

  const std::vector<Ref<BarButtonItem>>& items() const { return items_; }
  // Animated: the new item views fade in.
  void setItems(std::vector<Ref<BarButtonItem>> items, bool animated = false);
  // The bar's background (the platform's grey when unset) and whether it lets content show through.
  std::optional<Color> barTintColor;
  bool translucent = true;
  // The style, observable as "barStyle" (its value the style's number).
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle style);
  platform::Value valueForKey(const std::string& key) const override;

  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;

 private:
  std::vector<Ref<BarButtonItem>> items_;
  BarStyle barStyle_ = BarStyle::Default;
};

// The view a bar makes for an item: its custom view, or a label that sends the item's action when
// a touch ends inside it.
Ref<View> MakeBarItemView(BarButtonItem& item, std::function<void()> tapped = nullptr);
// Shows whether the item is enabled on the view the bar made for it.
void ShowBarItemEnabled(const BarButtonItem& item, View& view);

}  // namespace mira::ui
