/*
 * Keeps one process-wide tint colour, which the getter hands out as a copy, and caches the main
 * screen's scale.
 */
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"

#include "platform/uikit/Screen.h"

namespace {
// Built on first use, so even an early caller finds black.
mira::platform::Color& TintColor() {
  static mira::platform::Color color = mira::platform::Color::blackColor();
  return color;
}
}  // namespace

void UIApplication_BuildingBlocks::setTintColor(const mira::platform::Color& color) { TintColor() = color; }

mira::platform::Color UIApplication_BuildingBlocks::tintColor() { return TintColor(); }

float zqdev::mainScreenScale() {
  static const float scale = static_cast<float>(mira::ui::Screen::mainScreen().scale());
  return scale;
}
