#include "vellodoc/ReflowGlyphMap.h"

#include <algorithm>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/GlyphGeometry.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace reflow = velloria::pdf::reflow;

namespace {

// The glyph's index among all glyphs of its text run; -1 when the position names none.
int64_t flatGlyphIndex(const velloria::pdf::render::GlyphGeometryInfo& run, const content::ContentPoint& p) {
  const auto& starts = run.stringStarts();
  if (p.stringIndex >= starts.size() || starts[p.stringIndex] < 0) return -1;
  return static_cast<int64_t>(starts[p.stringIndex]) + p.glyphIndex;
}

// Glyph-level order within one page: entry, string, glyph.
bool glyphBefore(const content::ContentPoint& a, const content::ContentPoint& b) {
  if (a.entryIndex != b.entryIndex) return a.entryIndex < b.entryIndex;
  if (a.stringIndex != b.stringIndex) return a.stringIndex < b.stringIndex;
  return a.glyphIndex < b.glyphIndex;
}

}  // namespace

bool ReflowGlyphMap::place(const content::ContentPoint& glyph, const velloria::pdf::render::GlyphGeometryInfo& run,
                           float (&m)[6]) const {
  if (glyph.page != layout_.key().page) return false;
  const auto& records = layout_.records();
  // Records are sorted by their start; several may start in the glyph's entry (one per structure
  // leaf the run is split into, figures, repeated drawings). The glyph belongs to the last text
  // record of its entry that starts at or before it and whose glyphs reach it.
  auto it = std::upper_bound(records.begin(), records.end(), glyph,
                             [](const content::ContentPoint& p, const std::unique_ptr<reflow::RenderRecord>& r) {
                               return glyphBefore(p, r->start);
                             });
  const int64_t at = flatGlyphIndex(run, glyph);
  if (at < 0) return false;
  while (it != records.begin()) {
    --it;
    const reflow::RenderRecord& r = **it;
    if (r.start.page != glyph.page || r.start.entryIndex != glyph.entryIndex) return false;
    if (r.placements.empty()) continue;
    const int64_t first = flatGlyphIndex(run, r.start);
    if (first < 0 || at < first) continue;
    int64_t index = at - first;
    int64_t total = 0;
    for (const reflow::Placement& p : r.placements) total += p.count;
    // A text record ends at its last placed glyph; a repeated drawing (start = end) takes the
    // placements of the drawing it repeats, glyph for glyph.
    if (glyphBefore(r.end, glyph) && !(r.start == r.end && total > 1)) continue;
    if (index >= total) continue;
    for (const reflow::Placement& p : r.placements) {
      if (index >= p.count) {
        index -= p.count;
        continue;
      }
      const float* M = p.matrix ? p.matrix : r.matrix;
      // The group's offset is kept in the run's own space: through the run's matrix into page
      // space, then with the point through the record's matrix.
      const velloria::pdf::render::Matrix& R = run.runMatrix();
      const float ox = R.a * p.dx + R.c * p.dy, oy = R.b * p.dx + R.d * p.dy;
      m[0] = M[0], m[1] = M[1], m[2] = M[2], m[3] = M[3];
      m[4] = M[0] * ox + M[2] * oy + M[4];
      m[5] = M[1] * ox + M[3] * oy + M[5];
      return true;
    }
  }
  return false;
}

}  // namespace vellodoc
