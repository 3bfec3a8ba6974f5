/*
 * Turns a colour into grey by a weighted sum whose weights total 1, so white stays 1 and pure
 * green becomes 0.587.
 */
#include "BuildingBlocks/iOS/Categories/UIColor+BuildingBlocks.h"

mira::platform::Color UIColor_BuildingBlocks::grayscaleEquivalentColorWithRed(double red, double green, double blue,
                                                                              double alpha) {
  const double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
  return Color::rgba(luminance, luminance, luminance, alpha);
}
