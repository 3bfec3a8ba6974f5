/*
 * Drives a table view through its data source, its delegate and simulated touches, and checks the
 * rows it shows, the order of the calls it makes and how it looks. Model plays both roles for the
 * table and writes the calls down as text, so an expected order is a list of strings. The fixture
 * builds a window and table for each test under virtual time, so animations move on only when a
 * test advances the clock or its driver waits. Tests change the model first and then tell the
 * table, because the table checks its row counts against the model.
 */
#include "platform/uikit/TableView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableViewController.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"
#include "testkit/ScreenProfile.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using platform::TestDriver;
using Log = std::vector<std::string>;

// Thrown by the fixture's consistency handler, so a test can catch a broken table update with
// EXPECT_THROW.
struct Stop {};

// Writes section and row as the log shows them: row 3 of section 0 becomes "0.3".
std::string Ip(IndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// A cell that counts how often it was prepared for reuse.
class CountingCell : public TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reuses;
  }
  int reuses = 0;
};

// Sections of strings, acting as data source and delegate, recording the calls the screens rely on.
struct Model : TableViewDataSource, TableViewDelegate {
  std::vector<std::vector<std::string>> sections;
  std::vector<std::string> headers;
  std::optional<std::vector<std::string>> index;
  Log log;
  // Off by default, so tests that compare the whole log see selection and editing calls without
  // the display calls that layout causes.
  bool logDisplay = false;
  std::string deleteTitle;

  int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
  int numberOfRowsInSection(TableView&, int s) override { return int(sections[size_t(s)].size()); }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    // The result is used without a null check: the fixture registers a factory for "row", so a
    // cell is made when none is waiting for reuse.
    Ref<TableViewCell> c = t.dequeueReusableCellWithIdentifier("row", ip);
    c->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
    return c;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
    // Sections beyond the end of the list have no header, so a model that leaves headers empty
    // gets a table without them.
    if (size_t(s) < headers.size()) return headers[size_t(s)];
    return std::nullopt;
  }
  void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, IndexPath ip) override {
    log.push_back(std::string(style == TableViewCellEditingStyle::Delete ? "commitDelete(" : "commitInsert(") + Ip(ip) + ")");
    if (style == TableViewCellEditingStyle::Delete) {
      auto& rows = sections[size_t(ip.section)];
      // The row leaves the model before the table is told. In the other order the table would find
      // one row too many and report a consistency failure.
      rows.erase(rows.begin() + ip.row);
      t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }
  }
  std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(TableView&) override { return index; }
  int sectionForSectionIndexTitle(TableView&, const std::string& title, int i) override {
    log.push_back("sectionForSectionIndexTitle(" + title + "," + std::to_string(i) + ")");
    return i;
  }
  void willDisplayCell(TableView&, TableViewCell&, IndexPath ip) override {
    if (logDisplay) log.push_back("willDisplay(" + Ip(ip) + ")");
  }
  void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath ip) override {
    if (logDisplay) log.push_back("didEndDisplaying(" + Ip(ip) + ")");
  }
  // Returning the same path allows the selection to go ahead; the log then shows the matching
  // didSelect.
  std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath ip) override {
    log.push_back("willSelect(" + Ip(ip) + ")");
    return ip;
  }
  void didSelectRowAtIndexPath(TableView&, IndexPath ip) override { log.push_back("didSelect(" + Ip(ip) + ")"); }
  std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath ip) override {
    log.push_back("willDeselect(" + Ip(ip) + ")");
    return ip;
  }
  void didDeselectRowAtIndexPath(TableView&, IndexPath ip) override { log.push_back("didDeselect(" + Ip(ip) + ")"); }
  std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) override { return deleteTitle; }
  void willBeginEditingRowAtIndexPath(TableView&, IndexPath ip) override { log.push_back("willBeginEditing(" + Ip(ip) + ")"); }
  void didEndEditingRowAtIndexPath(TableView&, IndexPath ip) override { log.push_back("didEndEditing(" + Ip(ip) + ")"); }
};

// The top of a view as it is on screen now (its layer's presentation, anchored at the centre).
double PresentedTop(const View& v) {
  // Position is the layer's centre, so half the height is taken off: a 44 point row centred at 110
  // has its top at 88. During an animation this differs from frame(), which already holds the
  // final place.
  const LayerState s = v.layer()->presentation();
  return s.position.y - s.bounds.size.height / 2;
}

std::vector<std::string> Rows(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Every table test runs on both device profiles, in a window of the screen's size.
class TableViewTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Clock::shared().useVirtualTime();
    // The handler throws instead of returning, so a failed check leaves the table call at once.
    // The former handler is kept for TearDown().
    previous_ = platform::setConsistencyFailureHandler([](const char*, const char*, unsigned long) { throw Stop{}; });
    window = make<Window>(Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    table = make<TableView>(window->bounds());
    // Counts the cells really created, as opposed to reused. Cells for "row" are therefore
    // CountingCell objects, which the cast in the reuse test depends on.
    table->registerCellFactory("row", [this](const std::string& id) {
      ++made;
      return make<CountingCell>(TableViewCellStyle::Default, id);
    });
    window->addSubview(table.get());
  }
  void TearDown() override {
    // The models are locals of the test bodies and are gone by now, so the table must drop them
    // before the clock moves on and pending animations finish.
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
    Clock::shared().advance(5000);
    Clock::shared().useRealTime();
    platform::setConsistencyFailureHandler(previous_);
  }
  void load(Model& m) {
    table->setDataSource(&m);
    table->setDelegate(&m);
    table->reloadData();
  }
  // The centre of a row in window coordinates.
  Point rowCentre(IndexPath ip) {
    const Rect r = table->rectForRowAtIndexPath(ip);
    return table->convertPointToView({r.midX(), r.midY()}, nullptr);
  }
  std::vector<std::string> visibleTexts() {
    std::vector<std::string> out;
    for (TableViewCell* c : table->visibleCells()) out.push_back(c->textLabel()->text());
    return out;
  }

  // Being a member, it is constructed before SetUp() runs, so it is in place when the window asks
  // for the screen's bounds. Declared first, it is also destroyed last, after the table and the
  // window.
  testkit::ScreenProfile profile_{GetParam()};
  platform::ConsistencyHandler previous_;
  Ref<Window> window;
  Ref<TableView> table;
  int made = 0;
};

TEST_P(TableViewTest, ReuseStaysBoundedWhileScrollingTenThousandRows) {
  Model m;
  m.sections = {Rows("row ", 10000)};
  load(m);
  const size_t onScreen = table->visibleCells().size();
  // A row can be cut at both the top and the bottom, hence the extra one. For a height of 460, 460
  // / 44 rounds up to 11, and at offset 37 rows 0 to 11 show, which is 12.
  const size_t bound = size_t(std::ceil(table->bounds().size.height / TableView::kDefaultRowHeight)) + 1;
  EXPECT_LE(onScreen, bound);
  EXPECT_EQ(table->contentSize().height, 10000 * TableView::kDefaultRowHeight);
  const double end = table->maximumContentOffset().y;
  // Down in uneven steps, then back up in a few long jumps.
  for (double y = 0; y <= end; y += 37) {
    table->setContentOffset({0, y});
    table->layoutIfNeeded();
    ASSERT_LE(table->visibleCells().size(), bound);
  }
  // Long jumps leave no row in common between two stops, so the whole set of visible cells has to
  // go through reuse at once.
  for (double y : {end, end / 2, 100.0, 0.0}) {
    table->setContentOffset({0, y});
    table->layoutIfNeeded();
  }
  EXPECT_LE(size_t(made), bound + 1) << "cells are made anew instead of reused";
  EXPECT_LE(table->cellsMade(), bound + 1);
  // Every reused cell shows its own row, never a stale one.
  for (IndexPath ip : table->indexPathsForVisibleRows()) {
    EXPECT_EQ(table->cellForRowAtIndexPath(ip)->textLabel()->text(), "row " + std::to_string(ip.row));
    EXPECT_EQ(table->cellForRowAtIndexPath(ip)->frame(), table->rectForRowAtIndexPath(ip));
  }
  int reuses = 0;
  for (TableViewCell* c : table->visibleCells()) reuses += static_cast<CountingCell*>(c)->reuses;
  EXPECT_GT(reuses, 0);
  // Row 5000 spans 220000 to 220044, so a point 1 below its top belongs to it. The row is far off
  // screen here, so the lookup cannot depend on visible cells.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 44 * 5000 + 1}), (IndexPath{0, 5000}));
}

TEST_P(TableViewTest, DisplayCallsPairUpWhileScrolling) {
  Model m;
  m.sections = {Rows("r", 40)};
  m.logDisplay = true;
  load(m);
  // Loading logs one willDisplay for each row shown, so this count is also the index of the first
  // row still below the screen.
  const size_t first = m.log.size();
  EXPECT_EQ(m.log.front(), "willDisplay(0.0)");
  m.log.clear();
  // Two rows of 44. The log must show the rows going before the rows coming.
  table->setContentOffset({0, 88});
  table->layoutIfNeeded();
  // Two rows leave at the top; two come in at the bottom.
  ASSERT_EQ(m.log.size(), 4u);
  EXPECT_EQ(m.log[0], "didEndDisplaying(0.0)");
  EXPECT_EQ(m.log[1], "didEndDisplaying(0.1)");
  EXPECT_EQ(m.log[2], "willDisplay(0." + std::to_string(first) + ")");
  EXPECT_EQ(m.log[3], "willDisplay(0." + std::to_string(first + 1) + ")");
}

TEST_P(TableViewTest, TapSelectionCallOrder) {
  struct Case {
    const char* name;
    bool multiple;
    std::vector<int> taps;
    Log expected;
    std::vector<IndexPath> selected;
    int notifications;
  };
  // With single selection the old row is given up between willSelect and didSelect of the new one.
  // With multiple selection a second tap on row 1 turns it off. In both cases one tap posts one
  // notification, even where it changes two rows.
  const std::vector<Case> cases = {
      {"single", false, {1, 3},
       {"willSelect(0.1)", "didSelect(0.1)", "willSelect(0.3)", "willDeselect(0.1)", "didDeselect(0.1)", "didSelect(0.3)"},
       {{0, 3}}, 2},
      {"multiple", true, {1, 3, 1},
       {"willSelect(0.1)", "didSelect(0.1)", "willSelect(0.3)", "didSelect(0.3)", "willDeselect(0.1)", "didDeselect(0.1)"},
       {{0, 3}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.sections = {Rows("r", 10)};
    load(m);
    table->allowsMultipleSelection = c.multiple;
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
        TableView::kSelectionDidChangeNotification, table.get(), [&](const platform::Notification&) { ++posted; });
    TestDriver d(*window);
    for (int row : c.taps) d.tap(rowCentre({0, row}));
    EXPECT_EQ(m.log, c.expected);
    EXPECT_EQ(table->indexPathsForSelectedRows(), c.selected);
    EXPECT_EQ(posted, c.notifications);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    // Selection by code calls no delegate and posts nothing.
    m.log.clear();
    table->selectRowAtIndexPath(IndexPath{0, 5}, false, TableViewScrollPosition::None);
    table->deselectRowAtIndexPath({0, 5}, true);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(posted, c.notifications);
    // The observer writes to a counter that ends with this round of the loop, so it has to go
    // before the next round.
    platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    // Both cases share one table, so the selection is cleared here for the next.
    table->selectRowAtIndexPath(std::nullopt, false, TableViewScrollPosition::None);
  }
}

// A press on a row survives a reload that lands before the release (a list refreshed from the
// network under the pointer): the release taps the row still there, and nothing when the row went.
TEST_P(TableViewTest, APressOutlivesAReloadBeforeTheRelease) {
  struct Case {
    const char* name;
    int rowsAfter;
    Log expected;
  };
  const Case cases[] = {
      {"the row is still there", 10, {"willSelect(0.2)", "didSelect(0.2)"}},
      {"the row went", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.sections = {Rows("r", 10)};
    load(m);
    TestDriver d(*window);
    const Point p = rowCentre({0, 2});
    d.send({{0, TouchPhase::Began, p}});
    d.wait(50);
    // The model is replaced while the touch is still down. With two rows left, row 2 no longer
    // exists and the release has nothing to tap.
    m.sections = {Rows("s", c.rowsAfter)};
    table->reloadData();
    if (c.rowsAfter > 2) {
      EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isHighlighted()) << "the pressed look stays";
    }
    d.send({{0, TouchPhase::Ended, p}});
    d.settle();
    EXPECT_EQ(m.log, c.expected);
    table->selectRowAtIndexPath(std::nullopt, false, TableViewScrollPosition::None);
  }
}

// A deselected row fades out the selected look it showed. A row selected and deselected before it
// was drawn again showed none: it changes at once (the blue style's text still fades back to black).
TEST_P(TableViewTest, ADeselectedRowFadesOutTheSelectedLookItShowed) {
  struct Case {
    const char* name;
    TableViewCellSelectionStyle style;
    bool drawnSelected;  // a frame is drawn between the selection and the deselection
    bool fades;
  };
  const std::vector<Case> cases = {
      {"drawn selected", TableViewCellSelectionStyle::Default, true, true},
      {"selected and deselected in one turn", TableViewCellSelectionStyle::Default, false, false},
      {"blue, selected and deselected in one turn", TableViewCellSelectionStyle::Blue, false, true},
  };
  Model m;
  m.sections = {Rows("r", 10)};
  load(m);
  const IndexPath row{0, 2};
  const Rect r = table->rectForRowAtIndexPath(row);
  // A point of the row beside its text, in the pixels of a window snapshot.
  const Point p = table->convertPointToView({r.maxX() - 20, r.midY()}, nullptr);
  const double scale = Screen::mainScreen().scale();
  // Takes a new window snapshot at each call, which also draws a frame. When it is called
  // therefore matters as much as what it returns.
  auto red = [&] { return window->snapshot()->pixelAt(int(p.x * scale), int(p.y * scale)).r; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableViewCell* cell = table->cellForRowAtIndexPath(row);
    ASSERT_TRUE(cell);
    cell->selectionStyle = c.style;
    const int rest = red();
    table->selectRowAtIndexPath(row, false, TableViewScrollPosition::None);
    if (c.drawnSelected) {
      // The snapshot taken here is what puts the selected look on screen. Without it the row would
      // be deselected undrawn, as in the other two cases.
      EXPECT_LT(red(), rest);
    }
    table->deselectRowAtIndexPath(row, true);
    EXPECT_EQ(bool(cell->layer()->transition), c.fades);
    Clock::shared().advance(125);
    // Half way the drawn grey is half gone; a row that showed none is at rest already.
    if (c.drawnSelected) {
      // Half way between the resting red and the selected grey's 217: from 255 that is (255 + 217)
      // / 2 = 236.
      EXPECT_NEAR(red(), (rest + 217) / 2, 4);
    }
    if (!c.fades) {
      // Only for the row without a fade, which has to be back at rest already.
      EXPECT_EQ(red(), rest);
    }
    Clock::shared().advance(300);
    EXPECT_FALSE(cell->layer()->transition);
    EXPECT_EQ(red(), rest);
  }
}

TEST_P(TableViewTest, SwipeToDeleteCallOrder) {
  struct Case {
    const char* name;
    bool confirm;  // tap the confirmation, else tap another row
    Log expected;
    size_t rowsLeft;
  };
  const std::vector<Case> cases = {
      {"confirmed", true, {"willBeginEditing(0.2)", "commitDelete(0.2)", "didEndEditing(0.2)"}, 5},
      {"abandoned", false, {"willBeginEditing(0.2)", "didEndEditing(0.2)"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.sections = {Rows("r", 6)};
    m.deleteTitle = "Remove";
    load(m);
    TestDriver d(*window);
    const Point mid = rowCentre({0, 2});
    // A quick leftward stroke of 200 points across the middle of the row, which brings up the
    // delete confirmation.
    d.flick({mid.x + 100, mid.y}, {mid.x - 100, mid.y});
    ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 2}));
    Button* confirm = table->cellForRowAtIndexPath({0, 2})->deleteConfirmationButton();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->currentTitle(), "Remove");
    if (c.confirm) {
      // Converted after the swipe, since the tap needs the button's place in window coordinates.
      const Rect f = confirm->convertRectToView(confirm->bounds(), nullptr);
      d.tap({f.midX(), f.midY()});
    } else {
      d.tap(rowCentre({0, 4}));
    }
    d.wait(500);
    EXPECT_EQ(m.log, c.expected);
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
    EXPECT_EQ(size_t(table->numberOfRowsInSection(0)), c.rowsLeft);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty()) << "the tap that hides the confirmation selects nothing";
    // Six rows of 44 points fit on the screen, so the visible rows are all the rows there are.
    EXPECT_EQ(visibleTexts().size(), c.rowsLeft);
  }
}

TEST_P(TableViewTest, EditModeControlsAndMultipleSelection) {
  Model m;
  m.sections = {Rows("r", 6)};
  load(m);
  TestDriver d(*window);
  table->setEditing(true, true);
  d.wait(400);
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isEditing());
  // The delete control of row 1 shows the confirmation; its tap deletes the row.
  const Point row1 = rowCentre({0, 1});
  // The row's centre less half the table's width is the left edge, so this taps 20 points in, on
  // the delete control.
  d.tap({row1.x - table->bounds().size.width / 2 + 20, row1.y});
  ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 1}));
  Button* confirm = table->cellForRowAtIndexPath({0, 1})->deleteConfirmationButton();
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->currentTitle(), "Delete");
  const Rect f = confirm->convertRectToView(confirm->bounds(), nullptr);
  d.tap({f.midX(), f.midY()});
  d.wait(500);
  // In edit mode the row's own editing is not begun or ended by a swipe.
  EXPECT_EQ(m.log, (Log{"commitDelete(0.1)"}));
  EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"r0", "r2", "r3", "r4", "r5"}));

  // Multiple selection during editing: taps toggle rows; leaving edit mode clears them.
  m.log.clear();
  table->allowsMultipleSelectionDuringEditing = true;
  // Leaves edit mode and enters it again, so the rows are set up for editing with the new setting
  // in force.
  table->setEditing(false, false);
  table->setEditing(true, false);
  // Row 0 is tapped twice and ends up unselected, which leaves rows 2 and 3.
  for (int row : {0, 2, 0, 3}) d.tap(rowCentre({0, row}));
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}, {0, 3}}));
  EXPECT_EQ(m.log, (Log{"willSelect(0.0)", "didSelect(0.0)", "willSelect(0.2)", "didSelect(0.2)", "willDeselect(0.0)",
                        "didDeselect(0.0)", "willSelect(0.3)", "didSelect(0.3)"}));
  table->setEditing(false, false);
  EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
}

TEST_P(TableViewTest, AnimatedRowChangesSlideAndKeepTheirCells) {
  Model m;
  m.sections = {Rows("a", 5), Rows("b", 3)};
  m.headers = {"A", "B"};
  load(m);
  TableViewCell* a3 = table->cellForRowAtIndexPath({0, 3});
  TableViewCell* b0 = table->cellForRowAtIndexPath({1, 0});
  ASSERT_TRUE(a3 && b0);
  const double a3Before = a3->frame().minY();
  table->selectRowAtIndexPath(IndexPath{0, 4}, false, TableViewScrollPosition::None);

  // One batch: delete a1 and a2, insert a new row at 0, reload b2.
  m.sections[0] = {"new", "a0", "a3", "a4"};
  m.sections[1][2] = "b2*";
  table->beginUpdates();
  // Deletions name rows as they were before the batch and insertions as they are after it. So a3
  // moves from row 3 to row 2, and the selected a4 from 4 to 3.
  table->deleteRowsAtIndexPaths({{0, 1}, {0, 2}}, TableViewRowAnimation::Fade);
  table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
  table->reloadRowsAtIndexPaths({{1, 2}}, TableViewRowAnimation::Fade);
  table->endUpdates();

  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), a3) << "a kept row keeps its cell";
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0}), b0);
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 3}})) << "the selection follows its row";
  const double a3After = table->rectForRowAtIndexPath({0, 2}).minY();
  // The frame has its final value at once; the slide shows only in the presentation, which is
  // checked part way and at the end.
  EXPECT_EQ(a3->frame().minY(), a3After);
  Clock::shared().advance(150);
  const double mid = PresentedTop(*a3);
  EXPECT_GT(mid, a3After);
  EXPECT_LT(mid, a3Before);
  Clock::shared().advance(500);
  Clock::shared().settle();
  EXPECT_EQ(PresentedTop(*a3), a3After);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 2})->textLabel()->text(), "b2*");
  EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"new", "a0", "a3", "a4", "b0", "b1", "b2*"}));
  for (auto ip : table->indexPathsForVisibleRows()) EXPECT_EQ(table->cellForRowAtIndexPath(ip)->alpha(), 1);

  // Sections come and go the same way.
  m.sections.insert(m.sections.begin() + 1, Rows("c", 2));
  m.headers = {"A", "C", "B"};
  table->insertSections({1}, TableViewRowAnimation::Automatic);
  Clock::shared().advance(1000);
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->cellForRowAtIndexPath({2, 0}), b0);
  m.sections.erase(m.sections.begin());
  m.headers.erase(m.headers.begin());
  table->deleteSections({0}, TableViewRowAnimation::Left);
  Clock::shared().advance(1000);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0}), b0);
  EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"c0", "c1", "b0", "b1", "b2*"}));
}

TEST_P(TableViewTest, CountsThatDisagreeWithTheBatchStop) {
  Model m;
  m.sections = {Rows("r", 4)};
  load(m);
  // The table knew 4 rows and is told to delete one, so it expects 3 and finds 5.
  m.sections[0].push_back("extra");  // five rows, but the batch deletes one
  EXPECT_THROW(table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::None), Stop);
  // Brings the table back in step with the model's five rows, so the next two calls fail for their
  // own reason: a row and a section that are out of range.
  table->reloadData();
  EXPECT_THROW(table->deleteRowsAtIndexPaths({{0, 9}}, TableViewRowAnimation::None), Stop);
  EXPECT_THROW(table->insertSections({3}, TableViewRowAnimation::None), Stop);
}

TEST_P(TableViewTest, SectionIndexJumpsToTheSectionOfTheTitle) {
  Model m;
  for (char c = 'A'; c <= 'Z'; ++c) {
    m.sections.push_back(Rows(std::string(1, c), 3));
    m.headers.push_back(std::string(1, c));
  }
  m.index = m.headers;
  load(m);
  ASSERT_EQ(table->sectionIndexTitles().size(), 26u);
  TestDriver d(*window);
  // The titles are spread over the index column; tap the one of "M".
  const Rect b = table->bounds();
  // Repeats the index's layout: titles at most 14 high, centred in the column. For a height of
  // 1000 the block is 26 * 14 = 364 high and starts at 318, so the middle of "M", number 12, is at
  // 318 + 12.5 * 14 = 493.
  const double lh = std::min(14.0, (b.size.height - 16) / 26);
  const double top = (b.size.height - lh * 26) / 2;
  d.tap({b.size.width - TableView::kSectionIndexWidth / 2, top + lh * 12.5});
  EXPECT_EQ(m.log, (Log{"sectionForSectionIndexTitle(M,12)"}));
  // The offset cannot go past the end of the content, so a section too near the end stops lower
  // than the top.
  const double want = std::min(table->rectForSection(12).minY(), table->maximumContentOffset().y);
  EXPECT_EQ(table->contentOffset().y, want);
  EXPECT_TRUE(table->cellForRowAtIndexPath({12, 0}));
  // The plain header of the section on top stays pinned at the top while its rows scroll.
  table->setContentOffset({0, table->rectForSection(3).minY() + 50});
  table->layoutIfNeeded();
  ASSERT_TRUE(table->headerViewForSection(3));
  EXPECT_EQ(table->headerViewForSection(3)->frame().minY(), table->contentOffset().y);
}

TEST_P(TableViewTest, ScrollToRowPositions) {
  Model m;
  m.sections = {Rows("r", 200)};
  load(m);
  const double h = table->bounds().size.height;
  struct Case {
    TableViewScrollPosition pos;
    double expected;
  };
  // Row 100 of 200 spans 4400 to 4444, far enough from both ends that none of the three positions
  // is held back by the content's limits.
  const Rect r = table->rectForRowAtIndexPath({0, 100});
  for (const Case& c : {Case{TableViewScrollPosition::Top, r.minY()}, Case{TableViewScrollPosition::Middle, r.midY() - h / 2},
                        Case{TableViewScrollPosition::Bottom, r.maxY() - h}}) {
    table->scrollToRowAtIndexPath({0, 100}, c.pos, false);
    EXPECT_EQ(table->contentOffset().y, c.expected);
  }
  // The last row cannot be brought to the top: the offset stays within the content.
  table->scrollToRowAtIndexPath({0, 199}, TableViewScrollPosition::Top, false);
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
}

TEST_P(TableViewTest, PullToRefreshSendsOneValueChangedPerPull) {
  Model m;
  m.sections = {Rows("r", 30)};
  auto controller = make<TableViewController>();
  // A plain pointer into the controller, which owns the table and so has to outlive its use here.
  TableView* t = controller->tableView();
  t->registerDefaultCellClass("row");
  t->setDataSource(&m);
  t->setDelegate(&m);
  t->setFrame(window->bounds());
  // Added after the fixture's table and with the same frame, so it lies on top and receives the
  // drags.
  window->addSubview(t);
  t->reloadData();
  auto refresh = make<RefreshControl>();
  int fired = 0;
  refresh->addTarget(ControlEventValueChanged, [&](Control&) { ++fired; });
  controller->setRefreshControl(refresh);
  TestDriver d(*window);
  d.drag({100, 100}, {100, 400}, 600);
  d.wait(1000);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(refresh->isRefreshing());
  // While refreshing, the inset keeps room for the control above the first row. It goes back to 0
  // once refreshing ends.
  EXPECT_EQ(t->contentInset().top, RefreshControl::kHeight);
  d.drag({100, 100}, {100, 400}, 600);
  d.wait(1000);
  EXPECT_EQ(fired, 1) << "a pull while refreshing sends nothing";
  refresh->endRefreshing();
  d.wait(1000);
  EXPECT_EQ(t->contentInset().top, 0);
  EXPECT_EQ(t->contentOffset().y, 0);
  // A short pull does not reach the threshold.
  d.drag({100, 100}, {100, 150}, 600);
  d.wait(1000);
  EXPECT_EQ(fired, 1);
  t->removeFromSuperview();
}

// Lists as a person sees them: a plain list with a header, subtitle and value cells, accessories, a
// selected row and the section index; and a grouped list in edit mode.
TEST_P(TableViewTest, ListsMatchTheirApprovedImages) {
  struct StyledModel : Model {
    Ref<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
      static const TableViewCellStyle kStyles[] = {TableViewCellStyle::Default, TableViewCellStyle::Subtitle,
                                                    TableViewCellStyle::Value1, TableViewCellStyle::Value2};
      // Rows cycle through the four styles and, below, the four accessories, so a section of four
      // rows shows each pairing once.
      const TableViewCellStyle style = kStyles[ip.row % 4];
      // One identifier per style, since a cell's style is set when it is made. With a shared one,
      // a reused cell could come back with the wrong layout.
      const std::string id = "s" + std::to_string(int(style));
      Ref<TableViewCell> c = t.dequeueReusableCellWithIdentifier(id);
      // Without a registered factory for these identifiers the queue may have nothing to give, so
      // the cell is made here.
      if (!c) c = make<TableViewCell>(style, id);
      c->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
      // Not every style has a second label, so it is looked up before its text is set.
      if (c->detailTextLabel()) c->detailTextLabel()->setText(style == TableViewCellStyle::Subtitle ? "12 pages, 2.4 MB" : "Detail");
      static const TableViewCellAccessoryType kAcc[] = {TableViewCellAccessoryType::DisclosureIndicator, TableViewCellAccessoryType::None,
                                                         TableViewCellAccessoryType::Checkmark, TableViewCellAccessoryType::DetailDisclosureButton};
      c->setAccessoryType(kAcc[ip.row % 4]);
      return c;
    }
  };
  for (TableViewStyle style : {TableViewStyle::Plain, TableViewStyle::Grouped}) {
    const bool grouped = style == TableViewStyle::Grouped;
    StyledModel m;
    m.sections = {{"Annual report.pdf", "Manual", "Sizes", "Author"}, {"Contract draft", "Invoice 2026-11", "Notes", "Map"}};
    m.headers = {"Recent", "Shared"};
    if (!grouped) m.index = std::vector<std::string>{"R", "S"};
    // Made anew for each style, because the style is given at construction. It covers the
    // fixture's table, which stays empty in this test.
    auto t = make<TableView>(window->bounds(), style);
    t->setDataSource(&m);
    t->setDelegate(&m);
    window->addSubview(t.get());
    t->reloadData();
    if (grouped) t->setEditing(true, false);
    else t->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    // Lets animations run out, so the snapshot shows the lists at rest.
    Clock::shared().advance(1000);
    Ref<Image> shot = window->snapshot();
    const std::string name = std::string(grouped ? "table-grouped-" : "table-plain-") + GetParam() + ".png";
    const auto r = platform::CompareWithApproved(*shot, (testkit::SourceDir() / "tests/platform/uikit/approved" / name).string());
    EXPECT_TRUE(r.matches) << r.message;
    t->removeFromSuperview();
    // The model ends with this round of the loop, so the table lets go of it first.
    t->setDataSource(nullptr);
    t->setDelegate(nullptr);
  }
}

// The name picks the screen profile and completes the image names, such as table-plain-phone.png,
// so a new device needs two approved images here.
INSTANTIATE_TEST_SUITE_P(Devices, TableViewTest, ::testing::Values("tablet", "phone"));

}  // namespace
}  // namespace mira::ui
