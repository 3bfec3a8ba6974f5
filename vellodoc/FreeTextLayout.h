// The line layout a host hands a free-text comment (properties 39, 41, 42 and 43): the text broken
// into lines that fit the box, each code point measured with the width its appearance font
// declares, so that the text sits where it was measured. Used by `mira` and the tests; the screens
// lay out with their own text stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vqt {
class Dict;
}

namespace vellodoc {

struct FreeTextLayout {
  std::vector<std::string> lines;
  std::vector<std::vector<float>> advances;  // per line, one advance in points per code point
  float lineHeight = 0;
  float descent = 0;
};

// Breaks at line feeds, then at spaces where a line would pass `width` (within a word, or in text
// without spaces, at the last code point that fits).
FreeTextLayout layoutFreeText(std::string_view text, float width, float size);

// Puts the layout into a comment property dictionary.
void putFreeTextLayout(const FreeTextLayout& layout, vqt::Dict& properties);

}  // namespace vellodoc
