// A toolbar that draws no background: only its items show over whatever lies behind it.
#pragma once

#include "platform/uikit/NavigationBar.h"

class MiraTransparentToolbar : public mira::ui::Toolbar {
 public:
  MiraTransparentToolbar();
  explicit MiraTransparentToolbar(const mira::platform::Rect& frame);

  // Clear background, black tint, not opaque, translucent, flexible height added to the
  // autoresizing options.
  void applyTranslucentBackground();
  void drawRect(const mira::platform::Rect& rect) override;
};
