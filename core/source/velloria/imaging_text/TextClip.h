// Text clipping: the glyph runs of a text object shown with a clipping render mode are united into
// a one-byte coverage mask over the current clip's device rectangle.
#pragma once

#include <memory>
#include <span>

#include "velloria/imaging_model/ClipRegion.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/imaging_text/TextRasterPainter.h"

namespace velloria::imaging_model {

// One collected run: its font, the matrix from glyph origins to device space, the glyph rendering
// matrix (no translation) and the glyphs.
struct TextClipRun {
  std::shared_ptr<const fonts::Font> font;
  Matrix text_matrix;
  Matrix cache_matrix;
  std::span<const TextGlyph> glyphs;
};

// Unites the coverage of every run into a zero-filled mask raster over `clip.rect` (run by run, each
// through a union painter blitted into the mask) and returns a rectangular clip region over the
// mask's rectangle; `painter` receives the painter over the mask. Everything lives in `heap`.
ClipRegion* ConsumeTextClip(TransientHeap& heap, const DeviceRegion& clip, std::span<const TextClipRun> runs,
                            RasterPainter*& painter);

}  // namespace velloria::imaging_model
