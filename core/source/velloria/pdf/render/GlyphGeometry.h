// The geometry of one text-showing operation (a string of Tj, ' or ", or the array of TJ) laid out
// glyph by glyph: each glyph's code, origin and pen positions before and after it, with and without
// character and word spacing, in the user space of the text object (the text matrix applied); with
// the matrices and font metrics that map them to the caller's output space.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_text/TextRasterPainter.h"
#include "velloria/pdf/text/PDFFont.h"

namespace velloria::pdf::content {
struct TextArrayItem;
}

namespace velloria::pdf::render {

using imaging_model::Matrix;

// The text parameters of the graphics state that lay glyphs out.
struct TextLayoutState {
  std::shared_ptr<text::PDFFont> font;
  float fontSize = 0;           // Tfs
  float horizontalScaling = 1;  // Th, a fraction (1 for 100)
  float charSpacing = 0;        // Tc
  float wordSpacing = 0;        // Tw
  float rise = 0;               // Ts
  // Laid out for its text, which needs the advances only: the records of a font whose program
  // waits carry codes in place of glyphs (text::PDFFont::text_glyph_info).
  bool advancesOnly = false;
};

struct GlyphGeometryRecord {
  int32_t code = 0;           // glyph of the font program (or the code, see advancesOnly)
  float originX = 0, originY = 0;       // where the glyph is drawn
  float endX = 0, endY = 0;             // pen after the advance, before spacing
  float penX = 0, penY = 0;             // pen before the glyph
  float afterX = 0, afterY = 0;         // pen after advance and spacing: the next glyph's pen
  uint8_t breakHere = 0;                // the glyph starts a new run (text-bounds accumulation)
};

// Maps a point through a matrix.
inline void MapPoint(const Matrix& m, float x, float y, float& ox, float& oy) {
  ox = m.a * x + m.c * y + m.e;
  oy = m.b * x + m.d * y + m.f;
}

// a x b: first a, then b.
Matrix Concat(const Matrix& a, const Matrix& b);

class GlyphGeometryInfo {
 public:
  // `runMatrix` maps the records' space (user space of the text object) to the caller's output
  // space; `textMatrix` is the current Tm. Engine error 2 without a font.
  GlyphGeometryInfo(const TextLayoutState& state, const Matrix& runMatrix, const Matrix& textMatrix);

  // Lays out the glyphs of one string and advances `tm` by their displacement.
  void AddString(const uint8_t* bytes, size_t length, Matrix& tm);
  // Lays out a TJ array and advances `tm`; returns the final pen position (tm's translation).
  // Engine error 2 for an element that is neither a number nor a string (glyphs added before it
  // stay, and tm keeps the advance made so far).
  void AddTextArray(const content::TextArrayItem* const* items, size_t count, Matrix& tm, float out[2]);

  // The pen after the last glyph through the run matrix; engine error 2 without glyphs.
  void GetEndPosition(float out[2]) const;
  // A point on glyph `index`: part 0 its pen before, part = parts its pen after (with spacing) or
  // its end without spacing, other parts in between. Engine error 2 past the last glyph.
  void GetGlyphOrigin(float out[2], size_t index, int32_t part, int32_t parts, bool withSpacing) const;
  // Bounds of the run in the records' space: {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX} without glyphs.
  void ComputeBounds(float out[4]);
  // Boxes of factor x the glyph height around the runs, in output space, appended to `path`.
  void AppendRunQuads(std::vector<imaging_model::PathPoint>& path, float factor) const;

  // Keeps only the glyphs whose flag in `keep` (one per glyph) is set; string starts follow.
  void KeepGlyphs(const std::vector<uint8_t>& keep);

  // The glyphs as the text painter takes them: code and origin in the records' space.
  std::vector<imaging_model::TextGlyph> PainterGlyphs() const;

  const std::vector<GlyphGeometryRecord>& glyphs() const { return glyphs_; }
  std::vector<GlyphGeometryRecord>& glyphs() { return glyphs_; }
  const std::vector<int32_t>& stringStarts() const { return stringStarts_; }
  const std::vector<float>& adjustments() const { return adjustments_; }
  const Matrix& runMatrix() const { return runMatrix_; }
  // Glyph space (one unit = one font size) to the records' space: [Tfs Th, 0, 0, Tfs, 0, Ts] x Tm.
  const Matrix& glyphScale() const { return glyphScale_; }
  bool vertical() const { return vertical_; }
  bool hasVisibleGlyph() const { return hasVisibleGlyph_; }
  bool hasBreaks() const { return hasBreaks_; }
  void setHasBreaks(bool v) { hasBreaks_ = v; }
  float uniformScale() const { return uniformScale_; }
  const float* topOffset() const { return top_; }
  const float* bottomOffset() const { return bottom_; }
  const float* mappedTopOffset() const { return mappedTop_; }
  const float* mappedBottomOffset() const { return mappedBottom_; }
  const text::PDFFont& font() const { return *state_.font; }
  const TextLayoutState& state() const { return state_; }

 private:
  TextLayoutState state_;
  Matrix runMatrix_;
  Matrix glyphScale_{0, 0, 0, 0, 0, 0};
  bool vertical_ = false;
  bool hasVisibleGlyph_ = false;
  bool hasBreaks_ = false;
  bool boundsValid_ = false;
  float uniformScale_ = 0;
  float top_[2] = {0, 0}, bottom_[2] = {0, 0};
  float mappedTop_[2] = {0, 0}, mappedBottom_[2] = {0, 0};
  float bounds_[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
  std::vector<GlyphGeometryRecord> glyphs_;
  std::vector<int32_t> stringStarts_;
  std::vector<float> adjustments_;
};

}  // namespace velloria::pdf::render
