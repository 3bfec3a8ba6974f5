// Shared by the GPU path's tests: the process's GL context (null where EGL has no display), solid
// and patterned surface rows, and reading a tile's texture back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gles/EglContext.h"

namespace talvoreader {
class MiraGLES2Context;
}

namespace talvoreader::testing {

// The shared context; null when GPU rendering cannot run here.
MiraGLES2Context* SharedGLContext();

// Surface rows (blue, green, red, unused) of w x h pixels, pixel (x, y) = fn(x, y) as 0xRRGGBB.
template <class Fn>
std::vector<uint8_t> SurfaceRows(int w, int h, Fn fn) {
  std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t rgb = fn(x, y);
      uint8_t* p = rows.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(rgb), p[1] = static_cast<uint8_t>(rgb >> 8), p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 0x77;  // the unused byte: nothing may read it as alpha
    }
  return rows;
}

}  // namespace talvoreader::testing
