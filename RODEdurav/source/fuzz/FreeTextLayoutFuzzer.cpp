// The free-text line layout on arbitrary bytes (invalid UTF-8 included) with a measurer whose
// widths come from the input, monotonic or not: the layout must end, never cut inside a character,
// and every byte of each paragraph must land in exactly one line, in order, except the single
// spaces the breaks leave out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RODEdurav/source/PVFreeTextLayout.h"

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether a cut before byte `at` falls inside a multi-byte sequence: a continuation byte that
// follows a byte of such a sequence. (A stray continuation after an ASCII byte belongs to none.)
bool splitsCharacter(std::string_view text, size_t at) {
  return at > 0 && at < text.size() && isContinuation(text[at]) && static_cast<unsigned char>(text[at - 1]) >= 0x80;
}

// Stops at a broken promise, naming the line that found it.
#define check(ok)                                                   \
  do {                                                              \
    if (!(ok)) {                                                    \
      std::fprintf(stderr, "layout check failed at line %d\n", __LINE__); \
      std::abort();                                                 \
    }                                                               \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const float width = float(data[0] | (data[1] << 8)) / 8.0f;
  const bool monotonic = (data[2] & 1) == 0;
  const uint8_t weights = data[3];
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  talvoreader::PVFreeTextLayout layout([&](std::string_view s, float) {
    double w = 0;
    for (unsigned char c : s) w += double((c ^ weights) % 17);
    if (!monotonic) w = double((s.size() * 2654435761u ^ weights) % 97);
    return w;
  });

  std::vector<std::string> all;
  layout.layoutTextLines(text, width, all, 12.0f);

  // Paragraph by paragraph: the same lines, covering the paragraph.
  std::vector<std::string_view> paragraphs;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') paragraphs.push_back(text.substr(start, i - start)), start = i + 1;
  if (start < text.size()) paragraphs.push_back(text.substr(start));

  size_t next = 0;
  for (std::string_view paragraph : paragraphs) {
    // An empty paragraph is one empty line (alone it is an empty text, which has none).
    std::vector<std::string> lines;
    if (paragraph.empty()) lines.emplace_back();
    else layout.layoutTextLines(paragraph, width, lines, 12.0f);
    check(!lines.empty());
    // The places the lines may have reached so far: a break leaves one space out, or none.
    std::set<size_t> reached{0};
    for (size_t i = 0; i < lines.size(); ++i) {
      check(next < all.size() && all[next++] == lines[i]);
      const std::string& line = lines[i];
      check(layout.characterWidths(line, 12.0f).size() <= line.size());
      std::set<size_t> after;
      for (const size_t p : reached) {
        for (const size_t q : {p, p + 1}) {
          if (q != p && (i == 0 || p >= paragraph.size() || paragraph[p] != ' ')) continue;
          if (q > paragraph.size() || paragraph.compare(q, line.size(), line) != 0) continue;
          const size_t end = q + line.size();
          // Never inside a character.
          if (splitsCharacter(paragraph, q) || splitsCharacter(paragraph, end)) continue;
          after.insert(end);
        }
      }
      check(!after.empty());
      reached = std::move(after);
    }
    bool covered = false;
    for (const size_t p : reached)
      covered = covered || p == paragraph.size() || (p + 1 == paragraph.size() && paragraph[p] == ' ');
    check(covered);
  }
  check(next == all.size());
  return 0;
}
