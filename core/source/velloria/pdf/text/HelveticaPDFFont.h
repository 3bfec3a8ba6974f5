// The built-in Helvetica: the font that text is set in when a content stream selects a font
// resource that does not exist.
#pragma once

#include "velloria/pdf/text/PDFFont.h"

namespace velloria::pdf::text {

class HelveticaPDFFont final : public PDFFont {
 public:
  // The installed Helvetica face with StandardEncoding, Helvetica's widths and the Unicode values of
  // StandardEncoding. Without the face the font is still made, with valid() false.
  HelveticaPDFFont();

  std::pair<float, float> GetAscentDescent() const override { return {718, -207}; }
  std::array<float, 4> GetFontBBox() const override { return {-166, -225, 1000, 931}; }
  const float* GetTextSpaceBBox() const override;
  const std::shared_ptr<fonts::Font>& GetFontProgram() const override { return program_; }
  uint32_t MemorySize() const override;
  // The largest signed 64-bit identity, which no dictionary has.
  FontKey GetFontKey() const override;
  // Unicode values of the StandardEncoding glyph names, built with the font (never cached).
  std::shared_ptr<const CharCodeMap> GetToUnicodeMap(ToUnicodeMapCache&) const override { return unicode_; }

 private:
  std::shared_ptr<fonts::Font> program_;
  std::shared_ptr<const CharCodeMap> unicode_;
};

}  // namespace velloria::pdf::text
