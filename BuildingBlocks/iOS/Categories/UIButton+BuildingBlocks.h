// Per-state images and titles of a button in one call: normal, disabled and selected.
#pragma once

#include <string>

#include "platform/uikit/Control.h"

// UIButton(BuildingBlocks)
struct UIButton_BuildingBlocks {
  using ImageRef = mira::platform::Ref<mira::platform::Image>;
  static void setBackgroundImageForNormalState(mira::ui::Button& button, ImageRef normal, ImageRef disabled,
                                               ImageRef selected);
  // The bundle images of those names.
  static void setBackgroundImageWithImageNameForNormalState(mira::ui::Button& button, const std::string& normal,
                                                            const std::string& disabled, const std::string& selected);
  static void setImageForNormalState(mira::ui::Button& button, ImageRef normal, ImageRef disabled, ImageRef selected);
  static void setImageWithImageNameForNormalState(mira::ui::Button& button, const std::string& normal,
                                                  const std::string& disabled, const std::string& selected);
  // The title for the normal state, and the title colours for the normal and disabled states.
  static void setTitleForNormalState(mira::ui::Button& button, const std::string& title,
                                     const mira::platform::Color& enabledTitleColor,
                                     const mira::platform::Color& disabledTitleColor);
};
