// Measuring and drawing strings (UTF-8) in a rectangle through pango, with alignment and line-break
// modes. A secure string is drawn as bullets, one per character.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace mira::platform {

class GraphicsContext;

enum class TextAlignment : uint8_t { Left, Center, Right, Justified, Natural };
enum class LineBreakMode : uint8_t { ByWordWrapping, ByCharWrapping, ByClipping, ByTruncatingHead,
                                     ByTruncatingTail, ByTruncatingMiddle };

struct TextStyle {
  Ref<Font> font;  // the system font of 17 points when null
  Color color = Color::blackColor();
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;
  int numberOfLines = 0;  // 0: as many as fit
  bool secure = false;    // drawn and measured as bullets
};

// The size the text takes within `constraint` (a width or height of 0 is unbounded), rounded up to
// whole points.
Size measureText(std::string_view text, const TextStyle& style, Size constraint = {});
// Draws the text at the top of `rect` (top-left context); answers the size drawn.
Size drawText(GraphicsContext& ctx, std::string_view text, const Rect& rect, const TextStyle& style);
// The advance width of `text` on one unbroken line in `font`, in points and unrounded: metrics are
// not hinted and glyphs keep their fractional positions, so the width follows the font's advances
// at any size (twice the size, twice the width). For layouts that store widths at another scale
// than the one they measured at.
double measureTextAdvance(std::string_view text, const Font& font);
// The caret before the character at byte `index` (clamped to the text; a secure string counts its
// bullets) as laid out within `width` (0: one unbroken line), relative to the top left of the text:
// a rectangle of zero width and the line's height.
Rect caretRectForText(std::string_view text, const TextStyle& style, double width, size_t index);
// The byte index of the character boundary nearest to `point` (relative to the top left).
size_t characterIndexAtPoint(std::string_view text, const TextStyle& style, double width, Point point);

}  // namespace mira::platform
