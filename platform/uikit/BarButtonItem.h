// Bar items: a bar button item (a system item, a title, an image or a custom view; flexible and
// fixed spaces) with a target-action, and the navigation item a controller shows in a navigation bar
// (title or title view, left and right items, the back item, whether the back button is hidden).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace mira::ui {

enum class BarButtonSystemItem : uint8_t {
  Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks,
  Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward
};

class BarButtonItem : public platform::Object {
 public:
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem(std::string title, Action action);
  BarButtonItem(BarButtonSystemItem item, Action action);
  explicit BarButtonItem(View* customView);
  static Ref<BarButtonItem> flexibleSpace();
  static Ref<BarButtonItem> fixedSpace(double width);

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  View* customView() const { return customView_.get(); }
  Ref<Image> image;
  double width = 0;  // fixed spaces; 0 elsewhere: the content's width
  bool enabled = true;
  int tag = 0;
  // Given to the view the bar makes for the item.
  std::string accessibilityLabel;
  std::string accessibilityHint;
  bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
  bool isSpace() const { return isFlexibleSpace() || systemItem_ == BarButtonSystemItem::FixedSpace; }
  // The text a system item shows (empty for spaces and for items drawn as symbols).
  std::string displayTitle() const;

  // Sets `enabled` and shows it on the view the bar made for the item (dimmed, and out of the
  // accessibility tree, while disabled).
  void setEnabled(bool e);
  bool isEnabled() const { return enabled; }
  void setAction(Action a) { action_ = std::move(a); }
  // Calls the action (nothing when disabled).
  void sendAction();

  // The view the bar shows for this item (made by the bar; the custom view when there is one).
  View* view() const { return view_.get(); }
  void setView(View* v) { view_ = Ref<View>(v); }

 private:
  std::string title_;
  std::optional<BarButtonSystemItem> systemItem_;
  Ref<View> customView_;
  Ref<View> view_;
  Action action_;
};

class NavigationItem : public platform::Object {
 public:
  NavigationItem() = default;
  explicit NavigationItem(std::string title) : title(std::move(title)) {}

  std::string title;
  Ref<View> titleView;
  std::vector<Ref<BarButtonItem>> leftBarButtonItems;
  std::vector<Ref<BarButtonItem>> rightBarButtonItems;
  // The item shown as the back button while this item is below the top (its title when null).
  Ref<BarButtonItem> backBarButtonItem;
  bool hidesBackButton = false;
  // Whether the left items are shown beside the back button rather than in its place.
  bool leftItemsSupplementBackButton = false;
  // A line of text above the title.
  std::string prompt;
  std::string accessibilityHint;

  BarButtonItem* leftBarButtonItem() const { return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems[0].get(); }
  BarButtonItem* rightBarButtonItem() const { return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems[0].get(); }
  void setLeftBarButtonItem(Ref<BarButtonItem> i) { leftBarButtonItems = i ? std::vector{i} : std::vector<Ref<BarButtonItem>>{}; }
  void setRightBarButtonItem(Ref<BarButtonItem> i) { rightBarButtonItems = i ? std::vector{i} : std::vector<Ref<BarButtonItem>>{}; }
};

}  // namespace mira::ui
