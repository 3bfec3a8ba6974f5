// The free-text line layout with a measurer of fixed widths (10 per character, whatever its byte
// count), so every break can be worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RODEdurav/source/PVFreeTextLayout.h"

namespace talvoreader {
namespace {

// 10 units a character, 2 for "i"; counts the calls.
struct FixedWidths {
  // Written by the measuring lambda through the captured this, so a test can read the total after
  // a layout call has returned.
  int calls = 0;
  PVFreeTextLayout layout() {
    // The lambda keeps a pointer to this object, so the FixedWidths has to outlive the layout it
    // returns.
    return PVFreeTextLayout([this](std::string_view s, float size) {
      ++calls;
      double w = 0;
      // Steps from character start to character start and looks only at the lead byte, so a
      // two-byte accent adds 10, not 20. The sum is for size 10 and scales with it: "a" at size 20
      // is 20 wide.
      for (size_t i = 0; i < s.size(); i = nextCharStart(s, int64_t(i) + 1)) w += s[i] == 'i' ? 2 : 10;
      return w * size / 10;
    });
  }
};

struct Case {
  const char* name;
  std::string text;
  float width;
  std::vector<std::string> lines;
};

TEST(PVFreeTextLayoutTest, LinesOfTheEdgeCases) {
  const Case cases[] = {
      {"empty text", "", 100, {}},
      {"two line feeds make an empty line", "a\n\nb", 100, {"a", "", "b"}},
      {"CR LF also ends two paragraphs", "a\r\nb", 100, {"a", "", "b"}},
      {"no empty last line", "a\n", 100, {"a"}},
      {"a line that fits", "abc def", 70, {"abc def"}},
      {"a word wider than the box", "abcdefgh", 30, {"abc", "def", "gh"}},
      {"a box narrower than the first character", "abc", 5, {"abc"}},
      {"an exact fit is the line", "abcd", 40, {"abcd"}},
      {"an exact prefix breaks at its last space", "ab cdef", 40, {"ab", "cdef"}},
      {"spaces after the fitting prefix stay on it", "abc   def", 30, {"abc  ", "def"}},
      {"a fitting space is dropped", "abc def", 40, {"abc", "def"}},
      {"breaks at the last space that fits", "one two three four", 90, {"one two", "three", "four"}},
      {"a break at byte 0 makes an empty line", " abcdef", 30, {"", "abc", "def"}},
      {"accents are never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 25, {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"}},
      {"CJK is never split", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 10, {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"}},
      {"a stray continuation byte after a break space is kept", "ab \x80" "cd", 20, {"ab", "\x80" "c", "d"}},
      {"narrow letters fill more", "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii", 20, {"iiiiiiiiii", "iiiiiiiiii", "iiiiiiiiii", "ii"}},
  };
  for (const Case& c : cases) {
    FixedWidths m;
    std::vector<std::string> lines;
    m.layout().layoutTextLines(c.text, c.width, lines, 10);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(PVFreeTextLayoutTest, TheBreakSearchAnswersTheIndexAndTheFittingLine) {
  struct BreakCase {
    std::string line;
    float width;
    // Byte index of the last byte the line uses up, the break space included, so the rest starts
    // one further on: 2 in "ab cdef" is the space, and "cdef" begins at 3.
    int32_t index;
    std::string fit;
    // May exceed the box, because trailing spaces stay on the line: "abc  " is 50 wide in a box of
    // 30.
    float fitWidth;
  } const cases[] = {
      {"abcdefgh", 30, 2, "abc", 30},      // inside a word: the last byte kept
      {"ab cdef", 40, 2, "ab", 20},        // at the space, measured again
      {"abc   def", 30, 5, "abc  ", 50},   // over the run of spaces
      {"abc", 5, -1, "", 0},               // nothing fits
      {"\xC3\xA9\xC3\xA9x", 15, 1, "\xC3\xA9", 10},
  };
  for (const BreakCase& c : cases) {
    FixedWidths m;
    std::string fit;
    // Starts at -1 so that the 0 expected when nothing fits has to be written by the call.
    float fitWidth = -1;
    const int32_t k = m.layout().findLineBreak(c.line, c.width, 0, int32_t(c.line.size()), fit, fitWidth, 10);
    EXPECT_EQ(k, c.index) << c.line;
    EXPECT_EQ(fit, c.fit) << c.line;
    EXPECT_FLOAT_EQ(fitWidth, c.fitWidth) << c.line;
  }
}

TEST(PVFreeTextLayoutTest, BreaksCostALogarithmicNumberOfMeasurements) {
  FixedWidths m;
  std::vector<std::string> lines;
  m.layout().layoutTextLines(std::string(1024, 'x'), 100, lines, 10);
  // Ten characters of 10 fill a box of 100, so 1024 of them make 102 full lines and one of four.
  // The bound below counts on that number.
  ASSERT_EQ(lines.size(), 103u);
  // Per produced line: the remainder once, then a bisection over it.
  EXPECT_LT(m.calls, 103 * 14);
}

TEST(PVFreeTextLayoutTest, OneWidthPerCharacter) {
  FixedWidths m;
  EXPECT_EQ(m.layout().characterWidths("", 10), std::vector<float>{});
  // Seven bytes but four characters, hence four widths.
  EXPECT_EQ(m.layout().characterWidths("a\xC3\xA9i\xE4\xB8\xAD", 10), (std::vector<float>{10, 10, 2, 10}));
  EXPECT_EQ(m.layout().characterWidths("a", 20), std::vector<float>{20});
}

TEST(PVFreeTextLayoutTest, CutsMoveToCharacterStarts) {
  const std::string s = "a\xC3\xA9\xE4\xB8\xAD";
  // The characters start at bytes 0, 1 and 3 and the text ends at 6. Offset 2 lies inside the
  // accent and moves on to 3, 4 and 5 move to the end, and 7 is held at 6.
  const size_t expected[] = {0, 1, 3, 3, 6, 6, 6, 6};
  for (int64_t i = 0; i < 8; ++i) EXPECT_EQ(nextCharStart(s, i), expected[i]) << i;
  EXPECT_EQ(nextCharStart(s, -3), 0u);
}

}  // namespace
}  // namespace talvoreader
