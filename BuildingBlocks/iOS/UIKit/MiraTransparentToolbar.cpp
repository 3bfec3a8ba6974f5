/*
 * Gives both constructors the same see-through setup and replaces the toolbar's drawing with an
 * empty method, so that no bar background is painted there over the content behind the items.
 */
#include "BuildingBlocks/iOS/UIKit/MiraTransparentToolbar.h"

using mira::platform::Color;

MiraTransparentToolbar::MiraTransparentToolbar() { applyTranslucentBackground(); }

MiraTransparentToolbar::MiraTransparentToolbar(const mira::platform::Rect& frame) : Toolbar(frame) {
  applyTranslucentBackground();
}

void MiraTransparentToolbar::applyTranslucentBackground() {
  setBackgroundColor(Color::clearColor());
  setTintColor(Color::blackColor());
  opaque = false;
  translucent = true;
  setAutoresizingMask(autoresizingMask() | mira::ui::FlexibleHeight);
}

void MiraTransparentToolbar::drawRect(const mira::platform::Rect&) {}
