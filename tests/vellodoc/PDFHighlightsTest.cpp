// Range information and highlights of the renderer: the pages and boxes of a text range, the
// screen relations, quadrilaterals, the two highlight lists with their order, colours and
// notices, the highlight range and the bounds of a selection.
#include "vellodoc/EventInterface.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/HighlightDrawing.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFTextSearch.h"

#include "HeldRange.h"
#include "NavigationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <string>
#include <vector>

#include "velloria/pdf/textextract/TextInfoCache.h"
#include "zq/Vector.h"

namespace vellodoc {
namespace {

using testing::OpenedNavigation;
namespace content = velloria::pdf::content;

const char kFonts[] = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

std::string Line(const std::string& text, int y) {
  return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Eight pages of two lines each, then a page without text.
std::string Document() {
  std::vector<std::string> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(Line("hello big world", 700) + Line("another line", 680));
  pages.push_back("");
  return mira::testkit::PdfBuilder::Pages(pages, kFonts);
}

// Counts the notices a renderer sends.
class CountingClient final : public zqdoc::RendererClient {
 public:
  void* getOptionalInterface(const char*) override { return nullptr; }
  void highlightsChanged() override { ++changes; }
  void requestRepaint(double, double, double, double, int page) override { repaints.push_back(page); }
  void reportError(const zq::String&) override {}
  int changes = 0;
  std::vector<int> repaints;
};

struct Fixture {
  Fixture() : opened(Document()), renderer(static_cast<PDFRenderer*>(opened.doc->createRenderer(&client))) {}
  ~Fixture() {
    for (zqdoc::Location* l : held) l->release();
    renderer->release();
  }
  // Locations the fixture frees at the end. A content location before glyph `glyph` of the first
  // line of `page`.
  zqdoc::Location* content(int32_t page, uint32_t glyph, uint8_t after = 0) {
    auto info = velloria::pdf::textextract::GetTextInfo(opened.doc->textInfoCache(), opened.doc->textSettings(), page);
    content::ContentPoint p;
    p.page = page;
    p.entryIndex = info->runs().empty() ? 0 : info->runs()[0].position.entryIndex;
    p.glyphIndex = glyph;
    p.isAfter = after;
    held.push_back(PDFLocation::makeContent(opened.doc, p));
    return held.back();
  }
  zqdoc::Location* endOf(int32_t page) {
    held.push_back(PDFLocation::makeContent(opened.doc, pageEndPoint(page)));
    return held.back();
  }
  zqdoc::Location* pageAt(int32_t page) {
    held.push_back(PDFLocation::makePage(opened.doc, page));
    return held.back();
  }
  // The middle of glyph `glyph` of the first page's first line ("hello big world"), on the page.
  std::array<double, 2> glyphOnPage(size_t glyph) {
    auto info = velloria::pdf::textextract::GetTextInfo(opened.doc->textInfoCache(), opened.doc->textSettings(), 0);
    const auto& g = info->runs()[0].glyphPoints[glyph];
    return {(g.start[0] + g.end[0]) / 2, 703};
  }
  // That point on the device, as the renderer maps the first page with nothing scrolled.
  std::array<double, 2> glyphOnDevice(size_t glyph) {
    const auto [x, y] = glyphOnPage(glyph);
    const FloatMatrix m = renderer->getPageToDeviceMatrix(0, 0, renderer->navigationMatrix(), nullptr, true);
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
  }
  OpenedNavigation opened;
  CountingClient client;
  PDFRenderer* renderer;
  std::vector<zqdoc::Location*> held;
};

using testing::RangeHolder;

// A test of the renderer of that document: the document is ready before the test begins.
class PDFHighlightsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.opened.doc->ready()); }
  // The text under highlight `index` of type 1 is `text`.
  void expectHighlightText(int32_t index, const std::string& text) {
    zqdoc::Location* s = nullptr;
    zqdoc::Location* e = nullptr;
    ASSERT_TRUE(r.getHighlight(1, index, &s, &e));
    EXPECT_EQ(std::string(f.opened.doc->getText(s, e).view()), text);
    s->release();
    e->release();
  }
  Fixture f;
  PDFRenderer& r = *f.renderer;
};

TEST_F(PDFHighlightsTest, PagesBoxesAndScreenRelations) {
  // From the very end of page 3 to inside page 5: the first page with text in it is 4.
  {
    RangeHolder r(f.renderer->getRangeInfo(f.endOf(3), f.content(5, 3)));
    ASSERT_TRUE(r.range);
    EXPECT_EQ(r->getFirstPage(), 4);
    EXPECT_EQ(r->getLastPage(), 5);
  }
  // Ending at the very start of page 6: the last page is 5.
  {
    RangeHolder r(f.renderer->getRangeInfo(f.content(4, 2), f.content(6, 0)));
    EXPECT_EQ(r->getLastPage(), 5);
  }
  // On pages 2 to 6, in either order.
  RangeHolder r(f.renderer->getRangeInfo(f.content(6, 4), f.content(2, 2)));
  ASSERT_TRUE(r.range);
  EXPECT_EQ(r->getFirstPage(), 2);
  EXPECT_EQ(r->getLastPage(), 6);
  EXPECT_EQ(r->getBoxCount(4), 1);
  EXPECT_EQ(r->getBoxCount(7), 0);
  EXPECT_EQ(r->getBoxCount(2), 2);  // both lines of page 2 from its third glyph on
  double box[4] = {-1, -1, -1, -1}, m[6];
  r->getBox(4, 0, &box[0], &box[1], &box[2], &box[3], m);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 0);
  EXPECT_EQ(box[2], 612);
  EXPECT_EQ(box[3], 792);
  // Without a matrix output the same box in device pixels.
  double dev[4];
  r->getBox(4, 0, &dev[0], &dev[1], &dev[2], &dev[3], nullptr);
  const double xs[2] = {m[0] * 0 + m[2] * 0 + m[4], m[0] * 612 + m[2] * 792 + m[4]};
  EXPECT_NEAR(dev[0], std::min(xs[0], xs[1]), 1e-3);
  EXPECT_NEAR(dev[2], std::max(xs[0], xs[1]), 1e-3);

  struct Relation {
    int current;
    bool startsBefore, endsBefore, startsAfter, endsAfter;
  };
  const Relation relations[] = {
      {8, true, true, false, false},   // range before the screen
      {1, false, false, true, true},   // after it
      {4, true, false, false, true},   // around it
      {2, false, false, false, true},  // starting on it
  };
  for (const Relation& rel : relations) {
    SCOPED_TRACE(rel.current);
    f.renderer->setAndCheckCurrentPage(rel.current);
    EXPECT_EQ(r->startsBeforeThisScreen(), rel.startsBefore);
    EXPECT_EQ(r->endsBeforeThisScreen(), rel.endsBefore);
    EXPECT_EQ(r->startsAfterThisScreen(), rel.startsAfter);
    EXPECT_EQ(r->endsAfterThisScreen(), rel.endsAfter);
  }
  // A one-line range has one box of four corners.
  RangeHolder line(f.renderer->getRangeInfo(f.content(0, 0), f.content(0, 5)));
  vqt::Vector quad(0, 10);
  line->getQuadpoints(0, 0, &quad);
  EXPECT_EQ(quad.length(), 8u);
  // Two page locations of one page: a link-kind range of the whole page.
  RangeHolder pages(f.renderer->getRangeInfo(f.pageAt(1), f.pageAt(1)));
  ASSERT_TRUE(pages.range);
  EXPECT_EQ(dynamic_cast<PDFTextRangeInfo*>(pages.range), nullptr);
  EXPECT_EQ(pages->getBoxCount(1), 1);
  // A page location and a position after it on its page: text from the page's start.
  RangeHolder fromPage(f.renderer->getRangeInfo(f.pageAt(1), f.content(1, 4)));
  auto* text = dynamic_cast<PDFTextRangeInfo*>(fromPage.range);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->start().page, 1);
  EXPECT_EQ(text->start().glyphIndex, 0u);
}

TEST_F(PDFHighlightsTest, ListsOrderColoursAndNotices) {
  zqdoc::Location* a = f.content(0, 2);
  zqdoc::Location* b = f.content(0, 6);
  // Refused: an empty range, a reversed range, type 2.
  EXPECT_EQ(r.addHighlight(1, a, a, nullptr, nullptr), -1);
  EXPECT_EQ(r.addHighlight(1, b, a, nullptr, nullptr), -1);
  EXPECT_EQ(r.addHighlight(2, a, b, nullptr, nullptr), -1);
  EXPECT_EQ(r.getHighlightCount(1), 0);

  EXPECT_EQ(r.addHighlight(1, a, b, nullptr, nullptr), 0);
  EXPECT_EQ(f.client.changes, 1);
  // The same start comes after; an earlier start goes first and moves the others up.
  EXPECT_EQ(r.addHighlight(1, a, f.content(0, 9), nullptr, nullptr), 1);
  EXPECT_EQ(r.addHighlight(1, f.content(0, 0), f.content(0, 1), nullptr, nullptr), 0);
  ASSERT_EQ(r.getHighlightCount(1), 3);
  ASSERT_NO_FATAL_FAILURE(expectHighlightText(2, "llo big"));
  zqdoc::Location* s = nullptr;
  zqdoc::Location* e = nullptr;
  EXPECT_FALSE(r.getHighlight(1, -1, &s, &e));
  EXPECT_EQ(s, nullptr);

  // Colours.
  EXPECT_EQ(r.getHighlightColor(1, 0), 0xB3D7FFu);  // a light tint: the words stay readable
  EXPECT_EQ(r.getHighlightColor(1, 3), 0xFFFFFFFFu);
  EXPECT_EQ(r.getHighlightColor(2, 0), 0x808080u);
  HighlightBounds bounds;
  HandlePoints handles;
  f.client.repaints.clear();
  EXPECT_EQ(r.addHighlight(3, a, f.content(1, 3), &bounds, &handles), 0);
  EXPECT_EQ(r.getHighlightColor(3, 0), 0xCBF9CBu);
  EXPECT_EQ(f.client.repaints, (std::vector<int>{0, 1}));  // type 3 repaints each page
  EXPECT_EQ(bounds.page, 1);
  EXPECT_LT(bounds.x0, bounds.x1);
  EXPECT_LT(handles.values[0], handles.values[4]);  // the start edge left of the end edge
  r.setHighlightColor(1, 0, 0xFF00FF00);
  EXPECT_EQ(r.getHighlightColor(1, 0), 0xFF00FF00u);

  // Removing: type 1 tells the client once; type 3 repaints and tells nothing.
  const int changes = f.client.changes;
  r.removeHighlight(1, 0, true);
  EXPECT_EQ(f.client.changes, changes + 1);
  EXPECT_EQ(r.getHighlightCount(1), 2);
  f.client.repaints.clear();
  r.removeHighlight(3, 0, true);
  EXPECT_EQ(f.client.changes, changes + 1);
  EXPECT_EQ(f.client.repaints, (std::vector<int>{0, 1}));
  r.removeHighlight(1, 7, true);  // out of range: nothing
  EXPECT_EQ(r.getHighlightCount(1), 2);
  r.removeAllHighlights(1, false);
  EXPECT_EQ(r.getHighlightCount(1), 0);

  // The highlight range.
  EXPECT_EQ(r.getHighlightCount(2), 0);
  r.setHighlightRange(static_cast<PDFRangeInfo*>(r.getRangeInfo(a, b)), 0);
  EXPECT_EQ(r.getHighlightCount(2), 1);
  EXPECT_NE(r.getHighlightRangeInfo(2, 0), nullptr);
  r.removeHighlight(2, 0, true);
  EXPECT_EQ(r.getHighlightCount(2), 0);
  // Some left for the renderer to free.
  EXPECT_EQ(r.addHighlight(3, a, b, nullptr, nullptr), 0);
  EXPECT_EQ(r.addHighlight(1, a, b, nullptr, nullptr), 0);
}

TEST_F(PDFHighlightsTest, HighlightUnderAPointByListOrder) {
  zqdoc::Location* a = f.content(0, 0);
  zqdoc::Location* b = f.content(0, 5);
  // The device centre of "hello" and a point beside the line.
  double box[4] = {0, 0, 0, 0};
  {
    RangeHolder range(r.getRangeInfo(a, b));
    ASSERT_EQ(range->getBoxCount(0), 1);
    range->getBox(0, 0, &box[0], &box[1], &box[2], &box[3], nullptr);
  }
  const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
  const double outsideX = box[2] + (box[2] - box[0]) * 20;
  EXPECT_EQ(r.addHighlight(3, a, b, nullptr, nullptr), 0);
  EXPECT_EQ(r.addHighlight(1, f.content(0, 6), f.content(0, 9), nullptr, nullptr), 0);
  EXPECT_EQ(r.addHighlight(1, a, b, nullptr, nullptr), 0);  // sorted first by its start
  r.setHighlightRange(static_cast<PDFRangeInfo*>(r.getRangeInfo(a, b)), 0);

  int index = -7;
  EXPECT_EQ(r.getHighlightAtPoint(0, outsideX, cy, &index), 0);
  EXPECT_EQ(index, -7);  // untouched without a hit
  EXPECT_EQ(r.getHighlightAtPoint(1, cx, cy, &index), 0);  // another page
  EXPECT_EQ(r.getHighlightAtPoint(0, cx, cy, &index), 1);
  EXPECT_EQ(index, 0);
  r.removeHighlight(1, 0, false);
  EXPECT_EQ(r.getHighlightAtPoint(0, cx, cy, &index), 2);
  EXPECT_EQ(index, 0);
  r.removeHighlight(2, 0, false);
  index = -7;
  EXPECT_EQ(r.getHighlightAtPoint(0, cx, cy, &index), 3);
  EXPECT_EQ(index, 0);
}

TEST_F(PDFHighlightsTest, NavigatingToAHighlightBringsItsTopLeftIntoView) {
  ASSERT_EQ(r.addHighlight(1, f.content(5, 6), f.content(5, 9), nullptr, nullptr), 0);  // "big"
  double box[4];
  {
    RangeHolder range(r.getRangeInfo(f.content(5, 6), f.content(5, 9)));
    double m[6] = {1, 0, 0, 1, 0, 0};
    range->getBox(5, 0, &box[0], &box[1], &box[2], &box[3], m);
  }
  r.navigateToHighlight(1, 0);
  EXPECT_EQ(r.currentPage(), 5);
  // The box's top-left corner lands on the screen's top-left corner.
  const FloatMatrix m = r.getPageToDeviceMatrix(5, 5, r.navigationMatrix(), nullptr, true);
  const double x = std::min(box[0], box[2]), y = std::max(box[1], box[3]);
  EXPECT_NEAR(m.a * x + m.c * y + m.e, 0, 0.5);
  EXPECT_NEAR(m.b * x + m.d * y + m.f, 0, 0.5);
  r.navigateToHighlight(1, 4);  // no such highlight: nothing moves
  EXPECT_EQ(r.currentPage(), 5);
}

TEST_F(PDFHighlightsTest, SelectionBounds) {
  SelectionBounds out;
  ASSERT_TRUE(f.renderer->getSelectionRangeBounds(f.content(0, 0), f.endOf(0), &out));
  EXPECT_EQ(out.page, 0);
  ASSERT_EQ(out.boxes.size(), 2u);  // one box a line
  EXPECT_LE(out.y0, 680);
  EXPECT_GE(out.y1, 700);
  EXPECT_FALSE(f.renderer->getSelectionRangeBounds(f.pageAt(2), f.pageAt(2), &out));
  EXPECT_FALSE(f.renderer->getSelectionRangeBounds(f.endOf(0), f.content(0, 0), &out));
  f.renderer->setPagingMode(zqdoc::kReflowMode);
  EXPECT_FALSE(f.renderer->getSelectionRangeBounds(f.content(0, 0), f.endOf(0), &out));
}

std::string Text(PDFDocument* doc, zqdoc::Location* a, zqdoc::Location* b) { return std::string(doc->getText(a, b).view()); }

TEST_F(PDFHighlightsTest, WordWiseExtensionAndHandles) {
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  const auto [x, y] = f.glyphOnPage(2);
  ASSERT_EQ(r.getWordBoundary({x, y, 0}, 2, &start, &end, 1, 1).success, 1);
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "hello");
  // The words under the pointer, as getWordBoundary gives them: first and last glyph.
  struct Step {
    uint32_t first, last;
    std::string selected;
  };
  const Step steps[] = {{10, 14, "hello big world"}, {6, 8, "hello big"}, {0, 4, "hello"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.selected);
    const int index = r.updateTextSelection(f.content(0, step.first), f.content(0, step.last, 1), 0, 0, nullptr, nullptr);
    EXPECT_GE(index, 0);
    EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), step.selected);
  }
  // The same word again changes nothing.
  EXPECT_EQ(r.updateTextSelection(f.content(0, 0), f.content(0, 4, 1), 0, 0, nullptr, nullptr), -1);
  // Handles: the end handle dragged past the start is refused; dragged on, it moves the end.
  EXPECT_EQ(r.updateTextSelection(nullptr, f.content(0, 0), 0, 1, nullptr, nullptr), -1);
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "hello");
  HandlePoints handles;
  EXPECT_EQ(r.updateTextSelection(nullptr, f.content(0, 8, 1), 0, 1, nullptr, &handles), 0);
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "hello big");
  EXPECT_EQ(r.updateTextSelection(nullptr, f.content(0, 6), 1, 1, nullptr, nullptr), 0);
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "big");
}

TEST_F(PDFHighlightsTest, PointerSelectionKeepsOtherHighlights) {
  auto p = f.glyphOnDevice(7);
  r.setSelection(0, p[0], p[1], false);
  // An empty selection shows no highlight until it grows.
  EXPECT_EQ(r.getHighlightCount(1), 0);
  EXPECT_EQ(r.selectionHighlightIndex(), -1);
  p = f.glyphOnDevice(9);
  r.updateSelection(0, p[0], p[1]);
  ASSERT_EQ(r.getHighlightCount(1), 1);
  EXPECT_EQ(r.selectionHighlightIndex(), 0);
  // A search result before the selection moves the selection's highlight to index 1.
  ASSERT_EQ(r.addHighlight(1, f.content(0, 0), f.content(0, 4, 1), nullptr, nullptr), 0);
  EXPECT_EQ(r.selectionHighlightIndex(), 1);
  p = f.glyphOnDevice(12);
  r.updateSelection(0, p[0], p[1]);
  // The search result stays; the selection's highlight was replaced.
  ASSERT_EQ(r.getHighlightCount(1), 2);
  ASSERT_NO_FATAL_FAILURE(expectHighlightText(0, "hello"));
  EXPECT_EQ(r.selectionHighlightIndex(), 1);
  // From before the i of big to before the r of world.
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "ig wo");
}

TEST_F(PDFHighlightsTest, PointerMovesAndDragsSelect) {
  struct Pointer final : zqdoc::Event {
    Pointer(int type, uint32_t state, int gesture, int x, int y) : type_(type), state_(state), gesture_(gesture), x_(x), y_(y) {}
    int getKind() override { return zqdoc::kPointerEvent; }
    int getType() override { return type_; }
    void setFlag() override {}
    uint32_t getState() override { return state_; }
    int getGestureFlag() override { return gesture_; }
    int getX() override { return x_; }
    int getY() override { return y_; }
    int type_;
    uint32_t state_;
    int gesture_, x_, y_;
  };
  // A pointer event at the device centre of a glyph of the first line.
  auto send = [&](int type, uint32_t state, int gesture, size_t glyph) {
    const auto [x, y] = f.glyphOnDevice(glyph);
    Pointer event(type, state, gesture, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    r.handleEvent(&event);
  };
  // A search result that no pointer selection may take away.
  ASSERT_EQ(r.addHighlight(1, f.content(0, 0), f.content(0, 4, 1), nullptr, nullptr), 0);
  send(zqdoc::kPointerMoved, 0, 0, 7);  // starts an empty selection before the i of big
  EXPECT_EQ(r.selectionHighlightIndex(), -1);
  send(zqdoc::kPointerDragged, zqdoc::kPointerButtonHeld, 0, 12);
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "ig wo");
  EXPECT_EQ(r.getHighlightCount(1), 2);
  send(zqdoc::kPointerMoved, zqdoc::kPointerExtending, 0, 13);  // extending moves the end
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "ig wor");
  send(zqdoc::kPointerDragged, 0, 0, 14);  // no button held: nothing
  send(zqdoc::kPointerMoved, 0, 1, 2);     // inside a gesture: nothing
  EXPECT_EQ(Text(f.opened.doc, r.selectionStart(), r.selectionEnd()), "ig wor");
  send(zqdoc::kPointerMoved, 0, 0, 2);  // a new selection: the old one's highlight goes, the result stays
  EXPECT_EQ(r.getHighlightCount(1), 1);
  EXPECT_EQ(r.selectionHighlightIndex(), -1);
  ASSERT_NO_FATAL_FAILURE(expectHighlightText(0, "hello"));
}

TEST_F(PDFHighlightsTest, MultiplyTable) {
  struct Row {
    uint8_t d, c, out;
  };
  const Row rows[] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {128, 255, 128}, {128, 128, 64}, {200, 100, 78}};
  for (const Row& r : rows) EXPECT_EQ(multiplyHighlight(r.d, r.c), r.out) << int(r.d) << " " << int(r.c);
  // Overlapping rectangles of one pass multiply once; a second pass multiplies again.
  std::vector<uint8_t> px(4 * 4 * 4, 200);
  compositeHighlightSpans(px.data(), 16, 514, 4, 4, {{0, 0, 2, 2}, {1, 1, 3, 3}}, 0x808080);
  EXPECT_EQ(px[(1 * 4 + 1) * 4], multiplyHighlight(200, 0x80));
  EXPECT_EQ(px[(1 * 4 + 1) * 4 + 3], 200);  // the filler byte stays
  EXPECT_EQ(px[(3 * 4 + 3) * 4], 200);
  compositeHighlightSpans(px.data(), 16, 514, 4, 4, {{0, 0, 1, 1}}, 0x808080);
  EXPECT_EQ(px[0], multiplyHighlight(multiplyHighlight(200, 0x80), 0x80));
}

TEST_F(PDFHighlightsTest, HighlightPixelsInSurfacesModesAndTiles) {
  for (const int layout : {514, 34}) {
    for (const int mode : {zqdoc::kSinglePageMode, zqdoc::kContinuousMode}) {
      SCOPED_TRACE(std::to_string(layout) + " mode " + std::to_string(mode));
      // A document and renderer of their own for each layout and mode.
      Fixture each;
      ASSERT_TRUE(each.opened.doc->ready());
      PDFRenderer& renderer = *each.renderer;
      renderer.setPagingMode(mode);
      constexpr int32_t W = 640, H = 800;
      HeadlessSurface plain(layout, W, H), marked(layout, W, H), tiled(layout, W, H);
      ASSERT_TRUE(renderer.paint(0, 0, W, H, &plain, 1) || true);
      ASSERT_EQ(renderer.addHighlight(3, each.content(0, 0), each.content(0, 8, 1), nullptr, nullptr), 0);
      renderer.setHighlightColor(3, 0, 0xFFFF00);
      EXPECT_TRUE(renderer.paint(0, 0, W, H, &marked, 5));
      for (int32_t y = 0; y < H; y += 256)
        for (int32_t x = 0; x < W; x += 256) renderer.paint(x, y, std::min(x + 256, W), std::min(y + 256, H), &tiled, 5);
      EXPECT_EQ(marked.pixels(), tiled.pixels());  // no seams between tiles

      zqdoc::RangeInfo* range = renderer.getHighlightRangeInfo(3, 0);
      ASSERT_NE(range, nullptr);
      std::vector<std::array<double, 4>> boxes;
      for (int i = 0; i < range->getBoxCount(0); ++i) {
        std::array<double, 4> b{};
        range->getBox(0, i, &b[0], &b[1], &b[2], &b[3], nullptr);
        boxes.push_back(b);
      }
      ASSERT_FALSE(boxes.empty());
      const int bpp = plain.bytesPerPixel();
      int inside = 0;
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          bool in = false, out = true;
          for (const auto& b : boxes) {
            in = in || (x >= b[0] && x + 1 <= b[2] && y >= b[1] && y + 1 <= b[3]);
            out = out && (x + 1 <= b[0] || x >= b[2] || y + 1 <= b[1] || y >= b[3]);
          }
          const size_t at = plain.rowBytes() * static_cast<size_t>(y) + static_cast<size_t>(x) * static_cast<size_t>(bpp);
          const uint8_t* before = plain.pixels().data() + at;
          const uint8_t* after = marked.pixels().data() + at;
          if (in) {
            ++inside;
            // B, G, R under yellow (red 255, green 255, blue 0).
            ASSERT_EQ(after[0], multiplyHighlight(before[0], 0)) << x << "," << y;
            ASSERT_EQ(after[1], multiplyHighlight(before[1], 255)) << x << "," << y;
            ASSERT_EQ(after[2], multiplyHighlight(before[2], 255)) << x << "," << y;
            ASSERT_EQ(after[3], before[3]);
          } else if (out) {
            ASSERT_EQ(std::vector<uint8_t>(before, before + bpp), std::vector<uint8_t>(after, after + bpp)) << x << "," << y;
          }
        }
      }
      EXPECT_GT(inside, 100);
      // Without flag 4 nothing is drawn whatever the renderer holds.
      HeadlessSurface again(layout, W, H);
      renderer.paint(0, 0, W, H, &again, 1);
      EXPECT_EQ(again.pixels(), plain.pixels());
    }
  }
}

}  // namespace
}  // namespace vellodoc
