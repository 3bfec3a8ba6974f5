#include "velloria/pdf/text/FauxFont.h"

#include <algorithm>
#include <cmath>

#include "velloria/fonts/CFF.h"
#include "velloria/fonts/CFFBitmapCache.h"
#include "velloria/pdf/text/StandardFonts.h"

namespace velloria::fonts::substitution {

FauxFont::FauxFont(std::shared_ptr<const Font> base, std::vector<GlyphFit> fits)
    : Font(base->store()), base_(std::move(base)), fits_(std::move(fits)) {
  const float* b = base_->GetFontBBox();
  float widest = 1;
  for (const GlyphFit& f : fits_) widest = std::max(widest, f.scale);
  bbox_[0] = std::min(b[0], b[0] * widest);
  bbox_[1] = b[1];
  bbox_[2] = std::max(b[2], b[2] * widest);
  bbox_[3] = b[3];
}

const FauxFont::GlyphFit& FauxFont::fit(uint32_t glyph) const {
  static const GlyphFit kAsDrawn{};
  return glyph < fits_.size() ? fits_[glyph] : kAsDrawn;
}

void FauxFont::GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const {
  const GlyphFit& f = fit(glyph);
  if (f.scale == 0) {
    answer = Matrix{};
    return;
  }
  Matrix m = matrix;
  m.a *= f.scale;
  m.b *= f.scale;
  if (f.offset != 0) {
    if (const auto* cff = dynamic_cast<const parsers::CFF*>(base_.get())) {
      cff->GetCharstringOutline(path, answer, glyph, m, nullptr, &f.offset);
      return;
    }
  }
  base_->GetGlyphOutline(path, answer, glyph, m);
}

uint32_t FauxFont::MemorySize() const {
  return static_cast<uint32_t>(sizeof(*this) + fits_.size() * sizeof(GlyphFit));
}

std::unique_ptr<BitmapCache> FauxFont::CreateBitmapCache(const Matrix& matrix, bool cached) const {
  return std::make_unique<parsers::OutlineBitmapCache>(*this, matrix, cached);
}

}  // namespace velloria::fonts::substitution

namespace velloria::pdf::text {

namespace {
bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }
}  // namespace

int32_t ChooseSubstituteFace(const store::Dictionary& descriptor, std::string_view baseFont) {
  const int32_t flags = descriptor.GetInteger("Flags", 0);
  // A subset tag (six capitals and '+') is not part of the name.
  if (baseFont.size() > 7 && baseFont[6] == '+') baseFont.remove_prefix(7);
  if ((flags & 4) && (flags & 32) == 0 && Contains(baseFont, "Symbol")) return 12;
  const float weight = descriptor.GetNumber("FontWeight", 0);
  const float stemV = descriptor.GetNumber("StemV", 0);
  const bool bold = (flags & 0x40000) || weight >= 600 || stemV >= 120 || Contains(baseFont, "Bold") ||
                    Contains(baseFont, "Black") || Contains(baseFont, "Heavy") || Contains(baseFont, "Semibold");
  const bool italic = (flags & 0x40) || descriptor.GetNumber("ItalicAngle", 0) != 0 ||
                      Contains(baseFont, "Italic") || Contains(baseFont, "Oblique");
  const int32_t style = (bold ? 1 : 0) + (italic ? 2 : 0);
  if (flags & 1) return 0 + style;  // Courier faces
  if (flags & 2) return 8 + (italic ? 2 : 0) + (bold ? 1 : 0);  // Times faces: Roman, Bold, Italic, BoldItalic
  return 4 + style;  // Helvetica faces
}

std::vector<fonts::substitution::FauxFont::GlyphFit> FitSubstituteGlyphs(
    int32_t face, const std::vector<std::string>& glyphNames, const std::array<uint32_t, 256>& glyphs,
    const SimpleWidthTable& widths) {
  using GlyphFit = fonts::substitution::FauxFont::GlyphFit;
  std::vector<GlyphFit> fits(glyphNames.size());
  std::vector<int32_t> target(glyphNames.size(), -1);
  for (size_t code = 0; code < 256; ++code) {
    const uint32_t g = glyphs[code];
    if (g >= target.size()) continue;
    const float asked = std::floor(widths[code] * 1000.0f + 0.001f);
    const int32_t w = asked <= 0 ? 0 : asked >= 65535 ? 65535 : static_cast<int32_t>(asked);
    target[g] = std::max(target[g], w);
  }
  for (size_t g = 0; g < fits.size(); ++g) {
    if (target[g] < 0) continue;  // no code reaches it
    if (target[g] == 0) {
      fits[g].scale = 0;
      continue;
    }
    const auto own = GetStandardWidth(face, glyphNames[g]);
    if (!own || *own == 0) continue;
    const float wanted = static_cast<float>(target[g]);
    const float scale = std::min(wanted / *own, kMaxSubstituteStretch);
    fits[g].scale = scale;
    // What the stretch cannot fill is split on both sides; the offset is in unscaled units.
    const float rest = wanted - *own * scale;
    if (rest > 0.5f) fits[g].offset = rest / 2 / scale;
  }
  return fits;
}

}  // namespace velloria::pdf::text
