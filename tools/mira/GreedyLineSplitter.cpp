/*
 * Wraps text to a given width, adding words to a line while they fit. splitTextIntoLines works on
 * the text and size stored by the setters and gets its widths from measure, which sums character
 * advances out of one table. That table is filled once, at first use, and shared by all splitters.
 */
#include "GreedyLineSplitter.h"

#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/text/PDFFont.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"

#include <array>
#include <memory>
#include <mutex>

namespace mira {
namespace {

constexpr float kAverageWidth = 0.556f;

// Advance widths (em) of the Unicode values below 0x2200 that the built-in Helvetica can show.
const std::array<float, 0x2200>& Widths() {
  static std::array<float, 0x2200> widths;
  static std::once_flag once;
  // Exceptions are caught inside, so the table counts as filled even after a failure and is not
  // tried again; entries without a code keep the average.
  std::call_once(once, [] {
    widths.fill(kAverageWidth);
    static velloria::pdf::text::PDFFontCache cache;
    static velloria::pdf::text::ToUnicodeMapCache maps;
    try {
      const auto font = velloria::pdf::text::GetHelveticaFont(cache);
      const auto map = font ? font->GetToUnicodeMap(maps) : nullptr;
      const velloria::pdf::text::GlyphInfo* info = font ? font->glyph_info() : nullptr;
      if (!map || !info) return;
      for (uint32_t u = 32; u < widths.size(); ++u) {
        velloria::pdf::text::CharCode code;
        try {
          if (!map->FindCode(u, code) || code.n == 0) continue;
        } catch (...) {
          continue;
        }
        const uint8_t* cursor = code.bytes.data();
        velloria::pdf::text::GlyphRecord record;
        info->NextGlyph(cursor, code.bytes.data() + code.n, record);
        widths[u] = record.advance;
      }
    } catch (...) {
      // Without the font every character counts as average.
    }
  });
  return widths;
}

// The length of the UTF-8 sequence starting with `c`.
size_t SequenceLength(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

}  // namespace

float GreedyLineSplitter::measure(std::string_view text) const {
  const auto& widths = Widths();
  float sum = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = std::min(SequenceLength(c), text.size() - i);
    // Masks off the length bits of the first byte, then adds six bits for each further one: C3 A9
    // gives 3, then 3 * 64 + 0x29 = 0xE9. A sequence cut off by the end of the text is decoded
    // from the bytes there are.
    uint32_t u = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    sum += u < widths.size() ? widths[u] : kAverageWidth;
    i += n;
  }
  return sum * size_;
}

// Each paragraph yields at least one line, so empty text gives one empty line, and a break at the
// end of the text adds one.
void GreedyLineSplitter::splitTextIntoLines(float width, bool, std::vector<zq::String>& lines) {
  lines.clear();
  auto emit = [&lines](std::string_view line) { lines.emplace_back(line.data() ? line.data() : "", line.size()); };
  std::string_view rest = text_;
  for (;;) {
    const size_t end = rest.find_first_of("\r\n");
    std::string_view paragraph = rest.substr(0, end);
    std::string line;
    float lineWidth = 0;
    const float spaceWidth = measure(" ");
    size_t at = 0;
    while (at < paragraph.size()) {
      const size_t space = paragraph.find(' ', at);
      std::string_view word = paragraph.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
      at = space == std::string_view::npos ? paragraph.size() : space + 1;
      const float wordWidth = measure(word);
      // The line is still empty after a leading space, so leading spaces vanish, while a double
      // space inside a line is kept through its empty word.
      if (line.empty()) {
        line = std::string(word);
        lineWidth = wordWidth;
      } else if (lineWidth + spaceWidth + wordWidth <= width) {
        line.append(" ").append(word);
        lineWidth += spaceWidth + wordWidth;
      } else {
        emit(line);
        line = std::string(word);
        lineWidth = wordWidth;
      }
      // A word wider than the line is broken between characters, the widths summed as they come.
      while (line.size() > 1 && measure(line) > width) {
        size_t cut = 0;
        float sum = 0;
        for (size_t i = 0; i < line.size();) {
          const size_t n = std::min(SequenceLength(static_cast<unsigned char>(line[i])), line.size() - i);
          sum += measure(std::string_view(line).substr(i, n));
          // The first character is taken even if it is too wide. At size 12 a character of average
          // width measures 6.672; three make 20.016, so a width of 20 takes two and the rest goes
          // round again.
          if (cut > 0 && sum > width) break;
          cut = i + n;
          i += n;
        }
        // Nothing would be left over to go round again, so the loop ends here.
        if (cut == 0 || cut >= line.size()) break;
        emit(std::string_view(line).substr(0, cut));
        line.erase(0, cut);
        lineWidth = measure(line);
      }
    }
    emit(line);
    if (end == std::string_view::npos) break;
    // "\r\n" is one break.
    const size_t skip = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1;
    rest = rest.substr(end + skip);
  }
}

void InstallGreedyLineSplitter() {
  // Each request gets a new splitter, so text and size are not shared.
  vellodoc::setLineSplitterFactory([] { return std::make_shared<GreedyLineSplitter>(); });
}

}  // namespace mira
