/*
 * Plays a page's display list through a text consumer that paints nothing and appends what it
 * meets to two flat lists, runs and marks. Each mark carries its content position and the index of
 * the latest run, so a reader can go from a glyph to its matrices without nesting. A run must
 * therefore be appended before the marks that belong to it. The finished lists are moved out of
 * the collector when the walk ends.
 */
#include "velloria/pdf/reflow/ReflowPageEvents.h"

#include <cmath>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/PageTextWalk.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::reflow {
namespace {

// Answers the display list callbacks by recording. The callbacks that return true let the walk go
// on into strings and glyphs.
class ReflowEventCollector final : public textextract::TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;
  ReflowPageEvents events;

  bool BeginTextRun(int32_t kind, bool visible) override {
    const render::GlyphGeometryInfo& g = *currentRun();
    ReflowRun r;
    r.position = position();
    r.kind = kind;
    // Invisible text (render mode 3) is laid out of the column like text off the page.
    r.visible = visible && state().textRenderMode != 3;
    r.type3 = g.font().GetType3Flag();
    r.vertical = g.vertical();
    const render::Matrix& m = g.runMatrix();
    // Only directions and sizes are mapped with this matrix, so the translation is left out; glyph
    // points use the full run matrix in BeginGlyph.
    r.pageMatrix = render::Matrix{m.a, m.b, m.c, m.d, 0, 0};
    r.textMatrix = g.glyphScale();
    r.ascent[0] = g.mappedTopOffset()[0], r.ascent[1] = g.mappedTopOffset()[1];
    r.descent[0] = g.mappedBottomOffset()[0], r.descent[1] = g.mappedBottomOffset()[1];
    const render::Matrix n = render::Concat(g.glyphScale(), render::Matrix{m.a, m.b, m.c, m.d, 0, 0});
    // The root of the area scale gives one size even for uneven scaling: {24, 0, 0, 24} gives 24
    // and {20, 0, 0, 5} gives 10.
    r.fontSize = std::sqrt(std::fabs(n.a * n.d - n.b * n.c));
    // Page units per unit of the nominal font size: a size of 12 that shows as 24 gives 2, so a
    // rise of 3 becomes 6. A nominal size of 0 gives 0 instead of a division by zero.
    const float ts = g.state().fontSize != 0 ? r.fontSize / std::fabs(g.state().fontSize) : 0;
    r.rise = g.state().rise * ts;
    // Done after the rise is computed; a rise that became infinite or NaN through the size is
    // caught by its own test.
    if (!std::isfinite(r.fontSize)) r.fontSize = 0;
    if (!std::isfinite(r.rise)) r.rise = 0;
    events.runs.push_back(r);
    return true;
  }
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    Push(ReflowMark::kString);
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override {
    ConsumeTimeSlice(1);
    // The reference points into the vector, so it must be filled before anything else is pushed.
    ReflowMark& mark = Push(ReflowMark::kGlyph);
    const render::GlyphGeometryInfo& g = *currentRun();
    const auto& starts = g.stringStarts();
    const content::ContentPoint& p = position();
    // Positions count glyphs within a string, while the run stores them in one list: if string 2
    // starts at 10, its glyph 3 is record 13. An index out of range leaves both points at (0, 0).
    if (p.stringIndex < starts.size()) {
      const size_t index = static_cast<size_t>(starts[p.stringIndex]) + p.glyphIndex;
      if (index < g.glyphs().size()) {
        const render::GlyphGeometryRecord& r = g.glyphs()[index];
        render::MapPoint(g.runMatrix(), r.penX, r.penY, mark.start[0], mark.start[1]);
        render::MapPoint(g.runMatrix(), r.endX, r.endY, mark.end[0], mark.end[1]);
      }
    }
    return true;
  }
  void EndGlyph() override { Push(ReflowMark::kGlyphEnd); }
  void AddChar(uint32_t cp, bool isLast) override {
    ReflowMark& mark = Push(ReflowMark::kChar);
    mark.value = cp;
    mark.isLast = isLast;
  }
  // Paths are reported (their marks may start a figure) though nothing is painted.
  int32_t BeginPath(const float (&)[4], int32_t) override { return 1; }
  int32_t PaintPath(content::DLReader&, int32_t, std::span<const content::PathPoint>, int32_t, int32_t,
                    int32_t) override {
    PushFigure(ReflowMark::kPath);
    return 0;
  }
  int32_t DoImageXObject(const char*) override {
    PushFigure(ReflowMark::kImage);
    return 0;
  }
  // Inline images get the same kind of mark as image XObjects, so the walk treats them alike.
  int32_t DrawInlineImage(const content::InlineImageDescription&, content::InlineImagePipe&) override {
    PushFigure(ReflowMark::kImage);
    return 0;
  }

 private:
  ReflowMark& Push(ReflowMark::Kind kind) {
    ReflowMark m;
    m.position = position();
    m.kind = kind;
    // With no run yet the index is 0, which matches no run; readers have to check it against the
    // size of the run list.
    m.run = events.runs.empty() ? 0 : static_cast<uint32_t>(events.runs.size() - 1);
    events.marks.push_back(m);
    return events.marks.back();
  }
  void PushFigure(ReflowMark::Kind kind) {
    // One mark per entry is enough: a figure is placed from the first mark at its leaf's start.
    if (!events.marks.empty() && events.marks.back().position == position()) return;
    Push(kind);
  }
};

}  // namespace

// WalkPageText drives the collector over the page, and the lambda moves the record out of it, so
// the marks are not copied.
ReflowPageEvents CollectReflowEvents(const textextract::TextExtractionSettings& settings, int32_t pageIndex) {
  // Reflow shows the characters as the page has them: no folding of any kind.
  return textextract::WalkPageText<ReflowEventCollector>(
      settings, pageIndex, textextract::FoldSwitches{},
      [](ReflowEventCollector& collector) { return std::move(collector.events); });
}

}  // namespace velloria::pdf::reflow
