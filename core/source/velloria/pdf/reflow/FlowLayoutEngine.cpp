/*
 * Collects glyphs in `pending_` until one no longer fits, then places the glyphs up to the last
 * break opportunity as a line and carries the rest over. Flush turns pending glyphs into a line
 * and PlaceLine sets their positions and fills the line record. `y_` only moves down: after a line
 * it is that line's baseline, with the descent still owed in `previousDescent_`. Finish must
 * follow the last glyph, or the pending ones are never placed.
 */
#include "velloria/pdf/reflow/FlowLayoutEngine.h"

#include <algorithm>
#include <cmath>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::reflow::reflow_detail {

FlowLayoutEngine::FlowLayoutEngine(ReflowLayout* layout, float lineWidth, float figureHeightLimit, float left,
                                   float top)
    : layout_(layout), lineWidth_(lineWidth), figureHeightLimit_(figureHeightLimit), left_(left), y_(top) {}

void FlowLayoutEngine::Append(Glyph* glyph) {
  pending_.push_back(glyph);
  // The sum stops growing once it reaches the line width, since no wider ink can fit by then;
  // Flush recounts it for the glyphs it carries over.
  if (pendingWidth_ < lineWidth_) pendingWidth_ += glyph->Width();
}

void FlowLayoutEngine::AddGlyph(Glyph* glyph) {
  // The glyph count comes from the page: long layouts take turns with other engine threads.
  ConsumeTimeSlice(1);
  if (glyph->StartsParagraph()) Flush(pending_.size(), true);
  // After a flush the next pass finds either an empty list or a tail without a break opportunity,
  // and appends in both cases.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (pending_.empty()) {
      Append(glyph);
      return;
    }
    const Glyph* q = pending_.back();
    // The break is noted only when ink arrives, so it falls after the spaces: for "a", space, "b"
    // it becomes 2 and the space stays on the upper line.
    if ((q->BreakAfter() || (q->IsIdeographic() && !glyph->IsIdeographic())) && q->BreakAfterAllowed() &&
        glyph->BreakBeforeAllowed() && glyph->IsInk())
      breakPosition_ = pending_.size();
    // Spaces hang past the line end; ink must fit.
    if (!glyph->IsInk() || pendingWidth_ + glyph->Width() <= lineWidth_) {
      Append(glyph);
      return;
    }
    if (breakPosition_ == 0) {
      // One word wider than the line: it keeps the line, and what lies beyond the edge is hidden.
      Append(glyph);
      return;
    }
    Flush(breakPosition_, false);
  }
  ThrowRuntimeError(kVellorRuntimeOperationErr, "a reflow glyph finds no line");
}

void FlowLayoutEngine::AddInferredSpace() {
  // A space at the start of a line shows nothing.
  if (pending_.empty()) return;
  float width = 0;
  if (pending_.size() == 1) {
    width = pending_[0]->Width();
  } else if (pending_.size() == 2) {
    width = pending_[0]->Width();
  } else {
    // The first and last glyphs are left out of the mean: widths 4, 6, 8, 5 give 0.67 * 14 / 2 =
    // 4.69.
    float sum = 0;
    for (size_t i = 1; i + 1 < pending_.size(); ++i) sum += pending_[i]->Width();
    width = 0.67f * sum / static_cast<float>(pending_.size() - 2);
  }
  AddGlyph(layout_->NewGlyph<InferredSpace>(width));
}

void FlowLayoutEngine::Flush(size_t count, bool final) {
  count = std::min(count, pending_.size());
  if (count == 0) return;
  bool ink = false;
  float ascent = 0, descent = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!pending_[i]->IsInk()) continue;
    ink = true;
    ascent = std::max(ascent, pending_[i]->Ascent());
    descent = std::max(descent, pending_[i]->Descent());
  }
  // A run without ink takes no height, but its glyphs are still placed because
  // GlyphFromFont::Place counts them in their record's placement groups.
  if (!ink) {
    for (size_t i = 0; i < count; ++i) {
      pending_[i]->Hide();
      pending_[i]->Place(0, 0, true);
    }
  } else {
    // With ascent 10 and descent 3 from y 0, the baselines are -10 and -23; a final second line
    // then leaves `y_` at -31, its descent and the gap of 5 already paid.
    y_ -= previousDescent_;
    previousDescent_ = descent;
    const float baseline = y_ - ascent;
    y_ = baseline;
    PlaceLine(count, baseline);
    if (final) {
      y_ -= descent + 5;
      previousDescent_ = 0;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  breakPosition_ = 0;
  pendingWidth_ = 0;
  for (const Glyph* g : pending_) pendingWidth_ += g->Width();
}

void FlowLayoutEngine::PlaceLine(size_t count, float baseline) {
  Glyph* first = pending_[0];
  // The mark must precede Place, where a marked glyph adds the line record that is filled in
  // below.
  first->MarkLineStart();
  float d = first->BaselineOffset();
  const float k = first->CenterOffset();
  float l = 0;
  float x = left_;
  const float right = left_ + lineWidth_;
  const size_t linesBefore = layout_->lines().size();
  std::string text;
  float shownLeft = 1, shownRight = 0;
  bool afterChange = false;
  for (size_t i = 0; i < count; ++i) {
    Glyph* g = pending_[i];
    // A glyph that began a line on the page resets the reference, so joined source lines share
    // this baseline apart from their centre difference. With first centre 4, a glyph of baseline
    // offset 2 and centre 3 gives d = 2, l = 1 and lands at baseline - 1.
    if (i > 0 && g->StartsLine()) {
      d = g->BaselineOffset();
      l = k - g->CenterOffset();
    }
    // Only a glyph starting past the edge is hidden; `x` then stays put, so the rest of the line
    // is hidden too.
    const bool beyond = x > right;
    if (beyond) g->Hide();
    const float w = g->Width();
    // A right-to-left glyph is placed by its right edge.
    const float gx = x + (g->IsRightToLeft() ? w : 0);
    g->Place(gx, baseline + (g->BaselineOffset() - d - l), i == 0 || afterChange || d != 0);
    afterChange = g->SpacingChanged();
    if (!g->IsHidden()) {
      g->AppendText(text);
      if (g->IsInk()) {
        // Left greater than right means no ink shown yet, and the record keeps 1 and 0 if none
        // follows.
        if (shownLeft > shownRight) shownLeft = x, shownRight = x + w;
        shownLeft = std::min(shownLeft, x), shownRight = std::max(shownRight, x + w);
      }
    }
    if (!beyond) x += w;
  }
  std::vector<LineRecord>& lines = layout_->mutableLines();
  // A line whose first piece has no record of its own still counts as a line of the column.
  if (lines.size() == linesBefore) layout_->AddLine(-1, 0, baseline + first->Ascent(), first->Ascent() + first->Descent());
  LineRecord& line = lines[linesBefore];
  line.text = std::move(text);
  line.left = shownLeft, line.right = shownRight;
}

void FlowLayoutEngine::PlaceFigure(FigureBox* box) {
  const float w = box->rect[2] - box->rect[0], h = box->rect[3] - box->rect[1];
  float scale = 1;
  const float H = figureHeightLimit_;
  // `H` > 0 also keeps `h` positive for the division. A 200 by 400 figure with line width 300 and
  // limit 200 gets scale min(1.5, 0.5) = 0.5 and an offset of (300 - 100) / 2 = 100.
  if (H > 0 && H <= h) {
    Flush(pending_.size(), false);
    scale = w > 0 ? std::min(lineWidth_ / w, H / h) : H / h;
  } else {
    Flush(pending_.size(), true);
    if (w > lineWidth_) scale = lineWidth_ / w;
  }
  const float widthFit = w > 0 ? lineWidth_ / w : scale;
  const float offset = scale < widthFit ? (lineWidth_ - w * scale) / 2 : 0;
  // The figure starts below the descent of the line above it.
  y_ -= previousDescent_;
  previousDescent_ = 0;
  const float height = scale * h;
  y_ -= height;
  PlaceFigureBox(*box, scale, left_ + offset, y_, true, y_ + height, height);
  y_ -= 5;
}

}  // namespace velloria::pdf::reflow::reflow_detail
