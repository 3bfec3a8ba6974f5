#include "forms/QorLineSplitter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "forms/QorFieldPango.h"
#include "forms/QorTextBasedFieldFonts.h"

namespace talvoreader {

class QorLineSplitterImpl {
 public:
  std::optional<std::string> text;
  std::optional<std::string> fontDescription;
};

namespace {

bool isLineBreak(gunichar c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The end of `line` once its trailing line breaks (and, when asked, white space) are dropped.
size_t keptEnd(std::string_view line, bool trimWhitespace) {
  size_t end = line.size();
  while (end > 0) {
    const char* prev = g_utf8_find_prev_char(line.data(), line.data() + end);
    if (!prev) break;
    const gunichar c = g_utf8_get_char_validated(prev, static_cast<gssize>(line.data() + end - prev));
    const bool drop = c < 0x110000 && (isLineBreak(c) || (trimWhitespace && g_unichar_isspace(c)));
    if (!drop) break;
    end = size_t(prev - line.data());
  }
  return end;
}

}  // namespace

QorLineSplitter::QorLineSplitter() : mImpl(std::make_unique<QorLineSplitterImpl>()) {}
QorLineSplitter::~QorLineSplitter() = default;

void QorLineSplitter::setText(const zq::String& text) {
  // pango takes valid UTF-8 only: anything else is shown as replacement characters.
  const std::string bytes(text.view());
  gchar* valid = g_utf8_make_valid(bytes.c_str(), static_cast<gssize>(bytes.size()));
  mImpl->text = std::string(valid);
  g_free(valid);
}

void QorLineSplitter::setFont(const zq::String& pdfFontName, float size) {
  const zq::String name = getPlatformFontName(pdfFontName);
  if (!name.isNull() && platformFontExists(name.view()) && std::isfinite(size) && size > 0)
    mImpl->fontDescription = fieldtext::fontDescription(std::string(name.view()), std::min(size, 10000.0f));
  else
    mImpl->fontDescription = fieldtext::fontDescription(std::string(), 12);
}

void QorLineSplitter::splitTextIntoLines(float width, bool trimWhitespace, std::vector<zq::String>& lines) {
  lines.clear();
  if (!mImpl->text || !mImpl->fontDescription || mImpl->text->empty()) return;
  const std::string& text = *mImpl->text;
  PangoLayout* layout = pango_layout_new(fieldtext::threadContext());
  PangoFontDescription* fd = pango_font_description_from_string(mImpl->fontDescription->c_str());
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  pango_layout_set_text(layout, text.data(), static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)));
  const double w = std::isfinite(width) ? std::clamp(double(width), 0.0, double(INT32_MAX / PANGO_SCALE)) : 0.0;
  pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
  // Words move to the next line whole; a word wider than the line breaks between graphemes.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int attrCount = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
  const auto emit = [&](size_t from, size_t to) {
    const std::string_view piece = std::string_view(text).substr(from, to - from);
    lines.push_back(zq::String(piece.data(), keptEnd(piece, trimWhitespace)));
  };
  // Each of pango's lines starts past the previous one, and a line wider than the width is cut
  // further, each piece taking at least one grapheme: the walk ends after at most one line per
  // grapheme and paragraph.
  for (GSList* it = pango_layout_get_lines_readonly(layout); it; it = it->next) {
    PangoLayoutLine* line = static_cast<PangoLayoutLine*>(it->data);
    const size_t start = size_t(std::max(line->start_index, 0));
    // The empty line pango lays out after a final line break is no line of the text.
    if (start >= text.size()) break;
    const size_t end = start + std::min(size_t(std::max(line->length, 0)), text.size() - start);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    if (double(logical.width) / PANGO_SCALE <= w + 0.01 || !attrs) {
      emit(start, end);
      continue;
    }
    // Grapheme boundaries of the line (byte offsets), with their positions on it.
    std::vector<std::pair<size_t, double>> stops;
    size_t charIndex = size_t(g_utf8_pointer_to_offset(text.data(), text.data() + start));
    for (const char* p = text.data() + start;; p = g_utf8_next_char(p), ++charIndex) {
      const size_t at = size_t(p - text.data());
      if (at >= end) {
        stops.emplace_back(end, double(logical.width) / PANGO_SCALE);
        break;
      }
      if (at == start || (charIndex < size_t(attrCount) && attrs[charIndex].is_cursor_position)) {
        int x = 0;
        pango_layout_line_index_to_x(line, static_cast<int>(at), FALSE, &x);
        stops.emplace_back(at, double(x) / PANGO_SCALE);
      }
    }
    size_t from = 0;
    while (from + 1 < stops.size()) {
      size_t to = from + 1;  // at least one grapheme
      while (to + 1 < stops.size() && std::abs(stops[to + 1].second - stops[from].second) <= w + 0.01) ++to;
      emit(stops[from].first, stops[to].first);
      from = to;
    }
  }
  g_object_unref(layout);
}

void installQorLineSplitter() {
  vellodoc::setLineSplitterFactory([] { return std::make_shared<QorLineSplitter>(); });
}

}  // namespace talvoreader
