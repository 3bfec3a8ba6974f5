/*
 * Drives a search bar, its display controller and a collection view with virtual time and
 * simulated input, and checks what they report and show. One recorder is both delegate and data
 * source: the controller asks it whether to reload, it refilters its own list, and the results
 * table then reads that list. The log is cleared between phases, so each expectation covers one
 * phase alone. The collection view test stands apart and checks a flow layout and its offset
 * limits against numbers worked out by hand.
 */
#include "platform/uikit/SearchDisplayController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/ScreenProfile.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using platform::TestDriver;
using Log = std::vector<std::string>;

// File names filtered by the search text and scope (0: all, 1: PDFs only); records the
// controller's calls.
struct Search : SearchDisplayDelegate, TableViewDataSource {
  // The text may match anywhere in a name, so "ap" also finds "grape.pdf" and "papaya.txt"; of the
  // five, only "banana.pdf" lacks it.
  std::vector<std::string> names{"apple.pdf", "apricot.txt", "banana.pdf", "grape.pdf", "papaya.txt"};
  std::vector<std::string> matches;
  std::string text;
  int scope = 0;
  Log log;
  // Starts again from the full list, so a shorter text brings names back. An empty text is found
  // at position 0 of every name and so filters nothing.
  void filter() {
    matches.clear();
    for (const auto& n : names) {
      if (n.find(text) == std::string::npos) continue;
      if (scope == 1 && n.find(".pdf") == std::string::npos) continue;
      matches.push_back(n);
    }
  }
  void willBeginSearch(SearchDisplayController&) override { log.push_back("willBeginSearch"); }
  void didBeginSearch(SearchDisplayController&) override { log.push_back("didBeginSearch"); }
  void willEndSearch(SearchDisplayController&) override { log.push_back("willEndSearch"); }
  void didEndSearch(SearchDisplayController&) override { log.push_back("didEndSearch"); }
  // The class is registered under the identifier that cellForRowAtIndexPath dequeues, so this has
  // to happen before the table asks for its first cell.
  void didLoadSearchResultsTableView(SearchDisplayController&, TableView& t) override {
    log.push_back("didLoad");
    t.registerDefaultCellClass("m");
  }
  void willShowSearchResultsTableView(SearchDisplayController&, TableView&) override { log.push_back("willShow"); }
  void didShowSearchResultsTableView(SearchDisplayController&, TableView&) override { log.push_back("didShow"); }
  void willHideSearchResultsTableView(SearchDisplayController&, TableView&) override { log.push_back("willHide"); }
  void didHideSearchResultsTableView(SearchDisplayController&, TableView&) override { log.push_back("didHide"); }
  // The matches are refilled before true is returned, because the reload that follows reads its
  // row count and texts from them.
  bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& s) override {
    log.push_back("reloadForString(" + s + ")");
    text = s;
    filter();
    return true;
  }
  // The text from the last string callback is kept, so scope and text combine: "ap" with scope 1
  // leaves "apple.pdf" and "grape.pdf".
  bool shouldReloadTableForSearchScope(SearchDisplayController&, int s) override {
    log.push_back("reloadForScope(" + std::to_string(s) + ")");
    scope = s;
    filter();
    return true;
  }
  int numberOfRowsInSection(TableView&, int) override { return int(matches.size()); }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    auto c = t.dequeueReusableCellWithIdentifier("m", ip);
    c->textLabel()->setText(matches[size_t(ip.row)]);
    return c;
  }
};

// Reads the cells on screen rather than the matches, so a table that was not reloaded fails the
// test even if the filter is right.
std::vector<std::string> Shown(TableView& t) {
  std::vector<std::string> out;
  for (TableViewCell* c : t.visibleCells()) out.push_back(c->textLabel()->text());
  return out;
}

class SearchDisplayControllerTest : public ::testing::TestWithParam<const char*> {
 protected:
  testkit::ScreenProfile profile_{GetParam()};
};

TEST_P(SearchDisplayControllerTest, SearchMatchesTableFollowsTextAndScope) {
  Clock::shared().useVirtualTime();
  auto window = make<Window>(Screen::mainScreen().bounds());
  window->makeKeyAndVisible();
  auto list = make<ViewController>();
  list->view()->setFrame(window->bounds());
  window->addSubview(list->view());
  auto bar = make<SearchBar>(Rect::make(0, 0, window->bounds().size.width, 44));
  bar->setScopeButtonTitles({"All", "PDF"});
  list->view()->addSubview(bar.get());
  // Declared before the controller, which holds a plain pointer to it: locals are destroyed in
  // reverse order, so the recorder goes last.
  Search s;
  auto sdc = make<SearchDisplayController>(bar.get(), list.get());
  sdc->delegate = &s;
  sdc->searchResultsDataSource = &s;

  TestDriver d(*window);
  window->layoutIfNeeded();
  d.tap({100, 22});
  EXPECT_TRUE(sdc->isActive());
  EXPECT_TRUE(bar->showsCancelButton());
  d.type("ap");
  // The two letters arrive as one change, while the two backspaces further down are reported one
  // by one.
  EXPECT_EQ(s.log, (Log{"willBeginSearch", "didBeginSearch", "reloadForString(ap)", "didLoad", "willShow", "didShow"}));
  TableView* results = sdc->searchResultsTableView();
  EXPECT_EQ(results->superview(), list->view());
  EXPECT_EQ(results->frame().minY(), 44) << "the results lie under the bar";
  EXPECT_EQ(Shown(*results), (std::vector<std::string>{"apple.pdf", "apricot.txt", "grape.pdf", "papaya.txt"}));

  s.log.clear();
  // The index is set and the action sent by hand; together they give a single reloadForScope(1).
  bar->scopeBar()->setSelectedSegmentIndex(1);
  bar->scopeBar()->sendActionsForControlEvents(ControlEventValueChanged);
  EXPECT_EQ(Shown(*results), (std::vector<std::string>{"apple.pdf", "grape.pdf"}));
  // The text goes from "ap" to "a" to empty. The delegate is still asked about the empty text,
  // then the table hides, but the search itself has not ended.
  d.type("\b\b");
  EXPECT_EQ(s.log, (Log{"reloadForScope(1)", "reloadForString(a)", "reloadForString()", "willHide", "didHide"}));
  EXPECT_FALSE(sdc->resultsShown());

  s.log.clear();
  d.type("ban");
  d.wait(300);  // the cancel button has slid in
  Button* cancel = bar->cancelButton();
  ASSERT_TRUE(cancel);
  const Rect c = cancel->convertRectToView(cancel->bounds(), nullptr);
  d.tap({c.midX(), c.midY()});
  // The scope is still 1, which "banana.pdf" passes. The table is reused, so didLoad does not come
  // again, and hiding it falls between willEndSearch and didEndSearch.
  EXPECT_EQ(s.log, (Log{"reloadForString(ban)", "willShow", "didShow", "willEndSearch", "willHide", "didHide", "didEndSearch"}));
  EXPECT_FALSE(sdc->isActive());
  EXPECT_EQ(bar->text(), "");
  EXPECT_FALSE(bar->searchField()->isFirstResponder());
  // The delegate is detached first, then virtual time runs on so that pending animations finish
  // before the real clock returns.
  sdc->delegate = nullptr;
  Clock::shared().advance(2000);
  Clock::shared().useRealTime();
}

INSTANTIATE_TEST_SUITE_P(Devices, SearchDisplayControllerTest, ::testing::Values("tablet", "phone"));

// The flow layout puts items in rows across the width; a subclass may refuse offset changes while
// its frame is being set, and the offset it keeps is then left alone.
TEST(CollectionViewTest, FlowLayoutAndOffsetDuringSetFrame) {
  struct Grid : CollectionViewDataSource {
    int numberOfItemsInSection(CollectionView&, int) override { return 10; }
    Ref<CollectionViewCell> cellForItemAtIndexPath(CollectionView& v, IndexPath ip) override {
      return v.dequeueReusableCellWithReuseIdentifier("tile", ip);
    }
  } grid;
  class NoScrollOnSetFrame : public CollectionView {
   public:
    using CollectionView::CollectionView;
    using CollectionView::setContentOffset;
    // The flag covers just the base call, so offsets set before or after a frame change still go
    // through.
    void setFrame(const Rect& f) override {
      settingFrame = true;
      CollectionView::setFrame(f);
      settingFrame = false;
    }
    // The using-declaration above keeps any other base overloads visible, which this override
    // alone would hide.
    void setContentOffset(Point p) override {
      if (!settingFrame) CollectionView::setContentOffset(p);
    }
    bool settingFrame = false;
  };
  CollectionViewFlowLayout layout;
  layout.itemSize = {60, 40};
  layout.minimumInteritemSpacing = 10;
  layout.minimumLineSpacing = 5;
  layout.sectionInset = {10, 10, 10, 10};
  for (bool refuses : {false, true}) {
    Ref<CollectionView> v = refuses ? make<NoScrollOnSetFrame>(Rect::make(0, 0, 300, 100), layout)
                                    : make<CollectionView>(Rect::make(0, 0, 300, 100), layout);
    v->registerCellFactory("tile", [](const std::string& id) { return make<CollectionViewCell>(id); });
    v->setDataSource(&grid);
    v->reloadData();
    // 280 points hold four items a row: rows of 4, 4 and 2.
    EXPECT_EQ(v->frameForItemAtIndexPath({0, 0}), Rect::make(10, 10, 60, 40));
    // Four items take 4 * 60 + 3 * 10 = 270 points; a fifth would need 340. Rows start at 10, 10 +
    // 40 + 5 = 55 and 100, and the height is 100 + 40 + 10 = 150.
    EXPECT_EQ(v->frameForItemAtIndexPath({0, 4}).minY(), 55);
    EXPECT_EQ(v->frameForItemAtIndexPath({0, 9}).minY(), 100);
    EXPECT_EQ(v->contentSize().height, 150);
    // The third row starts at 100, right on the bottom edge of the view, and its two cells count
    // as visible.
    EXPECT_EQ(v->visibleCells().size(), 10u);
    v->setContentOffset({0, 50});
    v->setFrame(Rect::make(0, 0, 300, 140));  // the content now fits but for 10 points
    // The largest offset was 150 - 100 = 50 and is now 150 - 140 = 10. The plain view is pulled
    // back to 10, while the subclass drops that change and stays at 50.
    EXPECT_EQ(v->contentOffset().y, refuses ? 50 : 10);
    v->setContentOffset({0, 0});
    EXPECT_EQ(v->contentOffset().y, 0);
  }
}

}  // namespace
}  // namespace mira::ui
