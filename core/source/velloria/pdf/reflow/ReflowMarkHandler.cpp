/*
 * Serves the recorded page marks of each structure leaf to a handler that lays them out as reflow
 * glyphs or figures. VisitReflowLeaves walks the tree, ServeLeaf finds a leaf's marks by binary
 * search, and the result of each Begin call decides whether the marks nested under it are served.
 * The handler keeps the newest finished glyph in previous_ instead of passing it to the engine,
 * because the next glyph may still change its width, hide it as a hyphen or put a space after it.
 * A held glyph therefore reaches the engine only from EndGlyph of a later glyph or from
 * FlushHeldGlyph.
 */
#include "velloria/pdf/reflow/ReflowMarkHandler.h"

#include <algorithm>
#include <cmath>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::reflow {
namespace {

using imaging_model::Matrix;
using textextract::StructureElement;
using textextract::TextBlock;

constexpr int32_t kRoleParagraph = 2;
constexpr int32_t kRoleRegion = 7;

// Exact comparison of the linear part only; e and f are ignored.
bool IsIdentity(const Matrix& m) { return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1; }

// a x b: first a, then b (linear parts only).
Matrix Then(const Matrix& a, const Matrix& b) {
  return Matrix{a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d, a.c * b.a + a.d * b.c, a.c * b.b + a.d * b.d, 0, 0};
}

// Treats v as a row vector. Both components are read before either is written, since the result
// replaces the input.
void MapVector(const Matrix& m, float (&v)[2]) {
  const float x = v[0], y = v[1];
  v[0] = m.a * x + m.c * y;
  v[1] = m.b * x + m.d * y;
}

void ToArray(const Matrix& m, float (&out)[6]) {
  out[0] = m.a, out[1] = m.b, out[2] = m.c, out[3] = m.d, out[4] = m.e, out[5] = m.f;
}

bool Contains(const std::vector<ContentPoint>& list, const ContentPoint& p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

}  // namespace

ReflowMarkHandler::ReflowMarkHandler(ReflowLayout& layout, reflow_detail::LayoutEngine& engine,
                                     const textextract::PageStructure& structure)
    : layout_(layout), engine_(engine), structure_(structure) {}

// Works out the frame in which the run's baseline is level: upright_ takes page vectors into it
// and runMatrix_ takes its points back to run space. BeginString passes both to the builder, and
// BeginGlyph turns glyph points with upright_. Clearing textBuilder_ first makes the next string
// ask for a new builder. False means that no string of the run is served.
bool ReflowMarkHandler::BeginTextRun(const ReflowRun& run, const StructureElement& leaf) {
  textBuilder_ = nullptr;
  runAsBlock_ = false;
  run_ = &run;
  const textextract::ElementAttributes& attributes = leaf.attributes();
  if (attributes.source) {
    // Drawn where the run's other drawing goes; its glyphs take no room of their own.
    layout_.NewIndirectBuilder(run.position, *attributes.source);
    return false;
  }
  const Matrix m = run.pageMatrix;
  Matrix runMatrix = m;
  isUpright_ = true;
  ToArray(Matrix{}, upright_);
  if (!IsIdentity(m)) {
    Matrix inverse;
    if (!imaging_model::InvertMatrix(inverse, m)) {
      // Without an inverse there is no way back to run space, so the run is moved as a block. This
      // return leaves descent_ and ascent_ as the previous run set them; the block path in
      // BeginGlyph does not read them.
      runAsBlock_ = true;
      ToArray(Matrix{}, runMatrix_);
      return true;
    }
    runMatrix = Matrix{inverse.a, inverse.b, inverse.c, inverse.d, 0, 0};
  }
  float descent[2] = {run.descent[0], run.descent[1]};
  float ascent[2] = {run.ascent[0], run.ascent[1]};
  if (attributes.role != kRoleRegion) {
    // The baseline's rotation U on the page, then the paragraph's rotation R.
    const Matrix t = run.textMatrix;
    // Text space straight to the page: row (a, b) of n is the direction of a horizontal baseline,
    // row (c, d) that of a vertical one.
    const Matrix n = Then(t, m);
    Matrix u;
    if (!run.vertical) {
      const float x = n.a, y = n.b, l = std::sqrt(x * x + y * y);
      // Turns the baseline onto the x axis: for (3, 4), l is 5 and u is {0.6, -0.8, 0.8, 0.6},
      // which maps it to (5, 0). A baseline already along an axis leaves u as it is.
      if (x != 0 && std::fabs(x) / l != 1.0f && l > 0) u = Matrix{x / l, -y / l, y / l, x / l, 0, 0};
    } else {
      const float x = n.c, y = n.d, l = std::sqrt(x * x + y * y);
      // The same for vertical writing, but onto the y axis: (3, 4) gives {0.8, 0.6, -0.6, 0.8} and
      // lands on (0, 5).
      if (y != 0 && std::fabs(y) / l != 1.0f && l > 0) u = Matrix{y / l, x / l, -x / l, y / l, 0, 0};
    }
    // The paragraph direction, (1, 0) when no info is set, goes through u first, so that r turns
    // only what u has left. A direction of (0, 1) with u at identity gives r = {0, -1, 1, 0},
    // which maps it to (1, 0).
    const float p = info_ ? info_->direction[0] : 1, q = info_ ? info_->direction[1] : 0;
    const float px = p * u.a + q * u.c, py = p * u.b + q * u.d;
    Matrix r{px, -py, py, px, 0, 0};
    // Text turned a quarter on the page can sit in a paragraph whose direction is still (1, 0).
    // Its descent pointing to the left tells this case, and r then takes (0, 1) to (1, 0).
    if (t.b > 0 && t.c < 0 && px == 1 && py == 0 && IsIdentity(u) && descent[0] < 0) r = Matrix{0, -1, 1, 0, 0, 0};
    const Matrix f = Then(u, r);
    if (!IsIdentity(f)) {
      isUpright_ = false;
      // For a rotation, negating b and c gives the inverse: {0, -1, 1, 0} becomes {0, 1, -1, 0}.
      // That is how the next step undoes f before it applies the inverse page matrix.
      ToArray(f, upright_);
      // Points of the upright frame back to the run's space.
      runMatrix = Then(Matrix{f.a, -f.b, -f.c, f.d, 0, 0}, runMatrix);
      // The font vectors are page vectors, so they need the same turn as the glyph points they are
      // compared with in BeginGlyph.
      MapVector(f, descent);
      MapVector(f, ascent);
    }
  }
  ToArray(runMatrix, runMatrix_);
  descent_[0] = descent[0], descent_[1] = descent[1];
  ascent_[0] = ascent[0], ascent_[1] = ascent[1];
  // The leaf's text flag is not asked: a leaf without text holds only spaces, which take no line
  // anyway, and a leaf flagged wrongly would lose its text.
  if (!run.visible || run.type3) runAsBlock_ = true;
  return true;
}

// Accepts a string that lies in the leaf's range. Strings of one run within one leaf share a
// builder; BeginTextRun, EndOfElement and figure placement each clear it, so the next string asks
// for another. Text in a region leaf is not laid out: its first mark places the whole leaf as a
// figure.
bool ReflowMarkHandler::BeginString(const ContentPoint& position, const StructureElement& leaf, bool leafStart) {
  const TextBlock* block = leaf.block();
  if (!block || !structure_.RangeContains(block->range, position)) return false;
  if (leaf.attributes().role == kRoleRegion) {
    textBuilder_ = nullptr;
    if (leafStart) PlaceLeafAsFigure(position, leaf);
    return false;
  }
  if (!textBuilder_) textBuilder_ = layout_.NewTextBuilder(position, upright_, runMatrix_);
  if (runAsBlock_) return true;
  // A leaf begins on a line of its own, unless it goes on with a line of the leaf before it.
  atLineStart_ = (leafStart && !block->continuesLine) || Contains(block->lineStarts, position);
  // A line start outranks a word start, so one glyph never asks for both an inferred line space
  // and a word gap.
  atWordStart_ = !atLineStart_ && Contains(block->wordStarts, position);
  return true;
}

// Creates current_ from the glyph's points and the run's metrics, and settles the width of the
// held glyph now that the next start is known. False means that AddChar and EndGlyph are not
// called for this glyph, which is also the outcome for runs moved as a block.
bool ReflowMarkHandler::BeginGlyph(const ReflowMark& glyph, const StructureElement& leaf) {
  if (!textBuilder_) return false;
  float start[2] = {glyph.start[0], glyph.start[1]};
  float end[2] = {glyph.end[0], glyph.end[1]};
  const Matrix f{upright_[0], upright_[1], upright_[2], upright_[3], 0, 0};
  if (!isUpright_) {
    MapVector(f, start);
    MapVector(f, end);
  }
  if (runAsBlock_) {
    // The run keeps its own geometry, moved as one piece out of the column.
    RenderRecord& record = *textBuilder_->record();
    // The first glyph fixes the matrix for the whole run: a turned start of (200, 300) gives e =
    // 800 and f = 700, so that point lands on (1000, 1000). Later glyphs only raise the count. The
    // placement points at the record's own matrix, so the record must stay at its address.
    if (record.placements.empty()) {
      record.matrix[0] = upright_[0], record.matrix[1] = upright_[1];
      record.matrix[2] = upright_[2], record.matrix[3] = upright_[3];
      record.matrix[4] = 1000 - start[0], record.matrix[5] = 1000 - start[1];
      record.placements.push_back({record.matrix, 0, 0, 1});
    } else {
      ++record.placements.back().count;
    }
    if (record.end < glyph.position) record.end = glyph.position;
    return false;
  }
  const TextBlock& block = *leaf.block();
  const textextract::ElementAttributes& attributes = leaf.attributes();
  // Line metrics: the paragraph's, else from the font size.
  float ascent = 0, descent = 0;
  const auto& metrics = attributes.lineMetrics;
  if (metrics && metrics->sum > 0 && metrics->kind == 2) {
    ascent = metrics->maxAscent, descent = metrics->maxDescent;
  } else {
    // With no metrics and a font size of 10, g is 12: ascent 10.2 and descent 3.6 for horizontal
    // text, 6 and 6 for vertical.
    const float g = std::max(metrics ? metrics->sum : 0.0f, 1.2f * run_->fontSize);
    if (run_->vertical) {
      ascent = descent = 0.5f * g;
    } else {
      ascent = 0.85f * g, descent = 0.3f * g;
    }
  }
  // A rise enlarges only the side it moves towards: 3 adds 3 to the ascent, -3 adds 3 to the
  // descent.
  if (run_->rise > 0) ascent += run_->rise;
  if (run_->rise < 0) descent -= run_->rise;
  const float dx = descent_[0], dy = descent_[1], ax = ascent_[0], ay = ascent_[1];
  float horizontalCorrection = 0, verticalCorrection = 0;
  // The tolerance grows with the coordinate, as float rounding does: at x = 512 it is about 0.001.
  if (std::fabs(end[0] - start[0]) < 16 * 0x1p-23f * std::fabs(end[0])) {
    // Vertical writing: the glyph is laid out across its column.
    float l, u;
    // The larger component of the descent vector tells which axis runs across the column, and both
    // extents are read from that axis.
    if (std::fabs(dx) < std::fabs(dy)) {
      l = std::fabs(dy), u = std::fabs(ay);
    } else {
      l = std::fabs(dx), u = std::fabs(ax);
    }
    const float x0 = start[0];
    // Widens the glyph from a vertical stroke to a box. Going down from (100, 700) to (100, 690)
    // with l = 3 and u = 9, x runs from 91 to 103, y becomes 695, ascent and descent are 5, and
    // the corrections are 9 and 5.
    if (start[1] >= end[1]) {
      start[0] -= u, end[0] += l;
    } else {
      start[0] -= l, end[0] += u;
    }
    const float mid = (start[1] + end[1]) / 2;
    ascent = descent = std::fabs(start[1] - end[1]) / 2;
    horizontalCorrection = x0 - start[0];
    verticalCorrection = (start[1] - end[1]) / 2;
    start[1] = end[1] = mid;
  } else {
    // A descent vector that points up means the glyph stands on its head in this frame, so dy is
    // then its top.
    ascent = std::max(ascent, dy > 0 ? dy : ay);
  }
  if (atLineStart_) {
    firstBaseline_ = start[1];
  } else if (previous_ && haveLastGlyph_ && structure_.RangeContains(block.range, lastGlyph_) &&
             !previous_->IsHidden()) {
    // Reached only when the last glyph lies in this leaf's block, so spacing is not carried over
    // from another leaf. If ApplySpacing widens the held glyph from 5 to 8 at a word start, the
    // width goes back to 5 and the gap is 3.
    const float naturalWidth = previous_->Width();
    previous_->ApplySpacing(start[0]);
    if (atWordStart_ && previous_->Width() > naturalWidth) {
      // A word start: the gap becomes a space after the word, which hangs at a line end.
      gapWidth_ = previous_->Width() - naturalWidth;
      previous_->SetWidth(naturalWidth);
    }
  }
  if (atWordStart_ && previous_ && !previous_->IsHidden()) {
    previous_->AllowBreakAfter();
    // A gap of 0 still makes EndGlyph hand over a space, while -1 means none, so a word start
    // without extra room keeps its break.
    if (gapWidth_ < 0) gapWidth_ = 0;
  }
  reflow_detail::GlyphSource source;
  source.builder = textBuilder_;
  source.position = glyph.position;
  // The page point is taken from the untouched glyph, not from the turned and widened copy in
  // start.
  source.pageX = glyph.start[0], source.pageY = glyph.start[1];
  source.horizontalCorrection = horizontalCorrection, source.verticalCorrection = verticalCorrection;
  source.links = LinksOfEntry(block, glyph.position.entryIndex, glyph.position.entryIndex);
  const float advance = end[0] - start[0];
  // Read before it is cleared, so only the first glyph or figure of the leaf starts the paragraph.
  const bool paragraphStart = info_ && info_->startsParagraph;
  if (info_) info_->startsParagraph = false;
  current_ = layout_.NewGlyph<reflow_detail::GlyphFromFont>(
      source, start[0], start[1], std::fabs(advance), advance < 0, ascent, descent, start[1] - firstBaseline_,
      -(dy + ay) / 2, paragraphStart, atLineStart_);
  lastGlyph_ = glyph.position;
  haveLastGlyph_ = true;
  return true;
}

// Can run several times for one glyph. Besides passing on the character, it decides how the glyph
// joins the held one across a line break.
void ReflowMarkHandler::AddChar(const ContentPoint&, uint32_t c, bool isLast) {
  if (!current_) return;
  current_->AddCharacter(c);
  current_->Classify(c);
  if (c == 0) {
    current_->Hide();
    return;
  }
  // Control characters stay on the glyph but do not touch the hyphen and space state below.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return;
  if (current_->IsHyphen()) {
    // A hyphen counts only as the last character of its entry, and a second one straight after it
    // cancels the first, so a double hyphen at a line end is kept.
    lineEndHyphen_ = !lineEndHyphen_ && isLast;
    return;
  }
  if (atLineStart_) {
    if (lineEndHyphen_ && previous_ && previous_->IsHyphen() && !current_->StartsParagraph()) {
      // Possible only because the hyphen is still held back: "exam-" followed by "ple" joins up as
      // "example".
      previous_->Hide();  // the word goes on at this line start
    } else if (previous_ && previous_->IsInk() && !previous_->IsIdeographic() && !previous_->IsEmDash() &&
               !current_->IsIdeographic() && !current_->StartsParagraph()) {
      insertSpace_ = true;
    }
  }
  // A hyphen is a line-end hyphen only for the character that follows it.
  lineEndHyphen_ = false;
}

// Hands over the held glyph, then the space that follows it, and only then holds the current one.
// Any other order would put the space on the wrong side of the glyph.
void ReflowMarkHandler::EndGlyph() {
  if (!current_) return;
  if (previous_) engine_.AddGlyph(previous_);
  if (insertSpace_) {
    engine_.AddInferredSpace();
  } else if (gapWidth_ >= 0) {
    engine_.AddGlyph(layout_.NewGlyph<reflow_detail::InferredSpace>(gapWidth_));
  }
  insertSpace_ = false;
  gapWidth_ = -1;
  previous_ = current_;
  current_ = nullptr;
  atLineStart_ = false;
  atWordStart_ = false;
}

void ReflowMarkHandler::FlushHeldGlyph() {
  if (previous_) engine_.AddGlyph(previous_);
  previous_ = nullptr;
}

void ReflowMarkHandler::AddFigureMark(const ContentPoint& position, const StructureElement& leaf, bool leafStart) {
  if (leafStart) PlaceLeafAsFigure(position, leaf);
}

// Both ends are inclusive. Each link is listed once, in the order of its first hit.
std::vector<uint32_t> ReflowMarkHandler::LinksOfEntry(const TextBlock& block, uint32_t first, uint32_t last) const {
  std::vector<uint32_t> links;
  for (const auto& [entry, link] : block.linkHits) {
    if (entry >= first && entry <= last && std::find(links.begin(), links.end(), link) == links.end())
      links.push_back(link);
  }
  return links;
}

void ReflowMarkHandler::PlaceLeafAsFigure(const ContentPoint& position, const StructureElement& leaf) {
  if (figureDone_) return;
  const TextBlock& block = *leaf.block();
  // A leaf whose first mark is not at the start of its block goes on with the existing figure
  // builder.
  if (!figureBuilder_ || position == block.range.start) figureBuilder_ = layout_.NewFigureBuilder(position);
  RenderRecord& record = *figureBuilder_->record();
  record.end = block.range.end;
  // Once this is set, ServeLeaf returns at the first mark of any later leaf.
  if (block.range.end.entryIndex == UINT32_MAX) figureDone_ = true;
  // The held glyph comes before the figure in reading order, so it must reach the engine first.
  FlushHeldGlyph();
  textBuilder_ = nullptr;
  reflow_detail::FigureBox& box = layout_.NewFigureBox();
  box.source.builder = figureBuilder_;
  box.source.links = LinksOfEntry(block, block.range.start.entryIndex, block.range.end.entryIndex);
  const textextract::ElementAttributes& attributes = leaf.attributes();
  std::array<float, 4> r{0, 0, 0, 0};
  if (attributes.region) r = *attributes.region;
  // The rectangle turned by the layout's rotation.
  const float* rot = figureBuilder_->rotation();
  // The infinities let the first corner set all four bounds. All corners are needed because a turn
  // swaps the edges: rotation {0, 1, -1, 0} takes (10, 20, 30, 60) to (-60, 10, -20, 30).
  box.rect[0] = box.rect[1] = HUGE_VALF;
  box.rect[2] = box.rect[3] = -HUGE_VALF;
  for (float x : {r[0], r[2]}) {
    for (float y : {r[1], r[3]}) {
      const float px = rot[0] * x + rot[2] * y, py = rot[1] * x + rot[3] * y;
      box.rect[0] = std::min(box.rect[0], px), box.rect[1] = std::min(box.rect[1], py);
      box.rect[2] = std::max(box.rect[2], px), box.rect[3] = std::max(box.rect[3], py);
    }
  }
  box.source.x = box.rect[0], box.source.y = box.rect[1];
  // At a line start the figure's top edge serves as the baseline, so the whole height counts as
  // lying below it: a box from y 10 to 30 gets 0 above and 20 below.
  if (atLineStart_) firstBaseline_ = box.rect[3];
  box.paragraphStart = info_ && info_->startsParagraph;
  if (info_) info_->startsParagraph = false;
  if ((info_ && info_->inRegion) || attributes.role == kRoleRegion) {
    engine_.PlaceFigure(&box);
  } else {
    engine_.AddGlyph(layout_.NewGlyph<reflow_detail::GlyphLikeFigure>(
        &box, std::max(0.0f, box.rect[3] - firstBaseline_), std::max(0.0f, firstBaseline_ - box.rect[1]), 0,
        atLineStart_));
    engine_.AddInferredSpace();
  }
}

namespace {

// Serves the marks from the start to the end of the leaf's range, both included. Marks must be
// sorted by position for the binary search to hold.
void ServeLeaf(ReflowMarkHandler& handler, const ReflowPageEvents& events, const textextract::PageStructure& structure,
               const StructureElement& leaf) {
  const TextBlock* block = leaf.block();
  if (!block) return;
  const content::ContentRange& range = block->range;
  const std::vector<ReflowMark>& marks = events.marks;
  auto it = std::lower_bound(marks.begin(), marks.end(), range.start,
                             [](const ReflowMark& m, const ContentPoint& p) { return m.position < p; });
  // No run has this index yet, so the first text mark calls BeginTextRun even when the run was
  // already begun for another leaf.
  uint32_t run = UINT32_MAX;
  bool runAccepted = false, stringAccepted = false, glyphAccepted = false, first = true;
  for (; it != marks.end() && !(range.end < it->position); ++it) {
    if (handler.figureDone()) return;
    const ReflowMark& m = *it;
    if (m.kind == ReflowMark::kPath || m.kind == ReflowMark::kImage) {
      handler.AddFigureMark(m.position, leaf, first);
      first = false;
      continue;
    }
    if (m.run != run) {
      run = m.run;
      stringAccepted = glyphAccepted = false;
      // Text marks recorded before any run carry index 0, which is out of range while the run list
      // is empty.
      if (run >= events.runs.size()) {
        runAccepted = false;
        continue;
      }
      runAccepted = (!leaf.attributes().source || handler.AcceptRepeatedRun(0)) &&
                    handler.BeginTextRun(events.runs[run], leaf);
    }
    if (!runAccepted) continue;
    switch (m.kind) {
      case ReflowMark::kString:
        stringAccepted = handler.BeginString(m.position, leaf, first);
        // Cleared even when the string was refused: leafStart belongs to the first string or
        // figure mark served, not the first accepted one.
        first = false;
        glyphAccepted = false;
        break;
      case ReflowMark::kGlyph:
        glyphAccepted = stringAccepted && structure.RangeContains(range, m.position) && handler.BeginGlyph(m, leaf);
        break;
      case ReflowMark::kChar:
        if (glyphAccepted) handler.AddChar(m.position, m.value, m.isLast);
        break;
      case ReflowMark::kGlyphEnd:
        if (glyphAccepted) handler.EndGlyph();
        glyphAccepted = false;
        break;
      default:
        break;
    }
  }
}

}  // namespace

// info is a copy owned by this call. The handler gets a pointer to it and clears startsParagraph
// through it, so the pointer has to be reset before the call returns.
void VisitReflowLeaves(ReflowMarkHandler& handler, const ReflowPageEvents& events,
                       const textextract::PageStructure& structure, const StructureElement* element,
                       ReflowParagraphInfo info) {
  if (!element) return;
  if (element->isLeaf()) {
    handler.SetParagraphInfo(&info);
    ServeLeaf(handler, events, structure, *element);
    handler.EndOfElement();
    handler.SetParagraphInfo(nullptr);
    return;
  }
  // The recursion goes as deep as the structure tree, which comes from the page.
  CheckStackBudget();
  const textextract::ElementAttributes& a = element->attributes();
  const auto& children = element->children();
  for (size_t i = 0; i < children.size(); ++i) {
    ReflowParagraphInfo child;
    // Worked out afresh for each child and not handed further down: a leaf starts a paragraph only
    // when its direct parent is the paragraph group.
    child.startsParagraph = i == 0 && a.role == kRoleParagraph;
    child.inRegion = a.role == kRoleRegion;
    if (a.role == kRoleParagraph) {
      child.direction[0] = a.direction[0], child.direction[1] = a.direction[1];
    } else {
      // Groups other than paragraphs pass on the direction they were given, so a leaf sees that of
      // its nearest paragraph.
      child.direction[0] = info.direction[0], child.direction[1] = info.direction[1];
    }
    VisitReflowLeaves(handler, events, structure, children[i], child);
  }
}

}  // namespace velloria::pdf::reflow
