// The raster painter of one run of glyphs: row by row, the coverage of the run made by OR-ing the
// cached bitmaps of its glyphs, each placed at its device position snapped to the bitmap cache's
// sub-pixel grid. Missing bitmaps are rendered first (CacheAllGlyphs), on the glyph worker pool
// when the font program allows it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velloria/fonts/Font.h"
#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/imaging_text/GlyphJobs.h"

namespace gpu {
class GlyphTextureCache;
}  // namespace gpu

namespace velloria::imaging_model {

class DrawingGlyphCaches;
struct PrivateGlyphCache;

// A glyph of a run: its selector in the font program and its origin in the run's space.
struct TextGlyph {
  uint32_t glyph = 0;
  float x = 0, y = 0;
};

// Fonts whose glyphs span this many device pixels or more get a private bitmap cache, never shared
// through the font; on the CPU the painters of one drawing share it (DrawingGlyphCaches).
inline constexpr float kPrivateCacheSize = 200.0f;

class TextRasterPainter final : public RasterPainter {
 public:
  // `text_matrix` maps the glyph origins to device space; `cache_matrix` (no translation) is the
  // glyph rendering matrix that selects the bitmap cache. The painter's records live in `heap`.
  // `gpu_glyphs`, on the GPU path, is the glyph texture cache the run will be drawn through: a font
  // whose glyphs reach the size of its atlas is drawn one glyph at a time, each glyph rendered only
  // where the region shows it.
  TextRasterPainter(TransientHeap& heap, const DeviceRegion& region, std::shared_ptr<const fonts::Font> font,
                    const Matrix& text_matrix, const Matrix& cache_matrix, std::span<const TextGlyph> run,
                    gpu::GlyphTextureCache* gpu_glyphs = nullptr);
  ~TextRasterPainter() override;

  void SetYImpl(int32_t y) override;
  void IncrementYImpl() override { SetYImpl(row_ + 1); }
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  // Per row, the columns its glyphs' bitmaps span.
  bool CoveredRuns(const IntRect& r, int32_t* runs) const override;
  int32_t GetAcceleratedObjectType() const override { return kAccelText; }
  // On the GPU: the run's glyph bitmaps go into the draw state's glyph texture cache and the run is
  // drawn as one list of glyph quads (text elements) with `paint`.
  void CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;

  // Makes sure every glyph of the run has a bitmap in `cache`; returns the keys that were missing.
  static std::vector<GlyphJobSlot> CacheAllGlyphs(fonts::BitmapCache& cache,
                                                  const std::shared_ptr<const fonts::Font>& font,
                                                  std::span<const TextGlyph> run, const Matrix& text_matrix,
                                                  const IntRect* clip);

  // The union of the visible glyphs' device bounds (empty when nothing shows).
  const IntRect& glyph_bounds() const { return union_; }
  const std::shared_ptr<fonts::BitmapCache>& cache() const { return cache_; }
  // Glyphs whose bitmaps this painter had to render.
  size_t rendered_count() const { return rendered_; }
  // On the GPU: each glyph is drawn and the glyph atlas emptied before the next one.
  bool one_glyph_at_a_time() const { return one_glyph_; }

 private:
  struct GlyphRecord {
    IntRect bounds;  // device pixels covered by the bitmap
    const fonts::Bitmap* bitmap;
  };

  // The shared cache, or a private one; on the CPU a private cache comes with `own` (its uncut
  // bitmaps), and `drawing` is set to the drawing's caches that gave it, if any.
  std::shared_ptr<fonts::BitmapCache> AcquireBitmapCache(const Matrix& cache_matrix, bool& shared,
                                                         std::shared_ptr<PrivateGlyphCache>& own,
                                                         DrawingGlyphCaches*& drawing);

  std::shared_ptr<const fonts::Font> font_;
  std::shared_ptr<fonts::BitmapCache> cache_;
  DeviceRegion region_;
  GlyphRecord* records_ = nullptr;
  size_t record_count_ = 0;
  IntRect union_{};
  bool row_active_ = false;
  int32_t row_ = 0;
  size_t rendered_ = 0;
  int32_t atlas_width_ = 0, atlas_height_ = 0;  // the GPU glyph atlas's size; 0 on the CPU
  bool one_glyph_ = false;
  uint8_t* row_buffer_ = nullptr;
  IntRect buffer_origin_{};
  PlaneGeometry buffer_geo_{};
  GenericRasterXWalker walkers_[2];
  GraphicXWalker sets_[2];
};

}  // namespace velloria::imaging_model
