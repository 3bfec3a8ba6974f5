// The line layout of free-text comments: a UTF-8 text broken into lines that fit an available
// width, by paragraphs (every CR and LF ends one) and a bisection over each paragraph's prefixes,
// preferring to break at the last space that fits. Positions are byte indexes; every cut is moved
// forward to the start of a character, so a character is never split. Widths come from a
// measurer in one scale with the available width and the font size (the handler measures in view
// pixels with the platform font).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoreader {

// The width of `text` on one unbroken line at `fontSize`.
using PVTextWidthMeasurer = std::function<double(std::string_view text, float fontSize)>;

// The first byte index at or after `index` that starts a character (is no continuation byte
// 0x80..0xBF); the text's length when none does. Negative indexes count as 0.
size_t nextCharStart(std::string_view text, int64_t index);

class PVFreeTextLayout {
 public:
  explicit PVFreeTextLayout(PVTextWidthMeasurer measure) : measure_(std::move(measure)) {}

  // Appends the lines of `text` to `lines`: no line for an empty text, none for a trailing line
  // end, one empty line for each empty paragraph.
  void layoutTextLines(std::string_view text, float width, std::vector<std::string>& lines, float fontSize) const;
  // The break of `line` searched in [low, high]: the index of the break (the space left out
  // between the lines, or the last byte kept when breaking inside a word), -1 when not even one
  // character fits. `fit` and `fitWidth` get the line that fits and its width.
  int32_t findLineBreak(std::string_view line, float width, int32_t low, int32_t high, std::string& fit,
                        float& fitWidth, float fontSize) const;
  // Moves a break `s` forward over a run of spaces that directly follows the prefix ending at the
  // character that holds byte `mid`.
  static void extendBreakOverSpaces(std::string_view line, int32_t mid, int32_t& s);
  // The width of each character of `line`, one entry per UTF-8 character, in the measurer's scale.
  std::vector<float> characterWidths(std::string_view line, float fontSize) const;

 private:
  float measure(std::string_view text, float fontSize) const {
    return static_cast<float>(measure_(text, fontSize));
  }
  PVTextWidthMeasurer measure_;
};

}  // namespace talvoreader
