// One record per string of text that a page shows, as structure inference reads it: character
// counts, the first and last characters with their classes, and boxes in the string's own
// direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/OrientedBox.h"

namespace velloria::pdf::textextract {

// Class flags of a run's characters.
enum : uint32_t {
  kRunIdeographic = 1,
  kRunHiragana = 2,
  kRunKatakana = 4,
  kRunStartsWithPunct = 8,
  kRunEndsWithPunct = 16,
};

bool IsRunSpace(uint32_t cp);
bool IsRunDashOrPunctuation(uint32_t cp);
bool IsListMarker(uint32_t cp);
bool IsOpeningQuote(uint32_t cp);

struct TextRunInfo {
  content::ContentPoint position;  // the string's position (glyph-level, before edge)
  uint32_t glyphCount = 0;
  uint32_t leadingSpaces = 0, chars = 0, trailingSpaces = 0, nonSpaceCount = 0, fullStops = 0;
  uint32_t firstChar = 0, secondLastChar = 0, lastChar = 0;
  bool firstIsMarker = false, lastIsMarker = false, hasUnicode = false;
  uint32_t classFlags = 0;
  const void* fontKey = nullptr;
  float fontSize = 0;
  float linear[4] = {1, 0, 0, 1};  // the run matrix's linear part
  float start[2] = {0, 0}, end[2] = {0, 0};
  float ascent[2] = {0, 0}, descent[2] = {0, 0};  // page space
  float userBox[4] = {0, 0, 0, 0};
  bool hasPoints = false;
  OrientedBox box, trimmedBox;

  // The characters of one glyph, in order.
  void ClassifyGlyph(const uint32_t* cps, size_t n);
  // Completes the record for the glyphs [firstGlyph, firstGlyph + glyphCount) of `run`.
  void Finish(const render::GlyphGeometryInfo& run, size_t firstGlyph, bool invisible);
  // The position after the string's last glyph.
  content::ContentPoint EndPosition() const;
};

}  // namespace velloria::pdf::textextract
