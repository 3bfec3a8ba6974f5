// The text-extraction consumer: plays a page's display list with the graphics state and turns each
// text-show entry into a nested stream of runs, strings, glyphs and normalised characters, each
// reported while the consumer's content position addresses it. Derived consumers implement the
// seven reporting operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/render/GStateConsumer.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/CharacterFolding.h"

namespace velloria::pdf::text {
class CharCodeMap;
}

namespace velloria::pdf::textextract {

// The domain of the stop signal: an engine error of this domain with code 0 ends a text walk, and
// walks that expect it treat it as a normal end.
inline constexpr const char kTextExtractDomain[] = "TextExtract";
[[noreturn]] void ThrowTextStopSignal();
bool IsTextStopSignal(const velloria::error& e);

// A glyph keeps at most this many characters of its normalised text.
inline constexpr size_t kMaxGlyphCharacters = 255;

class TextDLConsumer : public render::GStateConsumer {
 public:
  // Builds the consumer for page `pageIndex` (the position's page) over the page's store, context
  // and content record; the page box is the page's media box clipped to its crop box, read from the
  // page unless the caller gives it (`pageBox`: x0, y0, x1, y1, as the consumer would read it).
  TextDLConsumer(store::Store* store, const render::GStateConsumerContext& context, content::ContentRecord* record,
                 render::DocumentCaches* caches, int32_t pageIndex, const FoldSwitches& switches,
                 const float* pageBox = nullptr);

  const float* pageBox() const { return pageBox_; }
  const FoldSwitches& switches() const { return switches_; }
  // The glyph geometry of the entry being reported (null between entries).
  const render::GlyphGeometryInfo* currentRun() const { return currentRun_; }

  // Plays a page's display list and swallows the stop signal. The page's content is followed by the
  // normal appearances of the annotations a viewer shows, in /Annots order, each in a fresh graphics
  // state and mapped onto its rectangle; their entries are counted after the content's own, so
  // every text walk of the page meets the same positions.
  void RunTextConsumer(document::PageDisplayList& list);
  // Whether RunTextConsumer plays the annotations' appearances after the content (on by default; a
  // consumer made without a store or document caches has no annotations to play).
  void SetAnnotationAppearances(bool on) { annotationAppearances_ = on; }

  // The state and text operations that the walk needs; painting is ignored.
  int32_t SetFromExtGState(const content::ExtGStateSettings& settings) override;
  int32_t SetFont(float size, const char* name) override;
  int32_t BeginPath(const float (&)[4], int32_t) override { return 0; }
  int32_t ShowText(const uint8_t* bytes, size_t length, content::TextBounds& bounds) override;
  int32_t ShowTextArray(content::TextArrayItem* const* items, size_t count, content::TextBounds& bounds) override;

  // The reporting operations, called while the position addresses the item.
  // `kind`: 1 when the font's Unicode map gives usable text. Returns whether to report the strings.
  virtual bool BeginTextRun(int32_t kind, bool visible) = 0;
  virtual void EndTextRun() = 0;
  virtual bool BeginString(const uint8_t* first, const uint8_t* end, const render::GlyphGeometryInfo& run,
                           const text::CharCodeMap* map, bool isLastString, bool invisible) = 0;
  virtual void EndString(bool aborted) = 0;
  virtual bool BeginGlyph(bool isLast) = 0;
  virtual void EndGlyph() = 0;
  virtual void AddChar(uint32_t cp, bool isLast) = 0;
  // Called before the appearance of each annotation is played, after the page's content.
  virtual void BeginAnnotationAppearance() {}

 protected:
  // Whether a run with these bounds (the glyph geometry's own space) lies on the page box.
  bool RunVisible(render::GlyphGeometryInfo& run) const;
  // During AddChar: where the character stands in the folding of its source character (ß gives s s,
  // U+FB01 gives f i): bit 1 when it is not the first of them, bit 2 when it is not the last.
  uint8_t charExpansion() const { return charExpansion_; }

 private:
  template <class AddGlyphs>
  void ShowRun(AddGlyphs&& add, const uint8_t* single, size_t singleLength, content::TextArrayItem* const* items,
               size_t count, content::TextBounds* bounds);
  void ReportString(const uint8_t* first, const uint8_t* end, size_t glyphCount, const text::CharCodeMap* map,
                    bool isLastString, bool invisible);
  void ReportGlyph(const uint8_t*& cursor, const uint8_t* end, const text::CharCodeMap* map, bool isLast);
  void Normalise(uint32_t cp);
  // Plays the appearances of the page's shown annotations from the state `fresh`.
  void PlayAnnotationAppearances(const render::RenderGState& fresh);
  void PlayAnnotationAppearance(const store::Dictionary& annot, const render::RenderGState& fresh);

  FoldSwitches switches_;
  bool annotationAppearances_ = true;
  float pageBox_[4] = {0, 0, 612, 792};
  render::GlyphGeometryInfo* currentRun_ = nullptr;
  CodePointList chars_;  // the glyph being reported
  std::vector<uint8_t> expansions_;  // charExpansion of each of chars_
  uint8_t charExpansion_ = 0;
  // The Unicode map of the font of the last run, taken from the document's cache: content shows
  // run after run in one font, and a cache lookup per run costs more than the run's other setup.
  // The font is held with its map, so that the pointer cannot name another font later.
  std::shared_ptr<text::PDFFont> mapFont_;
  std::shared_ptr<const text::CharCodeMap> fontMap_;
};

}  // namespace velloria::pdf::textextract
