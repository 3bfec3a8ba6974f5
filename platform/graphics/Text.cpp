/*
 * Turns UTF-8 strings into pango layouts to measure them, draw them and convert between byte
 * offsets and caret positions. Configure applies a TextStyle and a box to a layout and answers a
 * line limit, which Extent needs to turn the laid-out lines into a size; measuring and drawing
 * both run these two in that order, so equal boxes give equal sizes. The caret functions go
 * through Configure too, with the line limit lifted, and translate offsets because a secure string
 * is laid out as bullets. measureTextAdvance bypasses Configure and keeps one context per thread.
 */
#include "platform/graphics/Text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

#include "platform/graphics/GraphicsContext.h"

namespace mira::platform {

namespace {

std::string Bullets(std::string_view text) {
  size_t chars = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte é adds one
  // bullet, not two. ShownIndex and TextIndex count the same way and must stay in step with this.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  std::string out;
  for (size_t i = 0; i < chars; ++i) out += "\u2022";
  return out;
}

// Answers the number of lines shown (0: all).
int Configure(PangoLayout* layout, std::string_view text, const TextStyle& style, Size constraint) {
  const Ref<Font> font = style.font ? style.font : Font::systemFontOfSize(17);
  PangoFontDescription* desc = pango_font_description_from_string(font->pangoDescription().c_str());
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  const std::string shown = style.secure ? Bullets(text) : std::string(text);
  pango_layout_set_text(layout, shown.data(), int(shown.size()));
  const bool wraps = style.lineBreakMode == LineBreakMode::ByWordWrapping ||
                     style.lineBreakMode == LineBreakMode::ByCharWrapping;
  // Pango takes lengths in units of 1/PANGO_SCALE point. With a width of 0 the call is skipped and
  // a new layout stays unbounded.
  if (constraint.width > 0) pango_layout_set_width(layout, int(constraint.width * PANGO_SCALE));
  // Word wrapping falls back to breaking inside a word when the word alone is wider than the line.
  pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR
                                                                                    : PANGO_WRAP_WORD_CHAR);
  if (style.lineBreakMode == LineBreakMode::ByCharWrapping) {
    // Breaking between any two characters (a link, a code) adds no hyphen of its own: the lines
    // show the text as it stands, to be read or typed again.
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, and the layout takes its own reference to the
    // list, so only the list is released here.
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  PangoEllipsizeMode ell = PANGO_ELLIPSIZE_NONE;
  if (style.lineBreakMode == LineBreakMode::ByTruncatingHead) ell = PANGO_ELLIPSIZE_START;
  if (style.lineBreakMode == LineBreakMode::ByTruncatingTail) ell = PANGO_ELLIPSIZE_END;
  if (style.lineBreakMode == LineBreakMode::ByTruncatingMiddle) ell = PANGO_ELLIPSIZE_MIDDLE;
  if (constraint.width > 0) pango_layout_set_ellipsize(layout, ell);
  // Clipped text goes back to unbounded width: it stays on one line running past the box, and
  // drawText's clip cuts it at the edge.
  if (!wraps && constraint.width > 0 && ell == PANGO_ELLIPSIZE_NONE) pango_layout_set_width(layout, -1);
  int lines = style.numberOfLines;
  if (!wraps && lines == 0) lines = 1;
  if (constraint.height > 0) {
    // The lines whose bottom is in the box, a quarter of a line's height allowed over: the layout's
    // own lines can be a little shorter than the font's line height, so a box measured for n lines
    // holds n lines however many n is.
    const double slack = 0.25 * font->lineHeight();
    // With a line height of 20 the slack is 5, so in a box 40 high, lines ending at 19, 38 and 57
    // give a fit of 2, since 57 is over 45. At least one line counts even when the box is lower
    // than that.
    int fit = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoRectangle line;
      pango_layout_iter_get_line_extents(it, nullptr, &line);
      if (double(line.y + line.height) / PANGO_SCALE > constraint.height + slack) break;
      ++fit;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    fit = std::max(1, fit);
    lines = lines > 0 ? std::min(lines, fit) : fit;
  }
  // A negative height means a number of lines to pango, but it takes effect only when ellipsizing.
  // Wrapped text keeps its surplus lines in the layout, which is why the limit is also returned
  // for Extent to apply.
  if (lines > 0 && constraint.width > 0) pango_layout_set_height(layout, -lines);
  switch (style.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    // Justifying stretches the wrapped lines; the fall through to left alignment places those that
    // are not stretched, such as a paragraph's last.
    case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); [[fallthrough]];
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
  }
  return lines;
}

// Options that keep text the same on every machine: grey anti-aliasing, no hinting of metrics.
void SetFontOptions(PangoContext* pc) {
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pc, fo);
  cairo_font_options_destroy(fo);
}

Size Extent(PangoLayout* layout, Size constraint, int lineLimit) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double h = double(logical.height) / PANGO_SCALE;
  if (lineLimit > 0 && pango_layout_get_line_count(layout) > lineLimit) {
    // Only the lines that are shown count.
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    for (int i = 1; i < lineLimit; ++i) pango_layout_iter_next_line(it);
    PangoRectangle line;
    pango_layout_iter_get_line_extents(it, nullptr, &line);
    h = double(line.y + line.height) / PANGO_SCALE;
    pango_layout_iter_free(it);
  }
  double w = double(logical.width) / PANGO_SCALE;
  if (constraint.width > 0) w = std::min(w, constraint.width);
  if (constraint.height > 0) h = std::min(h, constraint.height);
  // The small subtraction keeps floating-point noise from adding a point: 20.0000000001 gives 20,
  // while one pango unit over 20 still gives 21.
  return {std::ceil(w - 1e-9), std::ceil(h - 1e-9)};
}

}  // namespace

Size measureText(std::string_view text, const TextStyle& style, Size constraint) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* pc = pango_font_map_create_context(map);
  SetFontOptions(pc);
  PangoLayout* layout = pango_layout_new(pc);
  const int lines = Configure(layout, text, style, constraint);
  const Size s = Extent(layout, constraint, lines);
  g_object_unref(layout);
  g_object_unref(pc);
  return s;
}

double measureTextAdvance(std::string_view text, const Font& font) {
  if (text.empty()) return 0;
  // One context per thread: pango contexts are not shared between threads.
  thread_local PangoContext* pc = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    SetFontOptions(c);
    // Rounded glyph positions would make the sum of the advances depend on the size, and widths
    // would no longer scale with the font.
    pango_context_set_round_glyph_positions(c, FALSE);
    return c;
  }();
  PangoLayout* layout = pango_layout_new(pc);
  PangoFontDescription* desc = pango_font_description_from_string(font.pangoDescription().c_str());
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  pango_layout_set_width(layout, -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return double(logical.width) / PANGO_SCALE;
}

Size drawText(GraphicsContext& ctx, std::string_view text, const Rect& rect, const TextStyle& style) {
  cairo_t* cr = ctx.cairo();
  cairo_save(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  SetFontOptions(pango_layout_get_context(layout));
  // The layout must be told that its context's font options changed, or it may keep using what it
  // computed with the former ones.
  pango_layout_context_changed(layout);
  // Configure reads a width of 0 as unbounded, so an empty or negative width is raised to 1 to
  // keep the text bounded.
  const Size constraint{std::max(rect.size.width, 1.0), rect.size.height};
  const int lines = Configure(layout, text, style, constraint);
  const Size s = Extent(layout, constraint, lines);
  // cairo_save does not set the current path aside; a path left by the caller would otherwise join
  // the clip rectangle.
  cairo_new_path(cr);
  // Lines past the limit are not drawn.
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, std::min(rect.size.height, s.height));
  cairo_clip(cr);
  cairo_set_source_rgba(cr, style.color.red, style.color.green, style.color.blue, style.color.alpha);
  // Clipping consumed the path and its current point, so the layout's top left corner is set
  // afterwards.
  cairo_move_to(cr, rect.origin.x, rect.origin.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
  return s;
}

}  // namespace mira::platform

namespace mira::platform {

namespace {

// A layout of the text as drawText lays it out, released with the holder.
struct Layout {
  PangoContext* pc = nullptr;
  PangoLayout* layout = nullptr;
  // The text as laid out, bullets when secure; characterIndexAtPoint walks its bytes.
  std::string shown;
  Layout(std::string_view text, const TextStyle& style, double width) {
    pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    SetFontOptions(pc);
    layout = pango_layout_new(pc);
    TextStyle st = style;
    // Lifts the caller's limit so that wrapped text has all its lines here; Configure still gives
    // the modes that do not wrap one line.
    st.numberOfLines = 0;
    if (width <= 0) st.lineBreakMode = LineBreakMode::ByClipping;
    Configure(layout, text, st, {std::max(width, 0.0), 0});
    shown = pango_layout_get_text(layout);
  }
  ~Layout() {
    g_object_unref(layout);
    g_object_unref(pc);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
};

// Byte offsets between the text and its shown form (bullets are three bytes each).
size_t ShownIndex(std::string_view text, const TextStyle& style, size_t index) {
  // In a secure "é1", index 2 (before the 1) has one character start before it and gives 3, the
  // end of the first bullet.
  index = std::min(index, text.size());
  if (!style.secure) return index;
  size_t chars = 0;
  for (size_t i = 0; i < index; ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return chars * 3;
}

size_t TextIndex(std::string_view text, const TextStyle& style, size_t shown) {
  if (!style.secure) return std::min(shown, text.size());
  // The inverse of ShownIndex: in a secure "é1", offset 3 asks for character 1, found at byte 2.
  // An offset past the last bullet gives the end of the text.
  size_t want = shown / 3, chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == want) return i;
      ++chars;
    }
  }
  return text.size();
}

}  // namespace

Rect caretRectForText(std::string_view text, const TextStyle& style, double width, size_t index) {
  Layout l(text, style, width);
  PangoRectangle strong;
  // Only the strong cursor is asked for, the one for text in the paragraph's base direction.
  pango_layout_get_cursor_pos(l.layout, int(ShownIndex(text, style, index)), &strong, nullptr);
  return Rect::make(double(strong.x) / PANGO_SCALE, double(strong.y) / PANGO_SCALE, 0, double(strong.height) / PANGO_SCALE);
}

size_t characterIndexAtPoint(std::string_view text, const TextStyle& style, double width, Point point) {
  Layout l(text, style, width);
  int index = 0, trailing = 0;
  // A point outside the text still gives the closest position, so the result, which only tells
  // inside from outside, is not checked.
  pango_layout_xy_to_index(l.layout, int(point.x * PANGO_SCALE), int(point.y * PANGO_SCALE), &index, &trailing);
  size_t shown = size_t(std::max(0, index));
  // Past the middle of a character: the boundary after it.
  while (trailing-- > 0 && shown < l.shown.size()) {
    // Leaves the current lead byte, then skips continuation bytes, so a three-byte bullet moves
    // the offset from 0 to 3. Trailing can exceed 1 when several characters form one grapheme.
    ++shown;
    while (shown < l.shown.size() && (static_cast<unsigned char>(l.shown[shown]) & 0xC0) == 0x80) ++shown;
  }
  return TextIndex(text, style, shown);
}

}  // namespace mira::platform
