// The password prompt's field: a secure text field that can show an error border, and wipe what
// was typed once it has been handed on.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/TextField.h"

#define MIRASECURITYTEXTFIELD_CONSTANTS(X) \
  X(color, borderColor, 1.0, 0.0, 0.0, 1.0) \
  X(float, cornerRadius, 8.0f)              \
  X(float, borderWidth, 1.0f)
BB_DECLARE_CONSTANTS(MiraSecurityTextFieldConstants, MIRASECURITYTEXTFIELD_CONSTANTS);

class MiraSecurityTextField : public mira::ui::TextField {
 public:
  using mira::ui::TextField::TextField;

  bool error() const { return error_; }
  void setError(bool error);

  // After the platform's drawing: with the error set, the layer takes the rounded red border.
  void drawRect(const mira::platform::Rect& rect) override;

 private:
  bool error_ = false;
};
