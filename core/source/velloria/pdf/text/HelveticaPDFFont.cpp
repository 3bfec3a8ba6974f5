/*
 * Builds a complete Helvetica font without any font dictionary, taking glyphs, widths and Unicode
 * values from the same StandardEncoding names so that they agree code by code. All of it is set up
 * in the constructor.
 */
#include "velloria/pdf/text/HelveticaPDFFont.h"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/SimpleToUnicodeCharCodeMap.h"
#include "velloria/pdf/text/StandardFontPrograms.h"
#include "velloria/pdf/text/StandardFonts.h"

namespace velloria::pdf::text {

namespace {
const float kNoBBox[4] = {0, 0, 0, 0};
constexpr int32_t kHelvetica = 4;
}  // namespace

HelveticaPDFFont::HelveticaPDFFont() {
  // Made before the face is loaded, so the map exists even when the constructor returns early.
  unicode_ = std::make_shared<SimpleToUnicodeCharCodeMap>(GetEncodingGlyphNames("StandardEncoding"));
  program_ = CreateStandardFontProgram(kHelvetica);
  if (!program_) {
    valid_ = false;
    return;
  }
  auto info = std::make_unique<SimpleGlyphInfo>();
  const std::vector<std::string> names = program_->GetGlyphNames();
  // The views point into names, which must stay alive through the mapping.
  const std::vector<std::string_view> views(names.begin(), names.end());
  const char* const* standard = GetEncodingGlyphNames("StandardEncoding");
  MapCodesToGlyphsByName(info->glyphs, views, standard);
  for (size_t c = 0; c < 256; ++c) {
    const auto w = standard[c] ? GetStandardWidth(kHelvetica, standard[c]) : std::nullopt;
    // Thousandths of an em become text space: 556 is stored as 0.556. Codes without a name or
    // known width get 0.
    info->widths[c] = w ? *w * 0.001f : 0;
  }
  glyph_info_ = std::move(info);
}

const float* HelveticaPDFFont::GetTextSpaceBBox() const { return program_ ? program_->GetFontBBox() : kNoBBox; }

uint32_t HelveticaPDFFont::MemorySize() const {
  return 52 + (program_ ? 32 : 0) + (glyph_info_ ? glyph_info_->MemorySize() : 0);
}

FontKey HelveticaPDFFont::GetFontKey() const { return FontKey{std::numeric_limits<int64_t>::max(), 0}; }

}  // namespace velloria::pdf::text
