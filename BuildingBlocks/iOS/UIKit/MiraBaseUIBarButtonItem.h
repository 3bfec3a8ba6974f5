// The bar button item of every navigation item. Each is made with an accessibility label: the item
// has no constructor without one, so an unlabelled button does not compile. A tap sends the item's
// action name to its target, held weakly: a BBActionTarget gets performBarButtonAction, a responder
// performAction.
#pragma once

#include <string>

#include "platform/uikit/BarButtonItem.h"

// The target of a bar button item's action.
class BBActionTarget {
 public:
  virtual ~BBActionTarget() = default;
  virtual void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) = 0;
};

enum class UIBarButtonItemStyle : uint8_t { Plain, Bordered, Done };

class MiraBaseUIBarButtonItem : public mira::ui::BarButtonItem {
 public:
  using Object = mira::platform::Object;
  template <class T>
  using Ref = mira::platform::Ref<T>;

  MiraBaseUIBarButtonItem(std::string title, UIBarButtonItemStyle style, Object* target, std::string action,
                          std::string accessibilityLabel);
  MiraBaseUIBarButtonItem(Ref<mira::platform::Image> image, Ref<mira::platform::Image> landscapeImagePhone,
                          UIBarButtonItemStyle style, Object* target, std::string action,
                          std::string accessibilityLabel);
  MiraBaseUIBarButtonItem(mira::ui::View* customView, std::string accessibilityLabel);
  MiraBaseUIBarButtonItem(mira::ui::BarButtonSystemItem systemItem, Object* target, std::string action,
                          std::string accessibilityLabel);

  static Ref<MiraBaseUIBarButtonItem> initWithTitle(std::string title, UIBarButtonItemStyle style, Object* target,
                                                    std::string action, std::string accessibilityLabel);
  static Ref<MiraBaseUIBarButtonItem> initWithImage(Ref<mira::platform::Image> image,
                                                    Ref<mira::platform::Image> landscapeImagePhone,
                                                    UIBarButtonItemStyle style, Object* target, std::string action,
                                                    std::string accessibilityLabel);
  // The selected-state image is not used.
  static Ref<MiraBaseUIBarButtonItem> initWithImage(Ref<mira::platform::Image> image,
                                                    Ref<mira::platform::Image> landscapeImagePhone,
                                                    Ref<mira::platform::Image> selectedStateImage,
                                                    UIBarButtonItemStyle style, Object* target, std::string action,
                                                    std::string accessibilityLabel);
  static Ref<MiraBaseUIBarButtonItem> initWithCustomView(mira::ui::View* customView, std::string accessibilityLabel);
  static Ref<MiraBaseUIBarButtonItem> initWithBarButtonSystemItem(mira::ui::BarButtonSystemItem systemItem,
                                                                  Object* target, std::string action,
                                                                  std::string accessibilityLabel);

  // The action name ("done:"); empty for a custom view.
  const std::string& action() const { return action_; }
  // Gives an item its target and action afterwards (a custom-view item: the navigation item's
  // filter then decides by that action whether it shows).
  void setTargetAndAction(Object* target, std::string action) {
    target_ = target;
    action_ = std::move(action);
  }
  Object* target() const { return target_.lock().get(); }
  UIBarButtonItemStyle style() const { return style_; }
  Ref<mira::platform::Image> landscapeImagePhone;

  // The custom view when there is one, else the view the bar made for the item (nullptr before a
  // bar shows it). Popovers, menus and coachmarks are anchored at it.
  mira::ui::View* viewElement() const;

 private:
  void wire();
  std::string action_;
  mira::platform::Weak<Object> target_;
  UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
};
