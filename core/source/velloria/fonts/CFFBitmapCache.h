// The glyph bitmap cache of the CFF family (CFF and Type 1): outlines from the charstring
// interpreter, scan-converted by the 16 x 16 super-sampling text painter into coverage bitmaps.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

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
// The same from the glyph's outline `path` and the matrix `answer` that maps it to device space
// (its translation is replaced by the key's phase).
Bitmap* RenderOutlineBitmap(const GlyphPath& path, const Matrix& answer, std::pair<int32_t, int32_t> scale,
                            const IntRect& default_bounds, const BitmapCacheKey& key, BitmapStore& store);
// The matrix that a program's outlines are asked for at the bitmap matrix `matrix` (the font
// matrix, then `matrix`).
Matrix OutlineRequestMatrix(const Font& program, const Matrix& matrix);

namespace parsers {

// A bitmap cache over a program's outlines (CFF, Type 1 and TrueType alike): bitmaps are rendered by
// RenderOutlineBitmap, bounded by default by the font box under the matrix. Where a glyph has
// several sub-pixel phases, its outline (hinted, for TrueType) is kept the first time it is asked
// for, and the glyph's other phases are rendered from it.
class OutlineBitmapCache : public BitmapCache {
 public:
  OutlineBitmapCache(const Font& program, const Matrix& matrix, bool cached);

  Bitmap* RenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program,
                      BitmapStore& store) override;
  uint32_t MemorySize() const override {
    return static_cast<uint32_t>(sizeof(*this)) + glyph_bytes_ + outline_bytes_;
  }

  bool cached() const { return cached_; }
  const IntRect& default_bounds() const { return default_bounds_; }
  // Outlines kept for the glyphs' other phases.
  size_t outline_count();

 private:
  struct Outline {
    GlyphPath path;
    Matrix answer;
  };
  // The glyph's outline, asked of `program` on first use.
  const Outline& GetOutline(const Font& program, uint32_t glyph);

  bool cached_;
  bool keep_outlines_;
  IntRect default_bounds_;
  std::mutex outline_mutex_;
  std::unordered_map<uint32_t, std::unique_ptr<const Outline>> outlines_;  // guarded by outline_mutex_
  std::atomic<uint32_t> outline_bytes_{0};
};

class CFFBitmapCache final : public OutlineBitmapCache {
 public:
  using OutlineBitmapCache::OutlineBitmapCache;
};

}  // namespace parsers
}  // namespace velloria::fonts
