// Type 3 fonts: each glyph is a small content stream of the font's /CharProcs, selected by its
// position among the /CharProcs entries (from 1; 0 selects nothing) through the font's encoding.
// The renderer draws a glyph by playing its procedure under /FontMatrix, either directly into the
// page (fonts whose procedures need the page's resources: GetType3Flag) or into cached coverage
// bitmaps through the font's Type3Font program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "velloria/content/ContentRecord.h"
#include "velloria/fonts/Font.h"
#include "velloria/pdf/text/PDFFont.h"

namespace velloria::pdf::text {

class Type3PDFFont;
class Type3Font;

// Reads the leading numbers of a glyph procedure: wx (first) and, when they are followed by d1,
// the glyph box (third to sixth). True when the procedure starts with d1 and its six operands.
// A number token that is no number: engine error 2.
bool ReadType3GlyphMetrics(const store::Dictionary& procedure, float* wx, std::array<float, 4>* box);

// The content of one glyph procedure: its stream, the font's /Resources and, for names those do
// not define, the caller's fallback resources (the page's, for fonts drawn directly).
class Type3FontContentRecord final : public content::ContentRecord {
 public:
  Type3FontContentRecord(store::Dictionary procedure, store::Optional<store::Dictionary> resources,
                         store::Optional<store::Dictionary> fallback)
      : procedure_(std::move(procedure)), resources_(std::move(resources)), fallback_(std::move(fallback)) {}
  data_io::DataBlockStreamRef OpenContentStream() override;
  store::Dictionary ContentDictionary() override { return procedure_; }
  store::Optional<store::Dictionary> Resources() override { return resources_ ? resources_ : fallback_; }
  store::Optional<store::Dictionary> FurtherDictionary() override { return fallback_; }
  uint32_t MemorySize() const override { return 72; }

 private:
  store::Dictionary procedure_;
  store::Optional<store::Dictionary> resources_;
  store::Optional<store::Dictionary> fallback_;
};

// Guards the drawing of one Type 3 glyph: glyph procedures may show text in Type 3 fonts again,
// so the nesting is bounded and a glyph that is already being drawn on this thread (the same font
// dictionary and glyph) is refused. Construct one around every glyph procedure that is played.
class Type3GlyphScope {
 public:
  static constexpr int kMaxNesting = 8;
  // Engine error 4 past kMaxNesting, engine error 2 for a cycle.
  Type3GlyphScope(const Type3PDFFont& font, uint32_t glyph);
  // The same for the font whose dictionary has identity `font`.
  Type3GlyphScope(const FontKey& font, uint32_t glyph);
  ~Type3GlyphScope();
  Type3GlyphScope(const Type3GlyphScope&) = delete;
  Type3GlyphScope& operator=(const Type3GlyphScope&) = delete;
  static int Depth();
};

// Renders glyph `glyph` of `program` (its content record: program.MakeGlyphContentRecord) into
// `coverage` (rect's width times height bytes, row by row from rect.y0, zero on entry): the shape
// of what the procedure paints, with `glyphToDevice` mapping glyph space (the font matrix
// already applied) to the bitmap's pixel space. Registered by the page renderer; without one,
// cached Type 3 glyphs stay empty.
using Type3GlyphRasterizer = std::function<void(const Type3Font& program, uint32_t glyph,
                                                const fonts::Matrix& glyphToDevice,
                                                const imaging_model::IntRect& rect, uint8_t* coverage)>;
void SetType3GlyphRasterizer(Type3GlyphRasterizer rasterizer);
// Test-draws every glyph procedure of a font without /Resources on its own; false when one
// fails. Registered by the page renderer; without one, no font is test-drawn.
using Type3TestDraw = std::function<bool(const Type3PDFFont& font)>;
void SetType3TestDraw(Type3TestDraw testDraw);

class Type3PDFFont final : public PDFFontWithDictionary {
 public:
  // Builds the font: /CharProcs (required dictionary), /FontMatrix (at least six numbers),
  // the glyph of each code from /Encoding and the /CharProcs names, widths in text space, the
  // glyph box from the procedures' d1 boxes and the decision whether glyphs can be cached.
  explicit Type3PDFFont(const store::Dictionary& dict);

  bool IsType3() const override { return true; }
  // True when glyphs must be played in the page's context every time (no program).
  bool GetType3Flag() const override { return needsPageResources_; }
  std::array<float, 4> GetFontBBox() const override { return glyphBox_; }
  const float* GetTextSpaceBBox() const override { return textBox_.data(); }
  const std::shared_ptr<fonts::Font>& GetFontProgram() const override { return program_; }
  uint32_t MemorySize() const override;

  const float* fontMatrix() const { return fontMatrix_.data(); }
  uint32_t procedureCount() const { return static_cast<uint32_t>(procedures_.size()); }
  // The procedure of glyph number `glyph` (from 1); empty for 0 or past the end. A value that is
  // not a stream: engine error 2.
  store::Optional<store::Dictionary> GetCharProc(uint32_t glyph) const;
  // The unresolved /CharProcs value of glyph `glyph` (1 to procedureCount()).
  const store::Object& procedureHandle(uint32_t glyph) const { return procedures_[glyph - 1]; }
  // The font's /Resources (optional; engine error 2 when of another type).
  store::Optional<store::Dictionary> resources() const;
  // The content record of glyph `glyph`, or null for glyph 0 and glyphs past the end.
  std::unique_ptr<content::ContentRecord> MakeGlyphContentRecord(
      uint32_t glyph, store::Optional<store::Dictionary> fallbackResources = {}) const;

 protected:
  std::shared_ptr<const CharCodeMap> BuildToUnicodeMap() const override;

 private:
  void ComputeType3Bounds();

  std::vector<store::Object> procedures_;  // /CharProcs values in stored order, unresolved
  std::array<float, 6> fontMatrix_{};
  std::array<float, 4> glyphBox_{};
  std::array<float, 4> textBox_{};
  bool needsPageResources_ = false;
  std::shared_ptr<fonts::Font> program_;
};

// The font program of a Type 3 font whose glyphs can be drawn on their own: glyphs are rendered
// by the registered rasterizer into coverage bitmaps cached per device matrix. It keeps its own
// handles to the font's procedures and resources, so it stays usable while a painter or a bitmap
// cache holds it, whatever becomes of the PDF font.
class Type3Font final : public fonts::Font {
 public:
  explicit Type3Font(const Type3PDFFont& font);
  bool HasGlyphOutlines() const override { return false; }
  std::pair<int32_t, int32_t> GetRasterScale(const fonts::Matrix&) const override { return {1, 1}; }
  const float* GetFontBBox() const override { return textBox_.data(); }
  uint32_t GetGlyphCount() const override { return static_cast<uint32_t>(procedures_.size()); }
  const float* GetFontMatrix() const override { return fontMatrix_.data(); }
  int32_t GetGlyphLookupKind() const override { return fonts::kLookupByName; }
  std::vector<std::string> GetGlyphNames() const override { return {}; }
  std::vector<std::string> GetBuiltinEncoding() const override { return {}; }
  std::vector<uint16_t> GetCMapEncoding(int32_t, bool, std::vector<std::string>*) const override { return {}; }
  uint32_t MemorySize() const override { return 52; }
  bool AllowsParallelRasterization() const override { return false; }
  std::unique_ptr<fonts::BitmapCache> CreateBitmapCache(const fonts::Matrix& matrix, bool cached) const override;

  // The content record of glyph `glyph` with the font's /Resources, or null for glyph 0 and
  // glyphs past the end; engine error 2 when the procedure is not a stream.
  std::unique_ptr<content::ContentRecord> MakeGlyphContentRecord(uint32_t glyph) const;
  const FontKey& fontKey() const { return key_; }

 private:
  FontKey key_;
  std::vector<store::Object> procedures_;
  store::Optional<store::Dictionary> resources_;
  std::array<float, 6> fontMatrix_;
  std::array<float, 4> textBox_;
};

// The pixel rectangle a glyph of the text box `textBox` (left, bottom, right, top) covers under
// `matrix`, rounded outwards and bounded so that no side exceeds the bitmap limits.
imaging_model::IntRect Type3GlyphBounds(const std::array<float, 4>& textBox, const fonts::Matrix& matrix);

}  // namespace velloria::pdf::text
