/*
 * Paints text runs one after another into a one-byte mask, then hands back a painter over that
 * mask and a rectangular clip region. The glyph shapes are in the mask only, so a caller needs
 * both results.
 */
#include "velloria/imaging_text/TextClip.h"

#include <algorithm>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/CompositingRasterPainter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

namespace velloria::imaging_model {

namespace {

// One interleaved byte per pixel: a broadcast shape channel, no alpha, no colour.
PixelLayout MaskLayout() {
  PixelLayout l;
  l.pixel_size = 1;
  l.kind = 0;
  l.shape_kind = 2;
  l.alpha_kind = 0;
  l.color_present = 0;
  return l;
}

}  // namespace

ClipRegion* ConsumeTextClip(TransientHeap& heap, const DeviceRegion& clip, std::span<const TextClipRun> runs,
                            RasterPainter*& painter) {
  const PixelLayout layout = MaskLayout();
  Raster* mask = Raster::CreateCleared(heap, heap, clip.rect, layout, true);
  auto* mask_painter = heap.New<FastPixelBufferRasterPainter>(mask->stored.shape, nullptr, nullptr, heap);
  mask_painter->bounds = clip.rect;
  for (const TextClipRun& run : runs) {
    if (run.glyphs.empty()) continue;
    // The mask and its painter are allocated before this mark because they are returned after the
    // loop; what follows serves one run only.
    TransientHeapMark mark(heap);
    auto* text = heap.New<TextRasterPainter>(heap, clip, run.font, run.text_matrix, run.cache_matrix, run.glyphs);
    if (text->glyph_bounds().Empty()) continue;
    Raster* scratch = Raster::Create(heap, heap, clip.rect, layout);
    RasterPainter* operands[2] = {text, mask_painter};
    auto* united = heap.New<CompositingRasterPainter>(heap, CompositingOp::kUnion, scratch->stored, operands);
    united->bounds = clip.rect;
    // The mask is both an operand of the union and the target of the blit, so each pass keeps the
    // coverage of earlier runs.
    BlitPainter(clip, mask->stored, nullptr, *united, heap);
  }
  painter = mask_painter;
  IntRect r{std::max(clip.rect.x0, mask_painter->bounds.x0), std::max(clip.rect.y0, mask_painter->bounds.y0),
            std::min(clip.rect.x1, mask_painter->bounds.x1), std::min(clip.rect.y1, mask_painter->bounds.y1)};
  // An inverted overlap collapses to an empty one: x0 = 10 with x1 = 4 becomes 10 to 10.
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return heap.New<ClipRegion>(heap, r);
}

}  // namespace velloria::imaging_model
