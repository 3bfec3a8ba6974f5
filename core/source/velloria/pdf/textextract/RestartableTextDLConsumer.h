// Serves a page's marks to a mark handler one structure leaf at a time, in whatever order the
// structure walk asks for the leaves. The page's display list is played on a worker thread through
// a text-extraction consumer with the walk's folding switches; the worker forwards to the handler
// the marks that lie inside the current leaf's block range (content order) and, once its walk has
// passed the leaf, hands the turn back to the walking thread and waits for the next leaf. Leaves in
// content order are served by one walk; a leaf that starts before the point the walk reached is
// served again from the page start out of the walk's own record. Once the walk has served what it
// was asked for it goes on to the page end recording, so later walks of the page are served from the
// record without a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <vector>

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

struct LeafChannel;

class RestartableTextDLConsumer {
 public:
  // Serves page `pageIndex` of the settings' document for walks of `structure`. No thread runs until
  // the first leaf is asked for. Damage in the page's content ends the walk where it starts; running
  // out of memory or stack, a missing page and a handler's own errors reach the walking thread.
  // With `keepGeometry`, each run's glyph geometry is kept and handed to handlers as
  // MarkHandler::runGeometry.
  RestartableTextDLConsumer(const TextExtractionSettings& settings, int32_t pageIndex, const FoldSwitches& switches,
                            const PageStructure& structure, bool keepGeometry = false);
  // Stops and joins the worker, wherever it is.
  ~RestartableTextDLConsumer();
  RestartableTextDLConsumer(const RestartableTextDLConsumer&) = delete;
  RestartableTextDLConsumer& operator=(const RestartableTextDLConsumer&) = delete;

  // Delivers the marks of `leaf`'s block to `handler`, then its EndOfElement (RunStructureWorker).
  // Returns false when the handler set its stop flag.
  bool ServeLeaf(const StructureElement& leaf, MarkHandler& handler) const;

  // The page's marks in content order (the page is walked to its end first when no walk has).
  const std::vector<PageMark>& marks() const;
  // How many walks from the page start have been made so far.
  size_t walksStarted() const;

 private:
  friend bool RunStructureWorker(const RestartableTextDLConsumer& consumer, const StructureElement& leaf,
                                 MarkHandler& handler);
  friend void WalkStructureMarks(const PageStructure& structure, const RestartableTextDLConsumer& consumer,
                                 MarkHandler& handler);
  std::unique_ptr<LeafChannel> channel_;
};

// One step of a structure walk: makes `leaf` current and lets the worker run until it has passed the
// leaf (it serves a leaf behind the point reached from its record first; a walk starts when there is
// none). Once the page has been walked to its end the leaf is served from the record on this thread.
// An error raised on the worker is rethrown here. Returns false when the handler set its stop flag.
bool RunStructureWorker(const RestartableTextDLConsumer& consumer, const StructureElement& leaf, MarkHandler& handler);

// Walks the leaves of `structure`'s active tree in reading order, serving each from `consumer` to
// `handler`, until the handler stops.
void WalkStructureMarks(const PageStructure& structure, const RestartableTextDLConsumer& consumer,
                        MarkHandler& handler);

}  // namespace velloria::pdf::textextract
