/*
 * Plays a page's display list once through a collector that records each character with its
 * position, the visibility last set by its run, and its glyph's origin mapped through the run
 * matrix.
 */
#include "velloria/pdf/textextract/PageTextCollector.h"

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/render/DocumentCaches.h"

namespace velloria::pdf::textextract {

bool PageTextCollector::BeginTextRun(int32_t, bool visible) {
  visible_ = visible;
  return true;
}

void PageTextCollector::AddChar(uint32_t cp, bool) {
  ExtractedChar c;
  c.position = position();
  c.codePoint = cp;
  c.visible = visible_;
  const render::GlyphGeometryInfo* run = currentRun();
  if (run) {
    const auto& starts = run->stringStarts();
    const size_t s = position().stringIndex;
    // Turns a per-string glyph index into one for the whole run: with starts {0, 5}, string 1 and
    // glyph 2 give 7. An index past the glyphs leaves the origin at (0, 0).
    const size_t g = (s < starts.size() ? static_cast<size_t>(starts[s]) : 0) + position().glyphIndex;
    if (g < run->glyphs().size()) {
      const render::GlyphGeometryRecord& r = run->glyphs()[g];
      render::MapPoint(run->runMatrix(), r.originX, r.originY, c.origin[0], c.origin[1]);
    }
  }
  chars_.push_back(c);
}

void ExtractPageText(render::DocumentCaches& caches, int32_t pageIndex, const FoldSwitches& switches,
                     std::vector<ExtractedChar>& out) {
  store::Store& store = caches.store();
  const store::Dictionary page = document::GetPageDictionary(store, pageIndex);
  document::PageDisplayListRef list = caches.GetPageDisplayList(page);
  render::GStateConsumerContextImpl context;
  context.colorContext = &caches;
  PageTextCollector collector(&store, context, &list->record(), &caches, pageIndex, switches);
  struct Hand {
    PageTextCollector& c;
    std::vector<ExtractedChar>& out;
    // Runs during unwinding too, so characters found before an error still reach the caller;
    // `hand` is destroyed before `collector`, and the swap drops what `out` held.
    ~Hand() { out.swap(c.chars()); }
  } hand{collector, out};
  collector.RunTextConsumer(*list);
}

}  // namespace velloria::pdf::textextract
