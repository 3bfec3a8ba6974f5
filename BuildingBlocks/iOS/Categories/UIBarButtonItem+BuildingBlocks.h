// Factories of plain bar button items: titled and image items with a target's action, a custom
// button with an image and a title, and the two spaces.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"

// UIBarButtonItem(BuildingBlocks). The target is held weakly; see MiraBaseUIBarButtonItem.h for how
// the action reaches it.
struct UIBarButtonItem_BuildingBlocks {
  using Item = mira::platform::Ref<mira::ui::BarButtonItem>;
  using ImageRef = mira::platform::Ref<mira::platform::Image>;

  static Item barButtonItemWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                     mira::platform::Object* target, const std::string& action);
  static Item barButtonItemWithImage(ImageRef image, const std::string& accessibilityHint, UIBarButtonItemStyle style,
                                     mira::platform::Object* target, const std::string& action);
  static Item barButtonItemWithImage(ImageRef image, ImageRef landscapeImagePhone, const std::string& accessibilityHint,
                                     UIBarButtonItemStyle style, mira::platform::Object* target,
                                     const std::string& action);
  // A system button showing the image and then the title, 5 points apart, sending the action on
  // touch-up-inside, sized to fit; the item carries the same image, title and action.
  static Item buttonWithImage(ImageRef image, const std::string& title, mira::platform::Object* target,
                              const std::string& action);
  static Item flexibleSpace();
  static Item fixedSpaceWithWidth(double width);
};
