/*
 * Spreads one call over a button's control states. The variants that take names resolve them
 * through UIImage_BuildingBlocks::imageNamed, then hand over to the variants that take images, so
 * the choice of states is made in one place for backgrounds and one for foreground images.
 */
#include "BuildingBlocks/iOS/Categories/UIButton+BuildingBlocks.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"

using mira::ui::Button;
using mira::ui::ControlStateDisabled;
using mira::ui::ControlStateNormal;
using mira::ui::ControlStateSelected;

void UIButton_BuildingBlocks::setBackgroundImageForNormalState(Button& button, ImageRef normal, ImageRef disabled,
                                                               ImageRef selected) {
  // The references arrive by value and are moved on, so a caller that wants to keep its image
  // passes a copy. A null reference is forwarded like any other; it does not skip its state.
  button.setBackgroundImage(std::move(normal), ControlStateNormal);
  button.setBackgroundImage(std::move(disabled), ControlStateDisabled);
  button.setBackgroundImage(std::move(selected), ControlStateSelected);
}

void UIButton_BuildingBlocks::setBackgroundImageWithImageNameForNormalState(Button& button, const std::string& normal,
                                                                            const std::string& disabled,
                                                                            const std::string& selected) {
  // A name that cannot be loaded gives a null image, which is still set for its state. The lookups
  // are cached by name, so passing the same name for two states loads the file once.
  setBackgroundImageForNormalState(button, UIImage_BuildingBlocks::imageNamed(normal),
                                   UIImage_BuildingBlocks::imageNamed(disabled),
                                   UIImage_BuildingBlocks::imageNamed(selected));
}

void UIButton_BuildingBlocks::setImageForNormalState(Button& button, ImageRef normal, ImageRef disabled,
                                                     ImageRef selected) {
  button.setImage(std::move(normal), ControlStateNormal);
  button.setImage(std::move(disabled), ControlStateDisabled);
  button.setImage(std::move(selected), ControlStateSelected);
}

void UIButton_BuildingBlocks::setImageWithImageNameForNormalState(Button& button, const std::string& normal,
                                                                  const std::string& disabled,
                                                                  const std::string& selected) {
  setImageForNormalState(button, UIImage_BuildingBlocks::imageNamed(normal),
                         UIImage_BuildingBlocks::imageNamed(disabled), UIImage_BuildingBlocks::imageNamed(selected));
}

void UIButton_BuildingBlocks::setTitleForNormalState(Button& button, const std::string& title,
                                                     const mira::platform::Color& enabled,
                                                     const mira::platform::Color& disabled) {
  // The title text is set for the normal state alone, and the selected state's title and colour
  // are left as they were.
  button.setTitle(title, ControlStateNormal);
  button.setTitleColor(enabled, ControlStateNormal);
  button.setTitleColor(disabled, ControlStateDisabled);
}
