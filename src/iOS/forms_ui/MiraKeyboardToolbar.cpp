/*
 * Keeps the bar's height in step with the device and orientation. toolbarHeight is the one source
 * of that height: the bar uses it to set its own frame, at construction and after each turn, and
 * sizeThatFits returns it to a layout that asks, so the two agree. The bar listens for the
 * notification sent after the turn, when the status bar already reports the new orientation.
 */
#include "forms_ui/MiraKeyboardToolbar.h"

#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraKeyboardToolbarConstants)
#define BB_CONSTANTS_CLASS MiraKeyboardToolbarConstants
MIRA_KEYBOARD_TOOLBAR_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::InterfaceOrientation;

MiraKeyboardToolbar::MiraKeyboardToolbar() {
  setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
      [this](const mira::platform::Notification&) { handleOrientationDidChange(); });
  sizeToHeight();
}

// The observer holds a raw this, so it is removed before the bar goes.
MiraKeyboardToolbar::~MiraKeyboardToolbar() { mira::platform::NotificationCenter::defaultCenter().removeObserver(this); }

double MiraKeyboardToolbar::toolbarHeight() {
  if (talvoreader::QorApp::Get().isTablet()) return MiraKeyboardToolbarConstants::toolbarStandardHeight();
  const InterfaceOrientation o = mira::platform::Application::shared().statusBarOrientation();
  const bool portrait = o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
  return portrait ? MiraKeyboardToolbarConstants::toolbarStandardHeight()
                  : MiraKeyboardToolbarConstants::toolbariPhoneLandscapeHeight();
}

mira::platform::Size MiraKeyboardToolbar::sizeThatFits(mira::platform::Size size) const {
  mira::platform::Size fitted = mira::ui::Toolbar::sizeThatFits(size);
  fitted.height = toolbarHeight();
  return fitted;
}

void MiraKeyboardToolbar::handleOrientationDidChange() { sizeToHeight(); }

void MiraKeyboardToolbar::sizeToHeight() {
  mira::platform::Rect f = frame();
  // Origin and width are left alone: a 320 x 44 bar becomes 320 x 32 here when a phone turns on
  // its side.
  f.size.height = toolbarHeight();
  setFrame(f);
}
