// The bar above the keyboard (or the input that stands in its place) while a form field is edited:
// 44 points high on a tablet and on a phone held upright, 32 on a phone on its side; it takes its
// height again whenever the device turns.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/NavigationBar.h"

#define MIRA_KEYBOARD_TOOLBAR_CONSTANTS(X)     \
  X(float, toolbarStandardHeight, 44.0f)       \
  X(float, toolbariPhoneLandscapeHeight, 32.0f)
BB_DECLARE_CONSTANTS(MiraKeyboardToolbarConstants, MIRA_KEYBOARD_TOOLBAR_CONSTANTS);

class MiraKeyboardToolbar : public mira::ui::Toolbar {
 public:
  MiraKeyboardToolbar();
  ~MiraKeyboardToolbar() override;

  // The height for the device and the status bar's orientation now.
  static double toolbarHeight();
  mira::platform::Size sizeThatFits(mira::platform::Size size) const override;
  void handleOrientationDidChange();

 private:
  void sizeToHeight();
};
