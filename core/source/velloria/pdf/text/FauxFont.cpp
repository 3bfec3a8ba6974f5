/*
 * Stands in for simple fonts without an embedded program by fitting an installed face to the
 * widths the PDF asks for. ChooseSubstituteFace picks the face from the descriptor and font name,
 * and FitSubstituteGlyphs works out a scale, an offset and possibly a capital shape for each
 * glyph. FauxFont applies those fits when an outline is requested and otherwise relies on the base
 * program. The fits are indexed by the base program's glyph numbers, so the names they are
 * computed from must be in that order.
 */
#include "velloria/pdf/text/FauxFont.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "velloria/fonts/CFF.h"
#include "velloria/fonts/CFFBitmapCache.h"
#include "velloria/pdf/text/StandardFonts.h"

namespace velloria::fonts::substitution {

FauxFont::FauxFont(std::shared_ptr<const Font> base, std::vector<GlyphFit> fits)
    : Font(base->store()), base_(std::move(base)), fits_(std::move(fits)) {
  const float* b = base_->GetFontBBox();
  // Starting at 1 means that fits which only compress leave the box unchanged. With a widest scale
  // of 1.25, left and right edges of -166 and 1000 become -207.5 and 1250.
  float widest = 1;
  for (const GlyphFit& f : fits_) widest = std::max(widest, f.scale);
  bbox_[0] = std::min(b[0], b[0] * widest);
  bbox_[1] = b[1];
  bbox_[2] = std::max(b[2], b[2] * widest);
  bbox_[3] = b[3];
}

const FauxFont::GlyphFit& FauxFont::fit(uint32_t glyph) const {
  // Glyphs beyond the fits get the default fit, which is the base glyph unscaled.
  static const GlyphFit kAsDrawn{};
  return glyph < fits_.size() ? fits_[glyph] : kAsDrawn;
}

void FauxFont::GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const {
  const GlyphFit& f = fit(glyph);
  if (f.scale == 0) {
    answer = Matrix{};
    return;
  }
  const uint32_t shape = f.shape == kOwnShape ? glyph : f.shape;
  Matrix m = matrix;
  // a and b carry the glyph's x axis, c and d its y axis. Scaling them applies the fit in glyph
  // space, before any rotation in the matrix, and leaves the origin in place.
  m.a *= f.scale;
  m.b *= f.scale;
  m.c *= f.yScale;
  m.d *= f.yScale;
  if (f.offset != 0) {
    if (const auto* cff = dynamic_cast<const parsers::CFF*>(base_.get())) {
      cff->GetCharstringOutline(path, answer, shape, m, nullptr, &f.offset);
      return;
    }
  }
  base_->GetGlyphOutline(path, answer, shape, m);
}

uint32_t FauxFont::MemorySize() const {
  // The base program is shared and not counted here.
  return static_cast<uint32_t>(sizeof(*this) + fits_.size() * sizeof(GlyphFit));
}

std::unique_ptr<BitmapCache> FauxFont::CreateBitmapCache(const Matrix& matrix, bool cached) const {
  // Built on this object, not on the base, so that bitmaps come from the fitted outlines.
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
  // Tested before the style, since the Symbol face has no bold or italic forms.
  if ((flags & 4) && (flags & 32) == 0 && Contains(baseFont, "Symbol")) return 12;
  const store::Object fontWeight = descriptor.Get("FontWeight");  // optional hint: ignored unless a number
  const float weight = fontWeight.IsNumber() ? fontWeight.NumberValue() : 0;
  const float stemV = descriptor.GetNumber("StemV", 0);
  // The name search is case-sensitive, which is why Semibold is listed beside Bold.
  const bool bold = (flags & 0x40000) || weight >= 600 || stemV >= 120 || Contains(baseFont, "Bold") ||
                    Contains(baseFont, "Black") || Contains(baseFont, "Heavy") || Contains(baseFont, "Semibold");
  const bool italic = (flags & 0x40) || descriptor.GetNumber("ItalicAngle", 0) != 0 ||
                      Contains(baseFont, "Italic") || Contains(baseFont, "Oblique");
  const int32_t style = (bold ? 1 : 0) + (italic ? 2 : 0);
  // Fixed pitch is tested before serif, so a font with both flags becomes Courier. A serif font
  // that is italic but not bold gets 8 + 2 = 10.
  if (flags & 1) return 0 + style;  // Courier faces
  if (flags & 2) return 8 + (italic ? 2 : 0) + (bold ? 1 : 0);  // Times faces: Roman, Bold, Italic, BoldItalic
  return 4 + style;  // Helvetica faces
}

std::string CapitalGlyphName(std::string_view name) {
  // Pairs whose capital is not just a changed first letter; an empty capital means that there is
  // none.
  static const std::pair<std::string_view, std::string_view> kSpecial[] = {
      {"ae", "AE"}, {"oe", "OE"}, {"ij", "IJ"}, {"dotlessi", ""}, {"germandbls", ""}};
  for (const auto& [lower, upper] : kSpecial) {
    if (name == lower) return std::string(upper);
  }
  // A lowercase letter, alone or with an accent or mark named after it.
  static const std::string_view kMarks[] = {"acute", "grave", "circumflex", "dieresis", "tilde", "ring",
                                            "cedilla", "caron", "slash", "breve", "macron", "ogonek",
                                            "dotaccent", "hungarumlaut", "commaaccent", "stroke"};
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return {};
  const std::string_view rest = name.substr(1);
  // The names listed here are letters that do not all split into a letter and a mark. "eacute"
  // passes as e + acute, while "one" fails because "ne" is no mark.
  bool letter = rest.empty() || name == "eth" || name == "thorn" || name == "lslash" || name == "eng";
  for (std::string_view mark : kMarks) letter = letter || rest == mark;
  if (!letter) return {};
  std::string capital(name);
  capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
  return capital;
}

namespace {
// Cap height and x-height of the faces standing for the Latin standard fonts.
struct FaceHeights {
  float cap, x;
};
// Thousandths of an em. The Symbol face also lands on the last line, but its heights go unused
// because it gets no capital forms.
FaceHeights HeightsOf(int32_t face) {
  if (face >= 0 && face <= 3) return {572, 434};  // Courier faces
  if (face >= 8 && face <= 11) return {662, 450};  // Times faces
  return {718, 532};  // Helvetica faces
}
}  // namespace

std::vector<fonts::substitution::FauxFont::GlyphFit> FitSubstituteGlyphs(
    int32_t face, const std::vector<std::string>& glyphNames, const std::array<uint32_t, 256>& glyphs,
    const SimpleWidthTable& widths, int32_t flags, float xHeight) {
  using GlyphFit = fonts::substitution::FauxFont::GlyphFit;
  std::vector<GlyphFit> fits(glyphNames.size());
  const bool capitals = (flags & (kAllCapFlag | kSmallCapFlag)) != 0 && face != 12;
  std::map<std::string_view, uint32_t> byName;
  if (capitals) {
    // The keys are views into glyphNames; emplace keeps the first glyph of a repeated name.
    for (size_t g = 0; g < glyphNames.size(); ++g) byName.emplace(glyphNames[g], static_cast<uint32_t>(g));
  }
  const FaceHeights heights = HeightsOf(face);
  // Capping at the cap height keeps small capitals from growing taller than capitals. Times
  // without a usable xHeight gives 450 / 662, about 0.68.
  const float smallCapScale = (xHeight > 0 ? std::min(xHeight, heights.cap) : heights.x) / heights.cap;
  // -1 marks a glyph that no code reaches, as distinct from 0, a glyph asked to have no width.
  std::vector<int32_t> target(glyphNames.size(), -1);
  for (size_t code = 0; code < 256; ++code) {
    const uint32_t g = glyphs[code];
    if (g >= target.size()) continue;
    // The small addition keeps a width that floating point left just short, such as 555.9999, from
    // dropping to 555.
    const float asked = std::floor(widths[code] * 1000.0f + 0.001f);
    // Clamped before the cast, because converting an out-of-range float to an integer is
    // undefined.
    const int32_t w = asked <= 0 ? 0 : asked >= 65535 ? 65535 : static_cast<int32_t>(asked);
    target[g] = std::max(target[g], w);
  }
  for (size_t g = 0; g < fits.size(); ++g) {
    if (target[g] < 0) continue;  // no code reaches it
    if (target[g] == 0) {
      fits[g].scale = 0;
      continue;
    }
    std::string_view shapeName = glyphNames[g];
    if (capitals) {
      const std::string capital = CapitalGlyphName(glyphNames[g]);
      const auto it = capital.empty() ? byName.end() : byName.find(capital);
      if (it != byName.end()) {
        fits[g].shape = it->second;
        // Taken from the map because the local capital string ends with this block.
        shapeName = it->first;
        if (flags & kSmallCapFlag) fits[g].yScale = smallCapScale;
      }
    }
    // Measures the shape that will be drawn, so a replaced letter is fitted by its capital's
    // width. An unknown or zero width keeps scale 1 and avoids a division by zero.
    const auto own = GetStandardWidth(face, shapeName);
    if (!own || *own == 0) continue;
    const float wanted = static_cast<float>(target[g]);
    // With an own width of 556, asking 500 gives about 0.9. Asking 800 would need 1.44 and is held
    // at 1.25, which fills 695; the remaining 105 gives an offset of 105 / 2 / 1.25 = 42.
    const float scale = std::min(wanted / *own, kMaxSubstituteStretch);
    fits[g].scale = scale;
    // What the stretch cannot fill is split on both sides; the offset is in unscaled units.
    const float rest = wanted - *own * scale;
    // Half a unit or less is treated as rounding and not centred.
    if (rest > 0.5f) fits[g].offset = rest / 2 / scale;
  }
  return fits;
}

}  // namespace velloria::pdf::text
