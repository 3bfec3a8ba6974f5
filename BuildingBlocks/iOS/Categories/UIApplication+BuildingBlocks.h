// The application's tint colour (black until the application delegate sets it at launch) and the
// main screen's scale, read once for the life of the process.
#pragma once

#include "platform/graphics/Color.h"

// UIApplication(BuildingBlocks). Main thread only.
struct UIApplication_BuildingBlocks {
  static void setTintColor(const mira::platform::Color& color);
  static mira::platform::Color tintColor();
};

namespace zqdev {
// The main screen's scale factor; the first call reads it (thread-safely), later calls answer the
// cached value. Any thread may call it.
float mainScreenScale();
}  // namespace zqdev
