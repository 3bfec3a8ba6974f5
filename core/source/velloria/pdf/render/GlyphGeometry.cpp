/*
 * Turns shown strings into a list of glyph records with pen positions, and answers geometric
 * questions about the run. The constructor derives the values common to the run; `AddString` and
 * `AddTextArray` then append glyphs and advance the caller's text matrix. Records stay in the
 * space the text matrix maps to, and only the end position and the run quads go through
 * `runMatrix_`. `stringStarts_` indexes into `glyphs_`, so anything that removes glyphs must
 * renumber it.
 */
#include "velloria/pdf/render/GlyphGeometry.h"

#include <algorithm>
#include <cmath>

#include "velloria/content/DLEntry.h"
#include "velloria/objectstore/Value.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace {

// Room for `extra` more elements, grown geometrically: the strings of a long TJ array each add
// theirs, and an exact reserve per string would copy all the glyphs before it every time.
template <class T>
void Reserve(std::vector<T>& v, size_t extra) {
  // With size 98, capacity 100 and 5 more to come, this reserves 200 rather than 103.
  if (v.capacity() - v.size() < extra) v.reserve(std::max(v.size() + extra, 2 * v.capacity()));
}

// The constructor and `AddString` must both ask here, so that the writing direction and the glyph
// records come from the same decoding.
const text::GlyphInfo* DecodingOf(const TextLayoutState& state) {
  return state.advancesOnly ? state.font->text_glyph_info() : state.font->glyph_info();
}

}  // namespace

// Row-vector convention: `a` applies first, then `b`. Scaling by 2 and then moving by 10 takes x =
// 3 to 16; with the operands swapped it would be 26.
Matrix Concat(const Matrix& a, const Matrix& b) {
  return Matrix{a.a * b.a + a.b * b.c,       a.a * b.b + a.b * b.d,       a.c * b.a + a.d * b.c,
                a.c * b.b + a.d * b.d,       a.e * b.a + a.f * b.c + b.e, a.e * b.b + a.f * b.d + b.f};
}

GlyphGeometryInfo::GlyphGeometryInfo(const TextLayoutState& state, const Matrix& runMatrix, const Matrix& textMatrix)
    : state_(state), runMatrix_(runMatrix) {
  if (!state_.font) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "text shown without a font");
  const text::GlyphInfo* info = DecodingOf(state_);
  // Without decoding data the run stays empty: `AddString` still records string starts but adds no
  // glyphs.
  if (!info) return;
  vertical_ = info->IsVertical();
  // The text state matrix of PDF (size, horizontal scaling, rise) placed in front of the text
  // matrix.
  const Matrix t = Concat(Matrix{state_.fontSize * state_.horizontalScaling, 0, 0, state_.fontSize, 0, state_.rise},
                          textMatrix);
  // The translation is dropped because each glyph record carries its own origin.
  glyphScale_ = Matrix{t.a, t.b, t.c, t.d, 0, 0};
  const float lin[4] = {t.a, t.b, t.c, t.d};
  state_.font->GetAscentDescentVectors(lin, top_, bottom_);
  // Top and bottom are offsets from the baseline, not points, so only the linear part of the run
  // matrix applies.
  mappedTop_[0] = runMatrix_.a * top_[0] + runMatrix_.c * top_[1];
  mappedTop_[1] = runMatrix_.b * top_[0] + runMatrix_.d * top_[1];
  mappedBottom_[0] = runMatrix_.a * bottom_[0] + runMatrix_.c * bottom_[1];
  mappedBottom_[1] = runMatrix_.b * bottom_[0] + runMatrix_.d * bottom_[1];
  // Plain or mirrored scaling gives the size exactly, without rounding from a square root.
  // Otherwise the scale that preserves area is used: 6 by 12 gives the root of 72, about 8.49.
  if (std::fabs(t.a) == std::fabs(t.d) && t.b == 0 && t.c == 0) {
    uniformScale_ = std::fabs(t.a);
  } else {
    uniformScale_ = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
  }
}

void GlyphGeometryInfo::AddString(const uint8_t* bytes, size_t length, Matrix& tm) {
  if (!state_.font) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "text shown without a font");
  // Recorded before the early return, so an empty string has its entry too; its start equals the
  // number of glyphs so far.
  stringStarts_.push_back(static_cast<int32_t>(glyphs_.size()));
  const text::GlyphInfo* info = DecodingOf(state_);
  if (!info || length == 0) return;
  const Matrix m = tm;
  const float tfs = state_.fontSize, th = state_.horizontalScaling;
  // The pen starts at the raised baseline. The rise must not leak into the text matrix, so only
  // the distance travelled from this start is added to `tm` at the end.
  const float startX = m.e + state_.rise * m.c, startY = m.f + state_.rise * m.d;
  float penX = startX, penY = startY;
  const float hAdv[2] = {th * tfs * m.a, th * tfs * m.b};
  const float vAdv[2] = {tfs * m.c, tfs * m.d};
  // Horizontal spacing is scaled by Th; vertical spacing is not (the displacement rule of PDF).
  float cs[2], ws[2];
  if (vertical_) {
    cs[0] = state_.charSpacing * m.c, cs[1] = state_.charSpacing * m.d;
    ws[0] = state_.wordSpacing * m.c, ws[1] = state_.wordSpacing * m.d;
  } else {
    cs[0] = state_.charSpacing * th * m.a, cs[1] = state_.charSpacing * th * m.b;
    ws[0] = state_.wordSpacing * th * m.a, ws[1] = state_.wordSpacing * th * m.b;
  }
  const uint8_t* cursor = bytes;
  const uint8_t* end = bytes + length;
  // Room for one glyph a byte.
  Reserve(glyphs_, length);
  while (cursor < end) {
    const uint8_t* before = cursor;
    text::GlyphRecord r;
    const bool space = info->NextGlyph(cursor, end, r);
    // Guards against a decoder that stands still or runs past the end: the loop always finishes,
    // and the room for one glyph a byte suffices.
    if (cursor <= before || cursor > end) cursor = before + 1;  // every code consumes a byte
    GlyphGeometryRecord g;
    g.code = static_cast<int32_t>(r.glyph);
    g.penX = penX, g.penY = penY;
    float ax, ay;
    if (vertical_) {
      // In vertical writing the pen follows the column while the glyph is drawn from an origin
      // shifted by its vertical origin vector, so the two differ.
      g.originX = penX - (r.vOriginX * th * tfs * m.a + r.vOriginY * tfs * m.c);
      g.originY = penY - (r.vOriginX * th * tfs * m.b + r.vOriginY * tfs * m.d);
      ax = r.vAdvance * vAdv[0], ay = r.vAdvance * vAdv[1];
    } else {
      g.originX = penX, g.originY = penY;
      ax = r.advance * hAdv[0], ay = r.advance * hAdv[1];
    }
    g.endX = penX + ax, g.endY = penY + ay;
    // `end` stops at the glyph's own advance and `after` includes spacing. With size 12, an
    // advance of 0.5, character spacing 1 and no other scaling, a pen at 100 gives end 106 and
    // after 107.
    g.afterX = g.endX + cs[0], g.afterY = g.endY + cs[1];
    // Word spacing applies only to codes the decoder reports as spaces, and those do not make the
    // run visible.
    if (space) {
      g.afterX += ws[0], g.afterY += ws[1];
    } else {
      hasVisibleGlyph_ = true;
    }
    glyphs_.push_back(g);
    penX = g.afterX, penY = g.afterY;
  }
  tm.e += penX - startX;
  tm.f += penY - startY;
}

void GlyphGeometryInfo::AddTextArray(const content::TextArrayItem* const* items, size_t count, Matrix& tm,
                                     float out[2]) {
  // Room for the whole array at once: its strings are often a glyph or two each.
  size_t strings = 0, bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    if (items[i] && items[i]->tag == store::kStringTag) ++strings, bytes += items[i]->length;
  }
  Reserve(glyphs_, bytes);
  Reserve(stringStarts_, strings);
  Reserve(adjustments_, strings + 1);
  // Opens the slot for numbers before the first string. Each string opens another, so one call
  // adds one slot more than it has strings: [(A) 120 (B)] yields 0, 0.12, 0.
  adjustments_.push_back(0.0f);
  for (size_t i = 0; i < count; ++i) {
    const content::TextArrayItem* item = items[i];
    if (!item) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "bad text array element");
    if (item->tag == store::kRealTag || item->tag == store::kIntegerTag) {
      // Numbers are thousandths of text space and are subtracted: 120 at size 10, unscaled, moves
      // the next string back by 1.2. Successive numbers add up in the same slot.
      const float m = item->number / 1000.0f;
      if (vertical_) {
        tm.e -= m * state_.fontSize * tm.c;
        tm.f -= m * state_.fontSize * tm.d;
      } else {
        tm.e -= m * state_.fontSize * state_.horizontalScaling * tm.a;
        tm.f -= m * state_.fontSize * state_.horizontalScaling * tm.b;
      }
      adjustments_.back() += m;
    } else if (item->tag == store::kStringTag) {
      AddString(item->bytes, item->length, tm);
      adjustments_.push_back(0.0f);
    } else {
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "bad text array element");
    }
  }
  // The text matrix position after the whole array, including a trailing number and without the
  // rise.
  out[0] = tm.e;
  out[1] = tm.f;
}

void GlyphGeometryInfo::GetEndPosition(float out[2]) const {
  if (glyphs_.empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "text run without glyphs");
  // Includes the spacing after the last glyph, but not a number that follows the last string of an
  // array.
  MapPoint(runMatrix_, glyphs_.back().afterX, glyphs_.back().afterY, out[0], out[1]);
}

// Gives a point `part`/`parts` of the way along the glyph's advance, not mapped by the run matrix.
// From pen 100 to end 106, part 1 of 3 is 102. Both ends are returned as stored, so neighbouring
// pieces meet without rounding gaps.
void GlyphGeometryInfo::GetGlyphOrigin(float out[2], size_t index, int32_t part, int32_t parts,
                                       bool withSpacing) const {
  if (index >= glyphs_.size()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "glyph index past the run");
  const GlyphGeometryRecord& g = glyphs_[index];
  if (part == 0) {
    out[0] = g.penX, out[1] = g.penY;
    return;
  }
  const float rx = withSpacing ? g.afterX : g.endX, ry = withSpacing ? g.afterY : g.endY;
  if (part == parts) {
    out[0] = rx, out[1] = ry;
    return;
  }
  const float f = static_cast<float>(part) / static_cast<float>(parts);
  out[0] = g.penX + (rx - g.penX) * f;
  out[1] = g.penY + (ry - g.penY) * f;
}

void GlyphGeometryInfo::ComputeBounds(float out[4]) {
  // Starts inverted, so the first corner sets all sides; a run without glyphs keeps this inverted
  // box.
  float b[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
  // Comparisons rather than fmin/fmax, which are calls here: a NaN corner widens nothing either way.
  auto widen = [&](float x, float y) {
    b[0] = x < b[0] ? x : b[0], b[1] = y < b[1] ? y : b[1];
    b[2] = x > b[2] ? x : b[2], b[3] = y > b[3] ? y : b[3];
  };
  for (const GlyphGeometryRecord& g : glyphs_) {
    widen(g.penX + top_[0], g.penY + top_[1]);
    widen(g.afterX + top_[0], g.afterY + top_[1]);
    widen(g.afterX + bottom_[0], g.afterY + bottom_[1]);
    widen(g.penX + bottom_[0], g.penY + bottom_[1]);
  }
  for (int i = 0; i < 4; ++i) out[i] = bounds_[i] = b[i];
  boundsValid_ = true;
}

// Appends one closed quad for each unbroken stretch of glyphs, in run-matrix space. `factor`
// scales the height on both sides of the baseline and leaves the length alone.
void GlyphGeometryInfo::AppendRunQuads(std::vector<imaging_model::PathPoint>& path, float factor) const {
  if (stringStarts_.empty() || glyphs_.empty() || static_cast<size_t>(stringStarts_[0]) >= glyphs_.size())
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "text run without glyphs");
  const float top[2] = {factor * mappedTop_[0], factor * mappedTop_[1]};
  const float bottom[2] = {factor * mappedBottom_[0], factor * mappedBottom_[1]};
  auto quad = [&](const float s[2], const float e[2]) {
    // Stretches without length are skipped, which also covers a break flagged on the very first
    // glyph.
    if (s[0] == e[0] && s[1] == e[1]) return;
    path.push_back({s[0] + top[0], s[1] + top[1], imaging_model::kPathMove});
    path.push_back({e[0] + top[0], e[1] + top[1], imaging_model::kPathLine});
    path.push_back({e[0] + bottom[0], e[1] + bottom[1], imaging_model::kPathLine});
    path.push_back({s[0] + bottom[0], s[1] + bottom[1], imaging_model::kPathLine});
    path.push_back({0, 0, imaging_model::kPathClose});
  };
  const GlyphGeometryRecord& first = glyphs_[static_cast<size_t>(stringStarts_[0])];
  float start[2], end[2];
  MapPoint(runMatrix_, first.penX, first.penY, start[0], start[1]);
  end[0] = start[0], end[1] = start[1];
  for (const GlyphGeometryRecord& g : glyphs_) {
    // A break closes the stretch at the previous glyph's end and starts the next at this glyph's
    // pen, leaving any gap uncovered. Gaps without a break are bridged.
    if (g.breakHere) {
      quad(start, end);
      MapPoint(runMatrix_, g.penX, g.penY, start[0], start[1]);
    }
    MapPoint(runMatrix_, g.afterX, g.afterY, end[0], end[1]);
  }
  quad(start, end);
}

// Glyphs beyond the end of `keep` are dropped. The kept ones hold their positions, so removed
// glyphs leave gaps. Keeping 1 0 1 1 with string starts 0 and 2 gives starts 0 and 1.
void GlyphGeometryInfo::KeepGlyphs(const std::vector<uint8_t>& keep) {
  std::vector<int32_t> keptBefore(glyphs_.size() + 1, 0);
  size_t out = 0;
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    keptBefore[i] = static_cast<int32_t>(out);
    if (i < keep.size() && keep[i]) glyphs_[out++] = glyphs_[i];
  }
  // The extra last entry serves a string that starts at the very end, such as an empty final one.
  keptBefore[glyphs_.size()] = static_cast<int32_t>(out);
  glyphs_.resize(out);
  for (int32_t& s : stringStarts_)
    s = keptBefore[std::min(static_cast<size_t>(std::max(s, 0)), keptBefore.size() - 1)];
  // The stored box may still cover removed glyphs, so it no longer counts.
  boundsValid_ = false;
}

// Hands over drawing origins, not pen positions; the two differ in vertical writing.
std::vector<imaging_model::TextGlyph> GlyphGeometryInfo::PainterGlyphs() const {
  std::vector<imaging_model::TextGlyph> out;
  out.reserve(glyphs_.size());
  for (const GlyphGeometryRecord& g : glyphs_)
    out.push_back({static_cast<uint32_t>(g.code), g.originX, g.originY});
  return out;
}

}  // namespace velloria::pdf::render
