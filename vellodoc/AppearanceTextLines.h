// Writing the text lines of a generated appearance run by run, each run in its own font and
// encoding, and registering the fonts the lines used in the form's resources.
#pragma once

#include "vellodoc/AppearanceFonts.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellodoc {

class AppearanceWriter;

// The box of the lines: left, bottom, right, top.
struct TextBox {
  float left = 0, bottom = 0, right = 0, top = 0;
};

// Writes `lines` (one UTF-8 string per line; absent lines are skipped) inside a text object the
// caller opened. `widths` holds each line's advance per character, counted from the line's
// start. Each run gets its font-and-colour line, a move and its bytes; the fonts used join
// `usedFonts`. False as soon as a run cannot be encoded (what came before stays written).
bool writeTextLine(AppearanceWriter& writer, const TextBox& box, const std::vector<std::optional<std::string>>& lines,
                   const std::vector<std::vector<float>>& widths, float lineHeight, float firstOffset, float size,
                   float r, float g, float b, std::set<std::string>& usedFonts);

// Appends the bytes of one run in its encoding; false when a code point cannot be written.
bool encodeRun(const EncodedTextRun& run, std::string& bytes);

// The default-appearance text of a font: "/Helv 12 Tf 0 0 1 rg".
std::string defaultAppearanceText(std::string_view fontName, float size, float r, float g, float b);

// Enters every used font in the form's /Resources /Font under its resource name. The form must
// have /Resources (engine error 2 otherwise).
void addAppearanceFontResources(velloria::pdf::store::Dictionary form, velloria::pdf::store::Store& store,
                                const std::set<std::string>& usedFonts);

}  // namespace vellodoc
