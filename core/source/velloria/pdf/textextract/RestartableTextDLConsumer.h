// Serves a page's marks to a mark handler one structure leaf at a time, in whatever order the
// structure walk asks for the leaves. The page's display list is played once through a
// text-extraction consumer with the walk's folding switches; the marks are kept in content order
// and each leaf is served from that record (the marks inside its block's range).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/CharacterFolding.h"
#include "velloria/pdf/textextract/MarkHandler.h"
#include "velloria/pdf/textextract/PageStructure.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace velloria::pdf::textextract {

// One mark of a page in content order.
struct PageMark {
  enum Kind : uint8_t { kRunStart, kRunEnd, kStringStart, kStringEnd, kGlyphStart, kGlyphEnd, kChar, kMarkedBegin,
                        kMarkedEnd, kImage, kInlineImage };
  ContentPoint position;
  uint32_t codePoint = 0;  // kChar; kImage and kInlineImage: index of the image's matrices
  uint32_t run = 0;        // ordinal of the text run the mark belongs to
  Kind kind = kChar;
  uint8_t runKind = 0;     // kRunStart: 1 when the font gives usable Unicode
  bool flag = false;       // kRunStart: visible; kGlyphStart: the last of its string; kChar: the last of its entry
  uint8_t expansion = 0;   // kChar: see MarkHandler::charExpansion
};

// The matrices of an image mark: the current transformation matrix and the placement matrix.
struct PageImageMatrices {
  float ctm[6];
  float placement[6];
};

class RestartableTextDLConsumer {
 public:
  // Plays page `pageIndex` of the settings' document for walks of `structure`. Damage in the page's content ends the record
  // where it starts; running out of memory or stack propagates. With `keepGeometry`, each run's
  // glyph geometry is kept and handed to handlers as MarkHandler::runGeometry.
  RestartableTextDLConsumer(const TextExtractionSettings& settings, int32_t pageIndex, const FoldSwitches& switches,
                            const PageStructure& structure, bool keepGeometry = false);

  // Delivers the marks of `leaf`'s block to `handler`, then its EndOfElement. Returns false when the
  // handler set its stop flag.
  bool ServeLeaf(const StructureElement& leaf, MarkHandler& handler) const;
  const std::vector<PageMark>& marks() const { return marks_; }

 private:
  std::vector<PageMark> marks_;
  std::vector<size_t> runStarts_;  // index of each run's kRunStart mark
  std::vector<render::GlyphGeometryInfo> geometries_;  // per run, with keepGeometry
  std::vector<PageImageMatrices> images_;
};

// Walks the leaves of `structure`'s active tree in reading order, serving each from `consumer` to
// `handler`, until the handler stops.
void WalkStructureMarks(const PageStructure& structure, const RestartableTextDLConsumer& consumer,
                        MarkHandler& handler);

}  // namespace velloria::pdf::textextract
