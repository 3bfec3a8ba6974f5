/*
 * Builds bar button items and routes their taps. The static functions only wrap the constructors
 * in a Ref; the title, image and system-item constructors store a target and an action name and
 * then call wire, which installs one handler that looks both up at the moment of the tap. Items
 * made around a custom view skip that step.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"

#include "platform/uikit/Responder.h"

using mira::platform::make;
using mira::platform::Object;
using mira::platform::Ref;

// The base gets no handler here; wire installs it in the body, once the action and target it
// depends on are in place.
MiraBaseUIBarButtonItem::MiraBaseUIBarButtonItem(std::string title, UIBarButtonItemStyle style, Object* target,
                                                 std::string action, std::string label)
    : BarButtonItem(std::move(title), nullptr), action_(std::move(action)), target_(target), style_(style) {
  accessibilityLabel = std::move(label);
  wire();
}

MiraBaseUIBarButtonItem::MiraBaseUIBarButtonItem(Ref<mira::platform::Image> img, Ref<mira::platform::Image> landscape,
                                                 UIBarButtonItemStyle style, Object* target, std::string action,
                                                 std::string label)
    : BarButtonItem(std::string(), nullptr), landscapeImagePhone(std::move(landscape)), action_(std::move(action)),
      target_(target), style_(style) {
  // The base is built with an empty title and receives its image afterwards, since the constructor
  // used here takes only a title and a handler.
  image = std::move(img);
  accessibilityLabel = std::move(label);
  wire();
}

// No handler is installed, so setTargetAndAction on such an item records a name for the navigation
// item's filter but does not make the view respond to taps; the view has to handle its own
// touches.
MiraBaseUIBarButtonItem::MiraBaseUIBarButtonItem(mira::ui::View* customView, std::string label)
    : BarButtonItem(customView) {
  accessibilityLabel = std::move(label);
}

// style_ is not passed in and stays Plain, whatever look the system item has.
MiraBaseUIBarButtonItem::MiraBaseUIBarButtonItem(mira::ui::BarButtonSystemItem systemItem, Object* target,
                                                 std::string action, std::string label)
    : BarButtonItem(systemItem, nullptr), action_(std::move(action)), target_(target) {
  accessibilityLabel = std::move(label);
  wire();
}

void MiraBaseUIBarButtonItem::wire() {
  // The handler captures nothing and reads the fields from the sender, so a later
  // setTargetAndAction takes effect without wiring again. The cast holds because this class
  // installs the handler only on its own items.
  setAction([](mira::ui::BarButtonItem& sender) {
    auto& self = static_cast<MiraBaseUIBarButtonItem&>(sender);
    // The lock keeps the target alive until the action returns, even if the action releases its
    // owner. A target that is already gone makes the tap do nothing.
    Ref<Object> target = self.target_.lock();
    if (!target || self.action_.empty()) return;
    // BBActionTarget is not derived from Object, so finding it takes a runtime cast. It is tried
    // first: a target that is also a responder gets performBarButtonAction and not performAction,
    // and one that is neither ignores the tap.
    if (auto* t = dynamic_cast<BBActionTarget*>(target.get()))
      t->performBarButtonAction(self.action_, self);
    else if (auto* r = dynamic_cast<mira::ui::Responder*>(target.get()))
      r->performAction(self.action_, &self);
  });
}

Ref<MiraBaseUIBarButtonItem> MiraBaseUIBarButtonItem::initWithTitle(std::string title, UIBarButtonItemStyle style,
                                                                    Object* target, std::string action,
                                                                    std::string label) {
  return make<MiraBaseUIBarButtonItem>(std::move(title), style, target, std::move(action), std::move(label));
}

Ref<MiraBaseUIBarButtonItem> MiraBaseUIBarButtonItem::initWithImage(Ref<mira::platform::Image> image,
                                                                    Ref<mira::platform::Image> landscape,
                                                                    UIBarButtonItemStyle style, Object* target,
                                                                    std::string action, std::string label) {
  return make<MiraBaseUIBarButtonItem>(std::move(image), std::move(landscape), style, target, std::move(action),
                                       std::move(label));
}

Ref<MiraBaseUIBarButtonItem> MiraBaseUIBarButtonItem::initWithImage(Ref<mira::platform::Image> image,
                                                                    Ref<mira::platform::Image> landscape,
                                                                    Ref<mira::platform::Image> /*selected*/,
                                                                    UIBarButtonItemStyle style, Object* target,
                                                                    std::string action, std::string label) {
  return initWithImage(std::move(image), std::move(landscape), style, target, std::move(action), std::move(label));
}

Ref<MiraBaseUIBarButtonItem> MiraBaseUIBarButtonItem::initWithCustomView(mira::ui::View* customView,
                                                                         std::string label) {
  return make<MiraBaseUIBarButtonItem>(customView, std::move(label));
}

Ref<MiraBaseUIBarButtonItem> MiraBaseUIBarButtonItem::initWithBarButtonSystemItem(mira::ui::BarButtonSystemItem item,
                                                                                  Object* target, std::string action,
                                                                                  std::string label) {
  return make<MiraBaseUIBarButtonItem>(item, target, std::move(action), std::move(label));
}

// Ask for this when it is needed instead of storing it: without a custom view the answer changes
// once a bar has made the item's view.
mira::ui::View* MiraBaseUIBarButtonItem::viewElement() const { return customView() ? customView() : view(); }
