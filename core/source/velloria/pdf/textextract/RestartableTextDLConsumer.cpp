#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"

#include <algorithm>
#include <limits>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/PageTextWalk.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {
namespace {

class MarkRecorder final : public TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;
  std::vector<PageMark> marks;
  std::vector<size_t> runStarts;  // index of each run's kRunStart mark

  bool BeginTextRun(int32_t kind, bool visible) override {
    run_ = static_cast<uint32_t>(runStarts.size());
    runStarts.push_back(marks.size());
    PageMark& m = Push(PageMark::kRunStart);
    m.runKind = static_cast<uint8_t>(kind == 1 ? 1 : 0);
    m.flag = visible;
    return true;
  }
  void EndTextRun() override { Push(PageMark::kRunEnd); }
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    Push(PageMark::kStringStart);
    return true;
  }
  void EndString(bool) override { Push(PageMark::kStringEnd); }
  bool BeginGlyph(bool isLast) override {
    Push(PageMark::kGlyphStart).flag = isLast;
    return true;
  }
  void EndGlyph() override { Push(PageMark::kGlyphEnd); }
  void AddChar(uint32_t cp, bool isLast) override {
    PageMark& m = Push(PageMark::kChar);
    m.codePoint = cp;
    m.flag = isLast;
    m.expansion = charExpansion();
  }
  int32_t BeginMarkedContent(bool hasMCID, bool figure, int32_t mcid, int32_t structParents,
                             store::ObjectResolver* structureStore, const char* ocName) override {
    Push(PageMark::kMarkedBegin);
    return TextDLConsumer::BeginMarkedContent(hasMCID, figure, mcid, structParents, structureStore, ocName);
  }
  int32_t EndMarkedContent() override {
    Push(PageMark::kMarkedEnd);
    return TextDLConsumer::EndMarkedContent();
  }

 private:
  PageMark& Push(PageMark::Kind kind) {
    PageMark m;
    m.position = position();
    m.kind = kind;
    m.run = run_;
    marks.push_back(m);
    return marks.back();
  }
  uint32_t run_ = std::numeric_limits<uint32_t>::max();
};

class MarkVisitor final : public StructureVisitor {
 public:
  MarkVisitor(const RestartableTextDLConsumer& consumer, MarkHandler& handler) : consumer_(consumer), handler_(handler) {}
  void VisitLeaf(StructureElement& leaf) override {
    if (!consumer_.ServeLeaf(leaf, handler_)) stop = true;
  }

 private:
  const RestartableTextDLConsumer& consumer_;
  MarkHandler& handler_;
};

}  // namespace

RestartableTextDLConsumer::RestartableTextDLConsumer(const TextExtractionSettings& settings, int32_t pageIndex,
                                                     const FoldSwitches& switches, const PageStructure&) {
  WalkPageText<MarkRecorder>(settings, pageIndex, switches, [this](MarkRecorder& recorder) {
    marks_ = std::move(recorder.marks);
    runStarts_ = std::move(recorder.runStarts);
  });
  // A character's flag tells whether it is the last of its text-show entry (where a line-end
  // hyphen is held back).
  PageMark* last = nullptr;
  for (PageMark& m : marks_) {
    if (m.kind != PageMark::kChar) continue;
    m.flag = false;
    if (last && last->position.entryIndex != m.position.entryIndex) last->flag = true;
    last = &m;
  }
  if (last) last->flag = true;
}

bool RestartableTextDLConsumer::ServeLeaf(const StructureElement& leaf, MarkHandler& handler) const {
  const TextBlock* block = leaf.block();
  if (!block) return !handler.stop;
  const ElementAttributes* attributes = &leaf.attributes();
  const ContentRange& range = block->range;
  auto it = std::lower_bound(marks_.begin(), marks_.end(), range.start,
                             [](const PageMark& m, const ContentPoint& p) { return m.position < p; });
  uint32_t run = std::numeric_limits<uint32_t>::max();
  bool inRun = false, reportRun = false, reportString = false, reportGlyph = false;
  for (; it != marks_.end() && !(range.end < it->position) && !handler.stop; ++it) {
    const PageMark& m = *it;
    if (m.kind == PageMark::kMarkedBegin) {
      handler.BeginMarkedContent();
      continue;
    }
    if (m.kind == PageMark::kMarkedEnd) {
      handler.EndMarkedContent();
      continue;
    }
    if (m.kind == PageMark::kRunEnd) {
      if (inRun && m.run == run && reportRun) handler.EndTextRun(block);
      inRun = false;
      continue;
    }
    if (!inRun || m.run != run) {
      // The first mark of a run inside the leaf (the run may have started before the leaf).
      if (inRun && reportRun) handler.EndTextRun(block);
      if (m.run >= runStarts_.size()) continue;
      const PageMark& start = marks_[runStarts_[m.run]];
      run = m.run;
      inRun = true;
      reportString = reportGlyph = true;  // a leaf may begin inside a string or glyph
      if (attributes->source && !handler.AcceptRepeatedRun(0)) {
        reportRun = false;
      } else {
        // Visibility alone decides: a leaf whose lines the structure saw as blank (text in fonts
        // without a Unicode map) still holds the text that copy reads from it.
        reportRun = handler.BeginTextRun(m.position, block, attributes, start.runKind, start.flag);
      }
      if (handler.stop) break;
    }
    if (!reportRun) continue;
    switch (m.kind) {
      case PageMark::kStringStart:
        reportString = handler.BeginString(m.position, block, attributes);
        reportGlyph = true;
        break;
      case PageMark::kStringEnd:
        if (reportString) handler.EndString(m.position, block);
        break;
      case PageMark::kGlyphStart:
        reportGlyph = reportString && handler.BeginGlyph(m.position, block, attributes, m.flag);
        break;
      case PageMark::kGlyphEnd:
        if (reportString) handler.EndGlyph(m.position, block);
        break;
      case PageMark::kChar:
        if (reportString && reportGlyph) {
          handler.charExpansion = m.expansion;
          handler.AddChar(m.position, m.codePoint, m.flag);
          handler.charExpansion = 0;
        }
        break;
      default:
        break;
    }
  }
  if (inRun && reportRun && !handler.stop) handler.EndTextRun(block);
  if (!handler.stop) handler.EndOfElement(block);
  return !handler.stop;
}

void WalkStructureMarks(const PageStructure& structure, const RestartableTextDLConsumer& consumer,
                        MarkHandler& handler) {
  if (handler.stop) return;
  MarkVisitor visitor(consumer, handler);
  VisitStructureLeaves(visitor, structure.activeRoot());
}

}  // namespace velloria::pdf::textextract
