// The bitmap appearance generator and the line splitter as the document layer drives them: comb
// cells, one clipped line or wrapped lines, the mask plane of a transparent generation, empty planes
// for sizes it cannot draw, and lines that each fit their width.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "forms/QorBitmapAppearanceGenerator.h"
#include "forms/QorLineSplitter.h"
#include "forms/QorTextBasedFieldFonts.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"

namespace talvoreader {
namespace {

// Renders text into pixel planes and measures where the ink lies, then splits text into lines and
// measures their advances. Tests copy a generator's output into a Plane through generate and query
// it with darkBox, so they check positions within tolerances rather than exact pixels. The
// generator draws only once, which is why each size or mode gets a new one. The last tests cover
// the splitter's registration and its use on a second thread.
struct Plane {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb, mask;
  bool dark(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    // Dark means an average channel below 128, so black text counts and the white background does
    // not.
    return p[0] + p[1] + p[2] < 3 * 128;
  }
  // The box of the dark pixels: x0, y0, x1, y1 (x1 < x0 when there are none).
  std::array<int, 4> darkBox(int fromX = 0, int toX = -1) const {
    // Starts inside out, so the first dark pixel sets all four edges. With none, a 500 × 100 plane
    // gives {500, 100, -1, -1}, which callers detect as x1 < x0. The toX bound is exclusive, and a
    // negative one means the full width.
    std::array<int, 4> box{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = fromX; x < (toX < 0 ? width : toX); ++x)
        if (dark(x, y)) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
  }
};

// Copies both planes out, so the result does not depend on the generator's buffers. A null plane
// leaves its vector empty, and darkBox must not be called on an empty one.
Plane generate(QorBitmapAppearanceGenerator& g, int w, int h, int dpi, bool transparent, bool singleLine) {
  g.generateBitmap(w, h, dpi, transparent, singleLine);
  Plane p{w, h, {}, {}};
  if (g.getBitmapData()) p.rgb.assign(g.getBitmapData(), g.getBitmapData() + g.getBitmapDataLength());
  if (g.getAlphaData()) p.mask.assign(g.getAlphaData(), g.getAlphaData() + g.getAlphaDataLength());
  return p;
}

TEST(QorBitmapAppearanceGenerator, CombCellsCentreOneCharacterEach) {
  QorBitmapAppearanceGenerator g;
  g.setFont("Helvetica", 40);
  g.setText("12");
  // Five cells over 500 pixels are 100 wide each, so the two characters should centre near x = 50
  // and x = 150. At 72 dpi a point is one pixel.
  g.setCombCount(5);
  g.setInsets(0, 0, 0, 0);
  const Plane p = generate(g, 500, 100, 72, false, true);
  ASSERT_EQ(p.rgb.size(), size_t(500 * 100 * 3));
  EXPECT_TRUE(p.mask.empty());
  // One box per cell for the first two, and one for the three cells left over, which must hold no
  // ink.
  const auto one = p.darkBox(0, 100), two = p.darkBox(100, 200), rest = p.darkBox(200);
  ASSERT_GE(one[2], one[0]);
  ASSERT_GE(two[2], two[0]);
  EXPECT_LT(rest[2], rest[0]) << "nothing past the second cell";
  EXPECT_NEAR((one[0] + one[2]) / 2.0, 50, 8);
  EXPECT_NEAR((two[0] + two[2]) / 2.0, 150, 8);
  EXPECT_NEAR((one[1] + one[3]) / 2.0, 50, 12) << "centred vertically";
}

TEST(QorBitmapAppearanceGenerator, SingleLineIsClippedAndMultiLineWraps) {
  const char* text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
  for (bool singleLine : {true, false}) {
    SCOPED_TRACE(singleLine ? "single line" : "multi-line");
    QorBitmapAppearanceGenerator g;
    g.setFont("Helvetica", 12);
    g.setText(text);
    g.setInsets(2, 2, 2, 0);
    const Plane p = generate(g, 600, 400, 300, false, singleLine);  // 144 × 96 points
    const auto box = p.darkBox();
    ASSERT_GE(box[2], box[0]);
    EXPECT_GE(box[1], int(2 * 300 / 72.0) - 1) << "starts at the top margin";
    // 12 points at 300 dpi are 50 pixels, and 1.3 times that is 65 a line. With the 2-point inset
    // of about 8 pixels, a single line must end above row 73, while wrapped text must reach below
    // row 138.
    const double lineHeight = 12 * 300 / 72.0 * 1.3;
    if (singleLine) {
      EXPECT_LT(box[3], 2 * 300 / 72.0 + lineHeight);
      EXPECT_GT(box[2], 600 - 30) << "runs to the right edge, clipped";
    } else {
      EXPECT_GT(box[3], 2 * 300 / 72.0 + 2 * lineHeight) << "wrapped onto several lines";
      EXPECT_LT(box[2], 600 - int(2 * 300 / 72.0) + 2) << "inside the right margin";
    }
  }
}

TEST(QorBitmapAppearanceGenerator, TransparentGenerationGivesCoverageAndUnpremultipliedColour) {
  QorBitmapAppearanceGenerator g;
  g.setFont("Helvetica-Bold", 20);
  g.setText("Wm");
  g.setColor(1, 0, 0);
  const Plane p = generate(g, 200, 60, 72, true, false);
  ASSERT_EQ(p.mask.size(), size_t(200 * 60));
  ASSERT_EQ(p.rgb.size(), size_t(200 * 60 * 3));
  // The counters keep the loop from passing on a blank plane: a mask of zeros over white would
  // satisfy every check inside it.
  size_t covered = 0, partial = 0;
  for (size_t i = 0; i < p.mask.size(); ++i) {
    const uint8_t* c = &p.rgb[i * 3];
    if (p.mask[i] == 0) {
      EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255) << "background is white under a 0 mask, pixel " << i;
      continue;
    }
    ++covered;
    partial += p.mask[i] < 255;
    // Edges keep the text's colour; the mask alone fades them.
    EXPECT_GE(c[0], 250) << i;
    // Colour premultiplied by coverage would drop the red at a half-covered edge to about 128, so
    // these bounds tell the two forms apart.
    EXPECT_LE(c[1] + c[2], 6) << i;
  }
  EXPECT_GT(covered, 100u);
  EXPECT_GT(partial, 0u) << "anti-aliased edges";
  // Index 59 × 200 is the first pixel of the last row.
  EXPECT_EQ(p.mask[size_t(59) * 200], 0) << "bottom left";
  EXPECT_EQ(p.mask.back(), 0) << "bottom right";
}

TEST(QorBitmapAppearanceGenerator, RendersOnceAndIgnoresUnknownAlignment) {
  QorBitmapAppearanceGenerator g;
  g.setFont("Helvetica", 20);
  g.setText("x");
  g.setAlignment(2);
  // Only the 2 before it may count: with x starting beyond 150 of 200 pixels, the value 3 must
  // have left the alignment unchanged.
  g.setAlignment(3);
  const Plane first = generate(g, 200, 40, 72, false, true);
  const auto box = first.darkBox();
  EXPECT_GT(box[0], 150) << "still right-aligned";
  // A second call with another size and a mask changes nothing: the plane keeps its 24000 bytes,
  // where 10 × 10 would give 300, and no alpha plane appears.
  g.generateBitmap(10, 10, 72, true, true);
  EXPECT_EQ(g.getBitmapDataLength(), size_t(200 * 40 * 3));
  EXPECT_EQ(g.getAlphaDataLength(), 0u);
}

TEST(QorBitmapAppearanceGenerator, SizesItCannotDrawGiveEmptyPlanes) {
  // 40000 × 10 has few pixels, so it is refused for its width alone. 30000 × 30000 would need 2.7
  // billion bytes of colour, more than a 32-bit signed int can count.
  const int sizes[][2] = {{0, 10}, {10, 0}, {-5, 10}, {40000, 10}, {10, -1}, {30000, 30000}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    QorBitmapAppearanceGenerator g;
    g.setText("abc");
    g.generateBitmap(s[0], s[1], 300, true, false);
    EXPECT_EQ(g.getBitmapData(), nullptr);
    EXPECT_EQ(g.getAlphaData(), nullptr);
    EXPECT_EQ(g.getBitmapDataLength(), 0u);
    EXPECT_EQ(g.getAlphaDataLength(), 0u);
  }
}

std::vector<std::string> split(const char* text, float width, bool trim, const char* font = "Helvetica",
                               float size = 12) {
  QorLineSplitter s;
  s.setFont(font, size);
  s.setText(text);
  // The old entry must be gone afterwards, which shows that the splitter replaces the list instead
  // of appending to it.
  std::vector<zq::String> lines{"stale"};
  s.splitTextIntoLines(width, trim, lines);
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(l.view());
  return out;
}

TEST(QorLineSplitter, BreaksAtLineBreaksAndTrimsAsAsked) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    bool trim;
    // A line break ends a line and does not open another: "abc\r\ndef\n" gives two lines and "\n"
    // gives one empty line, while empty text gives none. Trimming touches only trailing blanks.
    V lines;
  } cases[] = {
      {"", true, {}},
      {"abc\n\ndef", true, {"abc", "", "def"}},
      {"abc\r\ndef\n", true, {"abc", "def"}},
      {"ab  \ncd\t ", true, {"ab", "cd"}},
      {"ab  \ncd\t ", false, {"ab  ", "cd\t "}},
      {"  lead", true, {"  lead"}},
      {"\n", true, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // At 500 points none of these texts needs wrapping, so only the line breaks in them split.
    EXPECT_EQ(split(c.text, 500, c.trim), c.lines);
  }
}

TEST(QorLineSplitter, EveryLineFitsOrHoldsOneGrapheme) {
  // The lines are measured with the platform font that the name Helvetica maps to, at split's
  // default size of 12.
  const mira::platform::Ref<mira::platform::Font> font =
      mira::platform::Font::fontWithName(std::string(getPlatformFontName("Helvetica").view()), 12);
  ASSERT_TRUE(font);
  const char* texts[] = {"the quick brown fox jumps over the lazy dog", "Supercalifragilisticexpialidocious",
                         "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd", "e\xcc\x81\xcc\x81x"};
  const float widths[] = {0, -3, NAN, INFINITY, 1, 30, 100};
  for (const char* text : texts) {
    for (float width : widths) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
      const auto lines = split(text, width, true);
      ASSERT_FALSE(lines.empty());
      std::string joined;
      for (const auto& line : lines) {
        joined += line;
        const double w = mira::platform::measureTextAdvance(line, *font);
        // One base character, possibly with its combining marks.
        size_t bases = 0;
        for (size_t i = 0; i < line.size(); ++i) {
          const auto b = static_cast<unsigned char>(line[i]);
          // UTF-8 continuation bytes are skipped, so each character is judged by its lead byte.
          if ((b & 0xC0) == 0x80) continue;
          // Lead byte 0xCC, and 0xCD with a second byte below 0xB0, cover U+0300 to U+036F, the
          // combining diacritical marks. They belong to the character before them and do not count
          // as bases.
          const bool combining = b == 0xCC || (b == 0xCD && static_cast<unsigned char>(line[i + 1]) < 0xB0);
          bases += !combining;
        }
        // A negative width counts as 0, and NaN and infinity set no limit to check. A line wider
        // than the limit, with half a point of tolerance, is allowed only when it holds a single
        // base character that cannot be split further.
        if (std::isfinite(width) && w > std::max(width, 0.0f) + 0.5) {
          EXPECT_EQ(bases, 1u) << line;
        }
      }
      std::string compact(text);
      // Spaces are dropped from both sides, because trimming removes those at a wrap; every other
      // byte must survive in order.
      compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
      joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
      EXPECT_EQ(joined, compact) << "no text lost";
    }
  }
}

TEST(QorLineSplitter, RegisteredWithTheDocumentLayer) {
  installQorLineSplitter();
  std::shared_ptr<zqdoc::LineSplitter> splitter;
  vellodoc::createLineSplitter(splitter);
  EXPECT_NE(dynamic_cast<QorLineSplitter*>(splitter.get()), nullptr);
  // The factory is set through a free function and would outlast this test, so it is cleared
  // again.
  vellodoc::setLineSplitterFactory(nullptr);
}

// The document thread generates and splits while the UI thread measures.
TEST(QorLineSplitter, GeneratorsAndSplittersRunBesideMeasurement) {
  // Computed before the thread starts, as the reference that each split on the other thread must
  // reproduce.
  const std::vector<std::string> expected = split("one two three four", 20, true, "Courier", 10);
  ASSERT_GE(expected.size(), 4u);
  std::thread documentThread([&expected] {
    for (int i = 0; i < 20; ++i) {
      QorBitmapAppearanceGenerator g;
      g.setFont("Times-Roman", 10);
      g.setText("threads apart");
      // The two remainders run through all four combinations of transparent and single line within
      // six rounds. The colour plane is 10800 bytes in each of them.
      g.generateBitmap(120, 30, 144, i % 2 == 0, i % 3 == 0);
      EXPECT_EQ(g.getBitmapDataLength(), size_t(120 * 30 * 3));
      EXPECT_EQ(split("one two three four", 20, true, "Courier", 10), expected);
    }
  });
  const auto font = mira::platform::Font::fontWithName("NimbusSans-Regular", 12);
  for (int i = 0; i < 200; ++i) EXPECT_GT(mira::platform::measureTextAdvance("measure", *font), 0);
  // The thread reads expected by reference, so it must finish before this scope ends. The checks
  // after its start are EXPECTs, since a failed ASSERT would return past the join and destroy a
  // running thread, which ends the program.
  documentThread.join();
}

}  // namespace
}  // namespace talvoreader
