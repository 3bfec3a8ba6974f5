#pragma once
// FreeType's anti-aliased gray rendering of an outline, the reference our scan conversion is held
// against in the glyph tests (FreeType is a test oracle only).

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>

namespace mira::testkit {

// Renders `outline` (26.6 pixels, placed by the caller) into `gray`: `width` x `height` bytes,
// row-major, 0 to 255 coverage, top row first.
inline void RenderGray(FT_Library lib, FT_Outline* outline, uint8_t* gray, int32_t width, int32_t height) {
  FT_Bitmap bm{};
  bm.rows = static_cast<unsigned>(height);
  bm.width = static_cast<unsigned>(width);
  bm.pitch = width;
  bm.buffer = gray;
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bm;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(lib, outline, &params);
}

}  // namespace mira::testkit
