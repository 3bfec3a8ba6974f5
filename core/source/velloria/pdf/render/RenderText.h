// The render consumer's text operations, filled by the text layer (RenderText.cpp). Each is called
// by the consumer for the matching display-list entry, after the element filter where it paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velloria/content/DLTypes.h"
#include "velloria/imaging_model/Raster.h"

namespace velloria::pdf::content {
struct ExtGStateSettings;
struct TextBounds;
struct TextArrayItem;
}  // namespace velloria::pdf::content

namespace velloria::pdf::store {
class Dictionary;
}  // namespace velloria::pdf::store

namespace velloria::pdf::render {

using imaging_model::Matrix;

class DocumentCaches;
class GStateConsumer;
struct PlacedContentRange;
class GlyphGeometryInfo;
class RenderConsumer;

// Tf: makes the named font current (the built-in Helvetica when the resources lack it) and sets
// the size.
void SetFontFromResources(GStateConsumer& consumer, float size, const char* name);
// Makes the font of the font dictionary `font` ready in the document's font cache, as Tf would, so
// that the drawing that meets it later finds it made. A dictionary that cannot be made into a font
// is left for Tf to report.
void LoadFontAhead(DocumentCaches& caches, const store::Dictionary& font);
// gs with a /Font entry: the font and size of the ExtGState.
void SetFontFromExtGState(GStateConsumer& consumer, const content::ExtGStateSettings& settings);
// Tj, ', " and TJ: draw (or only advance over) the glyphs and move the text matrix.
void ShowTextString(RenderConsumer& consumer, const uint8_t* bytes, size_t length, content::TextBounds& bounds);
void ShowTextArrayItems(RenderConsumer& consumer, content::TextArrayItem* const* items, size_t count,
                        content::TextBounds& bounds);
// The text position after a text-show entry, copied into the entry's record for players that only
// walk text. A record that already holds the renderer's cached run (bounds and end in a known
// state) is left as it is.
void RecordTextEndPosition(content::TextBounds& bounds, const Matrix& tm);
// `GetTextRunBounds`: the box of a laid-out run in user space (the records' space of the glyph
// geometry); engine error 2 when the consumer has no current font.
void GetTextRunBounds(GStateConsumer& consumer, GlyphGeometryInfo& run, float out[4]);
// The share of one placement in a run drawn with placements: the glyphs it covers (a glyph is
// covered when its edges, as content positions count them, overlap the placement's range).
struct PlacedGlyphs {
  const PlacedContentRange* placement = nullptr;
  std::vector<uint8_t> keep;  // one flag per glyph of the run
  size_t kept = 0;
};
// `AccumulateGlyphBounds`: where the placements from the consumer's cursor fall between the glyphs
// of `run`, laid out at the consumer's current position; one share per placement that covers some
// glyph, in placement order. The run is then drawn in those pieces, each with its placement's matrix.
std::vector<PlacedGlyphs> AccumulateGlyphBounds(const GStateConsumer& consumer, const GlyphGeometryInfo& run);
// Text runs the render consumers of this process have laid out to draw them (runs skipped by
// their cached bounds are not counted), for diagnostics.
uint64_t TextRunsLaidOut();
// BT and ET; ET applies the clip of the text object's clipping render modes to the rest of the
// enclosing block (`range`, `reader`: as the path clip does).
void BeginTextObject(RenderConsumer& consumer);
void EndTextObject(RenderConsumer& consumer, content::Range& range, content::DLReader& reader);

}  // namespace velloria::pdf::render
