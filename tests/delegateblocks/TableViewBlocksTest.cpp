// The table view's two members: a table filled and answered by blocks alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/uikit/VirtualClockTest.h"
#include "delegateblocks/UITableView+DataSourceBlocks.h"
#include "delegateblocks/UITableView+DelegateBlocks.h"
#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::make;
using platform::TestDriver;

class TableViewBlocksTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    window = make<Window>(Rect::make(0, 0, 320, 480));
    window->makeKeyAndVisible();
    table = make<TableView>(window->bounds());
    window->addSubview(table.get());
  }
  void TearDown() override {
    table = nullptr;
    window = nullptr;
    VirtualClockTest::TearDown();
  }
  // Both holders, with only the row count and the cell set.
  void fill(int rows) {
    UITableView_DataSourceBlocks::useBlocksForDataSource(*table);
    UITableView_DelegateBlocks::useBlocksForDelegate(*table);
    UITableView_DataSourceBlocks::onNumberOfRowsInSection(*table, [rows](TableView&, int) { return rows; });
    UITableView_DataSourceBlocks::onCellForRowAtIndexPath(*table, [](TableView&, IndexPath ip) {
      auto cell = make<TableViewCell>();
      cell->textLabel()->setText("row " + std::to_string(ip.row));
      return cell;
    });
    table->reloadData();
    table->layoutIfNeeded();
  }
  Point rowCentre(IndexPath ip) {
    const Rect r = table->rectForRowAtIndexPath(ip);
    return table->convertPointToView({r.midX(), r.midY()}, nullptr);
  }
  Ref<Window> window;
  Ref<TableView> table;
};

// Rows read against the answers for unset blocks: one section, no titles and no section index,
// YES to editing and moving, the index received for the pass-through questions, the delete style,
// the table's rowHeight; and for the required questions an empty table.
TEST_F(TableViewBlocksTest, UnsetBlocksGiveTheTableDefaults) {
  UITableView_DataSourceBlocks::useBlocksForDataSource(*table);
  UITableView_DelegateBlocks::useBlocksForDelegate(*table);
  TableViewDataSource& ds = *table->dataSource();
  TableViewDelegate& d = *table->delegate();
  EXPECT_EQ(ds.numberOfSectionsInTableView(*table), 1);
  EXPECT_FALSE(ds.sectionIndexTitlesForTableView(*table));
  EXPECT_FALSE(ds.titleForHeaderInSection(*table, 0));
  EXPECT_FALSE(ds.titleForFooterInSection(*table, 0));
  EXPECT_TRUE(ds.canEditRowAtIndexPath(*table, {0, 3}));
  EXPECT_TRUE(ds.canMoveRowAtIndexPath(*table, {0, 3}));
  EXPECT_EQ(ds.sectionForSectionIndexTitle(*table, "M", 12), 12);
  EXPECT_EQ(ds.numberOfRowsInSection(*table, 0), 0);
  Ref<TableViewCell> cell = ds.cellForRowAtIndexPath(*table, {0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text(), "");

  EXPECT_EQ(d.willSelectRowAtIndexPath(*table, {2, 5}), (IndexPath{2, 5}));
  EXPECT_EQ(d.willDeselectRowAtIndexPath(*table, {2, 5}), (IndexPath{2, 5}));
  EXPECT_EQ(d.editingStyleForRowAtIndexPath(*table, {0, 0}), TableViewCellEditingStyle::Delete);
  table->rowHeight = 57;
  EXPECT_EQ(d.heightForRowAtIndexPath(*table, {0, 0}), 57);
  EXPECT_EQ(d.viewForHeaderInSection(*table, 0), nullptr);
  EXPECT_TRUE(d.shouldIndentWhileEditingRowAtIndexPath(*table, {0, 0}));
}

// An unset data source never crashes a table: it shows no rows.
TEST_F(TableViewBlocksTest, UnsetDataSourceShowsAnEmptyTable) {
  UITableView_DataSourceBlocks::useBlocksForDataSource(*table);
  table->reloadData();
  table->layoutIfNeeded();
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(table->visibleCells().empty());
}

TEST_F(TableViewBlocksTest, RowsAndCellBlocksAloneFillTheTable) {
  fill(30);
  table->rowHeight = 50;
  table->reloadData();
  table->layoutIfNeeded();
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_TRUE(table->sectionIndexTitles().empty());
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}).size.height, 50);
  ASSERT_NE(table->cellForRowAtIndexPath({0, 2}), nullptr);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "row 2");

  // A tap selects the tapped row: the unset will-select answer is the index path it received.
  TestDriver driver(*window);
  driver.tap(rowCentre({0, 4}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
}

// will-select: nil refuses the selection; another index path reaches the table unchanged.
TEST_F(TableViewBlocksTest, WillSelectAnswerDecidesTheSelection) {
  fill(10);
  std::vector<IndexPath> selected;
  UITableView_DelegateBlocks::onDidSelectRowAtIndexPath(*table, [&](TableView& t, IndexPath ip) {
    EXPECT_EQ(&t, table.get());
    selected.push_back(ip);
  });
  std::optional<IndexPath> answer;
  UITableView_DelegateBlocks::onWillSelectRowAtIndexPath(*table,
                                                         [&](TableView&, IndexPath) { return answer; });
  TestDriver driver(*window);
  driver.tap(rowCentre({0, 1}));
  EXPECT_FALSE(table->indexPathForSelectedRow());
  EXPECT_TRUE(selected.empty());
  answer = IndexPath{0, 6};
  driver.tap(rowCentre({0, 1}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 6}));
  EXPECT_EQ(selected, (std::vector<IndexPath>{{0, 6}}));
}

// commitEditingStyle gets the table, the style and the index path in that order; the delete
// confirmation comes from the unset editing answers (YES, the delete style).
TEST_F(TableViewBlocksTest, SwipeToDeleteCommitsThroughItsBlock) {
  fill(5);
  std::vector<std::pair<TableViewCellEditingStyle, IndexPath>> commits;
  UITableView_DataSourceBlocks::onCommitEditingStyle(
      *table, [&](TableView&, TableViewCellEditingStyle style, IndexPath ip) { commits.push_back({style, ip}); });
  table->beginSwipeToDelete({0, 2});
  ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 2}));
  table->layoutIfNeeded();
  // The confirmation button sits at the row's right end.
  const Rect row = table->rectForRowAtIndexPath({0, 2});
  TestDriver(*window).tap(table->convertPointToView({row.maxX() - 20, row.midY()}, nullptr));
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].first, TableViewCellEditingStyle::Delete);
  EXPECT_EQ(commits[0].second, (IndexPath{0, 2}));
}

// A second installer call of one member leaves the other member's holder and blocks alone.
TEST_F(TableViewBlocksTest, EachMemberHasItsOwnHolder) {
  fill(3);
  auto* delegateHolder = table->delegate();
  int willDisplay = 0;
  UITableView_DelegateBlocks::onWillDisplayCell(*table, [&](TableView&, TableViewCell&, IndexPath) { ++willDisplay; });
  EXPECT_NE(table->associatedObject(UITableView_DataSourceBlocks::associationKey()),
            table->associatedObject(UITableView_DelegateBlocks::associationKey()));

  UITableView_DataSourceBlocks::useBlocksForDataSource(*table);
  EXPECT_EQ(table->delegate(), delegateHolder);
  EXPECT_EQ(table->dataSource()->numberOfRowsInSection(*table, 0), 0);
  UITableView_DataSourceBlocks::onNumberOfRowsInSection(*table, [](TableView&, int) { return 2; });
  table->reloadData();
  table->layoutIfNeeded();
  EXPECT_EQ(willDisplay, 2);

  UITableView_DelegateBlocks::useBlocksForDelegate(*table);
  EXPECT_EQ(table->dataSource()->numberOfRowsInSection(*table, 0), 2);
}

}  // namespace
}  // namespace mira::ui
