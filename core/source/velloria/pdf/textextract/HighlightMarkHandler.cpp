/*
 * Turns a content range on one page into path points: a start caret, quadrilaterals and an end
 * caret, with index pairs marking the sections. Two feeds fill the same output. The mark stream
 * joins neighbouring glyphs into segments that become quadrilaterals, while the text-information
 * visits take edge points straight from whole elements. Both hold the end caret back as pending
 * state that later content overwrites. Finish must therefore come last: it closes an open segment,
 * ends the quadrilateral section and writes that caret.
 */
#include "velloria/pdf/textextract/HighlightMarkHandler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {

// Takes four points from each move-to and skips the close, a stride of five: with quadsBegin 2 and
// quadsEnd 12 it reads at 2 and 7. Until Finish has set quadsEnd the result is empty.
std::vector<std::array<float, 8>> HighlightPath::Quads() const {
  std::vector<std::array<float, 8>> quads;
  const size_t end = std::min(quadsEnd, points.size());
  for (size_t i = quadsBegin; i + 4 < end + 1 && i + 3 < end;) {
    if (points[i].op != HighlightPoint::kMoveTo) {
      ++i;
      continue;
    }
    std::array<float, 8> q;
    for (size_t k = 0; k < 4; ++k) q[2 * k] = points[i + k].x, q[2 * k + 1] = points[i + k].y;
    quads.push_back(q);
    i += 5;
  }
  return quads;
}

// The structure and the output are held by pointer and reference, so both must outlive the
// handler. The base matrix takes effect only in text-information mode; mark-stream text goes
// through the run's own matrix.
HighlightMarkHandler::HighlightMarkHandler(const PageStructure* structure, const ContentRange& range, int32_t page,
                                           HighlightPath& output, bool textOnly, const float (&baseMatrix)[6])
    : structure_(structure), range_(range), page_(page), output_(output), textOnly_(textOnly) {
  std::copy(baseMatrix, baseMatrix + 6, base_);
}

bool HighlightMarkHandler::Before(const ContentPoint& a, const ContentPoint& b) const {
  return structure_ ? structure_->Precedes(a, b) : a < b;
}

void HighlightMarkHandler::Map(const float in[2], float out[2]) const {
  // Reading both inputs before writing lets in and out be the same array, as in VisitTextRun.
  const float x = in[0], y = in[1];
  out[0] = base_[0] * x + base_[2] * y + base_[4];
  out[1] = base_[1] * x + base_[3] * y + base_[5];
}

// Ascent and descent are offsets, so the translation is left out: under {1, 0, 0, 1, 10, 20} the
// offset (0, 5) stays (0, 5), where Map would give (10, 25).
void HighlightMarkHandler::MapVector(const float in[2], float out[2]) const {
  const float x = in[0], y = in[1];
  out[0] = base_[0] * x + base_[2] * y;
  out[1] = base_[1] * x + base_[3] * y;
}

// ---- Segments -------------------------------------------------------------------------------------

void HighlightMarkHandler::SetStartCaret(const float p[2], const float descent[2], const float ascent[2]) {
  auto& pts = output_.points;
  output_.startCaretBegin = pts.size();
  pts.push_back({HighlightPoint::kMoveTo, p[0] + descent[0], p[1] + descent[1]});
  pts.push_back({HighlightPoint::kLineTo, p[0] + ascent[0], p[1] + ascent[1]});
  output_.startCaretEnd = pts.size();
  // The caret has to be written before the first quadrilateral, which would otherwise lie ahead of
  // quadsBegin. For a caret at points 0 and 1, quadsBegin is 2.
  output_.quadsBegin = pts.size();
}

// Takes the point in the run's space, then maps it through the run matrix. Part 0 of 1 serves as
// the glyph's leading edge, 1 of 1 as its trailing edge; AddChar asks for k of n.
void HighlightMarkHandler::GlyphPoint(size_t index, int32_t part, int32_t parts, bool withSpacing, float out[2]) const {
  float p[2];
  currentRun_->GetGlyphOrigin(p, index, part, parts, withSpacing);
  render::MapPoint(currentRun_->runMatrix(), p[0], p[1], out[0], out[1]);
}

// Turns a string and a glyph within it into an index over the whole run: with starts {0, 5}, glyph
// 2 of string 1 is 7. The sum is not checked against the glyph count, so BeginGlyph and AddChar do
// that themselves.
size_t HighlightMarkHandler::RunGlyphIndex(const ContentPoint& p) const {
  const auto& starts = currentRun_->stringStarts();
  if (p.stringIndex >= starts.size()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "string past the run");
  return static_cast<size_t>(std::max(starts[p.stringIndex], 0)) + p.glyphIndex;
}

// Spans the whole run, not just its highlighted part, and is not normalised: a run from (10, 0) to
// (60, 0) gives (50, 0). It reads glyph 0, so the run must not be empty.
void HighlightMarkHandler::RunDirection(float out[2]) const {
  float end[2], origin[2];
  currentRun_->GetEndPosition(end);
  GlyphPoint(0, 0, 1, true, origin);
  out[0] = end[0] - origin[0], out[1] = end[1] - origin[1];
}

void HighlightMarkHandler::BeginSegment(const float p[2]) {
  segmentOpen_ = true;
  segmentStart_[0] = segmentEnd_[0] = p[0], segmentStart_[1] = segmentEnd_[1] = p[1];
  // An empty caret section means none has been written yet, so only the first segment on the start
  // page sets the caret and direction.
  if (StartPage() && output_.startCaretEnd == output_.startCaretBegin) {
    SetStartCaret(p, descent_, ascent_);
    RunDirection(output_.startDirection);
  }
}

// Each call overwrites the pending end caret, which is stored as finished points because descent_
// and ascent_ change with the next run.
void HighlightMarkHandler::ExtendSegment(const float p[2]) {
  segmentEnd_[0] = p[0], segmentEnd_[1] = p[1];
  endCaretBottom_[0] = p[0] + descent_[0], endCaretBottom_[1] = p[1] + descent_[1];
  endCaretTop_[0] = p[0] + ascent_[0], endCaretTop_[1] = p[1] + ascent_[1];
  RunDirection(output_.endDirection);
  caretPending_ = true;
}

// The five points are the stride Quads relies on. With s (0, 0), e (10, 0), descent (0, -2) and
// ascent (0, 8) the corners are (0, -2), (10, -2), (10, 8), (0, 8).
void HighlightMarkHandler::AppendQuad(const float s[2], const float e[2], const float descent[2],
                                      const float ascent[2]) {
  auto& pts = output_.points;
  pts.push_back({HighlightPoint::kMoveTo, s[0] + descent[0], s[1] + descent[1]});
  pts.push_back({HighlightPoint::kLineTo, e[0] + descent[0], e[1] + descent[1]});
  pts.push_back({HighlightPoint::kLineTo, e[0] + ascent[0], e[1] + ascent[1]});
  pts.push_back({HighlightPoint::kLineTo, s[0] + ascent[0], s[1] + ascent[1]});
  pts.push_back({HighlightPoint::kClose, s[0] + descent[0], s[1] + descent[1]});
}

void HighlightMarkHandler::CloseSegment() {
  // A segment of no length adds no quadrilateral, yet its end caret stays pending, so a collapsed
  // range still shows a caret.
  if (segmentStart_[0] != segmentEnd_[0] || segmentStart_[1] != segmentEnd_[1])
    AppendQuad(segmentStart_, segmentEnd_, descent_, ascent_);
  segmentOpen_ = false;
}

void HighlightMarkHandler::AddImageQuad(const float (&m)[6]) {
  auto corner = [&](float x, float y) {
    return HighlightPoint{HighlightPoint::kLineTo, m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
  };
  const HighlightPoint c[4] = {corner(0, 0), corner(0, 1), corner(1, 1), corner(1, 0)};
  auto& pts = output_.points;
  const bool caret = StartPage() && output_.startCaretEnd == output_.startCaretBegin;
  const size_t first = pts.size();
  pts.push_back({HighlightPoint::kMoveTo, c[0].x, c[0].y});
  for (int i = 1; i < 4; ++i) pts.push_back(c[i]);
  pts.push_back({HighlightPoint::kClose, c[0].x, c[0].y});
  // The end caret: the vertical at the quadrilateral's right edge, from its top to its bottom.
  float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
  for (const HighlightPoint& q : c) {
    minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  }
  (void)minX;
  endCaretBottom_[0] = maxX, endCaretBottom_[1] = maxY;
  endCaretTop_[0] = maxX, endCaretTop_[1] = minY;
  caretPending_ = true;
  if (caret) {
    // The image's left edge is the start caret; the quadrilaterals begin with it.
    output_.startCaretBegin = first;
    // With first at 0, the caret is points 0 and 1 while the quadrilaterals also begin at 0. No
    // direction is set, so startDirection stays {0, 0} when an image opens the range.
    output_.startCaretEnd = first + 2;
    output_.quadsBegin = first;
  }
}

// ---- Mark-stream mode -----------------------------------------------------------------------------

bool HighlightMarkHandler::BeginTextRun(const ContentPoint& position, const TextBlock* block,
                                        const ElementAttributes*, int32_t, bool visibleAndFlagged) {
  // A run declined after its segment was opened gets no EndTextRun from every walk: its segment
  // is closed here, with its own ascent and descent, before the next run's state replaces them.
  if (segmentOpen_) CloseSegment();
  currentRun_ = runGeometry;
  segmentOpen_ = runCovered_ = false;
  if (!visibleAndFlagged || !currentRun_ || currentRun_->glyphs().empty()) return false;
  if (Before(range_.end, position)) {
    stop = true;
    return false;
  }
  const float* d = currentRun_->mappedBottomOffset();
  const float* a = currentRun_->mappedTopOffset();
  descent_[0] = d[0], descent_[1] = d[1], ascent_[0] = a[0], ascent_[1] = a[1];
  // The run's end: the edge after its last glyph, or the leaf's end when that lies in this entry.
  ContentPoint ownEnd = position;
  {
    // With starts {0, 4} and 7 glyphs, the end is string 1, glyph 2, after. If the last string
    // holds no glyphs the index stays 0 instead of wrapping.
    const auto& starts = currentRun_->stringStarts();
    const size_t total = currentRun_->glyphs().size();
    ownEnd.stringIndex = starts.empty() ? 0 : static_cast<uint32_t>(starts.size() - 1);
    const size_t first = starts.empty() ? 0 : static_cast<size_t>(std::max(starts.back(), 0));
    ownEnd.glyphIndex = total > first ? static_cast<uint32_t>(total - first - 1) : 0;
    ownEnd.charIndex = ownEnd.charCount = 0;
    ownEnd.isAfter = 1;
  }
  const bool leafEndsInRun = block && block->range.end.page == position.page &&
                             block->range.end.entryIndex == position.entryIndex && block->range.end < ownEnd;
  const ContentPoint runEnd = leafEndsInRun ? block->range.end : ownEnd;
  // A range that starts exactly at the run's end does not touch it, which leaves the start caret
  // to later content.
  if (!Before(range_.start, runEnd)) return false;
  // The segment is extended to its own starting point at once, so a range that ends right there
  // still leaves an end caret.
  if (Inside(position)) {
    float p[2];
    GlyphPoint(RunGlyphIndex(position), 0, 1, true, p);
    BeginSegment(p);
    ExtendSegment(p);
    // The whole run at once, when all of it lies in the range and in this leaf: a leaf that ends
    // inside the run leaves the rest of the run to the leaf that holds it.
    if (!leafEndsInRun && !Before(range_.end, ownEnd) && !currentRun_->hasBreaks()) {
      runCovered_ = true;
      float e[2];
      // Breaks rule this shortcut out because BeginGlyph has to split the segment at them. The
      // segment stays open on return, to be closed by EndTextRun, EndOfElement, the next
      // BeginTextRun or Finish.
      currentRun_->GetEndPosition(e);
      ExtendSegment(e);
      return false;
    }
  }
  // If the range starts inside the run, no segment is open yet; BeginGlyph or AddChar opens one at
  // the first part in the range.
  return true;
}

void HighlightMarkHandler::EndTextRun(const TextBlock*) {
  if (segmentOpen_) CloseSegment();
  currentRun_ = nullptr;
}

bool HighlightMarkHandler::BeginString(const ContentPoint& position, const TextBlock*, const ElementAttributes*) {
  if (!currentRun_ || Before(range_.end, position)) return false;
  const auto& starts = currentRun_->stringStarts();
  if (position.stringIndex >= starts.size()) return false;
  const size_t first = static_cast<size_t>(std::max(starts[position.stringIndex], 0));
  // A string ends where the next begins, the last one at the glyph count: with starts {0, 5} and 8
  // glyphs, string 0 ends after its glyph 4 and string 1 after its glyph 2.
  const size_t next = position.stringIndex + 1 < starts.size()
                          ? static_cast<size_t>(std::max(starts[position.stringIndex + 1], 0))
                          : currentRun_->glyphs().size();
  if (next <= first) return false;
  ContentPoint after = position;
  after.glyphIndex = static_cast<uint32_t>(next - first - 1);
  after.charIndex = after.charCount = 0;
  after.isAfter = 1;
  return Before(range_.start, after);
}

// A glyph wholly in the range is taken in one step, and false spares its characters. Returning
// true leaves the decision to AddChar, which also turns down glyphs before the range.
bool HighlightMarkHandler::BeginGlyph(const ContentPoint& position, const TextBlock*, const ElementAttributes*,
                                      bool) {
  if (!currentRun_ || Before(range_.end, position)) return false;
  const size_t index = RunGlyphIndex(position);
  if (index >= currentRun_->glyphs().size()) return false;
  // A break ends the segment at the previous glyph; the next one starts at this glyph's own edge,
  // so what lies between them gets no quadrilateral.
  if (currentRun_->glyphs()[index].breakHere && segmentOpen_) CloseSegment();
  ContentPoint after = position;
  after.charIndex = after.charCount = 0;
  after.isAfter = 1;
  ContentPoint before = after;
  before.isAfter = 0;
  if (!Before(before, range_.start) && !Before(range_.end, after)) {
    float p[2];
    if (!segmentOpen_) {
      GlyphPoint(index, 0, 1, true, p);
      BeginSegment(p);
    }
    GlyphPoint(index, 1, 1, true, p);
    ExtendSegment(p);
    return false;
  }
  return true;
}

void HighlightMarkHandler::AddChar(const ContentPoint& position, uint32_t, bool) {
  if (!currentRun_ || position.charCount == 0) return;
  if (Before(range_.end, position)) return;
  ContentPoint after = position;
  after.isAfter = 1;
  if (!Before(range_.start, after)) return;
  const size_t index = RunGlyphIndex(position);
  if (index >= currentRun_->glyphs().size()) return;
  const int32_t k = position.charIndex, n = position.charCount;
  float p[2];
  if (!segmentOpen_) {
    GlyphPoint(index, k, n, true, p);
    BeginSegment(p);
  }
  ContentPoint glyphEnd = position;
  glyphEnd.charIndex = static_cast<uint8_t>(n - 1);
  glyphEnd.isAfter = 1;
  // If the range goes on past the glyph, the edge includes spacing. Otherwise it ends within the
  // glyph and spacing is left out: with three characters and an end at character 1, character 0
  // extends to 1/3, character 1 equals the end and stays at 1/3, and character 2 was turned down
  // above.
  if (Before(glyphEnd, range_.end)) {
    GlyphPoint(index, k + 1, n, true, p);
  } else if (range_.end == position) {
    GlyphPoint(index, k, n, false, p);
  } else {
    GlyphPoint(index, k + 1, n, false, p);
  }
  ExtendSegment(p);
}

void HighlightMarkHandler::AddImage(const float (&)[6], const float (&placement)[6], const ContentPoint& position,
                                    const TextBlock*, const ElementAttributes*) {
  if (textOnly_) return;
  if (Before(range_.end, position)) {
    stop = true;
    return;
  }
  // An image is marked whole or not at all; one placed exactly at either end of the range counts
  // as inside.
  if (!Before(position, range_.start)) AddImageQuad(placement);
}

// Inline images take the same range tests as XObject images: only those inside the range are marked.
void HighlightMarkHandler::AddInlineImage(const float (&ctm)[6], const float (&placement)[6],
                                          const ContentPoint& position, const TextBlock* block,
                                          const ElementAttributes* attributes) {
  AddImage(ctm, placement, position, block, attributes);
}

void HighlightMarkHandler::EndOfElement(const TextBlock*) {
  if (segmentOpen_) CloseSegment();
}

// ---- Text-information mode ------------------------------------------------------------------------

bool HighlightMarkHandler::VisitTextRun(const TextRunElement& element, const ContentRange& range) {
  if (!element.visible) return true;
  const uint32_t entry = element.position.entryIndex;
  // The range passed in, not range_, decides the edges: if it starts at glyph 3 of this entry and
  // ends in a later one, s is that glyph's edge and e the element's own end.
  const bool startsHere = range.start.page == page_ && range.start.entryIndex == entry;
  const bool endsHere = range.end.page == page_ && range.end.entryIndex == entry && page_ == range_.end.page;
  float s[2], e[2], descent[2], ascent[2];
  if (startsHere) element.EdgePoint(range.start, s);
  else s[0] = element.startPoint[0], s[1] = element.startPoint[1];
  if (endsHere) element.EdgePoint(range.end, e);
  else e[0] = element.endPoint[0], e[1] = element.endPoint[1];
  Map(s, s);
  Map(e, e);
  MapVector(element.descent, descent);
  MapVector(element.ascent, ascent);
  if (StartPage() && output_.startCaretEnd == output_.startCaretBegin) {
    SetStartCaret(s, descent, ascent);
    float a[2], b[2];
    Map(element.startPoint, a);
    Map(element.endPoint, b);
    // Setting both directions with the caret gives an end direction even to a range that marks no
    // quadrilateral.
    output_.startDirection[0] = output_.endDirection[0] = b[0] - a[0];
    output_.startDirection[1] = output_.endDirection[1] = b[1] - a[1];
  }
  // A range that only touches the element (ends at its first glyph's start) marks nothing.
  if (s[0] != e[0] || s[1] != e[1]) {
    AppendQuad(s, e, descent, ascent);
    float a[2], b[2];
    Map(element.startPoint, a);
    Map(element.endPoint, b);
    output_.endDirection[0] = b[0] - a[0];
    output_.endDirection[1] = b[1] - a[1];
  }
  // Set even when nothing was marked; the last visible element or marked image decides where
  // Finish puts the end caret.
  endCaretBottom_[0] = e[0] + descent[0], endCaretBottom_[1] = e[1] + descent[1];
  endCaretTop_[0] = e[0] + ascent[0], endCaretTop_[1] = e[1] + ascent[1];
  caretPending_ = true;
  return true;
}

bool HighlightMarkHandler::VisitImage(const ImageElement& element, const ContentRange& range) {
  if (textOnly_) return true;
  if (Before(range_.end, range.start)) {
    stop = true;
    return true;
  }
  if (!Before(range.start, range_.start)) {
    // Under the identity base matrix that both drivers below pass, the product is simply the
    // element's ctm.
    float m[6];
    std::copy(element.ctm, element.ctm + 6, m);
    // The element's matrix, then the base matrix.
    const float mapped[6] = {m[0] * base_[0] + m[1] * base_[2], m[0] * base_[1] + m[1] * base_[3],
                             m[2] * base_[0] + m[3] * base_[2], m[2] * base_[1] + m[3] * base_[3],
                             m[4] * base_[0] + m[5] * base_[2] + base_[4], m[4] * base_[1] + m[5] * base_[3] + base_[5]};
    AddImageQuad(mapped);
  }
  return true;
}

void HighlightMarkHandler::Finish() {
  // Closing comes first, since it may append a quadrilateral that quadsEnd has to include.
  if (segmentOpen_) CloseSegment();
  auto& pts = output_.points;
  output_.quadsEnd = pts.size();
  output_.endCaretBegin = pts.size();
  // For a range over pages 3 to 5, page 4 can have quadrilaterals but both its caret sections are
  // empty.
  if (caretPending_ && page_ == range_.end.page) {
    pts.push_back({HighlightPoint::kMoveTo, endCaretBottom_[0], endCaretBottom_[1]});
    pts.push_back({HighlightPoint::kLineTo, endCaretTop_[0], endCaretTop_[1]});
  }
  output_.endCaretEnd = pts.size();
}

// ---- Driving --------------------------------------------------------------------------------------

namespace {

// The range with its ends in order: the start's leaf does not follow the end's.
ContentRange OrderedRange(const PageStructure& structure, int32_t page, const ContentRange& given) {
  ContentRange range = given;
  // Content order comes first; then, with both ends in leaves of this page, leaf order overrules
  // it. A start in leaf 7 and an end in leaf 4 are swapped, after which the start may follow the
  // end in content order.
  if (range.end < range.start) std::swap(range.start, range.end);
  if (range.start.page == page && range.end.page == page) {
    const StructureElement* a = structure.FindLeaf(range.start);
    const StructureElement* b = structure.FindLeaf(range.end);
    if (a && b && b->ordinal() < a->ordinal()) std::swap(range.start, range.end);
  }
  return range;
}

bool OnPages(int32_t page, const ContentRange& range) {
  // The given range may still be reversed here, hence the minimum and maximum.
  return page >= std::min(range.start.page, range.end.page) && page <= std::max(range.start.page, range.end.page);
}

const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

}  // namespace

void ComputeHighlightFromTextInfo(HighlightPath& out, const PageStructure& structure, const TextInfoNode& node,
                                  const ContentRange& given, bool textOnly) {
  out = HighlightPath{};
  const int32_t page = node.page();
  if (!OnPages(page, given)) return;
  const ContentRange range = OrderedRange(structure, page, given);
  HighlightMarkHandler handler(&structure, range, page, out, textOnly, kIdentity);
  const bool startHere = range.start.page == page;
  const bool endHere = range.end.page == page;
  // A range end on this page outside every leaf is walked in content order.
  if ((startHere && !structure.FindLeaf(range.start)) || (endHere && !structure.FindLeaf(range.end))) {
    node.VisitRange(handler, range);
  } else {
    // A range that began on an earlier page is already running at the first leaf, so started is
    // true from the outset.
    bool started = !startHere, finished = false;
    TextInfoTree::VisitRange(node, handler, &range, structure.activeRoot(), true, started, finished);
  }
  handler.Finish();
}

void ComputeHighlightFromMarks(HighlightPath& out, const PageStructure& structure,
                               const RestartableTextDLConsumer& consumer, int32_t page, const ContentRange& given,
                               bool textOnly) {
  out = HighlightPath{};
  if (!OnPages(page, given)) return;
  const ContentRange range = OrderedRange(structure, page, given);
  HighlightMarkHandler handler(&structure, range, page, out, textOnly, kIdentity);
  // BeginTextRun declines runs that arrive without geometry, so a record made without it would get
  // only its images marked.
  WalkStructureMarks(structure, consumer, handler);
  handler.Finish();
}

void ComputeHighlight(HighlightPath& out, const TextExtractionSettings& settings, TextInfoCache* cache, int32_t page,
                      const ContentRange& range, bool textOnly, HighlightSource source) {
  out = HighlightPath{};
  if (!OnPages(page, range)) return;
  // The shared pointer keeps the structure alive while the handler holds a raw pointer to it.
  const std::shared_ptr<const PageStructure> structure = GetPageStructure(settings, page);
  if (source == HighlightSource::kTextInfo) {
    const std::shared_ptr<const TextInfoNode> node =
        cache ? GetTextInfo(*cache, settings, page) : std::shared_ptr<const TextInfoNode>(BuildTextInfo(settings, page));
    ComputeHighlightFromTextInfo(out, *structure, *node, range, textOnly);
  } else {
    // AddChar ignores the code points it is given, so the folding switches can all stay off.
    const RestartableTextDLConsumer consumer(settings, page, FoldSwitches{}, *structure, true);
    ComputeHighlightFromMarks(out, *structure, consumer, page, range, textOnly);
  }
}

}  // namespace velloria::pdf::textextract
