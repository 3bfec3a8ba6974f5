// Where a reflowed page shows the glyphs of the page's content: for a glyph met while the page's
// display list is walked, the map from its page-space geometry into the reflow layout's space (y
// upward, the column from 0 downward), read from the layout's render records and their placement
// groups.
#pragma once

#include <cstdint>

#include "velloria/content/ContentPoint.h"

namespace velloria::pdf::reflow {
class ReflowLayout;
}
namespace velloria::pdf::render {
class GlyphGeometryInfo;
}

namespace vellodoc {

class ReflowGlyphMap {
 public:
  explicit ReflowGlyphMap(const velloria::pdf::reflow::ReflowLayout& layout) : layout_(layout) {}

  // The affine map (a, b, c, d, e, f; x' = a x + c y + e) of the glyph at `glyph` of `run` from page
  // space into the layout; false when the layout does not show the glyph (outside every text
  // record, or laid out of the column).
  bool place(const velloria::pdf::content::ContentPoint& glyph, const velloria::pdf::render::GlyphGeometryInfo& run,
             float (&m)[6]) const;

  // Whether a point of the layout lies in the column (glyphs laid out of it stand above y = 0).
  static bool inColumn(float y) { return y <= 0; }

 private:
  const velloria::pdf::reflow::ReflowLayout& layout_;
};

// m applied to a point and to a vector.
inline void mapPoint(const float (&m)[6], const float (&in)[2], float (&out)[2]) {
  const float x = in[0], y = in[1];
  out[0] = m[0] * x + m[2] * y + m[4];
  out[1] = m[1] * x + m[3] * y + m[5];
}
inline void mapVector(const float (&m)[6], const float (&in)[2], float (&out)[2]) {
  const float x = in[0], y = in[1];
  out[0] = m[0] * x + m[2] * y;
  out[1] = m[1] * x + m[3] * y;
}

}  // namespace vellodoc
