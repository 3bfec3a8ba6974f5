// Grey equivalents of colours and colours from the reader's colour record.
#pragma once

#include "platform/graphics/Color.h"
#include "talvoreader/QorPrefs.h"

// UIColor(BuildingBlocks)
struct UIColor_BuildingBlocks {
  using Color = mira::platform::Color;

  // The grey of the same luminance (0.299 R + 0.587 G + 0.114 B) with the given alpha.
  static Color grayscaleEquivalentColorWithRed(double red, double green, double blue, double alpha);
  static Color grayscaleEquivalentColor(const Color& color) {
    return grayscaleEquivalentColorWithRed(color.red, color.green, color.blue, color.alpha);
  }
  static Color colorWithQorColor(const talvoreader::QorColor& color) {
    return Color::rgba(color.red, color.green, color.blue, color.alpha);
  }
};
