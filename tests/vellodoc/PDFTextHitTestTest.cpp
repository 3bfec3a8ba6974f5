// Text hit testing: the character and the word under a point on both walks (the cached text
// information and the display list), the nearest rule with its 1:12 weighting, the flags, and the
// word pair getWordBoundary keeps, selects and frees.
#include "vellodoc/HitTester.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFTextRangeOutline.h"
#include "vellodoc/PDFTextSearch.h"

#include "NavigationFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/TextInfoCache.h"

namespace vellodoc {
namespace {

using testing::OpenedNavigation;
using testing::RendererOf;
namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

std::string Fonts() {
  return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";
}

std::string Line(const std::string& text, int x, int y) {
  return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// The glyphs of text run `run` of page 0, page space, as the text information measured them.
std::vector<textextract::GlyphPointPair> Glyphs(PDFDocument* doc, size_t run = 0) {
  auto info = textextract::GetTextInfo(doc->textInfoCache(), doc->textSettings(), 0);
  return run < info->runs().size() ? info->runs()[run].glyphPoints : std::vector<textextract::GlyphPointPair>{};
}

// The x of glyph i of run 0 at `share` of its advance (a half: its middle).
float GlyphX(PDFDocument* doc, size_t i, float share = 0.5f) {
  const auto g = Glyphs(doc);
  if (i >= g.size()) return -1000;
  return g[i].start[0] + (g[i].end[0] - g[i].start[0]) * share;
}

std::string Str(const zq::String& s) { return std::string(s.view()); }

enum class Walk { kTextInfo, kDisplayList };

struct Found {
  bool hit = false;
  content::ContentPoint hitPosition{}, hitEnd{}, nearest{}, wordStart{}, wordEnd{};
};

// One tester over page `page`, walked the chosen way.
Found Probe(PDFDocument* doc, int32_t page, Walk walk, float x, float y, bool nearest, int32_t separators = 1) {
  auto* caches = doc->caches();
  auto* store = doc->store();
  const auto dict = velloria::pdf::document::GetPageDictionary(*store, page);
  auto list = caches->GetPageDisplayList(dict);
  velloria::pdf::render::GStateConsumerContextImpl context;
  context.colorContext = caches;
  HitTesterOptions options;
  options.x = x, options.y = y, options.nearest = nearest, options.separatorRules = separators;
  HitTester tester(store, context, &list->record(), caches, page, options);
  if (walk == Walk::kTextInfo) {
    auto info = textextract::GetTextInfo(doc->textInfoCache(), doc->textSettings(), page);
    info->VisitRangeReverse(tester, {pageStartPoint(page), pageEndPoint(page)});
  } else {
    tester.RunTextConsumer(*list);
  }
  return {tester.hitFound(), tester.hitPosition(), tester.hitEnd(), tester.nearestPosition(), tester.wordStart(),
          tester.wordEnd()};
}

std::string TextBetween(PDFDocument* doc, const content::ContentPoint& a, const content::ContentPoint& b) {
  return Str(doc->getTextInternal(a, b));
}

TEST(PDFTextHitTestTest, WordUnderThePointOnBothWalks) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages({Line("hello, world", 72, 700)}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  struct Row {
    int index;  // character of "hello, world"
    std::string word;
  };
  // On the display list a hit on a non-word character gives the word before it.
  const Row rows[] = {{0, "hello"}, {2, "hello"}, {4, "hello"}, {5, "hello"}, {7, "world"}, {11, "world"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    const Found f = Probe(o.doc, 0, Walk::kDisplayList, GlyphX(o.doc, r.index), 703, false);
    ASSERT_TRUE(f.hit);
    EXPECT_EQ(TextBetween(o.doc, f.wordStart, f.wordEnd), r.word);
  }
  // The cached text: the letters give their word; the comma and the space, separators alone on
  // their glyphs, are never hit.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    const Found f = Probe(o.doc, 0, Walk::kTextInfo, GlyphX(o.doc, r.index), 703, false);
    if (r.index == 5) {
      EXPECT_FALSE(f.hit);
      continue;
    }
    ASSERT_TRUE(f.hit);
    EXPECT_EQ(TextBetween(o.doc, f.wordStart, f.wordEnd), r.word);
    EXPECT_EQ(f.hitPosition.isAfter, 0);
    EXPECT_EQ(TextBetween(o.doc, f.hitPosition, f.hitEnd), std::string(1, "hello, world"[r.index]));
  }
}

TEST(PDFTextHitTestTest, DisplayListSideOfTheCharacter) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages({Line("hello, world", 72, 700)}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  // Left half of the comma: before it; right half: after it.
  const Found left = Probe(o.doc, 0, Walk::kDisplayList, GlyphX(o.doc, 5, 0.25f), 703, false, 0);
  const Found right = Probe(o.doc, 0, Walk::kDisplayList, GlyphX(o.doc, 5, 0.75f), 703, false, 0);
  ASSERT_TRUE(left.hit);
  ASSERT_TRUE(right.hit);
  EXPECT_EQ(left.hitPosition.isAfter, 0);
  EXPECT_EQ(right.hitPosition.isAfter, 1);
  EXPECT_EQ(TextBetween(o.doc, left.hitPosition, left.hitEnd), ",");
  EXPECT_EQ(TextBetween(o.doc, right.hitPosition, right.hitEnd), "");
}

TEST(PDFTextHitTestTest, NearestLineByTheWeightedDistance) {
  // Line b lies 20 points below line a and starts right of its end. A point 24 points right of
  // line a's end (over line b) counts, weighted, as near to line a as a point 2 points above or
  // below it.
  OpenedNavigation o(
      mira::testkit::PdfBuilder::Pages({Line("aaaa", 72, 700) + Line("bbbb", 110, 680)}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  auto info = textextract::GetTextInfo(o.doc->textInfoCache(), o.doc->textSettings(), 0);
  ASSERT_EQ(info->runs().size(), 2u);
  const auto& b = info->runs()[1];
  const float bTop = 680 + std::max(b.ascent[1], b.descent[1]);
  const float aBottom = 700 + std::min(info->runs()[0].descent[1], info->runs()[0].ascent[1]);
  ASSERT_LT(bTop, aBottom);
  const float x = info->runs()[0].endPoint[0] + 24;
  ASSERT_GT(x, b.startPoint[0]);
  ASSERT_LT(x, b.endPoint[0]);
  struct Case {
    float y;
    char expected;
  };
  const Case cases[] = {
      {aBottom - 1.5f, 'a'},  // a: 2² = 4 weighted; b further than 2 below
      {bTop + 1.5f, 'b'},     // b: 1.5² = 2.25 < 4 (a lies over 2 above too)
  };
  for (const Walk walk : {Walk::kTextInfo, Walk::kDisplayList}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expected);
      if (aBottom - bTop < 4.5f) GTEST_SKIP() << "the lines' boxes are too close for this fixture";
      const Found strict = Probe(o.doc, 0, walk, x, c.y, false);
      EXPECT_FALSE(strict.hit);
      const Found f = Probe(o.doc, 0, walk, x, c.y, true);
      EXPECT_FALSE(f.hit);
      content::ContentPoint end = f.nearest;
      end.isAfter = 1;
      content::ContentPoint start = f.nearest;
      start.isAfter = 0;
      EXPECT_EQ(TextBetween(o.doc, start, end), std::string(1, c.expected));
    }
  }
}

TEST(PDFTextHitTestTest, RendererOperationsAndFlags) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages({Line("hello, world", 72, 700), ""}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  RendererOf r(o);
  // Page points to device points through the renderer's own page matrix.
  const FloatMatrix m = r->getPageToDeviceMatrix(0, 0, r->navigationMatrix(), nullptr, true);
  auto dx = [&](float x, float y) { return m.a * x + m.c * y + m.e; };
  auto dy = [&](float x, float y) { return m.b * x + m.d * y + m.f; };
  const float x1 = GlyphX(o.doc, 1);
  zqdoc::Location* out = nullptr;
  EXPECT_EQ(r->hitTest(dx(x1, 703), dy(x1, 703), 4, &out), 0);  // without flag 2 nothing is tested
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(r->hitTest(dx(x1, 703), dy(x1, 703), 2, &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<PDFLocation*>(out)->kind(), PDFLocation::kContent);
  out->release();
  out = nullptr;
  EXPECT_EQ(r->hitTest(dx(x1, 600), dy(x1, 600), 2, &out), 0);
  EXPECT_EQ(r->hitTest(dx(x1, 600), dy(x1, 600), 6, &out), 1);
  ASSERT_NE(out, nullptr);
  out->release();
  // A page without text: flags 6 answer the zero position.
  out = nullptr;
  EXPECT_EQ(r->hitTest(1, 100, 100, 6, &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<PDFLocation*>(out)->contentPoint(), content::ContentPoint{});
  out->release();

  EXPECT_TRUE(r->hitTestForText(GlyphX(o.doc, 1), 703, 2, 0, 0));
  EXPECT_FALSE(r->hitTestForText(GlyphX(o.doc, 1), 703, 4, 0, 0));
  EXPECT_FALSE(r->hitTestForText(GlyphX(o.doc, 1), 600, 2, 0, 0));
  EXPECT_TRUE(r->hitTestForText(GlyphX(o.doc, 1), 600, 2, 0, 200));
  // A page outside the document is reported and answers no hit.
  o.clearReports();
  EXPECT_FALSE(r->hitTestForText(10, 10, 2, 7, 0));
  EXPECT_TRUE(o.hostSaw("PDFRenderer::hitTestForText"));
}

TEST(PDFTextHitTestTest, WordBoundaryPairSelectionAndSecondPass) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages({Line("hello, world", 72, 700)}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  RendererOf r(o);
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  EXPECT_EQ(r->getWordBoundary({GlyphX(o.doc, 1), 703, 0}, 4, &start, &end, 0, 1).success, 0);
  EXPECT_EQ(start, nullptr);

  struct Row {
    double x, y;
    int flags, wordMode;
    int success;
    std::string text;
  };
  const Row rows[] = {
      {GlyphX(o.doc, 1), 703, 2, 1, 1, "hello"},
      {GlyphX(o.doc, 8), 703, 2, 1, 1, "world"},
      {GlyphX(o.doc, 8), 703, 2, 0, 1, "o"},
      {GlyphX(o.doc, 5), 703, 2, 1, 0, ""},         // the comma alone is no word
      {GlyphX(o.doc, 5), 703, 6, 1, 1, "hello"},    // the nearest letter's word
      {GlyphX(o.doc, 10), 650, 6, 1, 1, "world"},  // below the line
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    start = end = nullptr;
    const WordBoundaryResult res = r->getWordBoundary({row.x, row.y, 0}, row.flags, &start, &end, 0, row.wordMode);
    EXPECT_EQ(res.success, row.success);
    if (!row.success) continue;
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Str(o.doc->getText(start, end)), row.text);
    // The pair is the renderer's; the selection and the anchors are copies of it.
    ASSERT_NE(r->selectionStart(), nullptr);
    EXPECT_NE(r->selectionStart(), start);
    EXPECT_NE(r->wordAnchorEnd(), end);
    EXPECT_EQ(Str(o.doc->getText(r->selectionStart(), r->selectionEnd())), row.text);
  }
  // The last pair is still readable after the call and goes with the renderer.
  EXPECT_EQ(Str(o.doc->getText(start, end)), "world");
}

TEST(PDFTextHitTestTest, TextInBoxesAndTheEndOfAPage) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages(
      {Line("hello, world", 72, 700) + Line("second line", 72, 680), ""}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  const auto g = Glyphs(o.doc);
  ASSERT_EQ(g.size(), 12u);
  struct Row {
    float x0, y0, x1, y1;
    std::string text;  // between the first and the last position; "-" for none
  };
  const Row rows[] = {
      {g[7].start[0] + 0.5f, 690, g[11].end[0] - 0.5f, 710, "world"},  // characters meeting the box
      {0, 690, 612, 710, "hello, world"},
      {0, 670, 612, 710, "hello, world second line"},
      {0, 0, 612, 600, "-"},
      {300, 710, 200, 690, "-"},  // an empty box holds nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    content::ContentPoint first, last;
    const bool found = o.doc->findContentPointInBox(0, r.x0, r.y0, r.x1, r.y1, 0, first);
    EXPECT_EQ(o.doc->findContentPointInBox(0, r.x0, r.y0, r.x1, r.y1, 1, last), found);
    if (r.text == "-") {
      EXPECT_FALSE(found);
      EXPECT_EQ(first, content::ContentPoint{});
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(last.isAfter, 1);
    EXPECT_EQ(TextBetween(o.doc, first, last), r.text);
  }

  // The end of a page with text is its last text position; of a page without, the page.
  zqdoc::Location* end0 = o.doc->getPageEnd(0);
  ASSERT_NE(end0, nullptr);
  EXPECT_EQ(static_cast<PDFLocation*>(end0)->kind(), PDFLocation::kContent);
  zqdoc::Location* start0 = PDFLocation::makePage(o.doc, 0);
  EXPECT_EQ(Str(o.doc->getText(start0, end0)), "hello, world second line");
  zqdoc::Location* end1 = o.doc->getPageEnd(1);
  ASSERT_NE(end1, nullptr);
  EXPECT_EQ(static_cast<PDFLocation*>(end1)->kind(), PDFLocation::kPage);
  for (zqdoc::Location* l : {start0, end0, end1}) l->release();
  // A page past the end is reported and gives nothing.
  o.clearReports();
  EXPECT_EQ(o.doc->getPageEnd(5), nullptr);
  EXPECT_TRUE(o.hostSaw("PDFDocument::getPageEnd"));
}

TEST(PDFTextHitTestTest, ParagraphUnderAPointAndRangeOutlines) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages(
      {Line("First paragraph of text", 72, 700) + Line("Second paragraph far below", 72, 300), ""}, Fonts()));
  ASSERT_TRUE(o.doc->ready());
  RendererOf r(o);
  const auto first = Glyphs(o.doc, 0), second = Glyphs(o.doc, 1);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  double x0 = -1, x1 = -1, y0 = -1, y1 = -1;
  ASSERT_TRUE(r->hitTestForParagraph(GlyphX(o.doc, 3), 703, 0, &x0, &x1, &y0, &y1));
  EXPECT_LE(y0, 700);
  EXPECT_GE(y1, 703);
  EXPECT_GT(y0, 650);
  // A point on the box's edge is inside.
  const double edge[4] = {x0, x1, y0, y1};
  EXPECT_TRUE(r->hitTestForParagraph(edge[0], edge[3], 0, &x0, &x1, &y0, &y1));
  EXPECT_TRUE(r->hitTestForParagraph((second.front().start[0] + second.back().end[0]) / 2, 303, 0, &x0, &x1, &y0, &y1));
  EXPECT_LT(y1, 400);
  // Between the paragraphs, on a page without text and in reflow mode: nothing, outputs untouched.
  x0 = x1 = y0 = y1 = -7;
  EXPECT_FALSE(r->hitTestForParagraph(100, 500, 0, &x0, &x1, &y0, &y1));
  EXPECT_FALSE(r->hitTestForParagraph(100, 500, 1, &x0, &x1, &y0, &y1));
  EXPECT_EQ(x0, -7);
  r->setPagingMode(zqdoc::kReflowMode);
  EXPECT_FALSE(r->hitTestForParagraph(GlyphX(o.doc, 3), 703, 0, &x0, &x1, &y0, &y1));

  // A range on page 0 has no outline on page 1; on page 0 one box per line.
  textextract::HighlightPath outline;
  const content::ContentRange both{pageStartPoint(0), pageEndPoint(0)};
  buildTextRangeOutline(*o.doc, outline, 1, both);
  EXPECT_TRUE(outline.points.empty());
  buildTextRangeOutline(*o.doc, outline, 0, both);
  EXPECT_EQ(outline.Quads().size(), 2u);
}

}  // namespace
}  // namespace vellodoc
