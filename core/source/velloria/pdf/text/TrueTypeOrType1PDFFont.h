// Simple fonts (/Subtype Type1, MMType1, TrueType and core): one byte per code, the glyph chosen
// through the encoding and the program, the advance from /Widths or the standard metrics.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "velloria/pdf/text/PDFFont.h"

namespace velloria::pdf::text {

class TrueTypeOrType1PDFFont final : public NormalPDFFont {
 public:
  // Builds the font: descriptor metrics, the embedded program (else the standard font's program,
  // else a substitute drawn from the descriptor), the glyph of each code and the widths.
  // error 2 for a malformed descriptor or a missing /BaseFont. An embedded TrueType program whose
  // font has readable /Widths waits until glyphs are needed (see PDFFont::text_glyph_info) when
  // the font is valid whatever the program holds and the glyph set-up cannot fail on the
  // dictionary's data.
  explicit TrueTypeOrType1PDFFont(const store::Dictionary& dict);

  // The descriptor's clamped values; without a descriptor those of the standard font /BaseFont
  // names (error 2 when it names none).
  std::pair<float, float> GetAscentDescent() const override;
  // The descriptor's /FontBBox; without a descriptor the standard font's box.
  std::array<float, 4> GetFontBBox() const override;

  // Standard-font index of /BaseFont (14: none).
  int32_t standard_index() const { return standard_index_; }
  // True when the program was embedded in the file (read if it waits).
  bool embedded() const {
    GetFontProgram();
    return embedded_;
  }
  // True when the program is a substitute drawn from the font descriptor (read if it waits).
  bool substituted() const {
    GetFontProgram();
    return substituted_;
  }

 protected:
  // The Unicode map of the font dictionary (/ToUnicode, the encoding, or the program's own
  // encoding); null when the dictionary's data cannot give one.
  std::shared_ptr<const CharCodeMap> BuildToUnicodeMap() const override;

 private:
  // The font with its program read at once (`programMayWait` false) or, when it can, left waiting.
  TrueTypeOrType1PDFFont(const store::Dictionary& dict, bool programMayWait);
  void ReadPendingProgram() const override;
  // True when the text of the font does not depend on its embedded program (see the constructor);
  // reads only the head of the program's data.
  bool ProgramCanWait(const store::Dictionary& descriptor) const;
  // The advances of /Widths; false when it is missing or cannot be read.
  bool ReadWidthsOfDictionary(SimpleWidthTable& widths, const store::Dictionary& descriptor) const;
  // The program, the glyph of each code and the widths (the constructor's work past the metrics).
  void ReadProgram(const store::Optional<store::Dictionary>& descriptor);
  void SetUpWidths(SimpleGlyphInfo& info, const store::Optional<store::Dictionary>& descriptor);

  int32_t standard_index_ = 14;
  bool embedded_ = false;
  bool substituted_ = false;
  // Set (under pending_mutex_) while a thread reads the program that waits; the threads that ask
  // for it meanwhile wait on program_read_ when they may (see ReadPendingProgram).
  mutable bool program_reading_ = false;
  mutable std::condition_variable program_read_;
};

// Fills the glyph of each code of a simple font whose program is `program`: programs that select
// glyphs through a cmap (TrueType) take the cmap route with the encoding kind of /Encoding and then
// /Differences through the program's glyph names; the others go by glyph names through
// SetUpSimpleEncoding. `builtinOverride`, when given, replaces the program's own encoding.
void SetUpTrueTypeOrType1Encoding(std::array<uint32_t, 256>& glyphs, const fonts::Font& program,
                                  const store::Dictionary& fontDict, bool symbolic,
                                  const char* const* builtinOverride);

// Advance widths (text space) of the given glyphs taken from the program itself: the horizontal
// metrics of a TrueType program, the standard metrics by glyph name for the installed faces, or the
// charstring widths of a CFF or Type 1 program. false when the program cannot answer them.
bool ProgramAdvances(SimpleWidthTable& widths, const std::array<uint32_t, 256>& glyphs, const fonts::Font& program);

// True when a substitute drawn from the descriptor can show the font's encoding: always for a
// non-symbolic font; for a symbolic one only with a standard encoding name (not StandardEncoding)
// or an encoding dictionary without /Differences.
bool CanSubstituteEncoding(const store::Dictionary& fontDict, bool symbolic);

}  // namespace velloria::pdf::text
