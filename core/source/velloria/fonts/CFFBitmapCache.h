// The glyph bitmap cache of the CFF family (CFF and Type 1): outlines from the charstring
// interpreter, scan-converted by the 16 x 16 super-sampling text painter into coverage bitmaps.
#pragma once

#include <memory>

#include "velloria/fonts/Font.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::fonts {

// A painter for one glyph's records under `answer` (translation included), clipped to `clip`; it
// lives in `heap` until the caller's mark releases it.
imaging_model::RasterPainter* MakeGlyphPainter(TransientHeap& heap, const IntRect& clip, const Matrix& answer,
                                               const GlyphPath& path);

// Renders the glyph `key` names through `program`'s outline at `matrix` into a bitmap from `store`.
Bitmap* RenderOutlineGlyph(const Font& program, const Matrix& matrix, std::pair<int32_t, int32_t> scale,
                           const IntRect& default_bounds, const BitmapCacheKey& key, BitmapStore& store);

namespace parsers {

// A bitmap cache over a program's outlines (CFF, Type 1 and TrueType alike): bitmaps are rendered by
// RenderOutlineGlyph, bounded by default by the font box under the matrix.
class OutlineBitmapCache : public BitmapCache {
 public:
  OutlineBitmapCache(const Font& program, const Matrix& matrix, bool cached);

  Bitmap* RenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program,
                      BitmapStore& store) override;
  uint32_t MemorySize() const override { return static_cast<uint32_t>(sizeof(*this)) + glyph_bytes_; }

  bool cached() const { return cached_; }
  const IntRect& default_bounds() const { return default_bounds_; }

 private:
  bool cached_;
  IntRect default_bounds_;
};

class CFFBitmapCache final : public OutlineBitmapCache {
 public:
  using OutlineBitmapCache::OutlineBitmapCache;
};

}  // namespace parsers
}  // namespace velloria::fonts
