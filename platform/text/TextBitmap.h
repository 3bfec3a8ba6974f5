// Text drawn into a bitmap by the system's text stack (pango over cairo, fonts through
// fontconfig), for appearances whose text the built-in PDF fonts cannot carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::text {

struct TextBitmapRequest {
  std::string text;       // UTF-8
  std::string font = "Helvetica";
  float size = 12;        // points
  int alignment = 0;      // 0 left, 1 centre, 2 right
  float r = 0, g = 0, b = 0;
  float insets[4] = {};   // left, top, right, bottom, in points
  int32_t width = 0;      // pixels
  int32_t height = 0;
  float dpi = 72;
};

struct TextBitmap {
  std::vector<uint8_t> rgb;    // width × height × 3, blended over white, rows from the top
  std::vector<uint8_t> alpha;  // width × height
};

// False (and an empty bitmap) for a size outside 1..16384 pixels a side or a failing renderer.
bool renderTextBitmap(const TextBitmapRequest& request, TextBitmap& out);

}  // namespace platform::text
