// The callbacks through which a structure-ordered text walk delivers a page's marks, one structure
// leaf at a time: text runs, strings, glyphs, characters, paths, images, marked-content edges and
// the end of each leaf, each stamped with the walk's current content position. A handler ends the
// walk early by setting `stop`; the walk then raises the text stop signal.
#pragma once

#include <cstdint>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/PageStructure.h"

namespace velloria::pdf::render {
class GlyphGeometryInfo;
}

namespace velloria::pdf::textextract {

class MarkHandler {
 public:
  MarkHandler() = default;
  MarkHandler(const MarkHandler&) = delete;
  MarkHandler& operator=(const MarkHandler&) = delete;
  virtual ~MarkHandler() = default;

  // A run of a repeated-run leaf (text drawn twice at the same place): report it?
  virtual bool AcceptRepeatedRun(int32_t) { return false; }
  // `kind` 1 when the run's font gives usable Unicode text; `visibleAndFlagged` when the run lies on
  // the page. Answers whether to report the run's strings.
  virtual bool BeginTextRun(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes,
                            int32_t kind, bool visibleAndFlagged) = 0;
  virtual void EndTextRun(const TextBlock* block) = 0;
  virtual bool BeginString(const ContentPoint& position, const TextBlock* block,
                           const ElementAttributes* attributes) = 0;
  virtual void EndString(const ContentPoint& position, const TextBlock* block) = 0;
  virtual bool BeginGlyph(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes,
                          bool isLast) = 0;
  virtual void EndGlyph(const ContentPoint& position, const TextBlock* block) = 0;
  virtual void AddChar(const ContentPoint& position, uint32_t codePoint, bool isLast) = 0;
  virtual void AddPath(const ContentPoint&, const TextBlock*, const ElementAttributes*) {}
  virtual void AddImage(const float (&)[6], const float (&)[6], const ContentPoint&, const TextBlock*,
                        const ElementAttributes*) {}
  virtual void AddInlineImage(const float (&)[6], const float (&)[6], const ContentPoint&, const TextBlock*,
                              const ElementAttributes*) {}
  virtual void BeginMarkedContent() {}
  virtual void EndMarkedContent() {}
  virtual void EndOfElement(const TextBlock*) {}

  bool stop = false;
  // Set by the walk before each AddChar: where the character stands in the folding of its source
  // character (bit 1: not the first of the folded characters, bit 2: not the last).
  uint8_t charExpansion = 0;
  // Set by walks that keep the page's glyph geometry, from BeginTextRun to EndTextRun: the layout of
  // the run being reported (its glyphs' points in the records' space and the matrix to user space).
  const render::GlyphGeometryInfo* runGeometry = nullptr;
};

}  // namespace velloria::pdf::textextract
