#include "velloria/pdf/textextract/InferredStructureBuilder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "velloria/content/InlineImage.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {

InferredStructureBuilder::InferredStructureBuilder(store::Store* store, const render::GStateConsumerContext& context,
                                                   content::ContentRecord* record, render::DocumentCaches* caches,
                                                   int32_t pageIndex, const float (&cropBox)[4],
                                                   PageStructure& structure, const BBoxConsumer& firstPass)
    // Structures are built with accent folding off, so a cached structure never depends on the
    // search that built it.
    : TextDLConsumer(store, context, record, caches, pageIndex, FoldSwitches{}, cropBox),
      structure_(structure),
      firstPass_(firstPass),
      collector_(structure),
      annotationCollector_(structure) {
  std::copy(cropBox, cropBox + 4, cropBox_);
  for (const RepeatedRun& r : firstPass.repeatedRuns()) repeatedEntries_.push_back(r.earlier.entryIndex);
  std::sort(repeatedEntries_.begin(), repeatedEntries_.end());
  allBoxes_ = firstPass.AllBoxes();
  IndexLinks();
  // Rules of the first pass count as paragraphs from the start: reading order keeps text sections
  // on their side of them.
  for (const SectionBreakRect& r : firstPass.sectionBreakRects()) collector_.AddSectionBreak(r);
}

bool InferredStructureBuilder::SkipRepeatedEntry() {
  if (!std::binary_search(repeatedEntries_.begin(), repeatedEntries_.end(), position().entryIndex)) return false;
  line_.newEntry = true;
  if (active_->current()) active_->current()->CloseBlock();
  return true;
}

int32_t InferredStructureBuilder::ShowText(const uint8_t* bytes, size_t length, content::TextBounds& bounds) {
  if (SkipRepeatedEntry()) return 0;
  return TextDLConsumer::ShowText(bytes, length, bounds);
}

int32_t InferredStructureBuilder::ShowTextArray(content::TextArrayItem* const* items, size_t count,
                                                content::TextBounds& bounds) {
  if (SkipRepeatedEntry()) return 0;
  return TextDLConsumer::ShowTextArray(items, count, bounds);
}

namespace {

constexpr size_t kLinksWithoutGrid = 64;
constexpr size_t kMaxGridSide = 256;
constexpr size_t kMaxCellsOfALink = 16;

// A link a string can touch: a rectangle with positive extent in both directions (the test below
// fails for any other, NaN included).
bool IsLinkArea(const GraphicBox& r) { return r.x0 < r.x1 && r.y0 < r.y1; }

// The cell of coordinate `v` on an axis of `count` cells of `size` from `start`, clamped.
size_t CellOf(float v, float start, float size, size_t count) {
  return static_cast<size_t>(std::clamp(std::floor((v - start) / size), 0.0f, static_cast<float>(count - 1)));
}

}  // namespace

void InferredStructureBuilder::IndexLinks() {
  const auto& links = firstPass_.linkRects();
  if (links.size() <= kLinksWithoutGrid) return;
  float left = FLT_MAX, bottom = FLT_MAX, right = -FLT_MAX, top = -FLT_MAX;
  size_t areas = 0;
  for (const GraphicBox& r : links) {
    if (!IsLinkArea(r)) continue;
    left = std::min(left, r.x0), right = std::max(right, r.x1);
    bottom = std::min(bottom, r.y0), top = std::max(top, r.y1);
    ++areas;
  }
  if (areas == 0 || !std::isfinite(right - left) || !std::isfinite(top - bottom)) return;
  LinkGrid& g = linkGrid_;
  const size_t side = std::clamp<size_t>(static_cast<size_t>(std::sqrt(static_cast<double>(areas) / 2)), 1, kMaxGridSide);
  g.columns = g.rows = side;
  g.left = left, g.bottom = bottom;
  g.width = (right - left) / static_cast<float>(side), g.height = (top - bottom) / static_cast<float>(side);
  if (!(g.width > 0) || !(g.height > 0)) return;
  g.cells.resize(side * side);
  for (size_t i = 0; i < links.size(); ++i) {
    const GraphicBox& r = links[i];
    if (!IsLinkArea(r)) continue;
    const size_t x0 = CellOf(r.x0, g.left, g.width, side), x1 = CellOf(r.x1, g.left, g.width, side);
    const size_t y0 = CellOf(r.y0, g.bottom, g.height, side), y1 = CellOf(r.y1, g.bottom, g.height, side);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsOfALink) {
      g.large.push_back(static_cast<uint32_t>(i));
      continue;
    }
    for (size_t y = y0; y <= y1; ++y)
      for (size_t x = x0; x <= x1; ++x) g.cells[y * side + x].push_back(static_cast<uint32_t>(i));
  }
}

void InferredStructureBuilder::AddLinkHits(const OrientedBox& q, uint32_t entry) {
  if (q.empty()) return;
  const auto& links = firstPass_.linkRects();
  auto test = [&](size_t i) {
    const GraphicBox& r = links[i];
    if (r.x0 == r.x1 || r.y0 == r.y1) return;  // not a link
    OrientedBox box = OrientedBox::FromRect(r.x0, r.y0, r.x1, r.y1);
    box.dir[0] = q.dir[0], box.dir[1] = q.dir[1];
    // The rectangle read in the string's direction, as the string's own frame measures it.
    box.along[0] = r.x0, box.along[1] = r.x1, box.across[0] = r.y0, box.across[1] = r.y1;
    if (!OrientedBox::Intersects(box, q)) return;
    const std::pair<uint32_t, uint32_t> hit{entry, static_cast<uint32_t>(i)};
    if (std::find(line_.linkHits.begin(), line_.linkHits.end(), hit) == line_.linkHits.end())
      line_.linkHits.push_back(hit);
  };
  // The test compares the rectangle's x with the string's extent along and its y with the extent
  // across (r.x0 < along[1], along[0] < r.x1, and so across): a link it passes shares a cell with
  // that extent. The candidates are tested in link order, as without the grid.
  LinkGrid& g = linkGrid_;
  const float a0 = q.along[0], a1 = q.along[1], c0 = q.across[0], c1 = q.across[1];
  if (!g.cells.empty() && std::isfinite(a0) && std::isfinite(a1) && std::isfinite(c0) && std::isfinite(c1) && a0 <= a1 &&
      c0 <= c1) {
    const size_t side = g.columns;
    const size_t x0 = CellOf(a0, g.left, g.width, side), x1 = CellOf(a1, g.left, g.width, side);
    const size_t y0 = CellOf(c0, g.bottom, g.height, side), y1 = CellOf(c1, g.bottom, g.height, side);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) <= g.cells.size() / 4 + 1) {
      g.candidates.assign(g.large.begin(), g.large.end());
      for (size_t y = y0; y <= y1; ++y)
        for (size_t x = x0; x <= x1; ++x) {
          const auto& cell = g.cells[y * side + x];
          g.candidates.insert(g.candidates.end(), cell.begin(), cell.end());
        }
      std::sort(g.candidates.begin(), g.candidates.end());
      g.candidates.erase(std::unique(g.candidates.begin(), g.candidates.end()), g.candidates.end());
      for (uint32_t i : g.candidates) test(i);
      return;
    }
  }
  for (size_t i = 0; i < links.size(); ++i) test(i);
}

void InferredStructureBuilder::NoteContentEntry() {
  if (!haveFirstContent_) {
    haveFirstContent_ = true;
    firstContentEntry_ = position().entryIndex;
  }
}

int32_t InferredStructureBuilder::DoImageXObject(const char* name) {
  if (IsImageMaskXObject(*this, name)) return 0;  // a stencil is no picture of its own
  NoteContentEntry();
  return TextDLConsumer::DoImageXObject(name);
}

int32_t InferredStructureBuilder::DrawInlineImage(const content::InlineImageDescription& d,
                                                  content::InlineImagePipe& pipe) {
  if (!d.imageMask) NoteContentEntry();  // a stencil is no picture of its own
  return TextDLConsumer::DrawInlineImage(d, pipe);
}

bool InferredStructureBuilder::BeginTextRun(int32_t kind, bool) {
  if (++runCount_ > kMaxTextRuns) {
    incomplete_ = true;
    ThrowTextStopSignal();
  }
  // A font without a usable Unicode map still reports its character codes, and copy and search
  // read them as the page's text (a simple font without an encoding, mostly ASCII): the run is laid
  // out as text so that its lines and word gaps are found like any other.
  (void)kind;
  runHasUnicode_ = true;
  return true;
}

bool InferredStructureBuilder::BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo& run,
                                           const text::CharCodeMap*, bool, bool invisible) {
  run_ = TextRunInfo{};
  run_.position = position();
  run_.position.glyphIndex = 0, run_.position.charIndex = 0, run_.position.charCount = 0, run_.position.isAfter = 0;
  run_.hasUnicode = runHasUnicode_;
  const auto& starts = run.stringStarts();
  const size_t s = run_.position.stringIndex;
  runFirstGlyph_ = s < starts.size() ? static_cast<size_t>(std::max(0, starts[s])) : run.glyphs().size();
  const size_t next = s + 1 < starts.size() ? static_cast<size_t>(std::max(0, starts[s + 1])) : run.glyphs().size();
  run_.glyphCount = static_cast<uint32_t>(next > runFirstGlyph_ ? next - runFirstGlyph_ : 0);
  stringInvisible_ = invisible;
  inString_ = true;
  return true;
}

bool InferredStructureBuilder::BeginGlyph(bool) {
  glyphChars_.clear();
  return true;
}

void InferredStructureBuilder::AddChar(uint32_t cp, bool) { glyphChars_.push_back(cp); }

void InferredStructureBuilder::EndGlyph() {
  if (inString_ && run_.hasUnicode && !glyphChars_.empty()) run_.ClassifyGlyph(glyphChars_.data(), glyphChars_.size());
  glyphChars_.clear();
}

void InferredStructureBuilder::EndString(bool aborted) {
  if (!inString_) return;
  inString_ = false;
  if (aborted || run_.glyphCount == 0 || !currentRun()) return;
  run_.Finish(*currentRun(), runFirstGlyph_, stringInvisible_);
  NoteContentEntry();
  AddString(run_);
  AddLinkHits(run_.box, run_.position.entryIndex);
}

bool InferredStructureBuilder::PastParagraphLimits() const {
  const size_t all = collector_.paragraphCount() + annotationCollector_.paragraphCount();
  const size_t withText = collector_.textParagraphCount() + annotationCollector_.textParagraphCount();
  return withText > kMaxParagraphs || all - withText > kMaxParagraphsWithoutText;
}

void InferredStructureBuilder::AddString(TextRunInfo& run) {
  int32_t code = line_.Classify(run, true);
  if (code == LineBuilder::kLargeGap) code = line_.CheckGap(run, allBoxes_);
  if (PastParagraphLimits()) incomplete_ = true;
  // Spaces split off one line are bounded like the paragraphs they become; past that they stay on it.
  if (code == LineBuilder::kSpacesLine && line_.subLines.size() >= kMaxParagraphsWithoutText)
    code = LineBuilder::kAttached;
  const bool startsLine = code < LineBuilder::kTight;
  if (code == LineBuilder::kNewLine) {
    FlushLine(false);
    code = line_.Classify(run, true);
    if (code == LineBuilder::kLargeGap) code = line_.CheckGap(run, allBoxes_);
    if (code != LineBuilder::kStartsLine)
      ThrowRuntimeError(kVellorRuntimeOperationErr, "a string that starts a line does not fit an empty line");
  }
  line_.AddRun(run, code, startsLine);
}

void InferredStructureBuilder::FlushLine(bool final) {
  if (line_.empty) return;
  // Past the page's limits the fallback is coming: only the line and word starts are kept.
  if (!incomplete_) active_->AddLine(line_, final);
  // Kept for the fallback structure, whose single block would otherwise read as one run-on line.
  allLineStarts_.insert(allLineStarts_.end(), line_.lineStarts.begin(), line_.lineStarts.end());
  allWordStarts_.insert(allWordStarts_.end(), line_.wordStarts.begin(), line_.wordStarts.end());
  const OrientedBox& d = line_.charCount == 0 || line_.noUnicode || line_.lineBox.empty() ? line_.baseBox : line_.lineBox;
  if (!d.empty()) {
    if (line_.charCount == 0 || line_.noUnicode) {
      directionCos_.Add(d.dir[0]);
      directionSin_.Add(d.dir[1]);
    } else {
      directionCos_.AddWeighted(d.dir[0], line_.charCount);
      directionSin_.AddWeighted(d.dir[1], line_.charCount);
    }
  }
  line_.Reset();
}

void InferredStructureBuilder::BeginAnnotationAppearance() {
  // Each annotation starts a line of its own.
  FlushLine(false);
  active_ = &annotationCollector_;
}

void InferredStructureBuilder::Finish() {
  FlushLine(true);
  const size_t n = collector_.paragraphCount() + annotationCollector_.paragraphCount();
  bool trusted = !incomplete_ && n >= 1 && !PastParagraphLimits() && runCount_ <= kMaxTextRuns;
  const uint64_t chars = collector_.totalChars + annotationCollector_.totalChars;
  const uint64_t nonSpace = collector_.totalNonSpace + annotationCollector_.totalNonSpace;
  const uint64_t fullStops = collector_.totalFullStops + annotationCollector_.totalFullStops;
  if (chars > 0 && nonSpace * 2 < chars) trusted = false;  // mostly spaces
  if (nonSpace > 0 && fullStops * 10 > nonSpace * 3) trusted = false;  // dot leaders
  // Scattered fragments: many paragraphs of little text. Paragraphs without text (strings of
  // spaces set apart from their line) are no fragments: a page of running text does not lose its
  // structure to the stray spaces its producer drew.
  const size_t withText = collector_.textParagraphCount() + annotationCollector_.textParagraphCount();
  if (withText >= 11 && chars < 20 * static_cast<uint64_t>(withText)) trusted = false;
  if (firstPass_.repeatedRuns().size() > kMaxRepeatedRuns) trusted = false;
  for (const ParagraphCollector* c : {&collector_, &annotationCollector_}) {
    for (const auto& p : c->paragraphs()) {
      if (p->isDigitTable()) trusted = false;  // a table of numbers
    }
  }
  if (trusted) {
    // The earlier drawings of repeated runs come first, each a group of one block covering the
    // whole entry, with the later drawing's position as its source.
    for (const RepeatedRun& r : firstPass_.repeatedRuns()) {
      TextBlock block;
      block.range.start = r.earlier;
      block.range.end = r.earlier;
      block.range.end.stringIndex = UINT32_MAX, block.range.end.glyphIndex = UINT32_MAX;
      block.range.end.isAfter = 1;
      ElementAttributes group;
      group.kind = 1, group.role = 2, group.flag = 1, group.blockFlag = 0;
      group.textBox = std::array<float, 4>{0, 0, 0, 0};
      group.source = r.later;
      ElementAttributes leaf;
      leaf.kind = 2, leaf.role = 3, leaf.flag = 1, leaf.blockFlag = 1;
      leaf.lineMetrics = LineMetrics{0, 0, 0, 1};
      leaf.source = r.later;
      StructureElement* g = structure_.NewElement(group);
      g->AddChild(structure_.NewElement(leaf, &block));
      structure_.root()->AddChild(g);
    }
    collector_.OrderParagraphs(cropBox_);
    annotationCollector_.OrderParagraphs(cropBox_);
    if (structure_.root()->children().empty()) trusted = false;
  }
  if (!trusted) {
    BuildFallbackStructure(structure_, cropBox_, haveFirstContent_ ? firstContentEntry_ : 0, std::move(allLineStarts_),
                           std::move(allWordStarts_));
    return;
  }
  structure_.Finish();
  if (directionCos_.count > 0) structure_.SetOrientation(directionCos_.mean, directionSin_.mean);
}

}  // namespace velloria::pdf::textextract
