/*
 * Orders and compares content positions so that a glyph-level and a character-level spelling of
 * the same edge count as equal. Both operators compare page, entry, string and glyph first, then
 * settle the edge inside that one glyph. The header derives its other comparisons from these two,
 * so they must change together.
 */
#include "velloria/content/ContentPoint.h"

namespace velloria::pdf::content {

bool ContentPoint::operator<(const ContentPoint& b) const {
  const ContentPoint& a = *this;
  if (a.page != b.page) return a.page < b.page;
  if (a.entryIndex != b.entryIndex) return a.entryIndex < b.entryIndex;
  if (a.stringIndex != b.stringIndex) return a.stringIndex < b.stringIndex;
  if (a.glyphIndex != b.glyphIndex) return a.glyphIndex < b.glyphIndex;
  const bool aGlyph = a.glyphLevel(), bGlyph = b.glyphLevel();
  if (aGlyph && bGlyph) return !a.isAfter && b.isAfter;
  if (!aGlyph && !bGlyph) {
    if (a.charIndex != b.charIndex) return a.charIndex < b.charIndex;
    return !a.isAfter && b.isAfter;
  }
  if (aGlyph) {
    // Glyph-level a against a character edge b.
    if (a.isAfter) return false;
    // The edge before the glyph equals the edge before character 0, so only a later character edge
    // ranks after it.
    return !(b.charIndex == 0 && !b.isAfter);
  }
  // Character edge a against a glyph-level b.
  if (!b.isAfter) return false;
  // With charCount 3, charIndex 2 after is the glyph's end (2 + 1 >= 3), hence not less; charIndex
  // 1 after is.
  return !(a.isAfter && a.charIndex + 1 >= a.charCount);
}

bool ContentPoint::operator==(const ContentPoint& b) const {
  const ContentPoint& a = *this;
  if (a.page != b.page || a.entryIndex != b.entryIndex || a.stringIndex != b.stringIndex ||
      a.glyphIndex != b.glyphIndex)
    return false;
  const bool aGlyph = a.glyphLevel(), bGlyph = b.glyphLevel();
  if (aGlyph && bGlyph) return a.isAfter == b.isAfter;
  if (!aGlyph && !bGlyph) return a.charIndex == b.charIndex && a.isAfter == b.isAfter;
  const ContentPoint& g = aGlyph ? a : b;
  const ContentPoint& c = aGlyph ? b : a;
  if (!g.isAfter) return c.charIndex == 0 && !c.isAfter;
  return c.isAfter && c.charIndex + 1 >= c.charCount;
}

}  // namespace velloria::pdf::content
