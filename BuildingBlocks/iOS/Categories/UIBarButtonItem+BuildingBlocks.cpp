/*
 * Builds bar button items whose taps reach a target through one shared kind of handler, made by
 * Send. The title and image factories give that handler to the item directly. The custom-button
 * factory gives it to both the item and the button inside it, so either route runs the same action
 * with the item as sender.
 */
#include "BuildingBlocks/iOS/Categories/UIBarButtonItem+BuildingBlocks.h"

#include "platform/uikit/Control.h"
#include "platform/uikit/Responder.h"

using mira::platform::make;
using mira::platform::Object;
using mira::ui::BarButtonItem;

namespace {
// The action handler of a plain item: the target's action, when the target is still there.
BarButtonItem::Action Send(Object* target, const std::string& action) {
  // The weak capture keeps an item from prolonging its target's life, and the lock holds the
  // target for the length of the call. Once the target is gone, both casts yield null and the tap
  // does nothing. A target that is both a BBActionTarget and a Responder is called only as the
  // former.
  return [weak = mira::platform::Weak<Object>(target), action](BarButtonItem& sender) {
    mira::platform::Ref<Object> t = weak.lock();
    if (auto* a = dynamic_cast<BBActionTarget*>(t.get()))
      a->performBarButtonAction(action, sender);
    else if (auto* r = dynamic_cast<mira::ui::Responder*>(t.get()))
      r->performAction(action, &sender);
  };
}
}  // namespace

UIBarButtonItem_BuildingBlocks::Item UIBarButtonItem_BuildingBlocks::barButtonItemWithTitle(
    const std::string& title, UIBarButtonItemStyle, Object* target, const std::string& action) {
  return make<BarButtonItem>(title, Send(target, action));
}

UIBarButtonItem_BuildingBlocks::Item UIBarButtonItem_BuildingBlocks::barButtonItemWithImage(
    ImageRef image, const std::string& hint, UIBarButtonItemStyle style, Object* target, const std::string& action) {
  // Forwards with a null landscape image, so both image overloads build their item in one place.
  return barButtonItemWithImage(std::move(image), nullptr, hint, style, target, action);
}

UIBarButtonItem_BuildingBlocks::Item UIBarButtonItem_BuildingBlocks::barButtonItemWithImage(
    ImageRef image, ImageRef /*landscapeImagePhone*/, const std::string& hint, UIBarButtonItemStyle, Object* target,
    const std::string& action) {
  auto item = make<BarButtonItem>(std::string(), Send(target, action));
  item->image = std::move(image);
  item->accessibilityHint = hint;
  return item;
}

UIBarButtonItem_BuildingBlocks::Item UIBarButtonItem_BuildingBlocks::buttonWithImage(ImageRef image,
                                                                                     const std::string& title,
                                                                                     Object* target,
                                                                                     const std::string& action) {
  auto button = mira::ui::Button::buttonWithType(mira::ui::ButtonType::System);
  button->setImage(image, mira::ui::ControlStateNormal);
  button->setTitle(title, mira::ui::ControlStateNormal);
  button->sizeToFit();
  // 5 points between the image and the title.
  mira::platform::Rect f = button->frame();
  // The extra width is added after sizeToFit, which sets the frame this starts from, and only when
  // there are two parts to separate.
  if (image && !title.empty()) f.size.width += 5;
  button->setFrame(f);
  auto item = make<BarButtonItem>(button.get());
  item->image = image;
  item->setTitle(title);
  BarButtonItem::Action send = Send(target, action);
  item->setAction(send);
  button->addTarget(mira::ui::ControlEventTouchUpInside,
                    [weak = mira::platform::Weak<BarButtonItem>(item.get()), send](auto&&...) {
                      if (auto i = weak.lock()) send(*i);
                    });
  return item;
}

UIBarButtonItem_BuildingBlocks::Item UIBarButtonItem_BuildingBlocks::flexibleSpace() {
  return BarButtonItem::flexibleSpace();
}

UIBarButtonItem_BuildingBlocks::Item UIBarButtonItem_BuildingBlocks::fixedSpaceWithWidth(double width) {
  return BarButtonItem::fixedSpace(width);
}
