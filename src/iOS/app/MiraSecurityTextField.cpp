/*
 * Shows a password error as a layer border: setError records the state and requests a redraw, and
 * drawRect applies the border.
 */
#include "app/MiraSecurityTextField.h"

BB_DEFINE_CONSTANTS_CLASS(MiraSecurityTextFieldConstants)
#define BB_CONSTANTS_CLASS MiraSecurityTextFieldConstants
MIRASECURITYTEXTFIELD_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

void MiraSecurityTextField::setError(bool error) {
  // Setting the same state again returns early, so it costs no redraw.
  if (error_ == error) return;
  error_ = error;
  setNeedsDisplay();
}

void MiraSecurityTextField::drawRect(const mira::platform::Rect& rect) {
  mira::ui::TextField::drawRect(rect);
  if (!error_) return;
  mira::ui::Layer& l = *layer();
  l.setCornerRadius(MiraSecurityTextFieldConstants::cornerRadius());
  l.masksToBounds = true;
  l.borderColor = MiraSecurityTextFieldConstants::borderColor();
  l.borderWidth = MiraSecurityTextFieldConstants::borderWidth();
}
