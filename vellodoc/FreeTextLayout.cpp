/*
 * Breaks a text into lines that fit a width and stores them with their advances as comment
 * properties. layoutFreeText cuts the text at line feeds, layoutParagraph measures a whole
 * paragraph before it cuts lines from it, and addLine appends text and advances together, so that
 * both lists keep the same length and order. putFreeTextLayout writes a finished layout into the
 * dictionary.
 */
#include "vellodoc/FreeTextLayout.h"

#include "vellodoc/AppearanceFonts.h"
#include "vellodoc/CommentInterface.h"
#include "velloria/runtime/Utf8.h"
#include "zq/Dict.h"
#include "zq/String.h"
#include "zq/Vector.h"

namespace vellodoc {

namespace {

constexpr float kLineHeightFactor = 1.2f;
constexpr float kDescentFactor = -0.207f;  // Helvetica's descent

void addLine(FreeTextLayout& layout, const std::vector<uint32_t>& codes, const std::vector<float>& widths, size_t from,
             size_t to) {
  std::string line;
  for (size_t i = from; i < to; ++i) velloria::AppendUtf8(line, codes[i]);
  layout.lines.push_back(std::move(line));
  layout.advances.emplace_back(widths.begin() + static_cast<long>(from), widths.begin() + static_cast<long>(to));
}

void layoutParagraph(FreeTextLayout& layout, std::string_view text, float width, float size) {
  std::vector<EncodedTextRun> runs;
  appendEncodedText(text, runs);
  std::vector<uint32_t> codes;
  std::vector<float> widths;
  for (const EncodedTextRun& run : runs)
    for (const uint32_t c : run.codes) {
      codes.push_back(c);
      widths.push_back(appearanceCharWidth(run.fontName, c) * size / 1000);
    }
  size_t start = 0;
  // The test for 0 lets an empty paragraph through once, so that a blank line of the text becomes
  // an empty line.
  while (start < codes.size() || start == 0) {
    float used = 0;
    size_t end = start, lastSpace = std::string::npos;
    // The first code point is taken even when it is wider than the box; otherwise start would not
    // move and the loop would not end.
    while (end < codes.size() && (end == start || used + widths[end] <= width)) {
      if (codes[end] == ' ') lastSpace = end;
      used += widths[end];
      ++end;
    }
    // The space at the break goes to neither line: "aa bb" with room for four equal widths gives
    // "aa" and "bb". A space at start is no break, as the line before it would be empty.
    if (end < codes.size() && lastSpace != std::string::npos && lastSpace > start) {
      addLine(layout, codes, widths, start, lastSpace);
      start = lastSpace + 1;
    } else {
      addLine(layout, codes, widths, start, end);
      start = end;
    }
    if (start >= codes.size()) break;
  }
}

}  // namespace

FreeTextLayout layoutFreeText(std::string_view text, float width, float size) {
  FreeTextLayout layout;
  layout.lineHeight = size * kLineHeightFactor;
  layout.descent = size * kDescentFactor;
  size_t at = 0;
  for (;;) {
    const size_t feed = text.find('\n', at);
    layoutParagraph(layout, text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at), width,
                    size);
    if (feed == std::string_view::npos) break;
    // After a final feed this equals text.size(), which substr accepts, so the text ends with an
    // empty line.
    at = feed + 1;
  }
  return layout;
}

void putFreeTextLayout(const FreeTextLayout& layout, vqt::Dict& properties) {
  auto key = [](int id) { return vqt::Value::fromInt(id); };
  vqt::Vector lines(0, layout.lines.size());
  for (const std::string& line : layout.lines) lines.append(vqt::String::fromView(line));
  vqt::Vector advances(0, layout.advances.size());
  for (const std::vector<float>& line : layout.advances) {
    vqt::Vector one(0, line.size());
    for (const float w : line) one.append(vqt::Value::fromFloat(w));
    advances.append(one);
  }
  properties.set(key(zqdoc::kPropTextLines), lines);
  properties.set(key(zqdoc::kPropCharAdvances), advances);
  properties.set(key(zqdoc::kPropLineHeight), vqt::Value::fromFloat(layout.lineHeight));
  properties.set(key(zqdoc::kPropFontDescent), vqt::Value::fromFloat(layout.descent));
}

}  // namespace vellodoc
