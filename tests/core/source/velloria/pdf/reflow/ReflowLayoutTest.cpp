// Reflow over small pages built in the test: line joining (hyphens, ideographs, em dashes, word
// gaps), line breaking, hidden and oversized pieces, figures and the fallback page, links,
// pagination, the caches and the key checks.
#include "../textextract/TextDocumentSupport.h"
#include "velloria/pdf/reflow/ReflowLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::reflow {
namespace {

using mira::testkit::PdfBuilder;

// Printable ASCII as itself; \200 U+4E00, \201 U+4E8C, \206 U+2014 (em dash).
std::string UnicodeMap() {
  return textextract::testing::AsciiUnicodeMap({"<80> <4E00>", "<81> <4E8C>", "<86> <2014>"});
}

// One page of 612 x 792 with font /F1 and, when given, the body of its /Annots array.
std::string Page(const std::string& content, const std::string& annots = {}) {
  PdfBuilder b;
  const int cmap = b.AddStream("", UnicodeMap());
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap) +
                         " 0 R >>");
  const int pages = b.Reserve();
  const int c = b.AddStream("", content);
  const std::string extra = annots.empty() ? "" : " /Annots [" + annots + "]";
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                         std::to_string(c) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>" +
                         extra + " >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

std::string Text(float x, float y, const std::string& show, int size = 12) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td " + show +
         " ET\n";
}

struct Doc : textextract::testing::TextDocument {
  using TextDocument::TextDocument;
  ReflowGeometryCache geometry;
  ReflowLayoutCache layouts;
  std::shared_ptr<const ReflowLayout> Layout(float width, float screen = 0) {
    ReflowLayoutKey key;
    key.width = width;
    key.screenHeight = key.screenOverlap = screen;
    return GetReflowLayout(layouts, key, {&settings, &geometry});
  }
};

// The lines' texts, trailing spaces removed, joined by '|'.
std::string Lines(const ReflowLayout& layout) {
  std::string out;
  for (const LineRecord& line : layout.lines()) {
    std::string t = line.text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!out.empty()) out += '|';
    out += t;
  }
  return out;
}

TEST(ReflowLayoutTest, JoinsAndBreaksLines) {
  struct Case {
    const char* name;
    std::string content;
    float width;
    const char* lines;
  };
  const Case cases[] = {
      {"hyphenated word joined across lines", Text(72, 700, "(an exam-) Tj 0 -14 Td (ple of text) Tj"), 600,
       "an example of text"},
      {"hyphen inside a line stays", Text(72, 700, "(well-known words) Tj"), 600, "well-known words"},
      {"lines joined by one space",
       Text(72, 700, "(The quick brown fox jumps over) Tj 0 -14 Td (the lazy dog and runs away) Tj"), 600,
       "The quick brown fox jumps over the lazy dog and runs away"},
      {"no space between ideographs", Text(72, 700, "(\\200\\201) Tj 0 -14 Td (\\201\\200) Tj"), 600,
       "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xBA\x8C\xE4\xB8\x80"},
      {"no space after an em dash", Text(72, 700, "(word\\206) Tj 0 -14 Td (next) Tj"), 600,
       "word\xE2\x80\x94next"},
      {"positioned word gap kept", Text(72, 700, "[(two)-700(words)] TJ"), 600, "two words"},
      // Words separated only by positioning still break between them.
      {"positioned word gap breaks", Text(72, 700, "[(two)-700(words)] TJ"), 50, "two|words"},
      {"spaces break", Text(72, 700, "(two words) Tj"), 50, "two|words"},
      {"a word wider than the line keeps a line of its own",
       Text(72, 700, "(a Supercalifragilisticexpialidocious b) Tj"), 60, "a|Supercali|b"},
      {"a drop capital starts its paragraph",
       Text(72, 664, "(T) Tj", 48) + Text(106, 700,
                                          "(his paragraph opens with a large) Tj 0 -14 Td (capital letter that spans three) "
                                          "Tj 0 -14 Td (lines of the text beside it here) Tj 0 -14 Td "
                                          "(and goes on below the capital.) Tj"),
       320,
       "This paragraph opens with a large capital letter that|spans three lines of the text beside it here and goes "
       "on|below the capital."},
      {"no break before a closing mark", Text(72, 700, "(\\(one two\\)) Tj"), 45, "(one|two)"},
      {"invisible text is not shown", Text(72, 700, "(seen) Tj 3 Tr ( unseen) Tj"), 600, "seen"},
  };
  for (const Case& c : cases) {
    Doc doc(Page(c.content));
    const auto layout = doc.Layout(c.width);
    EXPECT_EQ(Lines(*layout), c.lines) << c.name;
    for (const LineRecord& line : layout->lines()) {
      if (line.left > line.right) continue;
      EXPECT_GE(line.left, 5.0f) << c.name;
      // Only the glyph that starts before the right edge may cross it (the over-long word).
      if (std::string(c.name).find("wider") == std::string::npos) {
        EXPECT_LE(line.right, c.width - 5) << c.name;
      }
    }
  }
}

TEST(ReflowLayoutTest, LinesStackDownwardsWithParagraphGaps) {
  // Two paragraphs far apart on the page, the first of two lines.
  Doc doc(Page(Text(72, 700, "(The quick brown fox jumps over) Tj 0 -14 Td (the lazy dog and runs away) Tj") +
               Text(72, 500, "(another paragraph) Tj")));
  const auto layout = doc.Layout(200);
  const auto& lines = layout->lines();
  ASSERT_EQ(Lines(*layout), "The quick brown fox jumps over the|lazy dog and runs away|another paragraph");
  EXPECT_FLOAT_EQ(lines[0].top, 0);
  // Lines of a paragraph touch; the next paragraph starts 5 below the last line's descent.
  EXPECT_NEAR(lines[1].top, lines[0].top - lines[0].height, 0.01);
  EXPECT_NEAR(lines[2].top, lines[1].top - lines[1].height - 5, 0.01);
  EXPECT_NEAR(layout->totalHeight(), -(lines[2].top - lines[2].height) + 5, 0.01);
  EXPECT_FALSE(layout->usedFallback());
  EXPECT_EQ(layout->screenStep(), layout->totalHeight());
}

TEST(ReflowLayoutTest, FallbackPageIsOneFigureScaledToTheColumnAndScreen) {
  // Nothing but a drawing: the page gets the fallback structure and flows as one figure.
  Doc doc(Page("0 0 m 600 700 l S\n"));
  const auto wide = doc.Layout(320);
  EXPECT_TRUE(wide->usedFallback());
  ASSERT_EQ(wide->records().size(), 1u);
  const float s = 310.0f / 612;  // scaled to the line width
  EXPECT_NEAR(wide->records()[0]->matrix[0], s, 1e-5);
  EXPECT_NEAR(wide->records()[0]->matrix[4], 5, 1e-3);
  EXPECT_NEAR(wide->totalHeight(), 792 * s + 5, 0.01);
  // Taller than a screen: scaled to the screen as well and centred.
  const auto paged = doc.Layout(320, 300);
  ASSERT_EQ(paged->records().size(), 1u);
  const float t = 300.0f / 792;
  EXPECT_NEAR(paged->records()[0]->matrix[0], t, 1e-5);
  EXPECT_NEAR(paged->records()[0]->matrix[4], 5 + (310 - 612 * t) / 2, 1e-3);
  ASSERT_EQ(paged->lines().size(), 1u);
  EXPECT_NEAR(paged->lines()[0].height, 300, 0.01);
}

TEST(ReflowLayoutTest, PaginationKeepsLinesOnOneScreen) {
  std::string content = "BT /F1 12 Tf 72 760 Td ";
  for (int i = 0; i < 40; ++i) content += "(line number " + std::to_string(i) + " of the page) Tj 0 -14 Td ";
  content += "ET\n";
  Doc doc(Page(content));
  const float E = 100;
  const auto layout = doc.Layout(200, E);
  ASSERT_GT(layout->lines().size(), 20u);
  bool moved = false;
  for (const LineRecord& line : layout->lines()) {
    const float top = line.top + line.offset, bottom = top - line.height;
    EXPECT_EQ(std::floor(-top / E), std::floor(-bottom / E - 1e-4f)) << line.text;
    moved |= line.offset != 0;
  }
  EXPECT_TRUE(moved);
  // Screens follow one another without overlap; the remainder is the last screen's part.
  EXPECT_EQ(layout->screenStep(), 0);
  const float u = layout->totalHeight();
  EXPECT_NEAR(layout->lastScreenRemainder(), u - E * std::floor(u / E), 1e-3);
  const LineRecord& last = layout->lines().back();
  EXPECT_NEAR(layout->totalHeight(), -(last.top + last.offset - last.height), 1e-3);
  // The placements moved with their lines: the last record's last group lies below screen 0.
  const RenderRecord& r = *layout->records().back();
  EXPECT_LT(r.placements.back().dy, 0);
}

TEST(ReflowLayoutTest, LinkRectanglesFollowTheirGlyphs) {
  const std::string content = Text(72, 700, "(before the link text after) Tj");
  // A number, a link without /Rect, a text note and a link over "the link".
  const std::string annots =
      "5 << /Type /Annot /Subtype /Link >> << /Type /Annot /Subtype /Text /Rect [0 0 10 10] >> "
      "<< /Type /Annot /Subtype /Link /Rect [108 695 155 712] /A << /S /URI /URI (http://example.com) >> >>";
  Doc doc(Page(content, annots));
  const auto layout = doc.Layout(600);
  const auto& links = layout->links();
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0], nullptr);
  EXPECT_EQ(links[1], nullptr);
  EXPECT_EQ(links[2], nullptr);
  ASSERT_NE(links[3], nullptr);
  // The glyphs under the link on one line give one merged rectangle.
  ASSERT_EQ(links[3]->rects.size(), 1u);
  const auto& r = links[3]->rects[0];
  const LineRecord& line = layout->lines()[0];
  EXPECT_GT(r[0], 5 + 30);  // after "before "
  EXPECT_LT(r[2], line.right);
  EXPECT_LE(r[3], line.top + 0.01);
  EXPECT_GE(r[1], line.top - line.height - 0.01);
  // A narrow column puts the link on two lines: one rectangle each.
  const auto narrow = doc.Layout(80);
  ASSERT_NE(narrow->links()[3], nullptr);
  EXPECT_EQ(narrow->links()[3]->rects.size(), 2u) << Lines(*narrow);
}

TEST(ReflowLayoutTest, CachesByKey) {
  Doc doc(Page(Text(72, 700, "(some words on a line) Tj")));
  const auto a = doc.Layout(320, 480);
  EXPECT_EQ(doc.Layout(320, 480), a);
  EXPECT_NE(doc.Layout(321, 480), a);
  EXPECT_NE(doc.Layout(320, 0), a);
  EXPECT_EQ(doc.layouts.size(), 3u);
  ReflowLayoutKey key;
  key.width = 320, key.screenHeight = key.screenOverlap = 480;
  const auto g = GetReflowGeometry(doc.geometry, key, -1);
  EXPECT_EQ(g->totalHeight, a->totalHeight());
  // Purging keeps what a caller still holds.
  doc.layouts.Purge();
  EXPECT_EQ(doc.layouts.size(), 1u);
}

TEST(ReflowLayoutTest, RefusesKeysWithoutALine) {
  Doc doc(Page(Text(72, 700, "(text) Tj")));
  const float bad[][2] = {{NAN, 0}, {INFINITY, 0}, {19.9f, 0}, {-100, 0}, {320, NAN}, {320, INFINITY}};
  for (const auto& b : bad) {
    try {
      doc.Layout(b[0], b[1]);
      ADD_FAILURE() << b[0] << " " << b[1];
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
    }
  }
  EXPECT_EQ(doc.layouts.size(), 0u);
  EXPECT_EQ(doc.geometry.size(), 0u);
  EXPECT_NO_THROW(doc.Layout(20));
}

}  // namespace
}  // namespace velloria::pdf::reflow
