/*
 * Turns the glyphs of one shown string into counts, end characters and boxes. ClassifyGlyph takes
 * the glyphs one by one in text order and keeps running totals. Finish then fits those totals to
 * the glyphs that the run really has and derives points and boxes from them. Neither method sets
 * hasUnicode, and Finish only lowers glyphCount, so both must be set before Finish. EndPosition
 * reads the same counts.
 */
#include "velloria/pdf/textextract/TextRunInfo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "velloria/pdf/textextract/CharacterClasses.h"

namespace velloria::pdf::textextract {

namespace {

struct Range {
  uint32_t first, last;
};

// Finds the first range that starts after cp, so the range before it is the only one that can hold
// cp. This needs a table in ascending order without overlaps. For 0x24 in kPunctuation the
// candidate is {0x21, 0x23}, whose end is too low, so the result is false.
template <size_t N>
bool InRanges(const Range (&table)[N], uint32_t cp) {
  const Range* it = std::upper_bound(table, table + N, cp, [](uint32_t v, const Range& r) { return v < r.first; });
  return it != table && cp <= (it - 1)->last;
}

// The binary search needs the table in ascending order; a value added out of place could hide
// others.
template <size_t N>
bool InList(const uint32_t (&table)[N], uint32_t cp) {
  return std::binary_search(table, table + N, cp);
}

const uint32_t kDashes[] = {0x058A, 0x1806, 0x2010, 0x2011, 0x2012, 0x2013, 0x2015, 0x2E17,
                            0x301C, 0x3030, 0x30A0, 0xFE31, 0xFE32, 0xFE58, 0xFE63, 0xFF0D};

const Range kPunctuation[] = {
    {0x21, 0x23},     {0x25, 0x2A},     {0x2C, 0x2C},     {0x2E, 0x2F},     {0x3A, 0x3B},     {0x3F, 0x40},
    {0x5B, 0x5D},     {0x5F, 0x5F},     {0x7B, 0x7B},     {0x7D, 0x7D},     {0xA1, 0xA1},     {0xAB, 0xAB},
    {0xB7, 0xB7},     {0xBB, 0xBB},     {0xBF, 0xBF},     {0x37E, 0x37E},   {0x387, 0x387},   {0x55A, 0x55F},
    {0x589, 0x589},   {0x5BE, 0x5BE},   {0x5C0, 0x5C0},   {0x5C3, 0x5C3},   {0x5C6, 0x5C6},   {0x5F3, 0x5F4},
    {0x60C, 0x60D},   {0x61B, 0x61B},   {0x61E, 0x61F},   {0x66A, 0x66D},   {0x6D4, 0x6D4},   {0x700, 0x70D},
    {0x7F7, 0x7F9},   {0x964, 0x965},   {0x970, 0x970},   {0xDF4, 0xDF4},   {0xE4F, 0xE4F},   {0xE5A, 0xE5B},
    {0xF04, 0xF12},   {0xF3A, 0xF3D},   {0xF85, 0xF85},   {0xFD0, 0xFD1},   {0x104A, 0x104F}, {0x10FB, 0x10FB},
    {0x1361, 0x1368}, {0x166D, 0x166E}, {0x169B, 0x169C}, {0x16EB, 0x16ED}, {0x1735, 0x1736}, {0x17D4, 0x17D6},
    {0x17D8, 0x17DA}, {0x1800, 0x1805}, {0x1807, 0x180A}, {0x1944, 0x1945}, {0x19DE, 0x19DF}, {0x1A1E, 0x1A1F},
    {0x1B5A, 0x1B60}, {0x2016, 0x2027}, {0x2030, 0x205E}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2329, 0x232A},
    {0x2768, 0x27C6}, {0x27E6, 0x27EB}, {0x2983, 0x2998}, {0x29D8, 0x29DB}, {0x29FC, 0x29FD}, {0x2CF9, 0x2CFC},
    {0x2CFE, 0x2CFF}, {0x2E00, 0x2E16}, {0x2E1C, 0x2E1D}, {0x3001, 0x3003}, {0x3008, 0x3011}, {0x3014, 0x301B},
    {0x301D, 0x301F}, {0x303D, 0x303D}, {0x30FB, 0x30FB}, {0xA874, 0xA877}, {0xFD3E, 0xFD3F}, {0xFE10, 0xFE19},
    {0xFE30, 0xFE30}, {0xFE33, 0xFE52}, {0xFE54, 0xFE57}, {0xFE59, 0xFE61}, {0xFE68, 0xFE68}, {0xFE6A, 0xFE6B},
    {0xFF01, 0xFF03}, {0xFF05, 0xFF0A}, {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0F}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF20},
    {0xFF3B, 0xFF3D}, {0xFF3F, 0xFF3F}, {0xFF5B, 0xFF5B}, {0xFF5D, 0xFF5D}, {0xFF5F, 0xFF65}};

const uint32_t kOpeningQuotes[] = {0x00AB, 0x2018, 0x201B, 0x201C, 0x201F, 0x2039, 0x2E02,
                                   0x2E04, 0x2E09, 0x2E0C, 0x2E1C, 0x2E20, 0x300C};

const Range kListMarkers[] = {{0x2022, 0x2023}, {0x2219, 0x2219}, {0x2460, 0x24FF}, {0x25A0, 0x25A1},
                              {0x25AA, 0x25AB}, {0x25B6, 0x25BB}, {0x25C6, 0x25CF}, {0x25E6, 0x25E6},
                              {0x25FB, 0x25FE}, {0x2662, 0x2662}, {0x2666, 0x2666}, {0x26AA, 0x26AC}};

float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

}  // namespace

// Control characters count as spaces too, including 0 and the range 127 to 159.
bool IsRunSpace(uint32_t cp) { return cp <= 32 || (cp >= 127 && cp <= 159) || IsSpaceCharacter(cp); }
bool IsRunDashOrPunctuation(uint32_t cp) {
  // The hyphen 0x2D is in neither table and needs its own test. The comparison with 0x589 merely
  // skips a search below the first dash, 0x058A.
  return cp == 0x2D || (cp > 0x589 && InList(kDashes, cp)) || InRanges(kPunctuation, cp);
}
bool IsListMarker(uint32_t cp) { return InRanges(kListMarkers, cp); }
bool IsOpeningQuote(uint32_t cp) { return InList(kOpeningQuotes, cp); }

// leadingSpaces, chars and trailingSpaces count glyphs, while nonSpaceCount and fullStops count
// code points: a glyph standing for "fi" adds 1 to chars and 2 to nonSpaceCount.
void TextRunInfo::ClassifyGlyph(const uint32_t* cps, size_t n) {
  bool nonSpace = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t cp = cps[i];
    if (!IsRunSpace(cp)) {
      ++nonSpaceCount;
      nonSpace = true;
    }
    if (cp >= 0x3040 && cp <= 0x309F) {
      classFlags |= kRunIdeographic | kRunHiragana;
    } else if (cp >= 0x30A0 && cp <= 0x30FF) {
      classFlags |= kRunIdeographic | kRunKatakana;
    } else if (IsIdeographic(cp)) {
      classFlags |= kRunIdeographic;
    }
    if (cp == 0x2E) ++fullStops;
  }
  // Spaces are held in trailingSpaces until a later glyph shows what they are. A glyph without
  // code points also ends here, which keeps cps[0] and cps[n - 1] below valid.
  if (!nonSpace) {
    ++trailingSpaces;
    return;
  }
  // Held spaces between characters become part of chars, and those before the first character
  // become leading. For "a b" chars goes from 1 to 1 + 1 + 1 = 3; " ab  " ends with 1 leading, 2
  // chars and 2 trailing.
  if (chars > 0) {
    chars += trailingSpaces + 1;
    trailingSpaces = 0;
  } else {
    leadingSpaces = trailingSpaces;
    trailingSpaces = 0;
    chars = 1;
  }
  // Zero stands for "no first character yet".
  if (firstChar == 0) {
    firstChar = cps[0];
    if (IsRunDashOrPunctuation(cps[0])) classFlags |= kRunStartsWithPunct;
  }
  // This is the last code point of the previous non-space glyph, even when the current glyph has
  // several code points.
  secondLastChar = lastChar;
  lastChar = cps[n - 1];
  // Any glyph may turn out to be the last, so the flag is set or cleared each time, unlike the
  // start flag.
  if (IsRunDashOrPunctuation(lastChar)) {
    classFlags |= kRunEndsWithPunct;
  } else {
    classFlags &= ~kRunEndsWithPunct;
  }
}

content::ContentPoint TextRunInfo::EndPosition() const {
  content::ContentPoint p = position;
  // The string's last glyph, also when glyphs without characters make the counts fall short.
  const uint32_t n = std::max(glyphCount, leadingSpaces + chars + trailingSpaces);
  p.glyphIndex = n > 0 ? n - 1 : 0;
  p.charIndex = 0, p.charCount = 0, p.isAfter = 1;
  return p;
}

void TextRunInfo::Finish(const render::GlyphGeometryInfo& run, size_t firstGlyph, bool invisible) {
  const render::Matrix& m = run.runMatrix();
  linear[0] = m.a, linear[1] = m.b, linear[2] = m.c, linear[3] = m.d;
  fontKey = &run.font();
  fontSize = run.uniformScale();
  const auto& glyphs = run.glyphs();
  // Limits the count to the glyphs left in the run and avoids an unsigned wrap when firstGlyph
  // lies past the end. With 10 glyphs, firstGlyph 8 and glyphCount 5, g is 2.
  const size_t g = std::min<size_t>(glyphCount, glyphs.size() > firstGlyph ? glyphs.size() - firstGlyph : 0);
  glyphCount = static_cast<uint32_t>(g);
  if (hasUnicode) {
    // Takes the surplus from the end of the string: trailing spaces, then characters, then leading
    // spaces. Counts 1, 4, 2 with g = 4 have a surplus of 3 and become 1, 3, 0.
    if (leadingSpaces + chars + trailingSpaces > g) {
      uint64_t excess = uint64_t{leadingSpaces} + chars + trailingSpaces - g;
      const uint32_t t = static_cast<uint32_t>(std::min<uint64_t>(excess, trailingSpaces));
      trailingSpaces -= t, excess -= t;
      if (excess > chars) {
        chars = 0;
        leadingSpaces = static_cast<uint32_t>(g);
      } else {
        chars -= static_cast<uint32_t>(excess);
      }
    }
    firstIsMarker = IsListMarker(firstChar);
    lastIsMarker = IsListMarker(lastChar);
  }
  // Without any counts, every glyph is taken as a character, so that points can still be found.
  if (leadingSpaces + chars + trailingSpaces == 0) chars = static_cast<uint32_t>(g);
  for (int k = 0; k < 2; ++k) {
    ascent[k] = run.mappedTopOffset()[k];
    descent[k] = run.mappedBottomOffset()[k];
  }
  // The user box of the string's glyphs.
  float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
  for (size_t i = 0; i < g; ++i) {
    const render::GlyphGeometryRecord& r = glyphs[firstGlyph + i];
    // Both ends of the glyph's baseline are used, each with its ascent and descent offsets, so the
    // box also covers rotated text.
    const float pts[2][2] = {{r.originX, r.originY}, {r.endX, r.endY}};
    for (const auto& p : pts) {
      float o[2];
      render::MapPoint(m, p[0], p[1], o[0], o[1]);
      for (int k = 0; k < 2; ++k) {
        const float a = o[k] + ascent[k], d = o[k] + descent[k];
        lo[k] = std::min({lo[k], o[k], a, d}), hi[k] = std::max({hi[k], o[k], a, d});
      }
    }
  }
  if (g > 0 && lo[0] <= hi[0]) userBox[0] = lo[0], userBox[1] = lo[1], userBox[2] = hi[0], userBox[3] = hi[1];
  // Invisible strings keep their counts and userBox but get no points or oriented boxes.
  if (invisible || g == 0) return;
  // The points: the characters, else the leading spaces, else the trailing spaces.
  size_t first = 0, count = 0;
  if (chars > 0) {
    first = leadingSpaces, count = chars;
  } else if (leadingSpaces > 0) {
    first = 0, count = leadingSpaces;
  } else {
    first = 0, count = trailingSpaces;
  }
  // Counts are trimmed only when hasUnicode is set, so this check keeps the glyph indexes within
  // range in the other case.
  if (count == 0 || first + count > g) return;
  const render::GlyphGeometryRecord& a = glyphs[firstGlyph + first];
  const render::GlyphGeometryRecord& b = glyphs[firstGlyph + first + count - 1];
  render::MapPoint(m, a.originX, a.originY, start[0], start[1]);
  render::MapPoint(m, b.endX, b.endY, end[0], end[1]);
  hasPoints = true;
  if (!hasUnicode) {
    box = OrientedBox::FromRect(userBox[0], userBox[1], userBox[2], userBox[3]);
    trimmedBox = box;
    return;
  }
  const float d[2] = {end[0] - start[0], end[1] - start[1]};
  const float len = Length(d);
  // The negated comparison also rejects NaN. A string without a usable length keeps hasPoints but
  // leaves both boxes as they were, since its direction would need a division by that length.
  if (!(len >= 1.0f / (1 << 23)) || !std::isfinite(len)) return;
  OrientedBox o;
  o.flags = chars < 2 ? OrientedBox::kUncertain : 0;
  o.dir[0] = d[0] / len, o.dir[1] = d[1] / len;
  const float c = o.dir[0], s = o.dir[1];
  // Projects the points on the text direction and on its left-hand normal. For text running up
  // from (100, 200) to (100, 260), dir is (0, 1), along is 200 to 260 and acrossStart is -100.
  o.along[0] = start[0] * c + start[1] * s;
  o.along[1] = end[0] * c + end[1] * s;
  const float acrossStart = start[1] * c - start[0] * s;
  o.across[0] = acrossStart - Length(descent);
  o.across[1] = acrossStart + Length(ascent);
  // Zero ascent and descent would give a flat box, so it gets the font size as height, or at least
  // 0.001.
  if (o.across[1] <= o.across[0]) o.across[1] = o.across[0] + std::max(fontSize, 1e-3f);
  box = o;
  trimmedBox = o;
}

}  // namespace velloria::pdf::textextract
