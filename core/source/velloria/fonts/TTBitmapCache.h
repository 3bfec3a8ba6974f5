// The glyph bitmap cache of TrueType programs: hinted outlines from the scaler, scan-converted by
// the super-sampling glyph painter shared with the CFF family.
#pragma once

#include "velloria/fonts/Font.h"

namespace velloria::fonts::parsers {

class TTBitmapCache final : public BitmapCache {
 public:
  TTBitmapCache(const Font& program, const Matrix& matrix, bool cached);

  Bitmap* RenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program,
                      BitmapStore& store) override;
  uint32_t MemorySize() const override { return static_cast<uint32_t>(sizeof(*this)) + glyph_bytes_; }

  bool cached() const { return cached_; }
  const IntRect& default_bounds() const { return default_bounds_; }

 private:
  bool cached_;
  IntRect default_bounds_;
};

}  // namespace velloria::fonts::parsers
