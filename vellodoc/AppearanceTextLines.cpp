/*
 * Turns lines of text into content stream text: a line is split into runs, and a run gets its font
 * and colour, a relative move and its encoded bytes. Moves depend on how far the earlier runs
 * reached, so writeTextLine carries that distance from one line to the next. The font names it
 * collects are meant for addAppearanceFontResources, which looks them up in the document and
 * enters them in the form's resources.
 */
#include "vellodoc/AppearanceTextLines.h"

#include "vellodoc/AppearanceWriter.h"

#include "velloria/objectstore/IndirectObject.h"
#include "velloria/runtime/Error.h"

#include <cmath>

namespace vellodoc {

using velloria::pdf::store::Dictionary;

std::string defaultAppearanceText(std::string_view fontName, float size, float r, float g, float b) {
  std::string text;
  text.append("/").append(shortFontResourceName(fontName));
  text.append(" ").append(formatContentNumber(size)).append(" Tf");
  for (const float v : {r, g, b}) text.append(" ").append(formatContentNumber(v));
  text.append(" rg");
  return text;
}

bool encodeRun(const EncodedTextRun& run, std::string& bytes) {
  if (run.encoding == kPDFDocEncoding) return encodeCodesInPDFDocEncoding(run.codes, bytes);
  if (isUnicodeCMapName(run.encoding)) {
    // The whole run is checked before anything is appended, so an undecodable code leaves bytes as
    // they were.
    for (const uint32_t c : run.codes)
      if (c == kUndecodable) return false;
    appendUtf16Codes(run.codes, bytes);
    return true;
  }
  return false;
}

bool writeTextLine(AppearanceWriter& writer, const TextBox& box, const std::vector<std::optional<std::string>>& lines,
                   const std::vector<std::vector<float>>& widths, float lineHeight, float firstOffset, float size,
                   float r, float g, float b, std::set<std::string>& usedFonts) {
  bool first = true;
  float advanced = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // An absent line writes no move, so the next present line takes its place and no gap is left.
    if (!lines[i]) continue;
    float dx, dy;
    if (first) {
      dx = box.left;
      dy = box.top - lineHeight + std::abs(firstOffset);
    } else {
      // Td counts from the start of the last run, not of the line, so the way to that run is taken
      // back first: runs 30, 20 and 10 wide leave advanced at 50, and the next line moves by -50.
      dx = advanced > 0 ? -advanced : 0;
      dy = -lineHeight;
    }
    first = false;
    std::vector<EncodedTextRun> runs;
    appendEncodedText(*lines[i], runs);
    if (runs.empty()) {
      writeTextMove(writer, dx, dy);
      advanced = 0;
      continue;
    }
    const std::vector<float> noWidths;
    const std::vector<float>& lineWidths = i < widths.size() ? widths[i] : noWidths;
    size_t position = 0;
    float previousWidth = 0;
    advanced = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
      const EncodedTextRun& run = runs[k];
      writer.put(defaultAppearanceText(run.fontName, size, r, g, b));
      writer.put("\n");
      if (k == 0) writeTextMove(writer, dx, dy);
      else writeTextMove(writer, previousWidth, 0);
      std::string bytes;
      if (!encodeRun(run, bytes)) return false;
      writeShowText(writer, bytes, true);
      float width = 0;
      // position runs on across the runs because the widths are counted per line; codes past the
      // end of the widths add nothing.
      for (size_t n = 0; n < run.codes.size(); ++n, ++position)
        if (position < lineWidths.size()) width += lineWidths[position];
      usedFonts.insert(run.fontName);
      if (k + 1 < runs.size()) advanced += width;
      previousWidth = width;
    }
  }
  return true;
}

void addAppearanceFontResources(Dictionary form, velloria::pdf::store::Store& store,
                                const std::set<std::string>& usedFonts) {
  const auto resources = form.GetOptionalDictionary("Resources");
  if (!resources) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  Dictionary res = *resources;
  if (!res.Get("Font").IsDictionary()) res.Remove("Font");
  Dictionary fonts = res.GetOrCreateDictionary("Font");
  for (const std::string& name : usedFonts) {
    const Dictionary font = getDocumentAppearanceFont(store, name, encodingForFontName(name));
    // The entry is written as a reference, so a font without an indirect object has to be left
    // out.
    if (font.IsNull() || !font.indirectObject()) continue;
    const auto own = font.GetOptionalName("Name");
    const std::string key = own ? std::string(own->bytes()) : shortFontResourceName(name);
    fonts.Remove(key);
    fonts.SetReference(key, font.indirectObject()->reference());
  }
}

}  // namespace vellodoc
