// The glyph bitmap cache of TrueType programs: hinted outlines from the scaler, scan-converted by
// the super-sampling glyph painter shared with the CFF family.
#pragma once

#include "velloria/fonts/CFFBitmapCache.h"

namespace velloria::fonts::parsers {

class TTBitmapCache final : public OutlineBitmapCache {
 public:
  using OutlineBitmapCache::OutlineBitmapCache;
};

}  // namespace velloria::fonts::parsers
