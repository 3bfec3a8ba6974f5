#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"

#include <algorithm>
#include <limits>

#include "velloria/content/InlineImage.h"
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
  std::vector<render::GlyphGeometryInfo> geometries;
  std::vector<PageImageMatrices> images;
  bool keepGeometry = false;

  bool BeginTextRun(int32_t kind, bool visible) override {
    run_ = static_cast<uint32_t>(runStarts.size());
    runStarts.push_back(marks.size());
    if (keepGeometry) geometries.push_back(*currentRun());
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
  // Images other than image masks, placed by the current transformation matrix.
  int32_t DoImageXObject(const char* name) override {
    if (!IsImageMask(name)) PushImage(PageMark::kImage);
    return TextDLConsumer::DoImageXObject(name);
  }
  int32_t DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) override {
    if (!d.imageMask) PushImage(PageMark::kInlineImage);
    return TextDLConsumer::DrawInlineImage(d, pipe);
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
  bool IsImageMask(const char* name) {
    const auto& resources = state().resources;
    // An image that cannot be found draws nothing and is left out like a mask; the page's text
    // goes on.
    try {
      if (!resources) return true;
      store::Object xobjects = resources->Get("XObject");
      if (!xobjects.IsDictionary()) return true;
      store::Object object = xobjects.AsDictionary().Get(name);
      if (!object.IsDictionary()) return true;
      const store::Object mask = object.AsDictionary().Get("ImageMask");
      return mask.IsBoolean() && mask.BooleanValue();
    } catch (const velloria::error& e) {
      if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
      return true;
    }
  }
  void PushImage(PageMark::Kind kind) {
    PageImageMatrices m;
    const render::Matrix& ctm = state().deviceMatrix;
    const float v[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
    std::copy(v, v + 6, m.ctm);
    std::copy(v, v + 6, m.placement);
    const auto index = static_cast<uint32_t>(images.size());
    images.push_back(m);
    const uint32_t run = run_;
    run_ = std::numeric_limits<uint32_t>::max();
    Push(kind).codePoint = index;
    run_ = run;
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
                                                     const FoldSwitches& switches, const PageStructure&,
                                                     bool keepGeometry) {
  WalkPageText<MarkRecorder>(
      settings, pageIndex, switches, [keepGeometry](MarkRecorder& recorder) { recorder.keepGeometry = keepGeometry; },
      [this](MarkRecorder& recorder) {
    marks_ = std::move(recorder.marks);
    runStarts_ = std::move(recorder.runStarts);
    geometries_ = std::move(recorder.geometries);
    images_ = std::move(recorder.images);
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
    if (m.kind == PageMark::kImage || m.kind == PageMark::kInlineImage) {
      const PageImageMatrices& im = images_[m.codePoint];
      if (m.kind == PageMark::kImage) handler.AddImage(im.ctm, im.placement, m.position, block, attributes);
      else handler.AddInlineImage(im.ctm, im.placement, m.position, block, attributes);
      continue;
    }
    if (m.kind == PageMark::kRunEnd) {
      if (inRun && m.run == run && reportRun) handler.EndTextRun(block);
      inRun = false;
      handler.runGeometry = nullptr;
      continue;
    }
    if (!inRun || m.run != run) {
      // The first mark of a run inside the leaf (the run may have started before the leaf).
      if (inRun && reportRun) handler.EndTextRun(block);
      handler.runGeometry = nullptr;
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
        if (m.run < geometries_.size()) handler.runGeometry = &geometries_[m.run];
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
  handler.runGeometry = nullptr;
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
