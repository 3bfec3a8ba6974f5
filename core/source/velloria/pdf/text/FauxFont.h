// Substitute programs for simple fonts that embed none: an installed URW face chosen by the font
// descriptor (sans, serif, fixed pitch or symbol; bold and italic), each glyph fitted to the width
// that the PDF asks for by scaling it horizontally.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/fonts/Font.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/text/SimpleWidths.h"

namespace velloria::fonts::substitution {

// A base program drawn with a horizontal scale and centring offset per glyph. A glyph whose scale
// is 0 draws nothing. Every other operation is the base program's.
class FauxFont final : public Font {
 public:
  static constexpr uint32_t kOwnShape = 0xFFFFFFFFu;
  struct GlyphFit {
    float scale = 1;   // horizontal scale
    float offset = 0;  // added to x before the scale takes effect, in the base's glyph units
    uint32_t shape = kOwnShape;  // the base glyph drawn instead (capitals of AllCap and SmallCap)
    float yScale = 1;  // vertical scale of that shape (small capitals)
  };
  FauxFont(std::shared_ptr<const Font> base, std::vector<GlyphFit> fits);

  bool HasGlyphOutlines() const override { return base_->HasGlyphOutlines(); }
  void GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const override;
  std::pair<int32_t, int32_t> GetRasterScale(const Matrix& matrix) const override {
    return base_->GetRasterScale(matrix);
  }
  const float* GetFontBBox() const override { return bbox_; }
  uint32_t GetGlyphCount() const override { return base_->GetGlyphCount(); }
  const float* GetFontMatrix() const override { return base_->GetFontMatrix(); }
  int32_t GetGlyphLookupKind() const override { return base_->GetGlyphLookupKind(); }
  std::vector<std::string> GetGlyphNames() const override { return base_->GetGlyphNames(); }
  std::vector<std::string> GetBuiltinEncoding() const override { return base_->GetBuiltinEncoding(); }
  std::vector<uint16_t> GetCMapEncoding(int32_t kind, bool symbolic, std::vector<std::string>* names) const override {
    return base_->GetCMapEncoding(kind, symbolic, names);
  }
  bool HasCMap() const override { return base_->HasCMap(); }
  uint32_t MemorySize() const override;
  bool AllowsParallelRasterization() const override { return base_->AllowsParallelRasterization(); }
  std::unique_ptr<BitmapCache> CreateBitmapCache(const Matrix& matrix, bool cached) const override;

  const GlyphFit& fit(uint32_t glyph) const;
  const Font& base() const { return *base_; }

 private:
  std::shared_ptr<const Font> base_;
  std::vector<GlyphFit> fits_;
  float bbox_[4];
};

}  // namespace velloria::fonts::substitution

namespace velloria::pdf::text {

// Largest horizontal stretch of a substitute glyph; a wider target centres the stretched glyph.
inline constexpr float kMaxSubstituteStretch = 1.25f;

// The standard-font index (0..12) of the installed face that stands for a font described by
// `descriptor` (flags FixedPitch 1, Serif 2, Symbolic 4, Italic 0x40, ForceBold 0x40000; /FontWeight,
// /StemV, /ItalicAngle) and named `baseFont` (style words such as Bold or Italic count too).
int32_t ChooseSubstituteFace(const store::Dictionary& descriptor, std::string_view baseFont);

// Descriptor flags of capital forms.
inline constexpr int32_t kAllCapFlag = 0x10000;
inline constexpr int32_t kSmallCapFlag = 0x20000;

// The fit of each glyph of `face`'s program: for each glyph reached by a code, the width asked for
// is the largest floor(width x 1000) over the codes reaching it; the glyph is scaled by that width
// over its own (compressed freely, stretched up to kMaxSubstituteStretch and then centred); 0 asked
// draws nothing. Glyphs no code reaches keep their own shape. With AllCap or SmallCap in `flags`,
// a lowercase letter takes the shape of its capital (dotlessi and germandbls keep theirs), which
// SmallCap scales vertically to `xHeight` over the face's cap height (the face's own x-height when
// `xHeight` is not above 0).
std::vector<fonts::substitution::FauxFont::GlyphFit> FitSubstituteGlyphs(
    int32_t face, const std::vector<std::string>& glyphNames, const std::array<uint32_t, 256>& glyphs,
    const SimpleWidthTable& widths, int32_t flags = 0, float xHeight = 0);

// The capital of a lowercase glyph name ("a" → "A", "eacute" → "Eacute", "oe" → "OE"); empty for
// names that are not lowercase letters or that have no capital.
std::string CapitalGlyphName(std::string_view name);

}  // namespace velloria::pdf::text
