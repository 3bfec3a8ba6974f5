#include "vellodoc/PDFTextRangeOutline.h"

#include "vellodoc/HitTester.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/ReflowGlyphMap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

namespace {

namespace render = velloria::pdf::render;

// The glyphs of a range where a reflowed page shows them, gathered into one box per line of the
// column: glyphs in content order that stay on one baseline and go on rightwards share a box.
class ReflowOutlineBuilder final : public textextract::TextDLConsumer {
 public:
  ReflowOutlineBuilder(velloria::pdf::store::Store* store, const render::GStateConsumerContext& context,
                       content::ContentRecord* record, render::DocumentCaches* caches, int32_t page,
                       const content::ContentRange& range, const textextract::PageStructure* structure,
                       const ReflowGlyphMap& reflow, textextract::HighlightPath& out)
      : TextDLConsumer(store, context, record, caches, page, textextract::FoldSwitches{}),
        range_(range),
        structure_(structure),
        reflow_(reflow),
        out_(out) {}

  bool BeginTextRun(int32_t, bool visible) override { return visible && currentRun(); }
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const velloria::pdf::text::CharCodeMap*,
                   bool, bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override {
    glyphTaken_ = false;
    return true;
  }
  void EndGlyph() override {}
  void AddChar(uint32_t, bool) override {
    if (glyphTaken_) return;
    content::ContentPoint p = position();
    p.isAfter = 0;
    // The character's edge before it lies in [start, end) in reading order.
    if (before(p, range_.start) || !before(p, range_.end)) return;
    glyphTaken_ = true;
    content::ContentPoint glyph = p;
    glyph.charIndex = 0;
    const render::GlyphGeometryInfo* run = currentRun();
    float m[6];
    if (!reflow_.place(glyph, *run, m)) return;
    const auto& starts = run->stringStarts();
    if (glyph.stringIndex >= starts.size() || starts[glyph.stringIndex] < 0) return;
    const size_t index = static_cast<size_t>(starts[glyph.stringIndex]) + glyph.glyphIndex;
    if (index >= run->glyphs().size()) return;
    const render::GlyphGeometryRecord& g = run->glyphs()[index];
    float s[2], e[2];
    render::MapPoint(run->runMatrix(), g.penX, g.penY, s[0], s[1]);
    render::MapPoint(run->runMatrix(), g.afterX, g.afterY, e[0], e[1]);
    const float a0[2] = {run->mappedTopOffset()[0], run->mappedTopOffset()[1]};
    const float d0[2] = {run->mappedBottomOffset()[0], run->mappedBottomOffset()[1]};
    float S[2], E[2], A[2], D[2];
    mapPoint(m, s, S);
    mapPoint(m, e, E);
    mapVector(m, a0, A);
    mapVector(m, d0, D);
    if (!ReflowGlyphMap::inColumn(S[1])) return;
    const float xs[4] = {S[0] + A[0], E[0] + A[0], E[0] + D[0], S[0] + D[0]};
    const float ys[4] = {S[1] + A[1], E[1] + A[1], E[1] + D[1], S[1] + D[1]};
    const float x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
    const float y0 = std::min({ys[0], ys[1], ys[2], ys[3]}), y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    const float height = std::max(y1 - y0, 1.0f);
    if (open_ && std::fabs(S[1] - baseline_) < height / 2 && S[0] >= lastX_ - height / 2) {
      box_[0] = std::min(box_[0], x0), box_[1] = std::min(box_[1], y0);
      box_[2] = std::max(box_[2], x1), box_[3] = std::max(box_[3], y1);
    } else {
      flush();
      open_ = true;
      baseline_ = S[1];
      box_[0] = x0, box_[1] = y0, box_[2] = x1, box_[3] = y1;
    }
    lastX_ = S[0];
  }

  // Appends the open box; the quadrilateral section then holds every box.
  void finish() {
    flush();
    out_.quadsEnd = out_.points.size();
  }

 private:
  bool before(const content::ContentPoint& a, const content::ContentPoint& b) const {
    return structure_ ? structure_->Precedes(a, b) : a < b;
  }
  void flush() {
    if (!open_) return;
    using P = textextract::HighlightPoint;
    out_.points.push_back({P::kMoveTo, box_[0], box_[1]});
    out_.points.push_back({P::kLineTo, box_[2], box_[1]});
    out_.points.push_back({P::kLineTo, box_[2], box_[3]});
    out_.points.push_back({P::kLineTo, box_[0], box_[3]});
    out_.points.push_back({P::kClose, box_[0], box_[1]});
    open_ = false;
  }

  content::ContentRange range_;
  const textextract::PageStructure* structure_;
  const ReflowGlyphMap& reflow_;
  textextract::HighlightPath& out_;
  bool glyphTaken_ = false;
  bool open_ = false;
  float baseline_ = 0, lastX_ = 0;
  float box_[4] = {0, 0, 0, 0};
};

void buildReflowedOutline(PDFDocument& document, textextract::HighlightPath& out, int32_t page,
                          const content::ContentRange& range, const ReflowGlyphMap& reflow) {
  velloria::TransientHeapMark mark(velloria::CurrentTransientHeap());
  velloria::pdf::store::Store* store = document.store();
  render::DocumentCaches* caches = document.caches();
  if (!store || !caches) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "document not ready");
  const velloria::pdf::store::Dictionary pageDict = velloria::pdf::document::GetPageDictionary(*store, page);
  velloria::pdf::document::PageDisplayListRef list = caches->GetPageDisplayList(pageDict);
  const textextract::TextExtractionSettings settings = document.textSettings();
  const std::shared_ptr<const textextract::PageStructure> structure = textextract::GetPageStructure(settings, page);
  render::GStateConsumerContextImpl context;
  context.colorContext = caches;
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  out.quadsBegin = out.points.size();
  ReflowOutlineBuilder builder(store, context, &list->record(), caches, page, range, structure.get(), reflow, out);
  builder.RunTextConsumer(*list);
  builder.finish();
}

}  // namespace

void buildTextRangeOutline(PDFDocument& document, textextract::HighlightPath& outline, int32_t page,
                           const content::ContentRange& range, const ReflowGlyphMap* reflow) {
  textextract::HighlightPath fresh;
  if (page >= range.start.page && page <= range.end.page) {
    if (velloria::pdf::store::Store* s = document.store()) requestPageData(*s, page);
    if (reflow) {
      buildReflowedOutline(document, fresh, page, range, *reflow);
    } else {
      textextract::ComputeHighlight(fresh, document.textSettings(), &document.textInfoCache(), page, range, true,
                                    textextract::HighlightSource::kTextInfo);
    }
  }
  outline = std::move(fresh);
}

bool findParagraphAtPoint(PDFDocument& document, int32_t page, float x, float y, double* minX, double* maxX,
                          double* minY, double* maxY) {
  // What the walks take from the thread's transient heap goes back on every way out.
  velloria::TransientHeapMark mark(velloria::CurrentTransientHeap());
  if (velloria::pdf::store::Store* s = document.store()) requestPageData(*s, page);
  const std::shared_ptr<const textextract::PageStructure> structure =
      textextract::GetPageStructure(document.textSettings(), page);
  if (!structure || !structure->activeRoot()) return false;
  // The paragraphs: the text blocks of the structure's leaves, in tree order.
  std::vector<content::ContentRange> paragraphs;
  std::vector<const textextract::StructureElement*> stack{structure->activeRoot()};
  while (!stack.empty()) {
    const textextract::StructureElement* e = stack.back();
    stack.pop_back();
    if (e->isLeaf()) {
      if (e->block()) paragraphs.push_back(e->block()->range);
      continue;
    }
    for (auto it = e->children().rbegin(); it != e->children().rend(); ++it) stack.push_back(*it);
  }
  textextract::HighlightPath outline;
  for (const content::ContentRange& paragraph : paragraphs) {
    buildTextRangeOutline(document, outline, page, paragraph);
    bool any = false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const textextract::HighlightPoint& p : outline.points) {
      if (p.op == textextract::HighlightPoint::kClose) continue;
      if (!any) {
        x0 = x1 = p.x, y0 = y1 = p.y;
        any = true;
        continue;
      }
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if (any && x0 <= x && x <= x1 && y0 <= y && y <= y1) {
      if (minX) *minX = x0;
      if (maxX) *maxX = x1;
      if (minY) *minY = y0;
      if (maxY) *maxY = y1;
      return true;
    }
  }
  return false;
}

}  // namespace vellodoc
