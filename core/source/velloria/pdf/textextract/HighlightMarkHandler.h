// Highlight geometry of a content range on one page: closed quadrilaterals over the highlighted
// glyphs and images, a caret at each end of the range and the text direction at both ends, all in
// the page's user space. Computed from the page's cached text information by default, or from the
// mark stream of a walk of the page's display list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velloria/pdf/textextract/MarkHandler.h"
#include "velloria/pdf/textextract/PageStructure.h"
#include "velloria/pdf/textextract/TextInfo.h"

namespace velloria::pdf::textextract {

struct TextExtractionSettings;
class TextInfoCache;
class RestartableTextDLConsumer;

struct HighlightPoint {
  enum Op : int32_t { kMoveTo = 0, kLineTo = 1, kClose = 3 };
  Op op;
  float x, y;
};

struct HighlightPath {
  std::vector<HighlightPoint> points;
  // Sections of `points`: [begin, end).
  size_t startCaretBegin = 0, startCaretEnd = 0;  // one move-to and one line-to, or empty
  size_t quadsBegin = 0, quadsEnd = 0;            // per quadrilateral: move-to, three line-tos, close
  size_t endCaretBegin = 0, endCaretEnd = 0;      // one move-to and one line-to, or empty
  float startDirection[2] = {0, 0};
  float endDirection[2] = {0, 0};

  // The quadrilaterals' corners, four points each, in the order they were appended.
  std::vector<std::array<float, 8>> Quads() const;
};

class HighlightMarkHandler final : public MarkHandler, public TextInfoHandler {
 public:
  // `structure` may be null (content order then decides); `range` runs from start to end in
  // reading order. `baseMatrix` maps text-information points to the output space.
  HighlightMarkHandler(const PageStructure* structure, const ContentRange& range, int32_t page, HighlightPath& output,
                       bool textOnly, const float (&baseMatrix)[6]);

  // Mark-stream mode.
  bool AcceptRepeatedRun(int32_t) override { return false; }
  bool BeginTextRun(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes,
                    int32_t kind, bool visibleAndFlagged) override;
  void EndTextRun(const TextBlock* block) override;
  bool BeginString(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes) override;
  void EndString(const ContentPoint&, const TextBlock*) override {}
  bool BeginGlyph(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes,
                  bool isLast) override;
  void EndGlyph(const ContentPoint&, const TextBlock*) override {}
  void AddChar(const ContentPoint& position, uint32_t codePoint, bool isLast) override;
  void AddImage(const float (&ctm)[6], const float (&placement)[6], const ContentPoint& position, const TextBlock*,
                const ElementAttributes*) override;
  void AddInlineImage(const float (&ctm)[6], const float (&placement)[6], const ContentPoint& position,
                      const TextBlock*, const ElementAttributes*) override;
  void EndOfElement(const TextBlock*) override;

  // Text-information mode.
  bool VisitTextRun(const TextRunElement& element, const ContentRange& range) override;
  bool VisitImage(const ImageElement& element, const ContentRange& range) override;

  // Closes the quadrilateral section and appends the end caret (on the range's end page).
  void Finish();

 private:
  bool Before(const ContentPoint& a, const ContentPoint& b) const;
  bool Inside(const ContentPoint& p) const { return !Before(p, range_.start) && !Before(range_.end, p); }
  bool StartPage() const { return page_ == range_.start.page; }
  // A point on glyph `index` of the current run, in user space (see GlyphGeometryInfo::GetGlyphOrigin).
  void GlyphPoint(size_t index, int32_t part, int32_t parts, bool withSpacing, float out[2]) const;
  size_t RunGlyphIndex(const ContentPoint& p) const;
  void RunDirection(float out[2]) const;
  void BeginSegment(const float p[2]);
  void ExtendSegment(const float p[2]);
  void CloseSegment();
  void AppendQuad(const float s[2], const float e[2], const float descent[2], const float ascent[2]);
  void SetStartCaret(const float p[2], const float descent[2], const float ascent[2]);
  void AddImageQuad(const float (&m)[6]);
  void Map(const float in[2], float out[2]) const;
  void MapVector(const float in[2], float out[2]) const;

  const PageStructure* structure_;
  ContentRange range_;
  int32_t page_;
  HighlightPath& output_;
  bool textOnly_;
  float base_[6];
  bool segmentOpen_ = false;
  bool runCovered_ = false;
  float segmentStart_[2] = {0, 0}, segmentEnd_[2] = {0, 0};
  bool caretPending_ = false;
  float endCaretBottom_[2] = {0, 0}, endCaretTop_[2] = {0, 0};
  const render::GlyphGeometryInfo* currentRun_ = nullptr;
  float descent_[2] = {0, 0}, ascent_[2] = {0, 0};  // of the current run, in user space
};

enum class HighlightSource {
  kTextInfo,    // the page's cached text information (built on a miss)
  kMarkStream,  // a walk of the page's display list, leaf by leaf
};

// The highlight geometry of `range` on `page` into `out` (cleared first). Nothing is computed when
// the page lies outside the range's pages. `cache` is used in text-information mode (built without
// caching when null).
void ComputeHighlight(HighlightPath& out, const TextExtractionSettings& settings, TextInfoCache* cache, int32_t page,
                      const ContentRange& range, bool textOnly, HighlightSource source);

// The two modes over what the caller already holds: the page's text information, or a mark record
// of the page made with kept glyph geometry.
void ComputeHighlightFromTextInfo(HighlightPath& out, const PageStructure& structure, const TextInfoNode& node,
                                  const ContentRange& range, bool textOnly);
void ComputeHighlightFromMarks(HighlightPath& out, const PageStructure& structure,
                               const RestartableTextDLConsumer& consumer, int32_t page, const ContentRange& range,
                               bool textOnly);

}  // namespace velloria::pdf::textextract
