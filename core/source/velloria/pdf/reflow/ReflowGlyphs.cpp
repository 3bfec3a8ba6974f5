#include "velloria/pdf/reflow/ReflowGlyphs.h"

#include <algorithm>
#include <cmath>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/runtime/Utf8.h"

namespace velloria::pdf::reflow::reflow_detail {
namespace {

// Hidden pieces are moved here, outside the column.
constexpr float kHiddenX = 1000, kHiddenY = 1000;
// A glyph joins the previous placement group only when that group already puts it where it goes.
constexpr float kSamePlace = 0.01f;

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void MapRect(const float* m, const float (&r)[4], float dx, float dy, float (&out)[4]) {
  out[0] = out[1] = HUGE_VALF;
  out[2] = out[3] = -HUGE_VALF;
  const float xs[2] = {r[0], r[2]}, ys[2] = {r[1], r[3]};
  for (float x : xs) {
    for (float y : ys) {
      const float px = m[0] * x + m[2] * y + m[4] + dx, py = m[1] * x + m[3] * y + m[5] + dy;
      out[0] = std::min(out[0], px), out[1] = std::min(out[1], py);
      out[2] = std::max(out[2], px), out[3] = std::max(out[3], py);
    }
  }
}

// Clips `link`'s rectangle, mapped into the column, to `box`; adds the overlap when it is taller
// than `minHeight` (and has some width).
void AddLinkOverlap(ReflowLayout& layout, uint32_t index, const float* m, float dx, float dy, const float (&box)[4],
                    float minHeight) {
  LinkRecord* link = layout.link(index);
  if (!link) return;
  float mapped[4];
  MapRect(m, link->rect, dx, dy, mapped);
  const float x0 = std::max(mapped[0], box[0]), y0 = std::max(mapped[1], box[1]);
  const float x1 = std::min(mapped[2], box[2]), y1 = std::min(mapped[3], box[3]);
  if (!(x1 > x0) || !(y1 - y0 > minHeight)) return;
  layout.AddLinkRect(index, {x0, y0, x1, y1});
}

}  // namespace

GlyphFromFont::GlyphFromFont(const GlyphSource& source, float x, float y, float width, bool rightToLeft, float ascent,
                             float descent, float baselineOffset, float centerOffset, bool paragraphStart,
                             bool lineStart)
    : source_(source), x_(x), y_(y), width_(width), ascent_(ascent), descent_(descent),
      baselineOffset_(baselineOffset), centerOffset_(centerOffset), paragraphStart_(paragraphStart),
      lineStart_(lineStart), rightToLeft_(rightToLeft) {}

void GlyphFromFont::Classify(uint32_t c) {
  if (c > 0x20 && !(c >= 0x7F && c <= 0x9F) && !textextract::IsSpaceCharacter(c)) ink_ = true;
  if (c == 0x2D || textextract::IsHyphenCharacter(c)) hyphen_ = true;
  emDash_ = c == 0x2014;
  if (textextract::IsIdeographic(c)) ideographic_ = true;
  if (ideographic_ || !(textextract::IsWordCharacter(c) || c == 0x27 || c == 0x2C || c == 0x2E || c == 0x3A || c == 0x2019))
    breakAfter_ = true;
  if (IsNoBreakBefore(c)) breakBeforeAllowed_ = false;
  if (IsNoBreakAfter(c)) breakAfterAllowed_ = false;
}

void GlyphFromFont::ApplySpacing(float nextX) {
  const float v = nextX - x_;
  // Only a glyph that advances towards the next one keeps the gap.
  if (rightToLeft_ ? v > 0 : v < 0) return;
  const float gap = std::min(std::fabs(v), 2 * width_);
  if (std::fabs(std::fabs(v) - width_) > 1e-3f * width_) spacingChanged_ = true;
  if (std::isfinite(gap)) width_ = gap;
}

void GlyphFromFont::Hide() {
  hidden_ = true;
  width_ = 0;
  ink_ = false;
  breakAfter_ = false;
  spacingChanged_ = true;
}

void GlyphFromFont::Place(float x, float y, bool) {
  FlowTextCRRLBuilder* builder = source_.builder;
  if (!builder) return;
  RenderRecord& record = *builder->record();
  ReflowLayout& layout = *builder->layout();
  if (hidden_) x = kHiddenX, y = kHiddenY;
  const float* u = builder->upright();
  // The record's matrix maps the page to the column through the upright frame: the glyph's point in
  // that frame is (x_, y_).
  if (record.placements.empty()) {
    record.matrix[0] = u[0], record.matrix[1] = u[1], record.matrix[2] = u[2], record.matrix[3] = u[3];
    record.matrix[4] = x - x_, record.matrix[5] = y - y_;
    record.placements.push_back({record.matrix, 0, 0, 1});
  } else {
    if (record.end < source_.position) record.end = source_.position;
    const Placement& last = record.placements.back();
    const float px = x_ + record.matrix[4] + last.dx, py = y_ + record.matrix[5] + last.dy;
    // Glyphs that keep their relative positions on the page share one group.
    if (std::fabs(px - x) > kSamePlace || std::fabs(py - y) > kSamePlace)
      record.placements.push_back({record.matrix, x - (x_ + record.matrix[4]), y - (y_ + record.matrix[5]), 1});
    else
      ++record.placements.back().count;
  }
  if (hidden_) return;
  const int32_t placement = static_cast<int32_t>(record.placements.size()) - 1;
  if (lineStartMarked_) layout.AddLine(builder->id(), placement, y + ascent_, ascent_ + descent_);
  if (source_.links.empty()) return;
  const Placement& p = record.placements.back();
  // The link's /Rect goes through the glyph's transform (page to upright frame to column).
  const float m[6] = {u[0], u[1], u[2], u[3], record.matrix[4], record.matrix[5]};
  const float left = rightToLeft_ ? x - width_ : x;
  const float box[4] = {left, y - descent_, left + width_, y + ascent_};
  for (uint32_t index : source_.links) AddLinkOverlap(layout, index, m, p.dx, p.dy, box, (box[3] - box[1]) / 2);
}

void GlyphFromFont::AppendText(std::string& out) const {
  for (uint32_t c : chars_) {
    if (!IsControl(c)) AppendUtf8(out, c);
  }
}

void PlaceFigureBox(FigureBox& box, float scale, float x, float y, bool line, float top, float height) {
  FigureCRRLBuilder* builder = box.source.builder;
  if (!builder) return;
  RenderRecord& record = *builder->record();
  ReflowLayout& layout = *builder->layout();
  const float* r = builder->rotation();
  // Page point -> rotated -> scaled, the box's lower left corner at (x, y).
  record.matrix[0] = scale * r[0], record.matrix[1] = scale * r[1];
  record.matrix[2] = scale * r[2], record.matrix[3] = scale * r[3];
  record.matrix[4] = x - scale * box.rect[0], record.matrix[5] = y - scale * box.rect[1];
  const int32_t placement = static_cast<int32_t>(record.placements.size());
  if (line) layout.AddLine(builder->id(), placement, top, height);
  const float placed[4] = {x, y, x + scale * (box.rect[2] - box.rect[0]), y + scale * (box.rect[3] - box.rect[1])};
  for (uint32_t index : box.source.links) AddLinkOverlap(layout, index, record.matrix, 0, 0, placed, 0);
}

void GlyphLikeFigure::Hide() {
  hidden_ = true;
  FigureCRRLBuilder* builder = box_->source.builder;
  if (!builder) return;
  RenderRecord& record = *builder->record();
  record.end = record.start;
  const float* r = builder->rotation();
  record.matrix[0] = r[0], record.matrix[1] = r[1], record.matrix[2] = r[2], record.matrix[3] = r[3];
  record.matrix[4] = kHiddenX - box_->rect[0], record.matrix[5] = kHiddenY - box_->rect[1];
}

void GlyphLikeFigure::Place(float x, float y, bool) {
  if (hidden_) return;
  // The figure's baseline point goes to (x, y): its lower left corner lies `depth_` below.
  PlaceFigureBox(*box_, 1, x, y - depth_, lineStartMarked_, y + height_, height_ + depth_);
}

}  // namespace velloria::pdf::reflow::reflow_detail
