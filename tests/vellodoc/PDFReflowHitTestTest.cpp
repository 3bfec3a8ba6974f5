// Text geometry on a reflowed page: words and characters under a point of the reflowed column,
// text range outlines in the layout's space with the screen relations and box counts, and the
// first and last text of a screen. The reflow layout's own line records tell where to tap, and a
// word found in the column is checked against the same word found on the page.
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFTextSearch.h"

#include "HeldRange.h"
#include "NavigationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "zq/Vector.h"

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using testing::OpenedNavigation;
using testing::RendererOf;
namespace content = velloria::pdf::content;

const char* const kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

std::string Line(const std::string& text, int y) {
  return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

using testing::RangeHolder;

content::ContentPoint PointOf(zqdoc::Location* l) { return static_cast<PDFLocation*>(l)->contentPoint(); }

// The words of a text, without the punctuation that ends a word.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) {
    while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back()))) w.pop_back();
    out.push_back(w);
  }
  return out;
}

// The middle of a line of the layout, in the layout's space, and its extent along x.
struct LineSpot {
  float y, left, right;
  std::string text;
};

std::vector<LineSpot> LinesOf(const velloria::pdf::reflow::ReflowLayout& layout) {
  std::vector<LineSpot> out;
  for (const auto& l : layout.lines()) {
    if (l.left > l.right) continue;
    out.push_back({l.top + l.offset - l.height / 2, l.left, l.right, l.text});
  }
  return out;
}

// The word under a layout point in reflow mode: its two ends and its text.
struct Word {
  bool found = false;
  content::ContentPoint start{}, end{};
  std::string text;
};

Word WordAt(PDFDocument* doc, PDFRenderer* r, double x, double y, int32_t page = 0) {
  zqdoc::Location *a = nullptr, *b = nullptr;
  const WordBoundaryResult res = r->getWordBoundary({x, y, page}, 6, &a, &b, 1, 1);
  Word w;
  if (!res.success || !a || !b) return w;
  w.found = true;
  w.start = PointOf(a);
  w.end = PointOf(b);
  w.text = std::string(doc->getTextInternal(w.start, w.end).view());
  return w;
}

// The same word found on the page: the centre of the range's first box in page space, tested on
// a single-page renderer.
Word SameWordOnThePage(PDFDocument* doc, PDFRenderer* page, const Word& w) {
  zqdoc::Location* a = PDFLocation::makeContent(doc, w.start);
  zqdoc::Location* b = PDFLocation::makeContent(doc, w.end);
  RangeHolder range(page->getRangeInfo(a, b));
  a->release();
  b->release();
  vqt::Vector quad(0, 10);
  range->getQuadpoints(w.start.page, 0, &quad);
  if (quad.length() != 8) return {};
  double cx = 0, cy = 0;
  for (size_t k = 0; k < 4; ++k) cx += quad.get(2 * k).toFloat() / 4, cy += quad.get(2 * k + 1).toFloat() / 4;
  Word out;
  zqdoc::Location *s = nullptr, *e = nullptr;
  if (!page->getWordBoundary({cx, cy, w.start.page}, 6, &s, &e, 1, 1).success) return out;
  out.found = true;
  out.start = PointOf(s);
  out.end = PointOf(e);
  out.text = std::string(doc->getTextInternal(out.start, out.end).view());
  return out;
}

bool SameGlyphs(const content::ContentPoint& a, const content::ContentPoint& b) {
  return a.page == b.page && a.entryIndex == b.entryIndex && a.stringIndex == b.stringIndex &&
         a.glyphIndex == b.glyphIndex && a.isAfter == b.isAfter;
}

const std::string kParagraph =
    Line("The quick brown fox jumps over", 700) + Line("the lazy dog while seven tall", 686) +
    Line("zebras watch from a distance.", 672);

TEST(PDFReflowHitTestTest, WordsOfTheColumnAreTheWordsOfThePage) {
  OpenedNavigation o(PdfBuilder::Pages({kParagraph}, kHelvetica));
  RendererOf reflowed(o), single(o);
  reflowed->setScreenSize(150, 400);
  ASSERT_EQ(reflowed->setPagingMode(2), 2);
  ASSERT_FALSE(reflowed->fitContent());
  const auto layout = reflowed->reflowLayout();
  const std::vector<LineSpot> lines = LinesOf(*layout);
  // The paragraph was laid out anew in a narrower column: more lines than the page's three.
  ASSERT_GT(lines.size(), 3u);
  int words = 0;
  for (const LineSpot& line : lines) {
    const std::vector<std::string> expected = Words(line.text);
    for (int k = 1; k < 12; ++k) {
      const float x = line.left + (line.right - line.left) * static_cast<float>(k) / 12;
      SCOPED_TRACE(line.text + " at " + std::to_string(x));
      const Word w = WordAt(o.doc, reflowed.renderer, x, line.y);
      ASSERT_TRUE(w.found);
      EXPECT_NE(std::find(expected.begin(), expected.end(), w.text), expected.end()) << w.text;
      const Word back = SameWordOnThePage(o.doc, single.renderer, w);
      ASSERT_TRUE(back.found);
      EXPECT_TRUE(SameGlyphs(back.start, w.start) && SameGlyphs(back.end, w.end)) << back.text;
      ++words;
    }
  }
  EXPECT_GT(words, 40);
  EXPECT_TRUE(reflowed.client.errors().empty()) << reflowed.client.errors()[0];
}

TEST(PDFReflowHitTestTest, DevicePointsOfTheScreenHitTheCharacterShownThere) {
  OpenedNavigation o(PdfBuilder::Pages({kParagraph}, kHelvetica));
  RendererOf r(o);
  r->setScreenSize(150, 40);
  ASSERT_EQ(r->setPagingMode(2), 2);
  // The second screen: the layout's band from -40 down to -80.
  ASSERT_TRUE(r->nextPage());
  ASSERT_EQ(r->reflowOffset(), 40);
  const auto layout = r->reflowLayout();
  const FloatMatrix m = r->reflowLayoutToDeviceMatrix(0);
  int tested = 0;
  for (const LineSpot& line : LinesOf(*layout)) {
    if (line.y > -40 || line.y < -80) continue;
    for (int k = 1; k < 8; ++k) {
      const float x = line.left + (line.right - line.left) * static_cast<float>(k) / 8;
      SCOPED_TRACE(line.text + " at " + std::to_string(x));
      const Word w = WordAt(o.doc, r.renderer, x, line.y);
      ASSERT_TRUE(w.found);
      // The device point of the same spot: the text hit test answers a position inside the word.
      const double dx = m.a * x + m.c * line.y + m.e, dy = m.b * x + m.d * line.y + m.f;
      EXPECT_GE(dy, 0);
      EXPECT_LE(dy, 40);
      zqdoc::Location* hit = nullptr;
      ASSERT_EQ(r->hitTest(0, static_cast<float>(dx), static_cast<float>(dy), 2, &hit), 1);
      const content::ContentPoint p = PointOf(hit);
      hit->release();
      // Inside the word, or on the space after it (a hit there gives the word before it).
      const bool inside = !(p < w.start) && !(w.end < p);
      const std::string after(o.doc->getTextInternal(w.end, p).view());
      EXPECT_TRUE(inside || (!(p < w.end) && after.find_first_not_of(" ") == std::string::npos))
          << w.text << " then '" << after << "'";
      ++tested;
    }
  }
  EXPECT_GT(tested, 0);
  // Text tests in page space would find nothing there; the paragraph test is off in reflow.
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  EXPECT_FALSE(r->hitTestForParagraph(100, 700, 0, &x0, &x1, &y0, &y1));
}

TEST(PDFReflowHitTestTest, OutlinesAndScreenRelationsInTheLayout) {
  // Enough text for several screens of a narrow column.
  std::string body;
  for (int i = 0; i < 8; ++i) body += Line("alpha beta gamma delta epsilon zeta", 700 - 14 * i);
  OpenedNavigation o(PdfBuilder::Pages({body, Line("second page text", 700)}, kHelvetica));
  RendererOf r(o);
  r->setScreenSize(120, 40);
  ASSERT_EQ(r->setPagingMode(2), 2);
  const auto layout = r->reflowLayout();
  const std::vector<LineSpot> lines = LinesOf(*layout);
  ASSERT_GT(r->reflowHeight(), 120);
  // A word on a line of the third screen (the band -80 .. -120).
  const LineSpot* target = nullptr;
  for (const LineSpot& l : lines) {
    if (l.y < -85 && l.y > -115 && !target) target = &l;
  }
  ASSERT_NE(target, nullptr);
  const Word w = WordAt(o.doc, r.renderer, (target->left + target->right) / 2, target->y);
  ASSERT_TRUE(w.found);
  zqdoc::Location* a = PDFLocation::makeContent(o.doc, w.start);
  zqdoc::Location* b = PDFLocation::makeContent(o.doc, w.end);
  RangeHolder range(r->getRangeInfo(a, b));
  a->release();
  b->release();
  struct Row {
    int screen;
    bool startsBefore, endsBefore, startsAfter, endsAfter;
    int boxes;
  };
  const Row rows[] = {
      {0, false, false, true, true, 0},
      {1, false, false, true, true, 0},
      {2, false, false, false, false, 1},
      {3, true, true, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    while (r->reflowOffset() < 40.0f * static_cast<float>(row.screen) - 1) ASSERT_TRUE(r->nextPage());
    ASSERT_EQ(r->currentPage(), 0);
    EXPECT_EQ(range->startsBeforeThisScreen(), row.startsBefore);
    EXPECT_EQ(range->endsBeforeThisScreen(), row.endsBefore);
    EXPECT_EQ(range->startsAfterThisScreen(), row.startsAfter);
    EXPECT_EQ(range->endsAfterThisScreen(), row.endsAfter);
    EXPECT_EQ(range->getBoxCount(), row.boxes);
    if (row.boxes == 1) {
      // The box on the screen, in device pixels, holds the tapped spot.
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      range->getBox(0, &x0, &y0, &x1, &y1, nullptr);
      const FloatMatrix m = r->reflowLayoutToDeviceMatrix(0);
      const double tx = m.a * (target->left + target->right) / 2 + m.c * target->y + m.e;
      const double ty = m.b * (target->left + target->right) / 2 + m.d * target->y + m.f;
      EXPECT_LE(x0, tx);
      EXPECT_GE(x1, tx);
      EXPECT_LE(y0, ty);
      EXPECT_GE(y1, ty);
      EXPECT_GE(y0, -0.5);
      EXPECT_LE(y1, 40.5);
      // Quadrilaterals are page-space figures: none in reflow.
      vqt::Vector quad(0, 10);
      range->getQuadpoints(0, &quad);
      EXPECT_EQ(quad.length(), 0u);
    }
    EXPECT_EQ(range->getFirstPage(), 0);
    EXPECT_EQ(range->getLastPage(), 0);
  }
  EXPECT_TRUE(r.client.errors().empty()) << r.client.errors()[0];
}

TEST(PDFReflowHitTestTest, ScreenEdgesAreTheFirstAndLastTextOfTheScreen) {
  std::string body;
  for (int i = 0; i < 6; ++i) body += Line("one two three four five six", 700 - 14 * i);
  OpenedNavigation o(PdfBuilder::Pages({body}, kHelvetica));
  RendererOf r(o);
  r->setScreenSize(100, 40);
  ASSERT_EQ(r->setPagingMode(2), 2);
  ASSERT_TRUE(r->nextPage());
  const auto layout = r->reflowLayout();
  zqdoc::Location* first = r->getScreenBeginning();
  zqdoc::Location* last = r->getScreenEnd();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(static_cast<PDFLocation*>(first)->kind(), 3);
  ASSERT_EQ(static_cast<PDFLocation*>(last)->kind(), 3);
  const content::ContentPoint a = PointOf(first), b = PointOf(last);
  first->release();
  last->release();
  EXPECT_TRUE(a < b);
  // The text between them is the text of the lines whose baselines lie on the screen.
  std::string expected;
  for (const auto& l : layout->lines()) {
    const float baseline = l.top + l.offset - l.height;
    if (baseline < -40 && baseline > -80) expected += (expected.empty() ? "" : " ") + l.text;
  }
  std::string got(o.doc->getTextInternal(a, b).view());
  for (char& c : got)
    if (c == '\n' || c == '\r') c = ' ';
  EXPECT_EQ(Words(got), Words(expected));
}


TEST(PDFReflowHitTestTest, GoingToTextShowsTheScreenThatHoldsIt) {
  std::string body;
  for (int i = 0; i < 8; ++i) body += Line("alpha beta gamma delta epsilon zeta", 700 - 14 * i);
  body += Line("omega", 580);
  OpenedNavigation o(PdfBuilder::Pages({Line("first page", 700), body}, kHelvetica));
  RendererOf r(o);
  r->setScreenSize(120, 40);
  ASSERT_EQ(r->setPagingMode(2), 2);
  ASSERT_EQ(r->currentPage(), 0);
  // The last word of page 2, found by a search in page space.
  zqdoc::LocationPairs pairs;
  o.doc->findText(1, 1, 0, "omega", &pairs);
  ASSERT_EQ(pairs.size(), 1u);
  const content::ContentPoint omega = PointOf(pairs[0].first);
  r->navigateToLocation(pairs[0].first);
  EXPECT_EQ(r->currentPage(), 1);
  // The screen shows the word, the one before it did not, and the location became the anchor.
  RangeHolder range(r->getRangeInfo(pairs[0].first, pairs[0].second));
  EXPECT_GT(r->reflowOffset(), 0);
  EXPECT_EQ(range->getBoxCount(), 1);
  EXPECT_FALSE(range->startsBeforeThisScreen());
  ASSERT_NE(r->reflowAnchor(), nullptr);
  EXPECT_TRUE(PointOf(r->reflowAnchor()) == omega);
  const float shown = r->reflowOffset();
  ASSERT_TRUE(r->previousPage());
  EXPECT_EQ(range->getBoxCount(), 0);
  EXPECT_TRUE(range->startsAfterThisScreen());
  // A new scale keeps the reading position: the view goes back to the anchor's screen.
  r->navigateToLocation(pairs[0].first);
  r->setEnvironmentMatrix({2, 0, 0, 2, 0, 0});
  EXPECT_EQ(r->reflowOffset(), shown);
  // A highlight that begins at a reflowed word is gone to the same way.
  zqdoc::Location* first = PDFLocation::makePage(o.doc, 0);
  r->navigateToLocation(first);
  first->release();
  ASSERT_EQ(r->currentPage(), 0);
  ASSERT_EQ(r->addHighlight(3, pairs[0].first, pairs[0].second, nullptr, nullptr), 0);
  r->navigateToHighlight(3, 0);
  EXPECT_EQ(r->currentPage(), 1);
  EXPECT_EQ(r->reflowOffset(), shown);
  EXPECT_EQ(range->getBoxCount(), 1);
  for (auto& [a, b] : pairs) a->release(), b->release();
  EXPECT_TRUE(r.client.errors().empty()) << r.client.errors()[0];
}

TEST(PDFReflowHitTestTest, ARangeOverSeveralScreensCountsTheBoxesOfEachScreen) {
  std::string body;
  for (int i = 0; i < 8; ++i) body += Line("alpha beta gamma delta epsilon zeta", 700 - 14 * i);
  OpenedNavigation o(PdfBuilder::Pages({body}, kHelvetica));
  RendererOf r(o);
  r->setScreenSize(120, 40);
  ASSERT_EQ(r->setPagingMode(2), 2);
  const auto layout = r->reflowLayout();
  const std::vector<LineSpot> lines = LinesOf(*layout);
  ASSERT_GT(lines.size(), 8u);
  // From the first word of the column to the last word of its third screen.
  const Word first = WordAt(o.doc, r.renderer, lines.front().left + 1, lines.front().y);
  const LineSpot* last = nullptr;
  for (const LineSpot& l : lines) {
    if (l.y > -120) last = &l;
  }
  ASSERT_TRUE(first.found && last);
  const Word end = WordAt(o.doc, r.renderer, last->right - 1, last->y);
  ASSERT_TRUE(end.found);
  zqdoc::Location* a = PDFLocation::makeContent(o.doc, first.start);
  zqdoc::Location* b = PDFLocation::makeContent(o.doc, end.end);
  RangeHolder range(r->getRangeInfo(a, b));
  a->release();
  b->release();
  for (int screen = 0; screen < 3; ++screen) {
    SCOPED_TRACE(screen);
    if (screen > 0) {
      ASSERT_TRUE(r->nextPage());
    }
    // One box per line whose middle lies on the screen; boxes above the screen take no index.
    int onScreen = 0;
    for (const LineSpot& l : lines) {
      if (l.y < -40.0f * static_cast<float>(screen) && l.y > -40.0f * static_cast<float>(screen + 1) && l.y > -120)
        ++onScreen;
    }
    const int count = range->getBoxCount();
    EXPECT_GE(count, onScreen);
    EXPECT_LE(count, onScreen + 1);
    for (int i = 0; i < count; ++i) {
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      range->getBox(i, &x0, &y0, &x1, &y1, nullptr);
      // Device pixels of this screen: each box meets the band 0 .. 40.
      EXPECT_LT(y0, 40);
      EXPECT_GT(y1, 0);
      EXPECT_LT(x0, x1);
    }
    EXPECT_EQ(range->startsBeforeThisScreen(), screen > 0);
    EXPECT_EQ(range->endsAfterThisScreen(), screen < 2);
  }
  EXPECT_TRUE(r.client.errors().empty()) << r.client.errors()[0];
}

}  // namespace
}  // namespace vellodoc
