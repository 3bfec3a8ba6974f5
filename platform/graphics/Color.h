// Colours as red, green, blue and alpha components in 0…1 (sRGB, not premultiplied), and the named
// colours the screens use.
#pragma once

#include <algorithm>
#include <cstdint>

namespace mira::platform {

// A default Color equals clearColor(). The factories store components as given, without clamping;
// withAlphaComponent alone limits its argument.
struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;

  static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static Color white(double w, double a = 1) { return {w, w, w, a}; }
  static Color clearColor() { return {0, 0, 0, 0}; }
  static Color blackColor() { return {0, 0, 0, 1}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color darkGrayColor() { return white(1.0 / 3); }
  static Color grayColor() { return white(0.5); }
  static Color lightGrayColor() { return white(2.0 / 3); }
  static Color redColor() { return {1, 0, 0, 1}; }
  static Color greenColor() { return {0, 1, 0, 1}; }
  static Color blueColor() { return {0, 0, 1, 1}; }
  static Color yellowColor() { return {1, 1, 0, 1}; }
  static Color orangeColor() { return {1, 0.5, 0, 1}; }
  static Color groupTableViewBackgroundColor() { return {0.937, 0.937, 0.957, 1}; }

  // An alpha of 1.5 becomes 1 and one of -0.2 becomes 0; the colour components pass through
  // unchanged.
  Color withAlphaComponent(double a) const { return {red, green, blue, std::clamp(a, 0.0, 1.0)}; }
  // Looks at alpha alone, and counts a negative one as clear too.
  bool isClear() const { return alpha <= 0; }
  // Compares all four components exactly, so two fully transparent colours with different reds are
  // unequal.
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace mira::platform
