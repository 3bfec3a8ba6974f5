// The sources pane on both device profiles, with the outbox queue filled and emptied by the test:
// the first delivery selecting Documents without analytics, the rows of each section, the Outbox
// coming and going with the selection kept (and staying while selected, across reloads and turns),
// selectOutbox with and without the item, the same screen on every selection, the item screens of
// the cloud, Image to PDF, account and Help items, analytics for taps and turns only, the Outbox
// listed or dropped before the first delivery, the section 2 header; the source cell's chevron,
// highlight, icon frame and label centre; the pane's navigation bar; and scripted sessions compared
// with approved screenshots and walked for accessibility labels.
#include "reader_ios_src/MiraSourcesListViewController.h"

#include <chrono>
#include <filesystem>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/BBNoSlopViews.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "LibraryTestSupport.h"
#include "Services/QorServicesManager.h"
#include "SourcesTestSupport.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraCobaltfenFileListNavigationItem.h"
#include "reader_ios_src/MiraDocumentsFileListViewController.h"
#include "reader_ios_src/MiraRecentFileListViewController.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "reader_ios_src/MiraSourceListCellView.h"
#include "reader_ios_src/MiraSourcesListNavigationItem.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/ScriptedScreenShots.h"

namespace library_test {
namespace {

using mira::platform::Ref;
using mira::ui::IndexPath;

IndexPath Row(int row, int section) { return IndexPath::indexPathForRow(row, section); }

// Empties the outbox queue.
void EmptyQueue() {
  auto& queue = QorServicesOutboxQueueManager::shared();
  const auto entries = queue.filesInQueue();
  for (const auto& entry : entries) queue.dequeueFileWithAssetID(entry->metadata()->assetID(), true);
}

// Queues a finished update of the asset: listed, never started, removable without force.
void QueueFinished(const std::string& assetID) {
  auto entry = QorServicesOutboxQueueFileInfo::initWithPath("/nonexistent/" + assetID + ".pdf", assetID,
                                                            QorServicesQueueFileInfo::kUpdate, 0, "[]", false);
  entry->setFileTransferStatus(QorServicesQueueFileInfo::kCompleted);
  QorServicesOutboxQueueManager::shared().queueFile(entry);
}

class SourcesListTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    screen_.emplace(GetParam());
    EmptyQueue();
    ForgetRootItemScreens();
    QorAnalyticsReader::shared().clearTracked();
  }
  void TearDown() override {
    browser_.reset();
    RunFor(1000);
    EmptyQueue();
    screen_.reset();
  }
  SplitBrowser& open() {
    browser_.emplace(*screen_, tablet());
    RunFor(500);
    return *browser_;
  }
  MiraSourcesListViewController& pane() { return *browser_->pane; }
  mira::ui::TableView& table() { return *pane().tableView(); }
  std::optional<IndexPath> selected() { return table().indexPathForSelectedRow(); }
  // Taps the row on the screen, as a finger does.
  void tap(IndexPath ip) {
    // On a phone the right pane covers the pane until the slider opens it.
    if (!tablet() && browser_->right->frame().origin.x == 0) browser_->toggleFileBrowserLeftView();
    table().scrollToRowAtIndexPath(ip, mira::ui::TableViewScrollPosition::None, false);
    RunFor();
    const mira::platform::Rect r = table().rectForRowAtIndexPath(ip);
    const mira::platform::Point p = table().convertPointToView({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2},
                                                         nullptr);
    mira::platform::TestDriver(*screen_->window).tap(p);
    RunFor(500);
  }
  std::vector<std::string> section0() {
    std::vector<std::string> names;
    for (int r = 0; r < table().numberOfRowsInSection(0); ++r) names.push_back(pane().tableViewFileInfoForIndexPath(table(), Row(r, 0))->name());
    return names;
  }
  std::vector<std::string> tracked() { return QorAnalyticsReader::shared().tracked(); }
  // The screen of the right pane's stack (its root).
  mira::ui::ViewController* shownRoot() {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
    return nav && !nav->viewControllers().empty() ? nav->viewControllers().front() : nullptr;
  }

  std::optional<SplitBrowser> browser_;
};

const std::vector<std::string> kThree = {"Documents", "Skelderhub", "Recents"};

TEST_P(SourcesListTest, TheFirstDeliverySelectsDocumentsQuietlyAndTheSectionsHoldTheirItems) {
  open();
  EXPECT_EQ(table().numberOfSections(), 3);
  EXPECT_EQ(section0(), (std::vector<std::string>{Text("IDS_DOCUMENTS_LABEL"), Text("IDS_COBALT_FEN_LABEL"),
                                                   Text("IDS_RECENTS_HEADING_STR")}));
  EXPECT_EQ(table().numberOfRowsInSection(1), 1);
  EXPECT_EQ(pane().tableViewFileInfoForIndexPath(table(), Row(0, 1))->name(), Text("IDS_IMAGE_TO_PDF_STR"));
  EXPECT_EQ(table().numberOfRowsInSection(2), 2);
  EXPECT_EQ(selected(), Row(0, 0));
  EXPECT_EQ(pane().lastSelectedItem(), MiraSourceItemDocuments);
  EXPECT_TRUE(tracked().empty());
  ASSERT_EQ(browser_->shown.size(), 1u);
  EXPECT_NE(dynamic_cast<MiraDocumentsFileListViewController*>(shownRoot()), nullptr);
  // The library's lists sit on stacks whose bar takes no touches from beside it.
  auto* documentsStack = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
  ASSERT_NE(documentsStack, nullptr);
  EXPECT_NE(dynamic_cast<BBNoSlopUINavigationBar*>(documentsStack->navigationBar()), nullptr);
  EXPECT_EQ(browser_->activeFileBrowserDestination(), Text("IDS_DOCUMENTS_LABEL"));
  EXPECT_EQ(pane().folderName(), Text("IDS_HOME_BACKBUTTON"));

  // The account and Help rows sit at the bottom of a tall pane; a short pane gives the section 2
  // header one row height.
  const double h = table().frame().size.height;
  const double expected = std::max(44.0, h - 1e-9 - 44.0 * 6 - 14 - 14);
  EXPECT_NEAR(pane().heightForHeaderInSection(table(), 2), expected, 1e-6);
  mira::platform::Rect f = table().frame();
  f.size.height = 200;
  table().setFrame(f);
  EXPECT_EQ(pane().heightForHeaderInSection(table(), 2), 44.0);
}

TEST_P(SourcesListTest, TheOutboxFollowsTheQueueAndTheSelectionStaysOnItsItem) {
  open();
  auto& queue = QorServicesOutboxQueueManager::shared();
  tap(Row(2, 0));  // Recents
  EXPECT_EQ(selected(), Row(2, 0));

  // The first file lists the Outbox after Recents; Recents stays selected.
  QueueFinished("one");
  RunFor();
  ASSERT_EQ(table().numberOfRowsInSection(0), 4);
  EXPECT_EQ(section0().back(), Text("IDS_OUTBOX_LABEL"));
  EXPECT_EQ(selected(), Row(2, 0));
  EXPECT_EQ(browser_->activeFileBrowserDestination(), Text("IDS_RECENTS_HEADING_STR"));

  // Emptied while another item is selected: gone at once, the selection still on Recents.
  queue.dequeueFileWithAssetID("one", false);
  browser_->removeFileBrowserItem(2);  // what the queue asks when signed in
  RunFor();
  EXPECT_EQ(table().numberOfRowsInSection(0), 3);
  EXPECT_EQ(selected(), Row(2, 0));

  // Emptied while the Outbox is selected: it stays, across a reload of the list and a turn, until
  // Documents is tapped.
  QueueFinished("two");
  tap(Row(3, 0));
  EXPECT_EQ(pane().lastSelectedItem(), MiraSourceItemOutbox);
  queue.dequeueFileWithAssetID("two", false);
  browser_->removeFileBrowserItem(2);
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
  pane().reloadFileList();
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
  EXPECT_EQ(selected(), Row(3, 0));
  pane().willAnimateRotationToInterfaceOrientation(mira::platform::InterfaceOrientation::LandscapeLeft, 0);
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
  EXPECT_EQ(selected(), Row(3, 0));
  EXPECT_EQ(browser_->activeFileBrowserDestination(), Text("IDS_OUTBOX_LABEL"));
  tap(Row(0, 0));
  EXPECT_EQ(table().numberOfRowsInSection(0), 3);
  EXPECT_EQ(selected(), Row(0, 0));
  EXPECT_EQ(pane().lastSelectedItem(), MiraSourceItemDocuments);
}

TEST_P(SourcesListTest, SelectOutboxSelectsOnlyAListedOutboxAndRecordsNothing) {
  open();
  tap(Row(1, 0));
  const size_t shownBefore = browser_->shown.size();
  QorAnalyticsReader::shared().clearTracked();
  // Not listed: nothing changes.
  browser_->selectFileBrowserDestination(2, false);
  EXPECT_EQ(selected(), Row(1, 0));
  EXPECT_EQ(browser_->shown.size(), shownBefore);

  // Listed: the programmatic selection shows the same screen a tap shows, with no event.
  QueueFinished("one");
  browser_->selectFileBrowserDestination(2, false);
  EXPECT_EQ(selected(), Row(3, 0));
  mira::ui::ViewController* programmatic = browser_->shown.back();
  EXPECT_TRUE(tracked().empty());
  tap(Row(0, 0));
  tap(Row(3, 0));
  EXPECT_EQ(browser_->shown.back(), programmatic);
  EXPECT_EQ(programmatic, MiraOutboxFileInfo::shared()->controller());
  const auto& c = QorAnalyticsReader::shared().constants();
  const std::vector<std::string> expected = {c.get_DOCUMENTS_LEFT_PANE_TAB_TAPPED(), c.get_LEFT_PANE_IN_PORTRAIT_TAPPED(),
                                             c.get_OUTBOX_LEFT_PANE_TAB_TAPPED(), c.get_LEFT_PANE_IN_PORTRAIT_TAPPED()};
  EXPECT_EQ(tracked(), expected);
}

TEST_P(SourcesListTest, EveryItemShowsItsOwnScreenAgainWithItsEventAndTitle) {
  open();
  const auto& c = QorAnalyticsReader::shared().constants();
  struct Case {
    IndexPath row;
    const char* label;
    std::string event;
  } cases[] = {
      {Row(1, 0), "IDS_COBALT_FEN_LABEL", c.get_SKELDER_DOT_COM_LEFT_PANE_TAB_TAPPED()},
      {Row(2, 0), "IDS_RECENTS_HEADING_STR", c.get_RECENTS_LEFT_PANE_TAB_TAPPED()},
      {Row(0, 1), "IDS_IMAGE_TO_PDF_STR", c.get_IMAGE_TO_PDF_LEFT_PANE_TAB_TAPPED()},
      {Row(0, 2), "IDS_MY_ACCOUNT_TITLE", c.get_MY_ACCOUNTS_LEFT_PANE_TAB_TAPPED()},
      {Row(1, 2), "IDS_HELP_COMMAND_LABEL", c.get_HELP_LEFT_PANE_TAB_TAPPED()},
      {Row(0, 0), "IDS_DOCUMENTS_LABEL", c.get_DOCUMENTS_LEFT_PANE_TAB_TAPPED()},
  };
  std::map<std::string, mira::ui::ViewController*> first;
  for (int round = 0; round < 2; ++round) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.label);
      QorAnalyticsReader::shared().clearTracked();
      tap(k.row);
      EXPECT_EQ(selected(), k.row);
      EXPECT_EQ(browser_->activeFileBrowserDestination(), Text(k.label));
      // Signed out, the cloud item shows its sign-in page, whose get-started page records its
      // marketing event as it appears.
      std::vector<std::string> events = tracked();
      std::erase(events, c.get_SKELDER_DOT_COM_MARKETING_PAGE());
      EXPECT_EQ(events, (std::vector<std::string>{k.event, c.get_LEFT_PANE_IN_PORTRAIT_TAPPED()}));
      ASSERT_NE(shownRoot(), nullptr);
      if (k.row != Row(0, 0)) {
        EXPECT_EQ(shownRoot()->title(), Text(k.label));  // Documents shows its folder name
      }
      if (round == 0) first[k.label] = browser_->active.get();
      EXPECT_EQ(browser_->active.get(), first[k.label]);  // the same screen, with its stack
    }
  }
  EXPECT_NE(dynamic_cast<MiraRecentFileListViewController*>(
                dynamic_cast<mira::ui::NavigationController*>(first["IDS_RECENTS_HEADING_STR"])->viewControllers().front()),
            nullptr);
  browser_->selectFileBrowserDestination(6, false);
  EXPECT_EQ(selected(), Row(1, 2));
  browser_->selectFileBrowserDestination(1, false);
  EXPECT_EQ(selected(), Row(1, 0));
}

TEST_P(SourcesListTest, TurnsKeepTheSelectionAndAreRecordedOnlyWhileThePaneIsVisibleAndActive) {
  open();
  tap(Row(1, 2));
  const auto& c = QorAnalyticsReader::shared().constants();
  auto& application = mira::platform::Application::shared();
  application.becomeActive();
  QorAnalyticsReader::shared().clearTracked();
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeLeft);
  RunFor(1000);
  EXPECT_EQ(selected(), Row(1, 2));
  tap(Row(2, 0));
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeRight);  // not a turn between the two
  RunFor(1000);
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::Portrait);
  RunFor(1000);
  EXPECT_EQ(selected(), Row(2, 0));
  EXPECT_EQ(tracked(), (std::vector<std::string>{c.get_FILE_BROWSER_ORIENTATION_FROM_PORTRAIT_CHANGED(),
                                                 c.get_RECENTS_LEFT_PANE_TAB_TAPPED(), c.get_LEFT_PANE_IN_LANDSCAPE_TAPPED(),
                                                 c.get_FILE_BROWSER_ORIENTATION_FROM_LANDSCAPE_CHANGED()}));
  // In the background, and while the pane is hidden, turns go unrecorded.
  QorAnalyticsReader::shared().clearTracked();
  application.enterBackground();
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeLeft);
  RunFor(1000);
  application.enterForeground();
  RunFor();
  EXPECT_TRUE(pane().orientationChangeNotificationAddedForAnalytics());
  browser_->leftNav->view()->removeFromSuperview();
  browser_->leftNav->viewDidDisappear(false);
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::Portrait);
  RunFor(1000);
  EXPECT_TRUE(tracked().empty());
  EXPECT_FALSE(pane().orientationChangeNotificationAddedForAnalytics());
}

TEST_P(SourcesListTest, TheOutboxCanBeListedAndDroppedBeforeAnyRowIsSelected) {
  // Before a pane loads: asking loads nothing; its first delivery lists the Outbox from the queue
  // and selects Documents.
  open();
  auto early = mira::platform::make<MiraSourcesListViewController>(nullptr, mira::ui::TableViewStyle::Grouped);
  auto& queue = QorServicesOutboxQueueManager::shared();
  QueueFinished("early");  // the open pane lists it
  const size_t before = browser_->shown.size();
  early->insertItemIfAbsent(2);
  early->removeItemIfPresent(2);
  EXPECT_FALSE(early->isViewLoaded());
  EXPECT_EQ(browser_->shown.size(), before);
  mira::ui::TableView& earlyTable = *early->tableView();
  EXPECT_EQ(earlyTable.numberOfRowsInSection(0), 4);
  EXPECT_EQ(earlyTable.indexPathForSelectedRow(), Row(0, 0));
  EXPECT_EQ(browser_->shown.size(), before + 1);
  EXPECT_TRUE(tracked().empty());
  early = nullptr;

  // Loaded with no row selected: the list changes and nothing is selected or shown.
  table().deselectRowAtIndexPath(Row(0, 0), false);
  const size_t shown = browser_->shown.size();
  queue.dequeueFileWithAssetID("early", false);
  pane().removeItemIfPresent(2);
  EXPECT_EQ(table().numberOfRowsInSection(0), 3);
  QueueFinished("late");
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
  EXPECT_EQ(selected(), std::nullopt);
  EXPECT_EQ(browser_->shown.size(), shown);
  EXPECT_EQ(pane().activeFileBrowserDestination(), "");
  // Other item numbers are always listed: nothing happens.
  for (uint32_t item : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) {
    pane().insertItemIfAbsent(item);
    pane().removeItemIfPresent(item);
  }
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
}

// --- the source cell ---

TEST_P(SourcesListTest, TheCellSlidesItsChevronHighlightsAndLaysOutFromItsConstants) {
  open();
  auto* docs = dynamic_cast<MiraSourceListCellView*>(table().cellForRowAtIndexPath(Row(0, 0)));
  auto* cloud = dynamic_cast<MiraSourceListCellView*>(table().cellForRowAtIndexPath(Row(1, 0)));
  ASSERT_NE(docs, nullptr);
  ASSERT_NE(cloud, nullptr);
  const double width = cloud->sourceChevronView()->frame().size.width;
  EXPECT_EQ(docs->sourceChevronView()->frame().origin.x, 0);
  EXPECT_EQ(cloud->sourceChevronView()->frame().origin.x, -width);
  tap(Row(1, 0));
  EXPECT_EQ(cloud->sourceChevronView()->frame().origin.x, 0);
  EXPECT_EQ(docs->sourceChevronView()->frame().origin.x, -width);
  cloud->setSelected(true);  // the same state: nothing moves
  docs->setSelected(false);
  EXPECT_EQ(cloud->sourceChevronView()->frame().origin.x, 0);
  EXPECT_EQ(docs->sourceChevronView()->frame().origin.x, -width);

  docs->setHighlighted(true);
  EXPECT_EQ(docs->backgroundColor(), MiraBaseUITableViewControllerConstants::cellSelectedColor());
  docs->setHighlighted(false);
  EXPECT_EQ(docs->backgroundColor(), MiraSourceListCellViewConstants::cellBackgroundColor());

  // The label's centre is half the row height whatever the interface placed; the chevron's centre
  // follows the icon's, also with the icon's frame overridden.
  mira::testkit::ScratchDir dir("mira-source-cell-");
  mira::platform::UserDefaults defaults((dir.path / "defaults.json").string());
  for (const bool overridden : {false, true}) {
    SCOPED_TRACE(overridden);
    if (overridden) defaults.SetString("MiraSourceListCellViewConstantsimageViewFrame", "{{5, 5}, {34, 34}}");
    bb::SetConstantsDefaults(&defaults);
    auto cell = mira::platform::make<MiraSourceListCellView>();
    cell->adjustLayoutForiOS7();
    const mira::platform::Rect icon = cell->sourceImageView()->frame();
    EXPECT_EQ(icon, overridden ? mira::platform::Rect::make(5, 5, 34, 34) : mira::platform::Rect::make(11, 8, 28, 28));
    const mira::platform::Rect chevron = cell->sourceChevronView()->frame();
    EXPECT_EQ(chevron.origin.y + chevron.size.height / 2, icon.origin.y + icon.size.height / 2);
    const mira::platform::Rect label = cell->sourceTextLabel()->frame();
    EXPECT_EQ(label.origin.y + label.size.height / 2, 22);
    EXPECT_EQ(cell->separatorInset->left, label.origin.x);
    EXPECT_EQ(cell->selectionStyle, mira::ui::TableViewCellSelectionStyle::None);
    bb::SetConstantsDefaults(nullptr);
  }
  // A reused cell forgets its item and starts unselected.
  cloud->prepareForReuse();
  EXPECT_EQ(cloud->fileInfo(), nullptr);
  EXPECT_EQ(cloud->sourceTextLabel()->text(), "");
  EXPECT_EQ(cloud->sourceChevronView()->frame().origin.x, -width);
}

TEST_P(SourcesListTest, ThePaneHasAnOpaqueGreyBarWithTheHeaderImageAndNoButtons) {
  open();
  mira::ui::NavigationBar* bar = browser_->leftNav->navigationBar();
  EXPECT_FALSE(bar->translucent);
  ASSERT_TRUE(bar->barTintColor);
  EXPECT_EQ(*bar->barTintColor, mira::platform::Color::rgba(0.886, 0.886, 0.886, 1));
  auto* item = dynamic_cast<MiraSourcesListNavigationItem*>(pane().navigationItemStack()->topNavigationItem());
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->productIcon(), nullptr);
  EXPECT_EQ(item->titleView.get(), item->productIcon());
  ASSERT_NE(item->productIcon()->image(), nullptr);
  EXPECT_EQ(item->productIcon()->image()->size().width, 120);
  EXPECT_TRUE(item->leftBarButtonItems.empty());
  EXPECT_TRUE(item->rightBarButtonItems.empty());
  EXPECT_TRUE(item->canPerformAction("anything:"));
}

// --- the cloud list's item ---

TEST_P(SourcesListTest, TheCloudItemsOneArgumentFormClearsItsRefreshAndReloadsItsListInTheForeground) {
  open();
  auto* list = dynamic_cast<MiraFileListViewController*>(
      dynamic_cast<mira::ui::NavigationController*>(MiraDocumentsRootFileInfo::shared()->controller())->viewControllers().front());
  ASSERT_NE(list, nullptr);
  auto plain = mira::platform::make<MiraCobaltfenFileListNavigationItem>(list, "Cloud");
  auto observing = mira::platform::make<MiraCobaltfenFileListNavigationItem>(list);
  EXPECT_EQ(observing->fileListViewController(), list);
  for (const std::string& name : {MiraCobaltfenFileInfoConstants::notificationCobaltfenFolderListGenerated(),
                                   MiraFileListViewControllerConstants::notificationEditOperationStarted(),
                                   MiraFileListViewControllerConstants::notificationEditOperationCompleted()}) {
    SCOPED_TRACE(name);
    plain->setOngoingRefresh(true);
    observing->setOngoingRefresh(true);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(name);
    EXPECT_TRUE(plain->ongoingRefresh());
    EXPECT_FALSE(observing->ongoingRefresh());
  }
  Ref<MiraFolderContentsProviderBase> provider(list->contentsProvider());  // held: no new one at its address
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kWillEnterForegroundNotification);
  EXPECT_NE(list->contentsProvider(), provider.get());
  observing = nullptr;
  provider = Ref<MiraFolderContentsProviderBase>(list->contentsProvider());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kWillEnterForegroundNotification);
  EXPECT_EQ(list->contentsProvider(), provider.get());
}

// --- sessions ---

TEST_P(SourcesListTest, SessionsShowThePaneWithDocumentsSelected) {
  // A few corpus files in Documents, dated alike.
  namespace fs = std::filesystem;
  const fs::path docs = BBDocumentsDirectoryPath();
  for (const auto& e : fs::directory_iterator(docs)) fs::remove_all(e.path());
  int copied = 0;
  for (const auto& f : mira::testkit::Corpus()) {
    if (f.path.extension() != ".pdf" || copied == 3) continue;
    fs::copy_file(f.path, docs / ("Paper " + std::to_string(++copied) + ".pdf"));
  }
  // 10 November 2025, noon UTC.
  const auto date = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1762776000}});
  for (const auto& e : fs::directory_iterator(docs)) fs::last_write_time(e.path(), date);
  if (copied < 3) GTEST_SKIP() << "corpus absent";
  open();
  ASSERT_EQ(dynamic_cast<MiraFileListViewController*>(shownRoot())->fileList().front().size(), 3u);
  const auto shot = [&](const std::string& name) {
    RunFor(500);
    mira::testkit::ExpectApprovedScreen(*screen_->window, "tests/src/iOS/library/approved", name, GetParam());
  };
  if (tablet()) {
    shot("sources-pane");
  } else {
    browser_->toggleFileBrowserLeftView();  // the slider opens the pane
    shot("sources-pane");
  }
  for (const auto& e : fs::directory_iterator(docs)) fs::remove_all(e.path());
}

INSTANTIATE_TEST_SUITE_P(Devices, SourcesListTest, ::testing::Values("tablet", "phone"), SourcesListTest::DeviceName);

}  // namespace
}  // namespace library_test
