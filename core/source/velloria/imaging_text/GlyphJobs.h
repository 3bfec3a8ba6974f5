// Rendering of a run's missing glyph bitmaps, on the process-wide glyph worker pool when the font
// program allows it and enough glyphs are missing, otherwise on the calling thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "velloria/fonts/Font.h"

namespace velloria::imaging_model {

// Fewest missing glyphs of one run that go to the pool.
inline constexpr size_t kMinPooledGlyphs = 4;

// A missing glyph and the bitmap rendered for it.
struct GlyphJobSlot {
  fonts::BitmapCacheKey key;
  const fonts::Bitmap* bitmap = nullptr;
};

// Renders every slot's glyph into `cache` (get-or-render). Pooled when `pooled` is set, the pool has
// workers and at least kMinPooledGlyphs slots are given: pool workers (each with a thread store of
// its own) and the calling thread, which leaves the engine meanwhile, take the glyphs one by one;
// the caller then waits for this call's tasks only (not for the whole pool to go idle) and takes
// its turn back. A failing glyph does not stop the others; one of the failures is rethrown once all
// finished.
void RenderGlyphJobs(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font,
                     std::vector<GlyphJobSlot>& slots, bool pooled);

// Sets the number of glyph workers (0: render on the calling thread only). The default is the
// calling thread only (MIRA_WORKER_THREADS sets another count).
void SetGlyphWorkerCount(size_t count);
size_t GlyphWorkerCount();

// Glyph jobs that ran on pool workers, and calls that went to the pool, since the process started
// (tests, benchmarks).
size_t PooledGlyphJobCount();
size_t PooledGlyphRunCount();
// Glyph statistics since the process started (tests, benchmarks): missing glyphs handed to
// RenderGlyphJobs and the bytes of their bitmaps; glyphs drawn by text painters.
size_t RenderedGlyphCount();
size_t RenderedGlyphBytes();
size_t DrawnGlyphCount();
void CountDrawnGlyphs(size_t count);

}  // namespace velloria::imaging_model
