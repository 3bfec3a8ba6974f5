// The first pass of the structure build: where the page's non-text content lies (image boxes),
// the rectangles of its link annotations, and text drawn twice at the same place (fake bold), so
// that the inferring pass can keep duplicates out of the paragraphs, judge large gaps against
// nearby graphics and attach links to text.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"

namespace velloria::pdf::textextract {

struct GraphicBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The earlier and the later drawing of a repeated run.
struct RepeatedRun {
  content::ContentPoint earlier, later;
};

// Whether an annotation is a link: its /Subtype is /Link, or, without a /Subtype, it has an /S
// (action type) name. One test with the renderer's link borders (`render::IsLinkLike`).
bool IsLinkAnnotation(const store::Dictionary& annotation);

class BBoxConsumer final : public TextDLConsumer {
 public:
  // Reads the page's /Annots: one rectangle per annotation, all zero for annotations that are not
  // links or have no usable /Rect (a broken annotation never costs the page its structure).
  BBoxConsumer(store::Store* store, const render::GStateConsumerContext& context, content::ContentRecord* record,
               render::DocumentCaches* caches, int32_t pageIndex, const store::Dictionary& page);

  const std::vector<GraphicBox>& graphicBoxes() const { return graphicBoxes_; }
  const std::vector<GraphicBox>& linkRects() const { return linkRects_; }
  const std::vector<RepeatedRun>& repeatedRuns() const { return repeatedRuns_; }

  int32_t DoImageXObject(const char* name) override;
  int32_t DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) override;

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
    int32_t codes[16] = {};
    float dir[2] = {0, 0};
    float origin[2] = {0, 0};
    float tolerance = 0;
  };
  void AddImageBox();

  std::vector<GraphicBox> graphicBoxes_;
  std::vector<GraphicBox> linkRects_;
  std::vector<RepeatedRun> repeatedRuns_;
  bool havePrevious_ = false;
  Signature previous_;
  content::ContentPoint previousPosition_;
};

}  // namespace velloria::pdf::textextract
