// The ink tool on a document shown in a window, driven by scripted touches on the virtual clock:
// strokes drawn on the drawing view become /Ink comments on Done (one per page touched), Cancel
// drops them, undo and redo change what is saved and the toolbar's buttons, and navigation gestures
// are locked only while the drawing is open. The drawing view's own rules (smoothing filter, the tap
// dot, the redo list, the move/resize scaling) and the stroke buffer's checks are tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <limits>

#include "InkTestSupport.h"
#include "RODEdurav/source/iOS/PVInkSignatureViewController.h"
#include "vellodoc/CurveFitting.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader::testing {
namespace {

using Polyline = std::vector<std::array<double, 2>>;

// One command for the scripted player: the word, the x and y of each point, then the duration in
// ms. The points {40, 40}, {100, 40} give "path 40.000000 40.000000 100.000000 40.000000 300". The
// closing newline lets a test join several calls into one script, one stroke for each line.
std::string PathLine(const Polyline& points, int ms = 300) {
  std::string s = "path";
  for (const auto& p : points) s += " " + std::to_string(p[0]) + " " + std::to_string(p[1]);
  return s + " " + std::to_string(ms) + "\n";
}

// The last point has the angle 2π and so falls on the first, which closes the circle. n must be at
// least 2, as n - 1 is the divisor. With n = 60 and r = 60 the chords stay within about 0.09 of
// the true circle, far below the tolerance of expectAlong.
Polyline Circle(double cx, double cy, double r, int n) {
  Polyline out;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / (n - 1);
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return out;
}

class PVInkCommentHandlerIOSTest : public InkFixture {
 protected:
  // The scripted polyline in page space.
  Polyline onPage(const Polyline& line, QorPageNum page) {
    // The script's coordinates are points of the window's page container, so they have to be
    // converted before they can be compared with a saved /InkList.
    Polyline out;
    for (const auto& p : line) {
      const zq::RealPoint q = toPage(p[0], p[1], page);
      out.push_back({q.x, q.y});
    }
    return out;
  }
  // A stroke is a flat list x0, y0, x1, y1 and needs at least two points. The check goes one way:
  // every saved point lies near the scripted line, but a stroke that stops halfway would pass too.
  // A failed ASSERT here leaves this helper and not the test.
  void expectAlong(const std::vector<double>& stroke, const Polyline& pageLine, double tolerance = 1.0) {
    ASSERT_GE(stroke.size(), 4u);
    for (size_t i = 0; i + 1 < stroke.size(); i += 2)
      EXPECT_LE(DistanceToPolyline(stroke[i], stroke[i + 1], pageLine), tolerance)
          << "point " << i / 2 << " at " << stroke[i] << "," << stroke[i + 1];
  }
  // `margin` is the space wanted between the strokes and each side of /Rect; the 0.01 allows for
  // rounding of the saved numbers. With no strokes nothing is compared, so the callers check the
  // number of strokes first.
  static void expectEncloses(const SavedInk& ink, double margin) {
    for (const auto& s : ink.inkList)
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        EXPECT_GE(s[i], ink.rect[0] + margin - 0.01);
        EXPECT_LE(s[i], ink.rect[2] - margin + 0.01);
        EXPECT_GE(s[i + 1], ink.rect[1] + margin - 0.01);
        EXPECT_LE(s[i + 1], ink.rect[3] - margin + 0.01);
      }
  }
  // All six lock counters at zero, the state every way out of the drawing must come back to.
  // Counter 0 stands at 1 while a drawing is open.
  std::array<int32_t, 6> unlocked() const { return {}; }
};

TEST_F(PVInkCommentHandlerIOSTest, StrokesAndATapBecomeOneInkCommentWithThePreferences) {
  showInk(AnnotatedPdf({{}}));
  startFreehand();
  EXPECT_EQ(counters()[0], 1);
  EXPECT_EQ(toolbar.pushes, 1);
  EXPECT_EQ(ink().inkView()->superview(), pages.get());
  const Polyline circle = Circle(150, 150, 60, 60);
  const Polyline zigzag{{40, 300}, {80, 340}, {120, 300}, {160, 340}, {200, 300}};
  const Polyline line{{60, 60}, {120, 62}};
  // Three paths and a tap make four strokes. The saved list is read by index below, so this order
  // matters: circle, zigzag, line, dot.
  play(PathLine(circle) + PathLine(zigzag) + PathLine(line) + "tap 250 100\n");
  ASSERT_EQ(ink().inkView()->inkList().size(), 4u);
  EXPECT_TRUE(toolbar.undoEnabled);
  EXPECT_FALSE(toolbar.redoEnabled);

  ink().toolbarController()->done();
  // Done has to give back what startFreehand took: the locks, the toolbar, the drawing view over
  // the pages, the creation mode and the active tool.
  EXPECT_EQ(counters(), unlocked());
  EXPECT_EQ(toolbar.pops, 1);
  EXPECT_TRUE(pages->subviews().empty());
  EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_TRUE(view->getAnalyticsFlagStatus(kAnalyticsFreehandAdded));

  const std::string out = saveTo("drawn.pdf");
  ASSERT_FALSE(out.empty());
  const std::vector<SavedInk> inks = SavedInks(out);
  ASSERT_EQ(inks.size(), 1u);
  const SavedInk& ink = inks[0];
  EXPECT_EQ(ink.page, 0);
  ASSERT_EQ(ink.inkList.size(), 4u);
  expectAlong(ink.inkList[0], onPage(circle, 0));
  expectAlong(ink.inkList[1], onPage(zigzag, 0));
  expectAlong(ink.inkList[2], onPage(line, 0));
  // The tap: a dot of two points, one point apart upwards on screen.
  ASSERT_EQ(ink.inkList[3].size(), 4u);
  const zq::RealPoint dot = toPage(250, 100, 0);
  EXPECT_NEAR(ink.inkList[3][0], dot.x, 1.0);
  EXPECT_NEAR(ink.inkList[3][1], dot.y, 1.0);
  // On screen the dot's second point is one point higher, so its y is smaller, while page y grows
  // upwards and the difference comes out positive. The expected length is the page distance
  // between the container points y = 0 and y = 1. A fault in the dot's position cancels out here,
  // which allows a much tighter tolerance than the two checks above.
  EXPECT_NEAR(ink.inkList[3][3] - ink.inkList[3][1], 72.0 / 72 * (toPage(0, 0, 0).y - toPage(0, 1, 0).y), 1e-3);
  EXPECT_EQ(ink.color, (std::vector<double>{0, 0, 1}));
  EXPECT_NEAR(ink.opacity, 0.5, 1e-6);
  EXPECT_NEAR(ink.width, 4, 1e-6);
  // The rectangle holds the strokes with half the width around them.
  expectEncloses(ink, 2);
}

TEST_F(PVInkCommentHandlerIOSTest, UndoAndRedoChangeWhatIsSavedAndTheButtons) {
  showInk(AnnotatedPdf({{}}));
  startFreehand();
  // c lies well away from a and b, so a rectangle that still counted it would show at once: its
  // right edge would be 260 instead of 100 and its bottom 340 instead of 140.
  const Polyline a{{40, 40}, {100, 40}}, b{{40, 120}, {100, 140}}, c{{200, 300}, {260, 340}};
  play(PathLine(a) + PathLine(b) + PathLine(c));
  PVInkCommentView& v = *ink().inkView();
  struct Step {
    const char* action;
    size_t strokes;
    bool undo, redo;
  };
  // Three strokes go to 2, 1 and back to 2. The table ends with c still on the redo list, so Done
  // is pressed while an undone stroke is waiting and must leave it out. Undo stays enabled
  // throughout because at least one stroke is left.
  const Step steps[] = {
      {"undo", 2, true, true}, {"undo", 1, true, true}, {"redo", 2, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    if (std::string(s.action) == "undo") ink().toolbarController()->undo(); else ink().toolbarController()->redo();
    EXPECT_EQ(v.inkList().size(), s.strokes);
    EXPECT_EQ(toolbar.undoEnabled, s.undo);
    EXPECT_EQ(toolbar.redoEnabled, s.redo);
  }
  // The rectangle covers the two strokes left, not the undone one.
  EXPECT_NEAR(v.rectRight(), 100, 1.5);
  // View y grows downwards, so the bottom is the largest y, the end of b.
  EXPECT_NEAR(v.rectBottom(), 140, 1.5);
  ink().toolbarController()->done();
  EXPECT_EQ(counters(), unlocked());
  const std::vector<SavedInk> inks = SavedInks(saveTo("undone.pdf"));
  ASSERT_EQ(inks.size(), 1u);
  ASSERT_EQ(inks[0].inkList.size(), 2u);
  expectAlong(inks[0].inkList[0], onPage(a, 0));
  expectAlong(inks[0].inkList[1], onPage(b, 0));
  // The start of the undone stroke c. It would lie inside /Rect if the rectangle were saved as it
  // was before the undo.
  const zq::RealPoint far = toPage(200, 300, 0);
  EXPECT_FALSE(far.x >= inks[0].rect[0] && far.x <= inks[0].rect[2] && far.y >= inks[0].rect[1] &&
               far.y <= inks[0].rect[3]);
  expectEncloses(inks[0], 0);
}

TEST_F(PVInkCommentHandlerIOSTest, UndoWithNothingAndRedoWithNothingUndoneAreIgnored) {
  showInk(AnnotatedPdf({{}}));
  startFreehand();
  PVInkCommentView& v = *ink().inkView();
  // Called on the view itself, without the handler or the toolbar between, while both of its lists
  // are empty.
  v.undoPath();
  v.redoPath();
  EXPECT_TRUE(v.inkList().empty());
  play(PathLine({{40, 40}, {100, 40}}));
  ink().undoStroke();
  ink().undoStroke();  // a repeated press
  EXPECT_TRUE(v.inkList().empty());
  // An empty drawing has no bounding rectangle: undoing the last stroke must reset this flag as
  // well as empty the list.
  EXPECT_FALSE(v.hasSetInitialBoundingRect());
  EXPECT_FALSE(toolbar.undoEnabled);
  EXPECT_TRUE(toolbar.redoEnabled);
  ink().redoStroke();
  ink().redoStroke();
  EXPECT_EQ(v.inkList().size(), 1u);
  EXPECT_FALSE(toolbar.redoEnabled);
  // After undoing every stroke, a new stroke is recorded once.
  ink().undoStroke();
  // The redo list still holds the first stroke at this point. A count of 2 would mean that it came
  // back along with the new one.
  play(PathLine({{40, 200}, {100, 200}}));
  EXPECT_EQ(v.inkList().size(), 1u);
}

TEST_F(PVInkCommentHandlerIOSTest, CancelDoneWithoutStrokesAndCancelledTouches) {
  struct Row {
    const char* name;
    bool draw, cancelTouch, done;
    size_t saved;
  };
  // `draw` plays a finished stroke and `cancelTouch` one that ends in Cancelled. The last row has
  // only the cancelled stroke, so the comment it saves can come from nowhere else.
  const Row rows[] = {
      {"cancel after drawing", true, false, false, 0},
      {"done with no strokes", false, false, true, 0},
      {"a stroke the system cancels is kept", false, true, true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    showInk(AnnotatedPdf({{}}));
    // The toolbar record belongs to the fixture and outlives a row. Without the reset the pops
    // would add up and the check for exactly 1 would fail from the second row on.
    toolbar = {};
    startFreehand();
    if (r.draw) play(PathLine({{40, 40}, {100, 80}}));
    if (r.cancelTouch) {
      driver->send({{0, mira::ui::TouchPhase::Began, {40, 200}}});
      // Six moves of 10 points, 20 ms apart, take the finger from x = 40 to x = 100, where the
      // touch is then cancelled.
      for (int i = 1; i <= 6; ++i) {
        driver->wait(20);
        driver->send({{0, mira::ui::TouchPhase::Moved, {40.0 + 10 * i, 200}}});
      }
      driver->send({{0, mira::ui::TouchPhase::Cancelled, {100, 200}}});
      driver->settle();
      EXPECT_EQ(ink().inkView()->inkList().size(), 1u);
    }
    if (r.done) ink().toolbarController()->done(); else ink().toolbarController()->cancel();
    EXPECT_EQ(counters(), unlocked());
    EXPECT_EQ(toolbar.pops, 1);
    // The view is gone after Done and after Cancel alike, so a pointer to it must not be used past
    // this point.
    EXPECT_EQ(ink().inkView(), nullptr);
    EXPECT_EQ(ink().page(), -1);
    EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
    settle();
    const std::string out = (dir.path / "cancel.pdf").string();
    if (r.saved == 0) {
      // kNotModified says more than an empty list of comments would: the dropped drawing has not
      // touched the document at all.
      EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kNotModified);
    } else {
      ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
      const auto inks = SavedInks(out);
      ASSERT_EQ(inks.size(), 1u);
      EXPECT_EQ(inks[0].inkList.size(), r.saved);
    }
  }
}

TEST_F(PVInkCommentHandlerIOSTest, ADrawingAcrossTwoPagesGivesOneCommentOnEachPage) {
  showInk(AnnotatedPdf({{}, {}}), kViewModeContinuous);
  // Scroll so that the gap between the pages is in the middle of the screen.
  const QorRect second = view->getPageRect(1);
  // The scroll offset and the page rectangle are both in galley pixels. The lower bound of 0 keeps
  // the offset from going negative.
  view->setScrollOffset(0, std::max(0, second.y0 - 396));
  settle();
  // The rectangle is read again after the scroll. Taking off the offset gives the place on screen
  // in galley pixels, and dividing by `scale` gives the container points the script uses.
  const double gapY = (view->getPageRect(1).y0 - view->getScrollOffset().y) / scale;
  startFreehand();
  // One stroke ends 40 points above the top of the second page and the other starts 40 points
  // below it, so each lies on a single page and the drawing has to be split between the strokes.
  const Polyline upper{{60, gapY - 80}, {160, gapY - 40}}, lower{{60, gapY + 40}, {160, gapY + 80}};
  play(PathLine(upper) + PathLine(lower));
  ink().toolbarController()->done();
  EXPECT_EQ(counters(), unlocked());
  const std::vector<SavedInk> inks = SavedInks(saveTo("two-pages.pdf"));
  ASSERT_EQ(inks.size(), 2u);
  for (const SavedInk& ink : inks) {
    SCOPED_TRACE(ink.page);
    ASSERT_EQ(ink.inkList.size(), 1u);
    // The comments may be saved in either order, so the page number of each picks the line it is
    // compared with.
    expectAlong(ink.inkList[0], onPage(ink.page == 0 ? upper : lower, ink.page));
    EXPECT_GE(ink.rect[0], 0);
    EXPECT_GE(ink.rect[1], 0);
    EXPECT_LE(ink.rect[2], 612);
    EXPECT_LE(ink.rect[3], 792);
  }
  EXPECT_NE(inks[0].page, inks[1].page);
}

TEST_F(PVInkCommentHandlerIOSTest, CreationModesAndTheToolsEntryPoints) {
  showInk(AnnotatedPdf({{}}));
  PVInkCommentHandlerIOS& h = ink();
  struct Row {
    QorInkToolMode from, to;
    bool accepted;
    QorInkToolMode after;
  } const rows[] = {
      {kInkToolModeNone, kInkToolModeFreehand, true, kInkToolModeFreehand},
      {kInkToolModeFreehand, kInkToolModeSignature, false, kInkToolModeFreehand},
      {kInkToolModeSignature, kInkToolModeFreehand, false, kInkToolModeSignature},
      {kInkToolModeFreehand, kInkToolModeNone, true, kInkToolModeNone},
      {kInkToolModeNone, kInkToolModeSignature, true, kInkToolModeSignature},
  };
  for (const Row& r : rows) {
    // Each row starts from None because a change between the two drawing modes is refused. The
    // second row, for instance, leaves Freehand behind, and the third could not enter Signature
    // from there.
    ASSERT_TRUE(h.setCreationMode(kInkToolModeNone));
    ASSERT_TRUE(h.setCreationMode(r.from));
    EXPECT_EQ(h.setCreationMode(r.to), r.accepted);
    EXPECT_EQ(h.getCreationMode(), r.after);
  }
  // The last row ends in Signature mode, which would make the freehand command below be refused.
  h.setCreationMode(kInkToolModeNone);
  // The long-press menu's freehand command grants tool 6 and opens the drawing.
  h.addFreehand();
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolInk);
  EXPECT_EQ(h.getCreationMode(), kInkToolModeFreehand);
  ASSERT_NE(h.inkView(), nullptr);
  PVInkCommentView* first = h.inkView();
  h.addFreehand();  // already drawing: nothing
  h.createInkComment();
  // The same view and a counter still at 1 show that the repeated commands neither opened a second
  // drawing nor took the locks twice.
  EXPECT_EQ(h.inkView(), first);
  EXPECT_EQ(counters()[0], 1);
  h.startSignatureAtPoint({10, 10}, 0);  // ignored while drawing freehand
  EXPECT_EQ(h.getCreationMode(), kInkToolModeFreehand);
  h.endCreation();
  EXPECT_EQ(counters(), unlocked());
  // With no signature saved the long-press menu's signature command opens the capture screen;
  // its Cancel ends the creation without a comment.
  const auto storedList = QorPrefs::shared().get_signatureInkList();
  // The preference is shared beyond this test, so its value is kept above and put back once the
  // capture screen has been cancelled.
  QorPrefs::shared().set_signatureInkList(std::nullopt);
  h.addSignature({100, 100}, 0);
  EXPECT_EQ(h.getCreationMode(), kInkToolModeSignature);
  ASSERT_NE(h.signatureHandler()->captureController(), nullptr);
  advance(500);
  h.signatureHandler()->captureController()->cancelButtonPressed();
  advance(500);
  QorPrefs::shared().set_signatureInkList(storedList);
  EXPECT_EQ(h.signatureHandler()->captureController(), nullptr);
  EXPECT_EQ(h.getCreationMode(), kInkToolModeNone);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_EQ(counters(), unlocked());
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "none.pdf").string()), PVSaveResult::kNotModified);
}

TEST_F(PVInkCommentHandlerIOSTest, DrawingViewSmoothingDotsAndTheRedoList) {
  showInk(AnnotatedPdf({{}}));
  startFreehand();
  PVInkCommentView& v = *ink().inkView();
  struct Row {
    const char* name;
    std::vector<std::array<double, 2>> points;  // began, then changed
    size_t segments;                            // curves plus the closing line
    size_t stored;                              // values kept
  } const rows[] = {
      {"two samples within 1.0 draw one closing line", {{10, 10}, {10.5, 10.9}}, 1, 4},
      {"samples further apart each add a curve", {{10, 10}, {12, 10}, {14, 10}}, 3, 6},
      {"x apart but y close still draws", {{10, 10}, {11.5, 10.2}}, 2, 4},
  };
  // The filter leaves out a curve only when both x and y are within 1.0 of the sample before. (10,
  // 10) to (10.5, 10.9) adds none and leaves the closing line, 1 segment; (10, 10) to (11.5, 10.2)
  // adds one, 2 segments. It thins out the drawn path only: every sample is stored, two values
  // each.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    v.clearAndEnableDrawing();
    v.beginDraw({r.points[0][0], r.points[0][1]}, true);
    for (size_t i = 1; i < r.points.size(); ++i) v.draw({r.points[i][0], r.points[i][1]}, true);
    v.endDraw();
    EXPECT_EQ(v.pathSegmentCount(), r.segments);
    ASSERT_EQ(v.inkList().size(), 1u);
    EXPECT_EQ(v.inkList()[0].size(), r.stored);
  }
  // A tap is a dot (x, y), (x, y - 1); it keeps the redo list, a new stroke empties it.
  v.clearAndEnableDrawing();
  play(PathLine({{40, 40}, {100, 40}}));
  v.undoPath();
  ASSERT_EQ(v.undoInkList().size(), 1u);
  play("tap 200 200\n");
  ASSERT_EQ(v.inkList().size(), 1u);
  EXPECT_EQ(v.inkList()[0], (PVInkCommentView::Stroke{200, 200, 200, 199}));
  EXPECT_EQ(v.undoInkList().size(), 1u);
  EXPECT_TRUE(toolbar.redoEnabled);
  // 199 comes from the dot's second point. The undone line at y = 40 would give 40 if it still
  // counted.
  EXPECT_EQ(v.rectTop(), 199);
  play(PathLine({{40, 300}, {100, 300}}));
  EXPECT_TRUE(v.undoInkList().empty());
  EXPECT_FALSE(toolbar.redoEnabled);
  ink().endCreation();
}

TEST_F(PVInkCommentHandlerIOSTest, StrokeBuffersAreWalkedWithinTheirCounts) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // A buffer holds, for each stroke, a count of values and then the values: 4, 1, 2, 3, 4, 2, 5, 6
  // is a stroke of four and one of two. After a bad count the start of the next stroke is unknown,
  // so the walk ends and keeps what it has. A bad coordinate costs only its own stroke, because
  // the count still leads to the next.
  struct Row {
    const char* name;
    std::vector<float> buffer;
    std::vector<std::vector<double>> strokes;
  } const rows[] = {
      {"two strokes", {4, 1, 2, 3, 4, 2, 5, 6}, {{1, 2, 3, 4}, {5, 6}}},
      {"an empty stroke takes one element", {0, 2, 7, 8}, {{}, {7, 8}}},
      {"a count past the end ends the walk", {2, 1, 2, 9, 3, 4}, {{1, 2}}},
      {"a negative count ends the walk", {2, 1, 2, -3, 3, 4}, {{1, 2}}},
      {"a count that is not whole ends the walk", {1.5f, 1, 2}, {}},
      {"a count that is not a number ends the walk", {nan, 1, 2}, {}},
      {"a non-finite coordinate drops its stroke", {2, inf, 2, 2, 3, 4}, {{3, 4}}},
      {"a NaN coordinate drops its stroke", {4, 1, 2, 3, nan, 2, 5, 6}, {{5, 6}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const PVInkStrokes got = PVInkCommentHandler::walkStrokes(r.buffer.data(), int32_t(r.buffer.size()));
    EXPECT_EQ(got, r.strokes);
  }
  EXPECT_TRUE(PVInkCommentHandler::walkStrokes(nullptr, 5).empty());
  // Flattening and its reverse keep the strokes (points times the scale plus the offsets).
  const double s = zqdev::mainScreenScale();
  // The empty stroke in the middle must survive both directions, as a count of 0 with nothing
  // after it.
  const PVInkCommentView::Strokes strokes{{1, 2, 3, 4}, {}, {5.5f, 6}};
  int32_t count = 0;
  const auto flat = PVInkCommentHandlerIOS::FlattenInkList(strokes, &count, 10, 20);
  // Three counts and six coordinates. The first stroke fills 0 to 4, the empty one is the 0 at
  // index 5, and the last starts at 6.
  ASSERT_EQ(count, 3 + 6);
  EXPECT_EQ(flat[0], 4);
  EXPECT_EQ(flat[1], float(1 * s + 10));
  EXPECT_EQ(flat[2], float(2 * s + 20));
  EXPECT_EQ(flat[5], 0);
  EXPECT_EQ(PVInkCommentHandlerIOS::inkListFromFlattened(flat.get(), count, 10, 20), strokes);
}

TEST_F(PVInkCommentHandlerIOSTest, TheCreationDictionaryInItsOrder) {
  struct Row {
    const char* author;
    QorInkToolMode mode;
    bool hasAuthor;
    int32_t flag;
  } const rows[] = {
      {"Zoë", kInkToolModeFreehand, true, 0},
      {"", kInkToolModeFreehand, false, 0},
      {"Zoë", kInkToolModeSignature, true, 1},
  };
  for (const Row& r : rows) {
    const vqt::Dict d = PVInkCommentHandler::creationProperties({{1, 2, 3, 4}, {}}, {10, 20, 30, 40}, r.author, 3,
                                                                 0.25f, 0.5f, 1, 0.75f, 2, r.mode);
    // The keys are integers boxed as values. A key that was left out reads as null, which is how
    // the missing author is recognised.
    auto get = [&](int32_t id) { return d.get(vqt::Value::fromInt(id)); };
    EXPECT_EQ(get(zqdoc::kPropKind).toInt(), 6);
    EXPECT_EQ(get(zqdoc::kPropPage).toInt(), 3);
    EXPECT_EQ(!get(zqdoc::kPropAuthor).isNull(), r.hasAuthor);
    EXPECT_FLOAT_EQ(get(zqdoc::kPropGreen).toFloat(), 0.5f);
    EXPECT_FLOAT_EQ(get(zqdoc::kPropOpacity).toFloat(), 0.75f);
    EXPECT_FLOAT_EQ(get(zqdoc::kPropStrokeWidth).toFloat(), 2);
    EXPECT_EQ(get(zqdoc::kPropFlattenMark).toInt(), r.flag);
    const vqt::Vector list = vqt::Vector::cast(get(zqdoc::kPropInkList));
    ASSERT_FALSE(list.isNull());
    // The empty stroke keeps its place as an empty vector and is not skipped.
    ASSERT_EQ(list.length(), 2u);
    const vqt::Vector first = vqt::Vector::cast(list.get(0));
    ASSERT_EQ(first.length(), 4u);
    EXPECT_DOUBLE_EQ(first.get(3).toDouble(), 4);  // boxed doubles
    EXPECT_EQ(vqt::Vector::cast(list.get(1)).length(), 0u);
    const vqt::Dict rect = vqt::Dict::cast(get(zqdoc::kPropRect));
    ASSERT_FALSE(rect.isNull());
    EXPECT_FLOAT_EQ(rect.get(vqt::Value::fromInt(zqdoc::kPropTop)).toFloat(), 40);
  }
}

TEST_F(PVInkCommentHandlerIOSTest, MoveResizeViewShowsTheStrokesAndScalesWithItsBox) {
  showInk(AnnotatedPdf({CommentFixturePage()}));
  // The tap falls on the middle one of the stroke's three page points, listed in `expected` below.
  PVComment* c = press(0, 350, 180);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->getType(), kCommentToolInk);
  EXPECT_EQ(ink().getSupportedOperations(c), 0x2Bu | 0x100u);
  EXPECT_TRUE(ink().wantsViewSnapping());
  auto* v = static_cast<PVInkCommentView*>(ink().getViewForMoveResize(c));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->inkList().size(), 1u);
  // A copy, because resizing the view rewrites its own list; the doubled offsets are compared with
  // these later.
  const PVInkCommentView::Stroke stroke = v->inkList()[0];
  ASSERT_EQ(stroke.size(), 6u);
  // Each point, placed back in galley pixels, is its page point.
  const mira::platform::Rect f = v->frame();
  const double expected[][2] = {{300, 100}, {350, 180}, {400, 200}};
  for (int i = 0; i < 3; ++i) {
    // The stored values are offsets from the view's corner. Adding the frame's origin gives
    // container points, and `scale` turns those into the galley pixels that the conversion
    // expects.
    const zq::RealPoint p = view->galleyPointToPage({(f.origin.x + stroke[2 * i]) * scale, (f.origin.y + stroke[2 * i + 1]) * scale}, 0);
    EXPECT_NEAR(p.x, expected[i][0], 72.0 / 72 * 1.5);
    EXPECT_NEAR(p.y, expected[i][1], 1.5);
  }
  // The box shows the page's strokes: the curves the appearance is fitted with, not a curve of
  // its own through the points.
  std::vector<vellodoc::FitPoint> points, curves;
  for (size_t i = 0; i + 1 < stroke.size(); i += 2) points.push_back({stroke[i], stroke[i + 1]});
  const double zoom = view->getZoomLevel();
  // Each fitted curve takes four points, hence the division. The squared zoom has to match what
  // the view fits with, or the two segment counts could differ.
  const size_t fitted = vellodoc::fitBezierCurves(points, zoom * zoom, curves) / 4;
  ASSERT_GT(fitted, 0u);
  v->layoutIfNeeded();
  EXPECT_EQ(v->pathSegmentCount(), fitted);
  // Doubling the box's width doubles every x offset and keeps the y offsets.
  v->setFrame({f.origin, {f.size.width * 2, f.size.height}});
  v->layoutIfNeeded();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(v->inkList()[0][2 * i], 2 * stroke[2 * i], 1e-3);
    EXPECT_NEAR(v->inkList()[0][2 * i + 1], stroke[2 * i + 1], 1e-3);
  }
  // The horizontal factor of the transform, new width over old.
  EXPECT_EQ(v->cachedTransform().a, 2);
}

TEST_F(PVInkCommentHandlerIOSTest, SignatureModeShowsTheBoxAfterAnIdlePause) {
  showInk(AnnotatedPdf({{}}));
  struct Row {
    const char* name;
    bool menu;       // shouldShowContextMenu
    bool dot;        // a dot drawn before the pause
    double pauseMs;  // after the last dot
    bool box;
  } const rows[] = {
      {"strokes within 2 s keep drawing", true, true, 1500, false},
      {"2 s after the last stroke the box shows", true, true, 2100, true},
      {"no box without the context menu", false, true, 2100, false},
      {"no box without strokes", true, false, 2100, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto v = PVInkCommentView::initWithFrame({{0, 0}, {300, 200}}, 2, {0, 0, 0, 1}, true, true, nullptr, view.get());
    ASSERT_NE(v->signHereLabel(), nullptr);
    v->shouldShowContextMenu = r.menu;
    if (r.dot) {
      // The second dot comes 1500 ms after the first. If it did not restart the pause, the box
      // would show 500 ms later, at 2000 ms, and the first row, which looks 1500 ms after the
      // second dot, would already find it.
      v->addDot({50, 50});
      advance(1500);
      v->addDot({80, 50});  // within the pause: the request starts again
    }
    advance(r.pauseMs);
    EXPECT_EQ(v->drawBoundingBox(), r.box);
    // Box and drawing exclude each other: while the box shows, no stroke can be added.
    EXPECT_EQ(v->drawingEnabled(), !r.box);
    // Asked at once, the box shows only with strokes and the menu.
    v->showBoundingBoxAndMenuOptions();
    // In the first row this turns the box on without the rest of the pause. The rows without the
    // menu or without strokes still get none.
    EXPECT_EQ(v->drawBoundingBox(), r.menu && r.dot);
  }
}

// Keeps the handler it was made for, so that the test can store a name and call continueCreation
// in place of a person closing the dialog. It owns the controller it hands out as a plain pointer
// and so must outlive its use.
class AuthorDialogStandIn : public PVCommentAuthorDialog {
 public:
  explicit AuthorDialogStandIn(PVCommentToolHandler* h) : handler(h), controller(mira::platform::make<mira::ui::ViewController>()) {}
  mira::ui::ViewController* viewController() override { return controller.get(); }
  void assignFirstResponder() override {}
  PVCommentToolHandler* handler;
  mira::platform::Ref<mira::ui::ViewController> controller;
};

TEST_F(PVInkCommentHandlerIOSTest, TheAuthorDialogComesFirstAndTheAuthorAsStored) {
  struct Row {
    const char* name;
    std::optional<std::string> given;  // what the dialog stores; nullopt: the dialog is left open
    std::optional<std::string> author;
  } const rows[] = {
      {"a name given", std::string("Ada"), std::string("Ada")},
      {"an empty name leaves the author out", std::string(""), std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    showInk(AnnotatedPdf({{}}));
    std::shared_ptr<AuthorDialogStandIn> dialog;
    PVCommentUIServices s = commentUIServices();
    s.createAuthorViewController = [&dialog](PVCommentToolHandler* h) {
      dialog = std::make_shared<AuthorDialogStandIn>(h);
      return dialog;
    };
    setCommentUIServices(std::move(s));
    // With no author stored, Done asks for one before it makes the comment.
    QorPrefs::shared().set_commentAuthor(std::nullopt);
    startFreehand();
    play(PathLine({{40, 40}, {100, 80}}));
    ink().toolbarController()->done();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->handler, &ink());
    // Nothing is made while the dialog is open, and the drawing stays.
    settle();
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "waiting.pdf").string()), PVSaveResult::kNotModified);
    ASSERT_NE(ink().inkView(), nullptr);
    // The name must be stored before continueCreation, which takes the author from the
    // preferences.
    QorPrefs::shared().set_commentAuthor(r.given);
    dialog->handler->continueCreation();
    EXPECT_EQ(counters(), unlocked());
    const auto inks = SavedInks(saveTo("authored.pdf"));
    ASSERT_EQ(inks.size(), 1u);
    EXPECT_EQ(inks[0].author, r.author);
  }
  // Strokes made while no author is stored (the signature menu's add) get the default author.
  QorPrefs::shared().set_commentAuthor(std::nullopt);
  showInk(AnnotatedPdf({{}}));
  // No stored author and an empty one are different cases: the empty name above leaves the author
  // out, while a missing one is filled with the default here, without a dialog.
  ink().createInkCommentFromStrokes({{40, 40, 80, 60}}, {40, 40, 80, 60}, 0, 0, 0, 3,
                                    mira::platform::Color{1, 0, 0, 0.5});
  const auto inks = SavedInks(saveTo("default-author.pdf"));
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].author, PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR"));
  // The opacity is the alpha of the colour passed in; the other three components become the
  // comment's colour.
  EXPECT_NEAR(inks[0].opacity, 0.5, 1e-6);
  EXPECT_EQ(inks[0].color, (std::vector<double>{1, 0, 0}));
}

// Draw and commit a hundred times while the document thread paints the page with the comments
// made so far (run under AddressSanitizer and ThreadSanitizer): every drawing is created, once.
TEST_F(PVInkCommentHandlerIOSTest, DrawCommitCyclesWhileTheDocumentThreadPaints) {
  constexpr int kCycles = 100;
  showInk(AnnotatedPdf({{}}));
  QorDocument* d = doc.get();
  // Atomic because the document thread counts it up while this thread goes on drawing.
  std::atomic<int> painted{0};
  for (int i = 0; i < kCycles; ++i) {
    // Posted before the stroke of the same cycle, so that painting can overlap with drawing and
    // committing, with the comments of earlier cycles on the page.
    QorThreadManager::postFunctionToBackgroundThread(d, [d, &painted] {
      zqdoc::Renderer* renderer = d->GetRenderer();
      // A paint skipped here is not counted and makes the comparison with kCycles below fail.
      if (!renderer) return;
      vellodoc::HeadlessSurface surface(514, 150, 200);
      renderer->paint(zqdoc::Matrix{0.25, 0, 0, 0.25, 0, 0}, 0, 0, 150, 200, &surface, 0, 3);
      ++painted;
    });
    startFreehand();
    // Every cycle gets its own height, from 40 to 337, so no two drawings coincide.
    const double y = 40 + 3 * (i % 100);
    play(PathLine({{40, y}, {70, y + 2}, {100, y}}, 50));
    ink().toolbarController()->done();
  }
  // An empty function to wait for: once it has run, the paints queued before it are done, and the
  // count and the document can be read.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [] {});
  EXPECT_EQ(painted.load(), kCycles);
  EXPECT_EQ(counters(), unlocked());
  const std::vector<SavedInk> inks = SavedInks(saveTo("cycles.pdf"));
  // A lost commit would give fewer comments and a repeated one more.
  EXPECT_EQ(inks.size(), size_t(kCycles));
}

}  // namespace
}  // namespace talvoreader::testing
