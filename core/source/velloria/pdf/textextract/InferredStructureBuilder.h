// The pass that infers a page's structure: a text consumer that wraps each string the page shows
// in a run record, gathers the runs into lines and the lines into paragraphs, and finally writes
// the paragraphs into the page structure in reading order (or the fallback structure when the page
// does not look like running text).
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/pdf/textextract/BBoxConsumer.h"
#include "velloria/pdf/textextract/LineBuilder.h"
#include "velloria/pdf/textextract/ParagraphCollector.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/pdf/textextract/TextRunInfo.h"

namespace velloria::pdf::textextract {

// Page limits: past them the page gets the fallback structure.
inline constexpr size_t kMaxParagraphs = 200;  // paragraphs with text and section breaks
// Paragraphs without text (stray spaces) cost the ordering nothing, but they are bounded too.
inline constexpr size_t kMaxParagraphsWithoutText = 10000;
inline constexpr uint32_t kMaxTextRuns = 10000;
inline constexpr size_t kMaxRepeatedRuns = 1000;

class InferredStructureBuilder final : public TextDLConsumer {
 public:
  InferredStructureBuilder(store::Store* store, const render::GStateConsumerContext& context,
                           content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex,
                           const float (&cropBox)[4], PageStructure& structure, const BBoxConsumer& firstPass);

  // Flushes the last line and writes the structure: inferred, or the fallback.
  void Finish();
  // The content stopped early (damage or a limit): the page gets the fallback structure.
  void MarkIncomplete() { incomplete_ = true; }

  int32_t ShowText(const uint8_t* bytes, size_t length, content::TextBounds& bounds) override;
  int32_t ShowTextArray(content::TextArrayItem* const* items, size_t count, content::TextBounds& bounds) override;
  int32_t DoImageXObject(const char* name) override;
  int32_t DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) override;

  bool BeginTextRun(int32_t kind, bool visible) override;
  void EndTextRun() override {}
  bool BeginString(const uint8_t* first, const uint8_t* end, const render::GlyphGeometryInfo& run,
                   const text::CharCodeMap* map, bool isLastString, bool invisible) override;
  void EndString(bool aborted) override;
  bool BeginGlyph(bool isLast) override;
  void EndGlyph() override;
  void AddChar(uint32_t cp, bool isLast) override;
  // Annotation text is read after the page's own, in an order of its own: it never joins the lines
  // of the page's content, and it cannot break up the page's columns.
  void BeginAnnotationAppearance() override;

 private:
  void AddString(TextRunInfo& run);
  bool PastParagraphLimits() const;
  void FlushLine(bool final);
  void NoteContentEntry();
  // Whether the entry being played is the earlier drawing of a repeated run: then it is left out.
  bool SkipRepeatedEntry();
  void AddLinkHits(const OrientedBox& box, uint32_t entry);
  void IndexLinks();

  PageStructure& structure_;
  const BBoxConsumer& firstPass_;
  std::vector<uint32_t> repeatedEntries_;  // sorted entry indices of earlier drawings
  std::vector<GraphicBox> allBoxes_;
  // The page's link rectangles in a grid of cells: a string is tested only against the links of
  // the cells it reaches (a page may hold tens of thousands of links). Unused with few links.
  struct LinkGrid {
    float left = 0, bottom = 0, width = 0, height = 0;  // of one cell
    size_t columns = 0, rows = 0;
    std::vector<std::vector<uint32_t>> cells;  // row by row
    std::vector<uint32_t> large;  // links over too many cells, tested always
    std::vector<uint32_t> candidates;
  };
  LinkGrid linkGrid_;
  float cropBox_[4];
  LineBuilder line_;
  ParagraphCollector collector_;
  ParagraphCollector annotationCollector_;  // the lines of annotation appearances
  ParagraphCollector* active_ = &collector_;
  RunningStats directionCos_, directionSin_;
  uint32_t runCount_ = 0;
  bool haveFirstContent_ = false;
  uint32_t firstContentEntry_ = 0;
  bool incomplete_ = false;
  bool runHasUnicode_ = false;
  // The string in progress.
  bool inString_ = false;
  bool stringInvisible_ = false;
  TextRunInfo run_;
  size_t runFirstGlyph_ = 0;
  std::vector<uint32_t> glyphChars_;
  // The line and word starts of every finished line, in content order.
  std::vector<content::ContentPoint> allLineStarts_, allWordStarts_;
};

}  // namespace velloria::pdf::textextract
