// The marks of one page as the reflow walk needs them, recorded in content order by one play of the
// page's display list: text runs with the matrices and metrics that lay their glyphs out, strings,
// glyphs with their start and end points on the page, characters, paths and images. The reflow walk
// then serves the marks of each structure leaf from this record in reading order.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace velloria::pdf::reflow {

struct ReflowRun {
  content::ContentPoint position;
  int32_t kind = 0;         // 1 when the font's Unicode map gives usable text
  bool visible = false;     // on the page box and not drawn invisibly
  bool type3 = false;       // a Type 3 font that asks to be drawn as it stands
  bool vertical = false;    // vertical writing
  imaging_model::Matrix pageMatrix;  // run space to page (translation dropped)
  imaging_model::Matrix textMatrix;  // text space to run space (font size, scaling, Tm; no translation)
  float descent[2] = {0, 0}, ascent[2] = {0, 0};  // the font's vectors on the page
  float fontSize = 0;       // one em on the page
  float rise = 0;           // the text rise on the page
};

struct ReflowMark {
  enum Kind : uint8_t { kString, kGlyph, kChar, kGlyphEnd, kPath, kImage };
  content::ContentPoint position;
  uint32_t run = 0;         // index into the runs (text marks)
  uint32_t value = 0;       // code point (kChar); glyph count (kString)
  float start[2] = {0, 0};  // glyph start and end points on the page (kGlyph)
  float end[2] = {0, 0};
  Kind kind = kChar;
  bool isLast = false;      // kChar: the last character of the text-show entry
};

struct ReflowPageEvents {
  std::vector<ReflowRun> runs;
  std::vector<ReflowMark> marks;  // content order
};

// Plays page `pageIndex`'s display list once, with case, quote and accent folding off. Damage in the
// content ends the record where it occurs; memory and stack exhaustion propagate.
ReflowPageEvents CollectReflowEvents(const textextract::TextExtractionSettings& settings, int32_t pageIndex);

}  // namespace velloria::pdf::reflow
