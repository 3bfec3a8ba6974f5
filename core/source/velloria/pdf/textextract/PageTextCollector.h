// The characters of a page as the text-extraction consumer finds them: each character of a run
// with its content position, the entry that showed it, whether its run lies on the page, and its
// glyph's origin in page space. What `mira text --order content` prints and what tests compare.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/pdf/textextract/TextDLConsumer.h"

namespace velloria::pdf::textextract {

struct ExtractedChar {
  content::ContentPoint position;  // addresses the character (before-edge)
  uint32_t codePoint = 0;
  float origin[2] = {0, 0};  // the glyph's origin in page space
  bool visible = true;       // the run lies on the page box
};

class PageTextCollector final : public TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;

  const std::vector<ExtractedChar>& chars() const { return chars_; }
  std::vector<ExtractedChar>& chars() { return chars_; }

  bool BeginTextRun(int32_t kind, bool visible) override;
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override {}
  void AddChar(uint32_t cp, bool isLast) override;

 private:
  std::vector<ExtractedChar> chars_;
  bool visible_ = true;
};

// Extracts page `pageIndex` of `store` through a PageTextCollector with the document's caches.
// Errors of the page's content propagate; what was found before them is in `out`.
void ExtractPageText(render::DocumentCaches& caches, int32_t pageIndex, const FoldSwitches& switches,
                     std::vector<ExtractedChar>& out);

}  // namespace velloria::pdf::textextract
