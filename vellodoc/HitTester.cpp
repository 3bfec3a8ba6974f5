/*
 * Finds the character of a page's text at a point with the word around it, and the stretch of text
 * inside a box. HitTester can take text in two ways: character by character, through BeginTextRun
 * and AddChar, or as finished elements, through VisitTextRun. Both test boxes with testQuad and
 * share the best distance and the hit, caret and word fields, so that the nearest glyph is kept
 * across runs. They confine a word to its run; extendWordAcrossRuns can then carry it into
 * neighbouring runs. BoxTester keeps the first and last position that meet its box.
 */
#include "vellodoc/HitTester.h"

#include "vellodoc/ReflowGlyphMap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/TextRunInfo.h"
#include "velloria/runtime/Error.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace render = velloria::pdf::render;
namespace textextract = velloria::pdf::textextract;

// An all-zero address counts as unset even when charCount is filled in; only a character index
// above 0 within a counted glyph, or the after flag, makes a position in the very first glyph
// count as set.
bool isUnsetContentPoint(const content::ContentPoint& p) {
  return p.page == 0 && p.entryIndex == 0 && p.stringIndex == 0 && p.glyphIndex == 0 && p.isAfter == 0 &&
         !(p.charIndex != 0 && p.charCount != 0);
}

bool isWordSeparator(uint32_t cp) { return textextract::IsRunSpace(cp) || textextract::IsRunDashOrPunctuation(cp); }

namespace {

float Dist2(float ax, float ay, float bx, float by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

// The points of the run's first glyph start and last glyph end, page space; engine error 2 for a
// run without glyphs.
void RunSegment(const render::GlyphGeometryInfo& run, float (&p0)[2], float (&p1)[2]) {
  const auto& glyphs = run.glyphs();
  // front() and back() below need at least one glyph.
  if (glyphs.empty()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "text run without glyphs");
  render::MapPoint(run.runMatrix(), glyphs.front().penX, glyphs.front().penY, p0[0], p0[1]);
  render::MapPoint(run.runMatrix(), glyphs.back().afterX, glyphs.back().afterY, p1[0], p1[1]);
}

// The glyph of `p` in `run` mapped to page space, with the start point of p's character.
bool GlyphOf(const render::GlyphGeometryInfo* run, const content::ContentPoint& p, float (&s)[2], float (&e)[2]) {
  if (!run) return false;
  const auto& starts = run->stringStarts();
  const auto& glyphs = run->glyphs();
  // A negative start has to be refused before the cast below, which would turn it into a huge
  // index.
  if (p.stringIndex >= starts.size() || starts[p.stringIndex] < 0) return false;
  const uint64_t index = static_cast<uint64_t>(starts[p.stringIndex]) + p.glyphIndex;
  if (index >= glyphs.size()) return false;
  const render::GlyphGeometryRecord& g = glyphs[static_cast<size_t>(index)];
  float g0[2], g1[2];
  render::MapPoint(run->runMatrix(), g.penX, g.penY, g0[0], g0[1]);
  render::MapPoint(run->runMatrix(), g.afterX, g.afterY, g1[0], g1[1]);
  // Splits a glyph that stands for several characters into equal shares: for character 1 of 3 in a
  // glyph from x = 10 to 16 the start is 12. The end stays the glyph's end for each of them. A
  // count of 0 means the whole glyph and avoids a division by zero.
  const float share = p.charCount ? static_cast<float>(p.charIndex) / p.charCount : 0.0f;
  s[0] = g0[0] + (g1[0] - g0[0]) * share;
  s[1] = g0[1] + (g1[1] - g0[1]) * share;
  e[0] = g1[0], e[1] = g1[1];
  return true;
}

// The glyph of the base's current position with the run's vectors, page space, moved to where a
// reflowed page shows it when `reflow` is given; false when it is not shown there.
bool PlacedGlyph(const render::GlyphGeometryInfo* run, const content::ContentPoint& p, const ReflowGlyphMap* reflow,
                 float (&s)[2], float (&e)[2], float (&a)[2], float (&d)[2]) {
  if (!GlyphOf(run, p, s, e)) return false;
  const float* top = run->mappedTopOffset();
  const float* bottom = run->mappedBottomOffset();
  a[0] = top[0], a[1] = top[1], d[0] = bottom[0], d[1] = bottom[1];
  if (!reflow) return true;
  float m[6];
  if (!reflow->place(p, *run, m)) return false;
  // The unplaced values are copied because the same arrays receive the results.
  const float s0[2] = {s[0], s[1]}, e0[2] = {e[0], e[1]}, a0[2] = {a[0], a[1]}, d0[2] = {d[0], d[1]};
  mapPoint(m, s0, s);
  mapPoint(m, e0, e);
  mapVector(m, a0, a);
  mapVector(m, d0, d);
  // The outputs are already overwritten when this is false, so callers may use them only after
  // true.
  return ReflowGlyphMap::inColumn(s[1]);
}

// A pen move between two glyphs wider than this share of the text's height parts two words.
constexpr float kWordGapShare = 0.1f;

void Copy2(float* out, const float* in) { out[0] = in[0], out[1] = in[1]; }

// The glyph of character i of `element`: its map; without one, the first glyph; a character the
// builder could not place stands after every glyph.
int32_t CharGlyph(const textextract::TextRunElement& element, int32_t i) {
  if (element.charGlyph.size() != element.charCodes.size()) return 0;
  const int32_t g = element.charGlyph[static_cast<size_t>(i)];
  // glyphCount() is one past the last index, so a caller must compare the result with it before
  // indexing.
  return g < 0 ? element.glyphCount() : g;
}

float TextHeight(const textextract::TextRunElement& e) {
  return std::hypot(e.ascent[0] - e.descent[0], e.ascent[1] - e.descent[1]);
}

// Whether the pen moved between two glyphs further than a word gap.
bool WordGap(const float* end, const float* start, float height) {
  // The distance counts in every direction, so a jump back or to another line parts words too. At
  // a height of 10 a move of 0.8 joins two glyphs and one of 1.5 parts them.
  return std::hypot(start[0] - end[0], start[1] - end[1]) > kWordGapShare * height;
}

// Per glyph of `element`: whether a separator character belongs to it.
std::vector<bool> SeparatorGlyphs(const textextract::TextRunElement& element) {
  std::vector<bool> out(static_cast<size_t>(element.glyphCount()), false);
  for (int32_t i = 0; i < element.charCount(); ++i) {
    const int32_t g = CharGlyph(element, i);
    // One separator among the characters of a glyph marks the whole glyph, as a word can only be
    // cut between glyphs.
    if (g < element.glyphCount() && isWordSeparator(element.charCodes[static_cast<size_t>(i)]))
      out[static_cast<size_t>(g)] = true;
  }
  return out;
}

}  // namespace

content::ContentPoint GlyphContentPoint(const textextract::TextRunElement& element, int32_t g) {
  content::ContentPoint p;
  p.page = element.position.page;
  p.entryIndex = element.position.entryIndex;
  const auto& parts = element.stringFirstGlyph;
  // Finds the last string whose first glyph is not after g. With first glyphs 0, 4 and 9, glyph 5
  // belongs to string 1 and gets the index 5 - 4 = 1 in it.
  const auto it = std::upper_bound(parts.begin(), parts.end(), static_cast<uint32_t>(g));
  const size_t part = it == parts.begin() ? 0 : static_cast<size_t>(it - parts.begin() - 1);
  const uint32_t first = parts.empty() ? 0 : parts[part];
  p.stringIndex = static_cast<uint32_t>(part);
  // The minimum keeps the unsigned difference at 0 when g stands before the first string's glyph.
  p.glyphIndex = static_cast<uint32_t>(g) - std::min(first, static_cast<uint32_t>(g));
  int32_t count = 0;
  // Equal counts are taken as one character per glyph, which saves the scan of the map.
  if (element.charCount() == element.glyphCount()) {
    count = 1;
  } else {
    for (int32_t i = 0; i < element.charCount(); ++i) count += CharGlyph(element, i) == g ? 1 : 0;
  }
  // Limited before the cast, so that a large count does not wrap in the byte. charIndex and
  // isAfter are left to the caller, which sets them when it needs the far edge of the glyph.
  p.charCount = static_cast<uint8_t>(std::min<int32_t>(count, textextract::kMaxGlyphCharacters));
  return p;
}

void extendWordAcrossRuns(const textextract::TextInfoNode& node, content::ContentPoint& start, float (&startPoint)[2],
                          content::ContentPoint& end, float (&endPoint)[2]) {
  const auto& runs = node.runs();
  // The binary search needs the runs in ascending order of entryIndex. A position without a run
  // gives -1, and neither loop below starts then.
  auto runOf = [&](const content::ContentPoint& p) -> int64_t {
    const auto it = std::lower_bound(runs.begin(), runs.end(), p.entryIndex,
                                     [](const textextract::TextRunElement& e, uint32_t entry) {
                                       return e.position.entryIndex < entry;
                                     });
    if (it == runs.end() || it->position.entryIndex != p.entryIndex) return -1;
    return it - runs.begin();
  };
  // Forward from the run that holds the word's end.
  for (int64_t k = runOf(end); k >= 0 && static_cast<size_t>(k) + 1 < runs.size(); ++k) {
    const textextract::TextRunElement& next = runs[static_cast<size_t>(k) + 1];
    const int32_t n = next.glyphCount();
    if (!next.visible || n == 0 || WordGap(endPoint, next.glyphPoints[0].start, TextHeight(next))) break;
    const std::vector<bool> separators = SeparatorGlyphs(next);
    int32_t last = -1;
    for (int32_t g = 0; g < n; ++g) {
      if (separators[static_cast<size_t>(g)]) break;
      if (g > 0 && WordGap(next.glyphPoints[static_cast<size_t>(g) - 1].end, next.glyphPoints[static_cast<size_t>(g)].start,
                           TextHeight(next)))
        break;
      last = g;
    }
    // The next run begins with a separator, so the word keeps the end it had.
    if (last < 0) break;
    end = GlyphContentPoint(next, last);
    // The end is the far side of the glyph's last character: index 2 with the after flag for a
    // glyph of three characters.
    end.charIndex = static_cast<uint8_t>(end.charCount ? end.charCount - 1 : 0);
    end.isAfter = 1;
    Copy2(endPoint, next.glyphPoints[static_cast<size_t>(last)].end);
    // Only a run taken up to its last glyph can lead on to the one after it.
    if (last + 1 < n) break;
  }
  // Backward from the run that holds the word's start.
  for (int64_t k = runOf(start); k > 0; --k) {
    const textextract::TextRunElement& prev = runs[static_cast<size_t>(k) - 1];
    const int32_t n = prev.glyphCount();
    if (!prev.visible || n == 0 || WordGap(prev.glyphPoints[static_cast<size_t>(n) - 1].end, startPoint, TextHeight(prev)))
      break;
    const std::vector<bool> separators = SeparatorGlyphs(prev);
    // n stands for no glyph taken yet; it is still n after the loop when the run ends with a
    // separator.
    int32_t first = n;
    for (int32_t g = n - 1; g >= 0; --g) {
      if (separators[static_cast<size_t>(g)]) break;
      if (g + 1 < n && WordGap(prev.glyphPoints[static_cast<size_t>(g)].end, prev.glyphPoints[static_cast<size_t>(g) + 1].start,
                               TextHeight(prev)))
        break;
      first = g;
    }
    if (first >= n) break;
    start = GlyphContentPoint(prev, first);
    Copy2(startPoint, prev.glyphPoints[static_cast<size_t>(first)].start);
    if (first > 0) break;
  }
}

// ---------------------------------------------------------------------------------------------
// HitTester

HitTester::HitTester(velloria::pdf::store::Store* store, const render::GStateConsumerContext& context,
                     content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex,
                     const HitTesterOptions& options)
    : TextDLConsumer(store, context, record, caches, pageIndex, textextract::FoldSwitches{}),
      px_(options.x),
      py_(options.y),
      nearest_(options.nearest),
      tolerance_(std::isfinite(options.tolerance) ? std::fabs(options.tolerance) : 0.0f),
      separatorRules_(options.separatorRules),
      reflow_(options.reflow) {}

// Tests the upright bounding box of the four corners, so that for slanted text the box is larger
// than the glyph. On a miss `distance` receives the squared distance with its horizontal part
// weighted; on a hit it is left untouched, so callers must give it a starting value.
bool HitTester::testQuad(const float (&p0)[2], const float (&p1)[2], const float (&a)[2], const float (&d)[2],
                         float* distance) const {
  const float xs[4] = {p0[0] + a[0], p1[0] + a[0], p1[0] + d[0], p0[0] + d[0]};
  const float ys[4] = {p0[1] + a[1], p1[1] + a[1], p1[1] + d[1], p0[1] + d[1]};
  const float xmin = std::min({xs[0], xs[1], xs[2], xs[3]}), xmax = std::max({xs[0], xs[1], xs[2], xs[3]});
  const float ymin = std::min({ys[0], ys[1], ys[2], ys[3]}), ymax = std::max({ys[0], ys[1], ys[2], ys[3]});
  if (px_ >= xmin && px_ <= xmax && py_ >= ymin && py_ <= ymax) return true;
  const float dx = px_ < xmin ? xmin - px_ : (px_ > xmax ? px_ - xmax : 0.0f);
  const float dy = py_ < ymin ? ymin - py_ : (py_ > ymax ? py_ - ymax : 0.0f);
  const float wx = dx * kHorizontalDistanceWeight;
  float d2 = dy * dy + wx * wx;
  // A box of non-finite corners is never near.
  if (!std::isfinite(d2)) d2 = 3.4028235e38f;
  // Both sides are squared: a tolerance of 3 accepts up to 9. With a tolerance of 0 only a point
  // within the box, edges included, is a hit.
  if (d2 <= tolerance_ * tolerance_ && tolerance_ > 0) return true;
  if (distance) *distance = d2;
  return false;
}

bool HitTester::BeginTextRun(int32_t, bool visible) {
  // Reset before any return, so that no gap is measured from the last glyph of another run.
  haveGlyphEnd_ = false;
  if (!visible) return false;
  const render::GlyphGeometryInfo* run = currentRun();
  if (!run) return false;
  float p0[2], p1[2];
  // Stands before the early return, so that a run without glyphs raises the error in every mode.
  RunSegment(*run, p0, p1);
  // A reflowed run may be spread over several lines: its glyphs are tested one by one.
  if (nearest_ || reflow_) return true;
  // One box from the first glyph's start to the last glyph's end rules out a run that the point
  // misses. This cannot be done when the nearest glyph is wanted, since a missed run may hold it.
  const float* a = run->mappedTopOffset();
  const float* d = run->mappedBottomOffset();
  const float av[2] = {a[0], a[1]}, dv[2] = {d[0], d[1]};
  return testQuad(p0, p1, av, dv, nullptr);
}

bool HitTester::currentGlyph(float (&start)[2], float (&end)[2], float (&ascent)[2], float (&descent)[2]) const {
  return PlacedGlyph(currentRun(), position(), reflow_, start, end, ascent, descent);
}

void HitTester::AddChar(uint32_t cp, bool isLast) {
  const render::GlyphGeometryInfo* run = currentRun();
  float ps[2], pe[2];
  if (!GlyphOf(run, position(), ps, pe)) return;
  // Words set apart by moving the pen rather than by a space character end at the gap, as the
  // cached-text words do.
  if (position().charIndex == 0) {
    // Gaps are measured once per glyph, at its first character, and between the unplaced
    // positions: a line break made by the reflow must not part a word. The glyph's end is kept
    // even if the reflowed page does not show it.
    const float* top = run->mappedTopOffset();
    const float* bottom = run->mappedBottomOffset();
    const float height = std::hypot(top[0] - bottom[0], top[1] - bottom[1]);
    if (haveGlyphEnd_ && WordGap(glyphEnd_, ps, height)) {
      // After the hit a gap closes the word; before it, the gap only makes the next word character
      // a new start.
      if (hitFound_) endFrozen_ = true;
      else pendingWordStart_ = true;
    }
    Copy2(glyphEnd_, pe);
    haveGlyphEnd_ = true;
  }
  float s[2], e[2], av[2], dv[2];
  if (!currentGlyph(s, e, av, dv)) return;
  float d2 = 0;
  const bool hit = testQuad(s, e, av, dv, &d2);
  // The after flag: the point is not nearer to the character's start than to its end.
  const bool after = !(Dist2(px_, py_, s[0], s[1]) < Dist2(px_, py_, e[0], e[1]));
  if (hit) {
    hitFound_ = true;
    hitPosition_ = position();
    hitPosition_.isAfter = after ? 1 : 0;
    Copy2(caretPoint_, after ? e : s);
    // hitPosition_ tells which side of the character is nearer, whereas hitEnd_ marks its far side
    // in any case.
    hitEnd_ = hitPosition_;
    hitEnd_.isAfter = 1;
  } else if (d2 < bestDistance_) {
    bestDistance_ = d2;
    nearestPosition_ = position();
    nearestPosition_.isAfter = after ? 1 : 0;
    Copy2(caretPoint_, after ? e : s);
  }
  // Has to follow the hit test, because trackWord reads hitFound_ and must see the hit character
  // itself as hit.
  trackWord(textextract::IsWordCharacter(cp), isLast, s, e);
}

// Follows the word while characters pass. Until the hit, each separator makes the next word
// character the new start; from the hit on, the end moves with the word characters until it is
// frozen. In "ab cd" with the hit on c, the space sets pendingWordStart_, c becomes the start, and
// d, the last of the run, becomes the end and freezes it.
void HitTester::trackWord(bool word, bool lastOfRun, const float (&s)[2], const float (&e)[2]) {
  const bool endsWord = !word || lastOfRun;
  content::ContentPoint before = position(), after = position();
  before.isAfter = 0;
  after.isAfter = 1;
  if (word) {
    lastWordCharacter_ = after;
    Copy2(lastWordPoint_, e);
  }
  // The first character gives a start even when it is a separator, so that the start is filled in
  // whatever is hit.
  if (!startSet_) {
    wordStart_ = before;
    Copy2(wordStartPoint_, s);
    startSet_ = true;
  }
  if (hitFound_) {
    if (!endFrozen_) {
      // Uses the last word character rather than the current one, so that a separator does not
      // join the word. A hit on the space of "ab cd" therefore selects "ab".
      wordEnd_ = lastWordCharacter_;
      Copy2(wordEndPoint_, lastWordPoint_);
    }
    // Frozen only after the end was taken, so that the last character of a run still belongs to
    // the word.
    if (endsWord) endFrozen_ = true;
  } else {
    wordEnd_ = after;
    Copy2(wordEndPoint_, e);
  }
  if (word && pendingWordStart_) {
    wordStart_ = before;
    Copy2(wordStartPoint_, s);
    pendingWordStart_ = false;
  }
  // The end of a run counts like a separator here, so the next run starts a new word.
  if (endsWord && !hitFound_) pendingWordStart_ = true;
}

bool HitTester::VisitTextRun(const textextract::TextRunElement& element, const content::ContentRange&) {
  if (!element.visible) return true;
  const auto& glyphs = element.glyphPoints;
  const int32_t n = element.glyphCount();
  if (n <= 0) return true;
  // Only the linear part of the matrix is applied, since ascent and descent are offsets from the
  // baseline and must not be shifted by the translation.
  const float (&tm)[6] = textMatrix_;
  const float a[2] = {tm[0] * element.ascent[0] + tm[2] * element.ascent[1],
                      tm[1] * element.ascent[0] + tm[3] * element.ascent[1]};
  const float d[2] = {tm[0] * element.descent[0] + tm[2] * element.descent[1],
                      tm[1] * element.descent[0] + tm[3] * element.descent[1]};
  float d2 = 3.4028235e38f;
  const bool hit = testQuad(glyphs.front().start, glyphs.back().end, a, d, &d2);
  // Without nearest_ a run whose box is missed is skipped. With it, the run is looked into if its
  // box is as near as the best glyph so far.
  if (!(hit || (nearest_ && d2 <= bestDistance_))) return true;

  const int32_t chars = element.charCount();
  auto glyphOf = [&](int32_t i) { return CharGlyph(element, i); };
  const float textHeight = std::hypot(a[0] - d[0], a[1] - d[1]);
  // Every element's characters are classified, whether its font maps to Unicode or its codes
  // stand for themselves: a font without a Unicode map still separates words by spaces.
  const bool separatorsOn = separatorRules_ != 0;
  auto separator = [&](int32_t i) { return separatorsOn && isWordSeparator(element.charCodes[static_cast<size_t>(i)]); };
  auto pointOf = [&](int32_t g) { return GlyphContentPoint(element, g); };

  // The word is held as glyph indices, at first the whole run, and narrowed by separators. cursor
  // moves forward only, so the characters are read once in all, which relies on their glyph
  // indices not going down.
  int32_t wordStartGlyph = 0, wordEndGlyph = n - 1, candidate = -1, lastSeparator = -1;
  int32_t cursor = 0;
  content::ContentPoint candidatePoint{};
  for (int32_t g = 0; g < n; ++g) {
    float gd2 = 3.4028235e38f;
    // A kerning gap (narrower than a word gap) belongs to the glyph before it, so that a point
    // between two letters of a word still meets one of them.
    const textextract::GlyphPointPair& here = glyphs[static_cast<size_t>(g)];
    // At a text height of 10, a pen gap of 0.8 stretches the box to the next glyph's start, while
    // one of 1.5 leaves a space that belongs to neither glyph.
    const bool kerned = g + 1 < n && !WordGap(here.end, glyphs[static_cast<size_t>(g) + 1].start, textHeight);
    const float(&glyphEnd)[2] = kerned ? glyphs[static_cast<size_t>(g) + 1].start : here.end;
    const bool glyphHit = testQuad(here.start, glyphEnd, a, d, &gd2);
    if (!glyphHit && !(gd2 < bestDistance_)) continue;
    bool chosen = false;
    while (cursor < chars) {
      const int32_t cg = glyphOf(cursor);
      // This character belongs to a later glyph, so cursor stays on it for that glyph's turn.
      if (cg > g) break;
      if (separator(cursor)) {
        lastSeparator = cg;
        if (cg < std::max(candidate, 0)) wordStartGlyph = cg + 1;
        else if (cg < wordEndGlyph) wordEndGlyph = cg - 1;
        ++cursor;
        continue;
      }
      if (cg < g) {
        ++cursor;
        continue;
      }
      chosen = true;
      break;
    }
    // A glyph that has only separators, or no character at all, is never the candidate, even if
    // the point lies in it.
    if (!chosen) continue;
    candidate = g;
    candidatePoint = pointOf(g);
    nearestPosition_ = candidatePoint;
    const textextract::GlyphPointPair& gp = glyphs[static_cast<size_t>(g)];
    const bool nearerEnd = Dist2(px_, py_, gp.end[0], gp.end[1]) < Dist2(px_, py_, gp.start[0], gp.start[1]);
    Copy2(caretPoint_, nearerEnd ? gp.end : gp.start);
    // A nearer glyph replaces the candidate, so both bounds start afresh: separators passed so far
    // lie before it and fix the start, and the end is open again. In "ab cd" the space is glyph 2,
    // so for a candidate d the word starts at glyph 3.
    if (lastSeparator >= 0) wordStartGlyph = lastSeparator + 1;
    wordEndGlyph = n - 1;
    if (glyphHit) {
      hitFound_ = true;
      // No distance is below 0, so no later glyph can replace the hit as the nearest.
      bestDistance_ = 0;
      hitPosition_ = candidatePoint;
      hitEnd_ = candidatePoint;
      hitEnd_.charIndex = static_cast<uint8_t>(candidatePoint.charCount ? candidatePoint.charCount - 1 : 0);
      hitEnd_.isAfter = 1;
      break;
    }
    bestDistance_ = gd2;
  }
  // No glyph was better than what is known, so the word and caret of an earlier run stay.
  if (candidate < 0) return !hitFound_;

  // The end is still open, so the characters not read yet are searched for the first separator at
  // or after the candidate. One that has no glyph of its own has the index n and leaves the end at
  // n - 1.
  if (wordEndGlyph == n - 1) {
    for (; cursor < chars; ++cursor) {
      if (!separator(cursor)) continue;
      const int32_t cg = glyphOf(cursor);
      if (cg < candidate) {
        wordStartGlyph = cg + 1;
      } else {
        wordEndGlyph = cg - 1;
        break;
      }
    }
  }
  // Separators sharing the candidate's own glyph keep the word on the candidate.
  wordStartGlyph = std::clamp(wordStartGlyph, 0, candidate);
  wordEndGlyph = std::clamp(wordEndGlyph, candidate, n - 1);
  // With separatorRules_ at 0 neither separators nor gaps count, and the word is the whole run.
  if (separatorsOn) {
    // Words set apart by moving the pen (a text array's adjustments) rather than by a space
    // character end at the gap, as the copied text has a space there.
    auto gapBefore = [&](int32_t k) {
      return WordGap(glyphs[static_cast<size_t>(k - 1)].end, glyphs[static_cast<size_t>(k)].start, textHeight);
    };
    // Both searches go outward from the candidate, so that the gap closest to it on each side sets
    // the bound. k is at least 1 in both, as gapBefore reads glyph k - 1.
    for (int32_t k = candidate; k > wordStartGlyph; --k) {
      if (gapBefore(k)) {
        wordStartGlyph = k;
        break;
      }
    }
    for (int32_t k = candidate + 1; k <= wordEndGlyph; ++k) {
      if (gapBefore(k)) {
        wordEndGlyph = k - 1;
        break;
      }
    }
  }
  wordStart_ = pointOf(wordStartGlyph);
  Copy2(wordStartPoint_, glyphs[static_cast<size_t>(wordStartGlyph)].start);
  wordEnd_ = pointOf(wordEndGlyph);
  wordEnd_.charIndex = static_cast<uint8_t>(wordEnd_.charCount ? wordEnd_.charCount - 1 : 0);
  wordEnd_.isAfter = 1;
  Copy2(wordEndPoint_, glyphs[static_cast<size_t>(wordEndGlyph)].end);
  // False once a glyph was hit; a merely nearest glyph gives true, since a later run may be
  // nearer.
  return !hitFound_;
}

// ---------------------------------------------------------------------------------------------
// BoxTester

BoxTester::BoxTester(velloria::pdf::store::Store* store, const render::GStateConsumerContext& context,
                     content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex, float x0,
                     float y0, float x1, float y1, const ReflowGlyphMap* reflow)
    : TextDLConsumer(store, context, record, caches, pageIndex, textextract::FoldSwitches{}),
      x0_(x0),
      y0_(y0),
      x1_(x1),
      y1_(y1),
      reflow_(reflow) {}

bool BoxTester::BeginTextRun(int32_t, bool visible) {
  if (!visible) return false;
  const render::GlyphGeometryInfo* run = currentRun();
  if (!run) return false;
  float p0[2], p1[2];
  RunSegment(*run, p0, p1);
  // The glyphs of a reflowed run may stand elsewhere, so its original segment says nothing about
  // the box and AddChar decides.
  if (reflow_) return true;
  if (p0[0] == p1[0] || p0[1] == p1[1]) return p0[0] < x1_ && p1[0] > x0_ && p0[1] < y1_ && p1[1] > y0_;
  // A slanted run is judged by the bounding box of its segment. This can let through a run that
  // passes beside the box; AddChar then tests each character by itself.
  const float minX = std::min(p0[0], p1[0]), maxX = std::max(p0[0], p1[0]);
  const float minY = std::min(p0[1], p1[1]), maxY = std::max(p0[1], p1[1]);
  return x0_ < x1_ && y0_ < y1_ && minX < x1_ && maxX > x0_ && minY < y1_ && maxY > y0_;
}

void BoxTester::AddChar(uint32_t, bool) {
  float s[2], e[2], a[2], d[2];
  if (!PlacedGlyph(currentRun(), position(), reflow_, s, e, a, d)) return;
  // Tests the baseline from the character's start to the glyph's end, not its height. The
  // comparisons are strict, so text that only touches an edge of the box is left out.
  if (!(s[0] < x1_ && e[0] > x0_ && s[1] < y1_ && e[1] > y0_)) return;
  found_ = true;
  const content::ContentPoint p = position();
  // Positions are compared rather than taken in order of arrival, so that first_ does not depend
  // on the order in which characters come.
  if (isUnsetContentPoint(first_) || p < first_) {
    first_ = p;
    first_.isAfter = 0;
  }
  content::ContentPoint after = p;
  after.isAfter = 1;
  // last_ carries the after flag once assigned, so it can count as unset only before the first
  // match.
  if (isUnsetContentPoint(last_) || last_ < after) last_ = after;
}

}  // namespace vellodoc
