/*
 * Turns a reflow layout's records into one list of content ranges with matrices, sorted by where
 * each range starts. Records without glyph groups are gathered first as whole figures. The page's
 * display list is then run through a text consumer that asks ReflowGlyphMap about each glyph
 * outside those figures and joins neighbours with equal matrices. The figures have to be known
 * before that walk, or their glyphs would be placed a second time on their own.
 */
#include "vellodoc/ReflowPlacements.h"

#include <algorithm>

#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFTextSearch.h"
#include "vellodoc/ReflowGlyphMap.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace render = velloria::pdf::render;
namespace textextract = velloria::pdf::textextract;

namespace {

bool sameMatrix(const render::Matrix& x, const render::Matrix& y) {
  // Compared exactly, with no tolerance: a range carries a single matrix, so a glyph that differs
  // even slightly has to start a new one.
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f;
}

// Walks the page's text and asks the layout where each glyph goes; neighbouring glyphs that move
// alike share one range.
class PlacementCollector final : public textextract::TextDLConsumer {
 public:
  // The map and the figure ranges are kept by reference and must outlive the collector.
  PlacementCollector(velloria::pdf::store::Store* store, const render::GStateConsumerContext& context,
                     content::ContentRecord* record, render::DocumentCaches* caches, int32_t page,
                     const ReflowGlyphMap& map, const std::vector<content::ContentRange>& figures)
      : TextDLConsumer(store, context, record, caches, page, textextract::FoldSwitches{}), map_(map), figures_(figures) {}

  // Runs and strings are all accepted; what to keep is decided glyph by glyph in BeginGlyph, which
  // leaves its result in `placements`.
  bool BeginTextRun(int32_t, bool) override { return true; }
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const velloria::pdf::text::CharCodeMap*,
                   bool, bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override {
    const render::GlyphGeometryInfo* run = currentRun();
    if (!run) return false;
    content::ContentPoint at = position();
    // Clears the character part, so that the position names the start of the whole glyph and
    // compares cleanly with other glyph positions.
    at.charIndex = 0, at.charCount = 0, at.isAfter = 0;
    if (insideFigure(at)) return false;
    float m[6];
    // A glyph the layout does not show gets no range of its own.
    if (!map_.place(at, *run, m)) return false;
    const render::Matrix placed{m[0], m[1], m[2], m[3], m[4], m[5]};
    content::ContentPoint after = at;
    // The same glyph with isAfter set marks its far side, so even a range of one glyph has an end
    // that differs from its start.
    after.isAfter = 1;
    if (!placements.empty()) {
      render::PlacedContentRange& last = placements.back();
      // A range grows only forward and within one content entry. If glyphs 0, 1 and 2 move alike
      // and glyph 3 does not, the result is one range from glyph 0 to after glyph 2, and a second
      // starting at glyph 3.
      if (sameMatrix(last.matrix, placed) && last.range.end.entryIndex == at.entryIndex && last.range.end < at) {
        last.range.end = after;
        return false;
      }
    }
    placements.push_back({{at, after}, placed});
    return false;
  }
  void EndGlyph() override {}
  void AddChar(uint32_t, bool) override {}

  std::vector<render::PlacedContentRange> placements;

 private:
  bool insideFigure(const content::ContentPoint& p) const {
    for (const content::ContentRange& f : figures_)
      if (!(p < f.start) && !(f.end < p)) return true;
    return false;
  }

  const ReflowGlyphMap& map_;
  const std::vector<content::ContentRange>& figures_;
};

}  // namespace

std::vector<render::PlacedContentRange> buildReflowPlacements(PDFDocument& document, int32_t page,
                                                              const velloria::pdf::reflow::ReflowLayout& layout) {
  velloria::TransientHeapMark mark(velloria::CurrentTransientHeap());
  velloria::pdf::store::Store* store = document.store();
  render::DocumentCaches* caches = document.caches();
  if (!store || !caches) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "document not ready");
  // Figures (records without glyph groups) move whole with their record's matrix.
  std::vector<render::PlacedContentRange> figures;
  std::vector<content::ContentRange> figureRanges;
  for (const auto& r : layout.records()) {
    // Records with glyph groups are text and are left to the collector; those starting on another
    // page do not concern this one.
    if (!r->placements.empty() || r->start.page != page) continue;
    // A record whose end lies before its start is passed over, while one with equal ends is kept.
    if (r->end < r->start) continue;
    const float* m = r->matrix;
    figures.push_back({{r->start, r->end}, render::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}});
    figureRanges.push_back({r->start, r->end});
  }
  requestPageData(*store, page);
  const velloria::pdf::store::Dictionary pageDict = velloria::pdf::document::GetPageDictionary(*store, page);
  // This reference must stay in scope until the walk is done, since the collector is given the
  // address of the list's record.
  velloria::pdf::document::PageDisplayListRef list = caches->GetPageDisplayList(pageDict);
  const textextract::TextExtractionSettings settings = document.textSettings();
  render::GStateConsumerContextImpl context;
  context.colorContext = caches;
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  const ReflowGlyphMap map(layout);
  PlacementCollector collector(store, context, &list->record(), caches, page, map, figureRanges);
  // Only the page's own content is reflowed, so annotation appearances stay out of the walk.
  collector.SetAnnotationAppearances(false);
  runTextConsumer(collector, *list);
  std::vector<render::PlacedContentRange> all = std::move(collector.placements);
  all.insert(all.end(), figures.begin(), figures.end());
  // The sort restores content order after the figures were appended at the end. Being stable, it
  // leaves a glyph range ahead of a figure with the same start.
  std::stable_sort(all.begin(), all.end(), [](const render::PlacedContentRange& x, const render::PlacedContentRange& y) {
    return x.range.start < y.range.start;
  });
  return all;
}

}  // namespace vellodoc
