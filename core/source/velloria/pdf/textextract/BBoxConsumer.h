// The first pass of the structure build: where the page's non-text content lies (image boxes),
// the rectangles of its link annotations, and text drawn twice at the same place (fake bold), so
// that the inferring pass can keep duplicates out of the paragraphs, judge large gaps against
// nearby graphics and attach links to text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/text/PDFFont.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"

namespace velloria::pdf::textextract {

struct GraphicBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The earlier and the later drawing of a repeated run.
struct RepeatedRun {
  content::ContentPoint earlier, later;
};

// Content that the inferring pass takes as one piece: a "Figure" marked-content sequence, or a run
// of painted paths and images between texts (a graphic region).
struct FigureRegion {
  content::ContentPoint start, end;
  GraphicBox box;
};

// A horizontal rule above which text sections end: (x0, y) to (x1, y).
struct SectionBreakRect {
  float x0 = 0, y = 0, x1 = 0;
};

// Whether the XObject `name` of the current resources is an image mask (/ImageMask true). An
// /ImageMask that is not a boolean counts as no mask.
bool IsImageMaskXObject(render::GStateConsumer& consumer, const char* name);

// Whether an annotation is a link: its /Subtype is /Link, or, without a /Subtype, it has an /S
// (action type) name. One test with the renderer's link borders (`render::IsLinkLike`).
bool IsLinkAnnotation(const store::Dictionary& annotation);

class BBoxConsumer final : public TextDLConsumer {
 public:
  // Reads the page's /Annots: one rectangle per annotation, all zero for annotations that are not
  // links or have no usable /Rect (a broken annotation never costs the page its structure).
  // `rotation`: the page's /Rotate (0, 90, 180 or 270), which turns graphic regions into reading
  // orientation.
  BBoxConsumer(store::Store* store, const render::GStateConsumerContext& context, content::ContentRecord* record,
               render::DocumentCaches* caches, int32_t pageIndex, const store::Dictionary& page,
               int32_t rotation = 0, const float* pageBox = nullptr);

  const std::vector<GraphicBox>& graphicBoxes() const { return graphicBoxes_; }
  const std::vector<GraphicBox>& linkRects() const { return linkRects_; }
  const std::vector<RepeatedRun>& repeatedRuns() const { return repeatedRuns_; }
  const std::vector<FigureRegion>& figureRegions() const { return figureRegions_; }
  // Graphic regions that no later text lay over, their boxes in reading orientation.
  const std::vector<FigureRegion>& graphicRegions() const { return graphicRegions_; }
  const std::vector<SectionBreakRect>& sectionBreakRects() const { return sectionBreaks_; }
  // The image boxes followed by the boxes of every region: what a large gap in a line is judged by.
  std::vector<GraphicBox> AllBoxes() const;

  int32_t BeginMarkedContent(bool hasMCID, bool figure, int32_t mcid, int32_t structParents,
                             store::ObjectResolver* structureStore, const char* ocName) override;
  int32_t EndMarkedContent() override;
  int32_t BeginPath(const float (&box)[4], int32_t stroke) override;
  int32_t PaintPath(content::DLReader& reader, int32_t begin, std::span<const content::PathPoint> points,
                    int32_t stroke, int32_t fillRule, int32_t clipRule) override;
  int32_t DoImageXObject(const char* name) override;
  int32_t DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) override;
  // A region still open when the list ends is dropped.
  void Finish() { regionState_ = 0, regionStarted_ = false; }

  bool BeginTextRun(int32_t kind, bool visible) override;
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    return false;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return false; }
  void EndGlyph() override {}
  void AddChar(uint32_t, bool) override {}

 private:
  struct Signature {
    size_t glyphCount = 0;
    int32_t codes[16] = {};  // the first glyphs, or the codes of codesFont
    // Set when the run's font gave codes in place of glyphs (its program waits).
    std::shared_ptr<const text::PDFFont> codesFont;
    float dir[2] = {0, 0};
    float origin[2] = {0, 0};
    float tolerance = 0;
  };
  // Whether two signatures show the same first glyphs; codes are taken to glyphs (reading the
  // program that waits) only when the codes alone cannot tell.
  static bool SameGlyphs(const Signature& a, const Signature& b);
  enum RegionState { kNoRegion = 0, kInFigure = 1, kInGraphics = 2 };
  void AddImageBox();
  // A page-space box joins the open region (starting it when it is the first).
  void Contribute(const GraphicBox& box);
  void CloseRegion();
  // Whether the side's colour paints anything but white (no ink).
  bool ColourVisible(bool stroke);
  GraphicBox Turned(const GraphicBox& b) const;

  int32_t rotation_ = 0;
  int32_t regionState_ = kNoRegion;
  bool regionStarted_ = false, regionHasContent_ = false;
  FigureRegion region_;
  float pathBox_[4] = {0, 0, 0, 0};
  std::vector<FigureRegion> figureRegions_, graphicRegions_;
  std::vector<SectionBreakRect> sectionBreaks_;
  std::vector<GraphicBox> graphicBoxes_;
  std::vector<GraphicBox> linkRects_;
  std::vector<RepeatedRun> repeatedRuns_;
  bool havePrevious_ = false;
  Signature previous_;
  content::ContentPoint previousPosition_;
};

}  // namespace velloria::pdf::textextract
