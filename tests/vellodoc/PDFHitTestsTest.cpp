// What the renderer finds under a point: links with their tolerance, bounds and URI text, comments
// (text notes first), field rectangles; and the events built on them: focus steps through the
// links, activation, and the pointer tracking that follows links on release.
#include "vellodoc/PDFRenderer.h"

#include "NavigationFixture.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFLinks.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/RangeInfoInterface.h"
#include "velloria/objectstore/PageTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::OpenedNavigation;
using testing::PagesDocument;

// A renderer client that keeps the URLs handed to it and the last pointer record.
class RecordingClient final : public zqdoc::RendererClient {
 public:
  // Answers null whatever name is asked for, so these tests run with no optional host interface.
  void* getOptionalInterface(const char*) override { return nullptr; }
  // Keeps the text as a std::string of its own, so a test can compare it after the call has
  // returned.
  void navigateToURL(const zq::String& url, zq::String*) override { urls.emplace_back(url.view()); }
  // The assignment copies the record's uri as a bare pointer, so its text is copied into lastURI
  // during the call. Tests read the text from there and use last.uri just to ask whether it was
  // null, which lastURI can't tell from an empty string.
  void reportPointerState(const zqdoc::PointerState& state) override {
    ++reports;
    last = state;
    lastURI = state.uri ? state.uri : "";
  }
  std::vector<std::string> urls;
  int reports = 0;
  zqdoc::PointerState last;
  std::string lastURI;
};

using RendererOf = testing::RendererWith<RecordingClient>;

// An event with fixed answers that remembers whether the renderer raised its flag. Nothing lowers
// the flag again, so a test that reads it after a step needs a new event for that step.
class TestEvent final : public zqdoc::Event {
 public:
  // Focus steps give kind and type alone; position matters to the pointer events, in device
  // pixels.
  TestEvent(int kind, int type, int x = 0, int y = 0, uint32_t state = 0)
      : kind_(kind), type_(type), x_(x), y_(y), state_(state) {}
  int getKind() override { return kind_; }
  int getType() override { return type_; }
  void setFlag() override { flag = true; }
  uint32_t getState() override { return state_; }
  int getX() override { return x_; }
  int getY() override { return y_; }
  bool flag = false;

 private:
  int kind_, type_, x_, y_;
  uint32_t state_;
};

// Builds a point in page space; pages count from 0.
zq::DocPoint At(double x, double y, int32_t page = 0) {
  zq::DocPoint p;
  p.x = x;
  p.y = y;
  p.page = page;
  return p;
}

// Page 0: a GoTo link to page 1 at [100 100 200 120], a URI link at [150 110 250 130] drawn over
// it, and a link written with its corners swapped.
std::string LinkDocument() {
  // The literal object numbers depend on the page count: pages start at object 3 and the listed
  // objects follow them. Two pages are 3 and 4, so the links are 5 to 7 and /Dest [4 0 R] means
  // page 1. Adding a page shifts all of these.
  return PagesDocument({"/Annots [5 0 R 6 0 R 7 0 R]", ""},
                  {"<< /Subtype /Link /Rect [100 100 200 120] /Dest [4 0 R /Fit] >>",
                   "<< /Subtype /Link /Rect [150 110 250 130] /A << /S /URI /URI (http://example.org/a) >> >>",
                   "<< /Subtype /Link /Rect [400 420 300 400] /Dest [4 0 R /XYZ 0 700 0] >>"});
}

// The tolerance is 5 divided by the zoom, in page units. For the left edge at x 100, zoom 2 gives
// 2.5, so 97.6 hits and 97.4 misses; zoom 0.5 gives 10, so the limit moves out to 90.
TEST(PDFHitTestsTest, LinkToleranceIsFiveViewPoints) {
  OpenedNavigation opened(LinkDocument());
  RendererOf r(opened);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double zoom, x;
    bool hit;
  };
  // The link ends at x 200 (and the URI link begins at 150, so points right of 250 + tol miss both).
  const Row rows[] = {
      {1, 95.5, true},  {1, 94.5, false}, {2, 97.6, true}, {2, 97.4, false}, {0.5, 90.5, true}, {0.5, 89.5, false},
      // A zoom that is no positive finite number counts as 1, never as a tolerance over the page.
      {0, 95.5, true},  {0, 94.5, false}, {nan, 94.5, false}, {inf, 94.5, false}, {-2, 94.5, false},
  };
  for (const Row& row : rows) {
    vqt::Dict bounds(4);
    // At y 105 the point is inside the GoTo link's height, so x alone decides.
    const bool hit = r->checkLinksAndGetBoundingBox(At(row.x, 105), row.zoom, bounds) != nullptr;
    EXPECT_EQ(hit, row.hit) << "zoom " << row.zoom << " x " << row.x;
  }
}

TEST(PDFHitTestsTest, LinkResultCarriesBoundsURIAndPage) {
  OpenedNavigation opened(LinkDocument());
  RendererOf r(opened);
  auto number = [](const vqt::Dict& d, int key) { return d.get(vqt::Value::fromInt(key)).toFloat(); };

  // Where both links lie the earlier one in /Annots wins: the GoTo link.
  vqt::Dict result(4);
  // The result is keyed by plain integers: 0 holds the bounds, 1 the URI text and 2 the page the
  // link lies on. The point (175, 115) is inside both rectangles, which share x 150 to 200 and y
  // 110 to 120.
  std::shared_ptr<PDFDest> d = r->hitTestForPDFLinks(At(175, 115), 1, result);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->page, 1);
  EXPECT_TRUE(result.get(vqt::Value::fromInt(1)).isNull());
  // This is the page that carries the link, not the target; the target is page 1 in d->page above.
  EXPECT_EQ(result.get(vqt::Value::fromInt(2)).toInt(), 0);
  vqt::Dict bounds = vqt::Dict::cast(result.get(vqt::Value::fromInt(0)));
  ASSERT_FALSE(bounds.isNull());
  EXPECT_EQ(number(bounds, zqdoc::kPropLeft), 100);
  EXPECT_EQ(number(bounds, zqdoc::kPropBottom), 100);
  EXPECT_EQ(number(bounds, zqdoc::kPropRight), 200);
  EXPECT_EQ(number(bounds, zqdoc::kPropTop), 120);

  vqt::Dict uri(4);
  // This point is beyond the GoTo link even with the tolerance of 5, which reaches x 205 and y
  // 125, so the URI link answers.
  d = r->hitTestForPDFLinks(At(240, 128), 1, uri);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, PDFDest::kURI);
  EXPECT_EQ(vqt::String::cast(uri.get(vqt::Value::fromInt(1))).view(), "http://example.org/a");
  EXPECT_EQ(uri.count(), 3u);

  // Swapped corners are normalised.
  vqt::Dict swapped(4);
  ASSERT_TRUE(r->hitTestForPDFLinks(At(350, 410), 1, swapped));
  bounds = vqt::Dict::cast(swapped.get(vqt::Value::fromInt(0)));
  EXPECT_EQ(number(bounds, zqdoc::kPropLeft), 300);
  EXPECT_EQ(number(bounds, zqdoc::kPropTop), 420);

  // A miss leaves the result alone; a page outside the document is reported and misses.
  vqt::Dict untouched(4);
  EXPECT_FALSE(r->hitTestForPDFLinks(At(500, 700), 1, untouched));
  // The same coordinates hit a link on page 0, so here it is the page number that makes the test
  // miss. Both misses share one dictionary, and the count below covers them together.
  EXPECT_FALSE(r->hitTestForPDFLinks(At(150, 110, 7), 1, untouched));
  EXPECT_EQ(untouched.count(), 0u);
  EXPECT_TRUE(opened.hostSaw("PDFRenderer::checkLinksAndGetBoundingBox"));
}

TEST(PDFHitTestsTest, FieldBoundsAreTheNormalisedWidgetRect) {
  // With a single page the widget is object 4. It has to be listed both in the page's /Annots and
  // in the form's /Fields, and /P names its page.
  OpenedNavigation opened(PagesDocument({"/Annots [4 0 R]"},
                                   {"<< /Subtype /Widget /FT /Tx /T (a) /Rect [100 200 50 20] /P 3 0 R >>"},
                                   "/AcroForm << /Fields [4 0 R] >>"));
  RendererOf r(opened);
  const std::shared_ptr<zqdoc::Field> field = r->hitTest(At(75, 100), 0, nullptr);
  ASSERT_TRUE(field);
  // The rectangle is written as [100 200 50 20], so each axis has to be swapped: x becomes 50 to
  // 100 and y 20 to 200.
  const FieldBounds b = r->getFieldBounds(field);
  EXPECT_EQ(b.x0, 50);
  EXPECT_EQ(b.y0, 20);
  EXPECT_EQ(b.x1, 100);
  EXPECT_EQ(b.y1, 200);
  EXPECT_EQ(b.page, 0);
  EXPECT_FALSE(r->hitTest(At(300, 300), 0, nullptr));
  // A null field gives zeros rather than an error. Its page is 0 as well, so a caller can't tell
  // it from a field on the first page by the page alone.
  const FieldBounds none = r->getFieldBounds(nullptr);
  EXPECT_EQ(none.x1, 0);
  EXPECT_EQ(none.page, 0);
}

TEST(PDFHitTestsTest, TextNotesWinOverCommentsAboveThem) {
  // A note under a highlight drawn later, and a reply to the highlight.
  OpenedNavigation opened(
      PagesDocument({"/Annots [4 0 R 5 0 R 6 0 R]"},
               {"<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (note) >>",
                "<< /Type /Annot /Subtype /Highlight /Rect [50 50 300 300] /QuadPoints [50 300 300 300 50 50 300 50] "
                "/Contents (mark) >>",
                "<< /Type /Annot /Subtype /Text /Rect [500 500 520 520] /IRT 5 0 R /Contents (reply) >>"}));
  RendererOf r(opened);
  vqt::Dict note(8);
  // The point is inside both the note and the highlight. The highlight comes later in /Annots, so
  // going by drawing order would return it instead of the note.
  zqdoc::Comment* c = r->hitTestForComments(At(110, 110), 1, note);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->getSubtype(), zqdoc::kCommentText);
  // The one reply names object 5, the highlight, in its /IRT, so the note has no replies entry.
  EXPECT_TRUE(note.get(vqt::Value::fromInt(zqdoc::kPropReplies)).isNull());

  vqt::Dict mark(8);
  // Inside the highlight but clear of the note, so the highlight is found and brings its replies
  // and rectangle along.
  c = r->hitTestForComments(At(200, 200), 1, mark);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->getSubtype(), zqdoc::kCommentHighlight);
  const vqt::Dict replies = vqt::Dict::cast(mark.get(vqt::Value::fromInt(zqdoc::kPropReplies)));
  ASSERT_FALSE(replies.isNull());
  EXPECT_EQ(replies.count(), 1u);
  const vqt::Dict rect = vqt::Dict::cast(mark.get(vqt::Value::fromInt(zqdoc::kPropRect)));
  ASSERT_FALSE(rect.isNull());
  EXPECT_EQ(rect.get(vqt::Value::fromInt(zqdoc::kPropRight)).toFloat(), 300);

  vqt::Dict nothing(8);
  EXPECT_EQ(r->hitTestForComments(At(580, 20), 1, nothing), nullptr);
  EXPECT_EQ(nothing.count(), 0u);
}

// The document holds one edit claim at a time, and ending it takes the same comment that began it.
// Null stands for "no claim", so it matches while nothing is edited and stops matching once a
// comment is claimed.
TEST(PDFHitTestsTest, EditClaimMatchesNullWhenNothingIsEdited) {
  OpenedNavigation opened(PagesDocument({"/Annots [4 0 R 5 0 R]"},
                                   {"<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] >>",
                                    "<< /Type /Annot /Subtype /Text /Rect [200 100 220 120] >>"}));
  RendererOf r(opened);
  vqt::Dict p(8);
  zqdoc::Comment* a = r->hitTestForComments(At(110, 110), 1, p);
  zqdoc::Comment* b = r->hitTestForComments(At(210, 110), 1, p);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(opened.doc->endEditComment(nullptr));
  EXPECT_TRUE(opened.doc->beginEditComment(a));
  // A second comment is refused while the first holds the claim. The two failed ends after this
  // must leave that claim in place, or the last line would fail.
  EXPECT_FALSE(opened.doc->beginEditComment(b));
  EXPECT_FALSE(opened.doc->endEditComment(nullptr));
  EXPECT_FALSE(opened.doc->endEditComment(b));
  EXPECT_TRUE(opened.doc->endEditComment(a));
}

// Page 0: a URI link, then GoTo links to pages 1 and 2; page 1: none; page 2: one GoTo link;
// page 3: a URI link only.
std::string FocusDocument() {
  // Four pages take objects 3 to 6, so the links start at 7, and the targets 3, 4 and 5 are pages
  // 0, 1 and 2.
  return PagesDocument({"/Annots [7 0 R 8 0 R 9 0 R]", "", "/Annots [10 0 R]", "/Annots [11 0 R]"},
                  {"<< /Subtype /Link /Rect [10 10 20 20] /A << /S /URI /URI (http://example.org/u) >> >>",
                   "<< /Subtype /Link /Rect [30 10 40 20] /Dest [4 0 R /Fit] >>",
                   "<< /Subtype /Link /Rect [50 10 60 20] /Dest [5 0 R /Fit] >>",
                   "<< /Subtype /Link /Rect [10 10 20 20] /Dest [3 0 R /Fit] >>",
                   "<< /Subtype /Link /Rect [10 10 20 20] /A << /S /URI /URI (http://example.org/v) >> >>"});
}

// One case of the focus table: the state to set up, the steps to send, and what the renderer must
// show afterwards.
struct FocusRow {
  const char* what;
  int mode;         // paging mode
  bool uriFocus;    // U
  int page;         // current page
  // Plain numbers, so that an unknown step can be listed too: 0 first, 1 last, 2 next, 3 previous,
  // 9 clear.
  std::vector<int> steps;  // focus step types, in order
  // The link is an index into the page's links with URI links counted, even when they are skipped.
  // It is -1 when nothing is focused and one past the last index after running off the end.
  int link, focusPage;     // P and F afterwards
  bool flag;               // whether the last step raised the flag
};

TEST(PDFHitTestsTest, FocusStepsThroughLinks) {
  // In continuous mode {0, 2, 2} focuses links 1 and 2 of page 0, passes page 1, which has no
  // links, and ends on link 0 of page 2. From there one more step skips page 3's URI link and
  // stops past it, at link 1 of page 3, with the flag raised. Outside that mode the steps stay on
  // the current page.
  const FocusRow rows[] = {
      {"first skips URI links", 0, false, 0, {0}, 1, 0, false},
      {"first takes URI links with the flag", 0, true, 0, {0}, 0, 0, false},
      {"last", 0, false, 0, {1}, 2, 0, false},
      {"next", 0, false, 0, {0, 2}, 2, 0, false},
      {"next past the end", 0, false, 0, {1, 2}, 3, 0, true},
      {"back after passing the end", 0, false, 0, {1, 2, 3}, 2, 0, false},
      {"previous from the first", 0, false, 0, {0, 3}, -1, 0, true},
      {"only a URI link", 0, false, 3, {0}, -1, 0, true},
      {"only a URI link, focus on", 0, true, 3, {0}, 0, 3, false},
      {"clear raises nothing", 0, false, 0, {0, 9}, -1, 0, false},
      {"unknown step", 0, false, 0, {0, 5}, 1, 0, true},
      {"continuous: next from nothing begins on page 1", 3, false, 0, {2}, 0, 2, false},
      {"continuous: next goes to the next page with links", 3, false, 0, {0, 2, 2}, 0, 2, false},
      {"continuous: last", 3, false, 0, {1}, 0, 2, false},
      {"continuous: last with URI focus", 3, true, 0, {1}, 0, 3, false},
      {"continuous: previous goes back a page", 3, false, 0, {1, 3}, 2, 0, false},
      {"continuous: next past the last", 3, false, 0, {1, 2}, 1, 3, true},
      {"unsupported paging mode", 1, false, 0, {0}, -1, 0, true},
  };
  for (const FocusRow& row : rows) {
    // A new document and renderer for each row, since focus, mode and current page would otherwise
    // carry over.
    OpenedNavigation opened(FocusDocument());
    RendererOf r(opened);
    if (row.mode == 3) r->setPagingMode(3);
    if (row.mode == 1) {
      // Any mode the renderer does not know answers with the flag alone.
      r->setPagingMode(1);
      if (r->getPagingMode() != 1) continue;
    }
    // The URI setting and the current page have to be in place before the first step, because the
    // steps choose their link by them.
    r->setURILinkFocus(row.uriFocus);
    r->setAndCheckCurrentPage(row.page);
    bool flag = false;
    for (int type : row.steps) {
      TestEvent step(zqdoc::kFocusStepEvent, type);
      r->handleEvent(&step);
      // Overwritten at each step, so the value compared is that of the last one.
      flag = step.flag;
    }
    EXPECT_EQ(r->focusedLink(), row.link) << row.what;
    EXPECT_EQ(r->focusPage(), row.focusPage) << row.what;
    EXPECT_EQ(flag, row.flag) << row.what;
  }
}

TEST(PDFHitTestsTest, FocusShowsAsTheHighlightRange) {
  OpenedNavigation opened(FocusDocument());
  RendererOf r(opened);
  r->setPagingMode(3);
  auto step = [&](int type) {
    TestEvent event(zqdoc::kFocusStepEvent, type);
    r->handleEvent(&event);
  };
  // The focused link's rectangle, in page space on its page; none when nothing has the focus.
  auto shown = [&]() -> std::vector<double> {
    // Highlight type 2 is the link focus, and there is at most one such range, at index 0.
    zqdoc::RangeInfo* range = r->getHighlightRangeInfo(2, 0);
    if (!range) return {};
    const int page = range->getFirstPage();
    // The identity matrix leaves the box in page space, so it can be compared with the /Rect
    // numbers directly.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, m[6] = {1, 0, 0, 1, 0, 0};
    range->getBox(page, 0, &x0, &y0, &x1, &y1, m);
    return {static_cast<double>(page), x0, y0, x1, y1};
  };
  step(zqdoc::kFocusFirst);
  // Link 0 is a URI link and URI focus is not turned on here, so the first step lands on link 1,
  // [30 10 40 20].
  EXPECT_EQ(shown(), (std::vector<double>{0, 30, 10, 40, 20}));
  step(zqdoc::kFocusNext);
  step(zqdoc::kFocusNext);  // on page 2
  EXPECT_EQ(shown(), (std::vector<double>{2, 10, 10, 20, 20}));
  step(zqdoc::kFocusNext);  // past the last: no focus shown
  EXPECT_EQ(shown(), std::vector<double>{});
  // Going back from past the end returns to the last link, so the highlight is there again.
  step(zqdoc::kFocusPrevious);
  EXPECT_EQ(r->getHighlightCount(2), 1);
  step(zqdoc::kFocusClear);
  EXPECT_EQ(r->getHighlightCount(2), 0);
}

TEST(PDFHitTestsTest, LinkRangesAreTheirRectOrInReflowTheTextUnderIt) {
  // Page 0 (object 3): a link over nothing at [300 300 350 350], then one over the start of the
  // line of text at (72, 700).
  mira::testkit::PdfBuilder b;
  // The strings below name objects by literal number, so the order of these calls matters: catalog
  // 1, tree 2, page 3, content 4, then the links 5 and 6.
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int page = b.Reserve();
  const int content = b.AddStream("", "BT /F1 12 Tf 72 700 Td (Hello World again) Tj ET");
  // Written with swapped corners, so the range outside reflow also has to be normalised to [300
  // 300 350 350].
  b.Add("<< /Subtype /Link /Rect [350 350 300 300] /Dest [3 0 R /Fit] >>");
  // At 12 points in Helvetica, "Hello World " is about 65 units wide, so "again" starts near x
  // 137, beyond this rectangle's right edge at 130.
  b.Add("<< /Subtype /Link /Rect [70 695 130 715] /Dest [3 0 R /Fit] >>");
  b.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
              "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents " + std::to_string(content) +
              " 0 R /Annots [5 0 R 6 0 R] >>");
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  OpenedNavigation opened(b.Build(catalog));
  RendererOf r(opened);
  PDFPageLinkIterator it(r.renderer, velloria::pdf::document::GetPageDictionary(*opened.doc->store(), 0));

  // Outside reflow: the normalised rectangle on the iterator's page.
  PDFRangeInfo* range = it.makeRangeInfo();
  ASSERT_TRUE(range);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, m[6] = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(range->getBoxCount(), 1);
  range->getBox(0, 0, &x0, &y0, &x1, &y1, m);
  EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{300, 300, 350, 350}));
  // The caller releases each range it gets from the iterator, and the start and end locations
  // further down as well.
  range->release();

  // Reflowed: the text inside the rectangle, nothing for the link over no text.
  r->setPagingMode(2);
  ASSERT_FALSE(r->fitContent());
  // Puts the iterator back on the first link, the one over no text.
  it.rewind();
  range = it.makeRangeInfo();
  ASSERT_TRUE(dynamic_cast<PDFTextRangeInfo*>(range));
  // A link over no text still yields a range, so callers have to look at the box count and not
  // just test for null.
  EXPECT_EQ(range->getBoxCount(), 0);
  range->release();
  it.next();
  range = it.makeRangeInfo();
  ASSERT_TRUE(dynamic_cast<PDFTextRangeInfo*>(range));
  EXPECT_GT(range->getBoxCount(), 0);
  zqdoc::Location* start = range->getStartLocation();
  zqdoc::Location* end = range->getEndLocation();
  ASSERT_TRUE(start && end);
  const std::string text(opened.doc->getText(start, end).view());
  EXPECT_EQ(text.rfind("Hello", 0), 0u) << text;
  EXPECT_EQ(text.find("again"), std::string::npos) << text;
  start->release();
  end->release();
  range->release();

  // A reflowed focus step passes over the link without text.
  TestEvent first(zqdoc::kFocusStepEvent, zqdoc::kFocusFirst);
  r->handleEvent(&first);
  // Link 0 is a GoTo link and could take the focus, but it has no text boxes in reflow, so the
  // step goes on to link 1.
  EXPECT_EQ(r->focusedLink(), 1);
  EXPECT_FALSE(first.flag);
  EXPECT_EQ(r->getHighlightCount(2), 1);
}

TEST(PDFHitTestsTest, CancelledDocumentWideStepKeepsTheFocus) {
  OpenedNavigation opened(FocusDocument());
  RendererOf r(opened);
  r->setPagingMode(3);
  TestEvent first(zqdoc::kFocusStepEvent, zqdoc::kFocusFirst);
  r->handleEvent(&first);
  TestEvent next(zqdoc::kFocusStepEvent, zqdoc::kFocusNext);
  r->handleEvent(&next);
  ASSERT_EQ(r->focusedLink(), 2);
  // Set after the first two steps, which stay on page 0, so the refusal applies to the step that
  // has to look beyond it.
  opened.client.setRefusedKind(4);
  // The step needs page 1 and beyond: the host refuses and the focus stays.
  TestEvent again(zqdoc::kFocusStepEvent, zqdoc::kFocusNext);
  r->handleEvent(&again);
  EXPECT_EQ(r->focusedLink(), 2);
  EXPECT_EQ(r->focusPage(), 0);
  // A refused step is not the same as running out of links: the flag stays down and the focus does
  // not move past the end.
  EXPECT_FALSE(again.flag);
}

TEST(PDFHitTestsTest, ActivationFollowsGoToAndHandsURIsToTheHost) {
  OpenedNavigation opened(FocusDocument());
  RendererOf r(opened);
  // Without this the first step would skip link 0, and there would be no focused URI to activate.
  r->setURILinkFocus(true);
  TestEvent first(zqdoc::kFocusStepEvent, zqdoc::kFocusFirst);
  r->handleEvent(&first);
  TestEvent activate(zqdoc::kFocusStepEvent, zqdoc::kFocusActivate);
  r->handleEvent(&activate);
  ASSERT_EQ(r.client.urls.size(), 1u);
  EXPECT_EQ(r.client.urls[0], "http://example.org/u");
  // Activating a URI hands it to the client and leaves the current page as it was.
  EXPECT_EQ(r->currentPage(), 0);
  // Moves on to link 1, whose target is object 4, page 1.
  TestEvent next(zqdoc::kFocusStepEvent, zqdoc::kFocusNext);
  r->handleEvent(&next);
  // The same event object serves again, which is fine because its flag is not read in this test.
  r->handleEvent(&activate);
  EXPECT_EQ(r->currentPage(), 1);
  // Nothing focused: nothing happens.
  TestEvent clear(zqdoc::kFocusStepEvent, zqdoc::kFocusClear);
  r->handleEvent(&clear);
  r->handleEvent(&activate);
  EXPECT_EQ(r->currentPage(), 1);
  EXPECT_EQ(r.client.urls.size(), 1u);
}

TEST(PDFHitTestsTest, PointerReportsLinksAndFollowsThemOnRelease) {
  OpenedNavigation opened(FocusDocument());
  RendererOf r(opened);
  // Nothing tracked yet: no record.
  r->trackPointer(0, 0, nullptr);
  EXPECT_EQ(r.client.reports, 0);

  // Pointer events arrive in device pixels, so page points are first taken through the renderer's
  // own page-to-device matrix.
  const FloatMatrix m = r->getPageToDeviceMatrix(0, 0, r->navigationMatrix(), nullptr, true);
  auto device = [&](double x, double y) {
    // Rounded because event coordinates are whole numbers. The tests aim at the middle of links 10
    // units wide, so the rounding does not push a point off its link.
    return std::pair<int, int>(static_cast<int>(std::lround(m.a * x + m.c * y + m.e)),
                               static_cast<int>(std::lround(m.b * x + m.d * y + m.f)));
  };
  const auto uri = device(15, 15);
  TestEvent overURI(zqdoc::kPointerEvent, zqdoc::kPointerMoved, uri.first, uri.second);
  r->handleEvent(&overURI);
  // The cursor is 4 over a link and 3 over the empty page below.
  EXPECT_EQ(r.client.last.cursor, 4);
  EXPECT_EQ(r.client.lastURI, "http://example.org/u");

  const auto empty = device(300, 400);
  TestEvent overNothing(zqdoc::kPointerEvent, zqdoc::kPointerMoved, empty.first, empty.second);
  r->handleEvent(&overNothing);
  EXPECT_EQ(r.client.last.cursor, 3);
  // The new record must drop the earlier link's URI and not repeat it.
  EXPECT_EQ(r.client.last.uri, nullptr);
  EXPECT_EQ(r.client.last.highlightType, 0);

  TestEvent releaseURI(zqdoc::kPointerEvent, zqdoc::kPointerReleased, uri.first, uri.second);
  r->handleEvent(&releaseURI);
  // Exactly one URL, although the pointer was also over this link earlier: moving reports the
  // link, releasing follows it.
  ASSERT_EQ(r.client.urls.size(), 1u);
  EXPECT_EQ(r.client.urls[0], "http://example.org/u");
  EXPECT_EQ(r->currentPage(), 0);

  // The middle of [50 10 60 20], whose target is object 5, page 2.
  const auto go = device(55, 15);
  TestEvent releaseGoTo(zqdoc::kPointerEvent, zqdoc::kPointerReleased, go.first, go.second);
  r->handleEvent(&releaseGoTo);
  EXPECT_EQ(r->currentPage(), 2);
}

}  // namespace
}  // namespace vellodoc
