// The reader's document screen over small documents opened through the reader's own factories, on
// the virtual clock: the toolbar's buttons for the document, the fading of the bars, the page
// scrubber and its bubble, VoiceOver, view-mode changes, the brightness lock and the recent files.
#include <cmath>

#include "platform/foundation/FileManager.h"
#include "../opening/OpeningTestSupport.h"
#include "OutlinedPdf.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/PVBookmarkManager.h"
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "RODEdurav/source/iOS/PVDocContextMenu.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraScrubber.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Accessibility.h"
#include "reader_ios_src/MiraPageIndicatorView.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"
#include "reader_ios_src/MiraRenderView.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using C = MiraPDFDocumentNavigationItemConstants;
using mira::platform::Ref;

// An outline of one entry, going to the first page.
const std::vector<OutlineEntry> kOneEntry = {{"One", 0, {}}};

class DocumentScreenTest : public OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    // Every test starts in continuous mode: a test that turns to single pages (or turns VoiceOver
    // on, which reads single pages) leaves that choice in the preferences of the process.
    QorPrefs::shared().set_pdfViewMode(kViewModeContinuous);
  }
  void TearDown() override {
    mira::ui::setVoiceOverRunning(false);
    OpeningTest::TearDown();
  }
  std::string fixture(const std::string& name, int pages) {
    return WriteFile(dir.path / name, MakePdf(std::vector<PageSpec>(static_cast<size_t>(pages))));
  }
  // Pushes the loading screen and settles: the document screen has appeared, no time has passed.
  MiraDocumentViewControllerReader* show(const std::string& path) {
    loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
    nav->pushViewController(loading.get(), false);
    settle();
    return reader();
  }
  MiraDocumentViewControllerReader* reader() const {
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  MiraPDFDocumentNavigationItem* toolbar() const { return reader() ? reader()->defaultNavigationItem() : nullptr; }
  // The actions of the buttons the bars show, in order.
  static std::vector<std::string> Actions(const std::vector<Ref<mira::ui::BarButtonItem>>& items) {
    std::vector<std::string> actions;
    for (const auto& item : items)
      if (auto* b = dynamic_cast<MiraBaseUIBarButtonItem*>(item.get())) actions.push_back(b->action());
    return actions;
  }
  bool faded() const { return nav->isNavigationBarHidden(); }
  void tapPage() {
    // The bars' own slide has ended.
    advance(500);
    window->layoutIfNeeded();
    const auto b = window->bounds();
    mira::platform::TestDriver(*window).tap({b.size.width / 2, b.size.height / 2});
    // The tap is told once a double tap can no longer follow.
    advance(500);
  }
  static void post(const std::string& name) {
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(name);
  }

  Ref<MiraDocLoaderControllerReader> loading;
};

TEST_F(DocumentScreenTest, TheBarsShowTheButtonsTheDocumentCallsFor) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> toolbar;
    int32_t alignment;
  };
  const std::vector<Row> rows = {
      {"one page", MakePdf({{}}), {}, MiraToolbarItemsAlignmentRight},
      {"four pages", MakePdf(std::vector<PageSpec>(4)), {}, MiraToolbarItemsAlignmentRight},
      {"five pages", MakePdf(std::vector<PageSpec>(5)), {"scrubber:"}, MiraToolbarItemsAlignmentDistributed},
      {"four pages with an outline", OutlinedPdf(4, kOneEntry), {"bookmarks:"}, MiraToolbarItemsAlignmentRight},
      {"six pages with an outline", OutlinedPdf(6, kOneEntry), {"scrubber:", "bookmarks:"}, MiraToolbarItemsAlignmentDistributed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(show(WriteFile(dir.path / "doc.pdf", row.bytes)), nullptr);
    MiraPDFDocumentNavigationItem* item = toolbar();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Actions(reader()->navigationItem()->rightBarButtonItems),
              (std::vector<std::string>{"find:", "share:", "commentsAndTools:", "services:", "viewMode:"}));
    EXPECT_EQ(Actions(reader()->toolbarItems), row.toolbar);
    EXPECT_EQ(item->customToolbarItemsAlignment, row.alignment);
    EXPECT_EQ(nav->isToolbarHidden(), row.toolbar.empty());
    EXPECT_TRUE(item->commentsAndToolsButton()->isEnabled());
    // Every button a person can reach says what it is.
    for (const auto& b : reader()->navigationItem()->rightBarButtonItems) EXPECT_FALSE(b->accessibilityLabel.empty());
    closeAll();
  }
}

TEST_F(DocumentScreenTest, TheOutlineQuestionIsAskedOnceAndAnsweredFromTheToolbarsCache) {
  ASSERT_NE(show(WriteFile(dir.path / "outline.pdf", OutlinedPdf(6, kOneEntry))), nullptr);
  auto* bookmarks = static_cast<PVBookmarkManager*>(
      static_cast<PVBookmarkManagerIOS*>(reader()->docViewManager()->getBookmarkManager()));
  EXPECT_EQ(bookmarks->hasBookmarksAnswer(), PVBookmarkManager::kHasBookmarks);
  // The document thread is busy (here: drops what is posted): laying the toolbar out again neither
  // waits for it nor loses the button.
  QorDocument* doc = reader()->docViewManager()->getDocument();
  doc->setState(kDocumentStateClosed);
  for (int layout = 0; layout < 3; ++layout) {
    reader()->navigationItemStack()->updateVisibilityStatus(toolbar());
    EXPECT_EQ(Actions(reader()->toolbarItems), (std::vector<std::string>{"scrubber:", "bookmarks:"}));
  }
  doc->setState(kDocumentStateActive);
}

TEST_F(DocumentScreenTest, TheBarsFadeAfterTheDelayAndATapTogglesThem) {
  ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
  EXPECT_FALSE(faded());
  advance(C::fadeDelay() * 1000 - 100);
  EXPECT_FALSE(faded());
  advance(200);
  EXPECT_TRUE(faded());
  tapPage();
  EXPECT_FALSE(faded());
  tapPage();
  EXPECT_TRUE(faded());
  // A tap brings them back, and they leave again by themselves.
  tapPage();
  advance(C::fadeDelay() * 1000 + 100);
  EXPECT_TRUE(faded());
}

TEST_F(DocumentScreenTest, APanAScrubberDragOrAFadeGuardBeforeTheDelayCancelsTheAutomaticFade) {
  struct Row {
    std::string begin, end;
  };
  const Row rows[] = {
      {MiraPanAndZoomScrollViewConstants::notificationPanBegin(), MiraPanAndZoomScrollViewConstants::notificationPanEnd()},
      {C::notificationScrubberBegin(), C::notificationScrubberEnd()},
      {MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(),
       MiraPreventToolbarFade::notificationPreventToolbarFadeEnd()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.begin);
    ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
    advance(1000);
    post(row.begin);
    advance(C::fadeDelay() * 1000 * 2);
    EXPECT_FALSE(faded());
    EXPECT_TRUE(toolbar()->fadeSuppressed());
    // fadeIn while held changes nothing, not even the timer.
    toolbar()->fadeIn();
    post(row.end);
    advance(C::fadeDelay() * 1000 - 100);
    EXPECT_FALSE(faded());
    advance(200);
    EXPECT_TRUE(faded());
    closeAll();
  }
}

TEST_F(DocumentScreenTest, AZeroDelaySchedulesNothingAndVoiceOverKeepsTheBars) {
  ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
  toolbar()->cancelAutomaticFadeOut();
  toolbar()->scheduleAutomaticFadeOutWithDelay(0);
  toolbar()->scheduleAutomaticFadeOutWithDelay(-1);
  advance(C::fadeDelay() * 1000 * 2);
  EXPECT_FALSE(faded());

  mira::ui::setVoiceOverRunning(true);
  settle();
  // VoiceOver reads single pages.
  EXPECT_EQ(reader()->docViewManager()->getViewMode(), kViewModeSinglePage);
  tapPage();
  advance(C::fadeDelay() * 1000 * 2);
  EXPECT_FALSE(faded());
  // Stopping it hides the bars at once; starting it with hidden bars shows them.
  mira::ui::setVoiceOverRunning(false);
  EXPECT_TRUE(faded());
  mira::ui::setVoiceOverRunning(true);
  EXPECT_FALSE(faded());
  // Back in the application with VoiceOver: the bars are there.
  mira::ui::setVoiceOverRunning(false);
  ASSERT_TRUE(faded());
  mira::ui::setVoiceOverRunning(true);
  toolbar()->fadeOutWithDuration(0);
  mira::platform::Application::shared().resignActive();
  mira::platform::Application::shared().becomeActive();
  EXPECT_FALSE(faded());
}

// A find item: it keeps the bars in while it is on top.
class HoldingItem : public MiraBaseNavigationItem, public MiraUINavigationItemSuppressProtocol {
 public:
  explicit HoldingItem(mira::ui::ViewController* c) : MiraBaseNavigationItem(c, "Find") {}
  bool fadeSuppressed() const override { return true; }
};

TEST_F(DocumentScreenTest, AModeItemHoldsTheBarsAndAfterItsPopTheyFadeLater) {
  ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
  advance(C::fadeDelay() * 1000 + 100);
  ASSERT_TRUE(faded());
  auto find = mira::platform::make<HoldingItem>(reader());
  reader()->pushNavigationItem(find.get());
  settle();
  EXPECT_FALSE(faded());
  EXPECT_EQ(reader()->title(), "Find");
  // A pan under the item ends without releasing the bars.
  post(MiraPanAndZoomScrollViewConstants::notificationPanBegin());
  post(MiraPanAndZoomScrollViewConstants::notificationPanEnd());
  advance(C::fadeDelay() * 1000 * 3);
  EXPECT_FALSE(faded());
  reader()->popNavigationItem(find.get());
  advance(C::fadeDelay() * 1000 - 100);
  EXPECT_FALSE(faded());
  advance(200);
  EXPECT_TRUE(faded());
}

TEST_F(DocumentScreenTest, TheScrubberSpansThePagesAndJumpsWhereItIsLifted) {
  ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
  MiraScrubber* scrubber = toolbar()->scrubber();
  ASSERT_NE(scrubber, nullptr);
  EXPECT_EQ(scrubber->minimumValue, 0);
  EXPECT_EQ(scrubber->maximumValue, 4);
  QorDocViewManager* vm = reader()->docViewManager();

  scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
  scrubber->setValue(3.2);
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
  ASSERT_NE(toolbar()->scrubberThumbnail(), nullptr);
  EXPECT_EQ(toolbar()->scrubberThumbnail()->pageNum(), 4);
  EXPECT_EQ(MiraPDFDocumentNavigationItem::thumbnailLabelText(scrubber->snappedValue()), "Page 5");
  // The pages report the page they show during the drag: the thumb stays under the finger.
  scrubber->updatePageNum(0, false);
  EXPECT_EQ(scrubber->value(), 3.2);
  // The page under the thumb is the same: no new bubble.
  mira::ui::View* bubble = toolbar()->scrubberThumbnailContainer();
  scrubber->setValue(3.6);
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
  EXPECT_EQ(toolbar()->scrubberThumbnailContainer(), bubble);
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  advance(1000);
  EXPECT_EQ(vm->getCurrentPage(), 4);
  EXPECT_EQ(toolbar()->scrubberThumbnailContainer(), nullptr);

  // Lifting on the page shown moves nothing; the thumb settles on the whole page.
  vm->goToPage(1, false);
  settle();
  scrubber->setValue(0.4);
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  advance(1000);
  EXPECT_EQ(vm->getCurrentPage(), 1);
  EXPECT_EQ(scrubber->value(), 1);
}

TEST_F(DocumentScreenTest, TheBubbleStaysAboveTheToolbarAndShortOfTheScrubbersEnds) {
  ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
  MiraScrubber* scrubber = toolbar()->scrubber();
  const double width = scrubber->bounds().size.width;
  for (double value : {0.0, 4.0}) {
    SCOPED_TRACE(value);
    scrubber->setValue(value);
    scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
    const mira::platform::Rect f = toolbar()->scrubberThumbnailContainer()->frame();
    if (value == 0)
      EXPECT_EQ(f.origin.x, 0);
    else
      EXPECT_DOUBLE_EQ(f.origin.x + f.size.width, width - C::scrubberThumbnailDistanceFromToolbar());
    EXPECT_DOUBLE_EQ(f.origin.y + f.size.height,
                     -scrubber->frame().origin.y - C::scrubberThumbnailDistanceFromToolbar());
    EXPECT_GE(f.size.width, C::scrubberThumbnailMinFrameWidth());
    scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
    advance(1000);
  }
}

TEST_F(DocumentScreenTest, LongDocumentsCoalesceBubbleUpdates) {
  struct Row {
    int pages;
    bool coalesced;
  };
  for (const Row row : {Row{200, false}, Row{201, true}}) {
    SCOPED_TRACE(row.pages);
    ASSERT_NE(show(fixture("long-" + std::to_string(row.pages) + ".pdf", row.pages)), nullptr);
    MiraScrubber* scrubber = toolbar()->scrubber();
    scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
    for (double v : {10.0, 20.0, 30.0}) {
      scrubber->setValue(v);
      scrubber->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
    }
    EXPECT_EQ(toolbar()->scheduledScrubberUpdate(), row.coalesced);
    EXPECT_EQ(toolbar()->scrubberThumbnail()->pageNum(), row.coalesced ? 0 : 30);
    advance(C::scrubberUpdateInterval() * 1000 + 1);
    EXPECT_FALSE(toolbar()->scheduledScrubberUpdate());
    EXPECT_EQ(toolbar()->scrubberThumbnail()->pageNum(), 30);
    scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
    closeAll();
  }
}

TEST_F(DocumentScreenTest, ABubbleUpdateDueAfterTheToolbarIsGoneDoesNothing) {
  ASSERT_NE(show(fixture("long.pdf", 201)), nullptr);
  Ref<MiraScrubber> scrubber(toolbar()->scrubber());
  mira::platform::Weak<MiraPDFDocumentNavigationItem> item(toolbar());
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
  scrubber->setValue(50);
  scrubber->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
  ASSERT_TRUE(toolbar()->scheduledScrubberUpdate());
  // The document closes in the middle of the drag; the slider outlives it a moment.
  closeAll();
  loading = nullptr;
  settle();
  EXPECT_EQ(item.lock(), nullptr);
  advance(1000);
  EXPECT_EQ(scrubber->subviews().size(), 1u) << "only the bubble built before the close";
}

TEST_F(DocumentScreenTest, VoiceOverStepsThroughPagesAndReadsThePage) {
  ASSERT_NE(show(fixture("ten.pdf", 10)), nullptr);
  MiraScrubber* scrubber = toolbar()->scrubber();
  scrubber->setValue(2);
  EXPECT_EQ(scrubber->accessibilityValue(), "Page 3 of 10");
  scrubber->accessibilityIncrement();
  advance(1000);
  EXPECT_EQ(reader()->docViewManager()->getCurrentPage(), 3);
  reader()->docViewManager()->goToPage(9, false);
  settle();
  scrubber->setValue(9);
  int ends = 0;
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      scrubber, C::notificationScrubberEnd(), nullptr, [&](const mira::platform::Notification&) { ++ends; });
  scrubber->accessibilityIncrement();
  advance(1000);
  EXPECT_EQ(scrubber->value(), 9);
  EXPECT_EQ(ends, 1);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(scrubber);
}

TEST_F(DocumentScreenTest, OnlyLaterViewModeChangesFadeTheView) {
  ASSERT_NE(show(fixture("five.pdf", 5)), nullptr);
  EXPECT_TRUE(reader()->haveReceivedInitialViewModeChange());
  advance(1000);
  EXPECT_FALSE(reader()->view()->layer()->hasAnimations());
  QorDocViewManager* vm = reader()->docViewManager();
  vm->setViewMode(vm->getViewMode() == kViewModeSinglePage ? kViewModeContinuous : kViewModeSinglePage);
  EXPECT_TRUE(reader()->view()->layer()->hasAnimations());
  advance(1000);
  EXPECT_EQ(reader()->view()->alpha(), 1.0);
}

TEST_F(DocumentScreenTest, TheBrightnessLockHoldsWhileTheDocumentShows) {
  QorPrefs::shared().set_screenBrightnessLock(true);
  ASSERT_NE(show(fixture("two.pdf", 2)), nullptr);
  EXPECT_TRUE(mira::platform::Application::shared().isIdleTimerDisabled());
  closeAll();
  EXPECT_FALSE(mira::platform::Application::shared().isIdleTimerDisabled());
  QorPrefs::shared().set_screenBrightnessLock(false);
}

TEST_F(DocumentScreenTest, OpeningRecordsTheFileUnlessItIsUnderTheTemporaryFolder) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  std::filesystem::create_directories(dir.path / "tmp");
  ::setenv("TMPDIR", (dir.path / "tmp").c_str(), 1);
  const std::string kept = fixture("kept.pdf", 2), passing = fixture("tmp/passing.pdf", 2);
  ASSERT_NE(show(kept), nullptr);
  closeAll();
  ASSERT_NE(show(passing), nullptr);
  closeAll();
  EXPECT_TRUE(QorRecentFilesManager::shared().lastAccessForFilepath(kept, std::nullopt).has_value());
  EXPECT_FALSE(QorRecentFilesManager::shared().lastAccessForFilepath(passing, std::nullopt).has_value());
  // A folder whose name only begins like the temporary folder's is no part of it; Documents is
  // never temporary, also when it lies in the temporary folder (a home under /tmp).
  std::filesystem::create_directories(dir.path / "tmp-beside");
  const std::string beside = fixture("tmp-beside/beside.pdf", 2);
  ASSERT_NE(show(beside), nullptr);
  closeAll();
  EXPECT_TRUE(QorRecentFilesManager::shared().lastAccessForFilepath(beside, std::nullopt).has_value());
  const std::string documents = mira::platform::FileManager::documentsDirectory();
  std::filesystem::create_directories(documents);
  const std::string inDocuments = documents + "/Opened here.pdf";
  std::filesystem::copy_file(kept, inDocuments, std::filesystem::copy_options::overwrite_existing);
  ::setenv("TMPDIR", std::filesystem::path(documents).parent_path().c_str(), 1);
  ASSERT_NE(show(inDocuments), nullptr);
  closeAll();
  EXPECT_TRUE(QorRecentFilesManager::shared().lastAccessForFilepath(inDocuments, std::nullopt).has_value());
  std::filesystem::remove(inDocuments);
  if (saved)
    ::setenv("TMPDIR", previous.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(DocumentScreenTest, OnATabletTheTitleFollowsACloudSwapOnAPhoneItStays) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet);
    UIApplication_QorUtils::setTabletForTesting(tablet);
    ASSERT_NE(show(fixture("swap.pdf", 2)), nullptr);
    const std::string before = reader()->title();
    EXPECT_EQ(before, tablet ? "swap.pdf" : "");
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
        mira::platform::Value("swapped.pdf"));
    EXPECT_EQ(reader()->title(), tablet ? "swapped.pdf" : before);
    closeAll();
  }
  UIApplication_QorUtils::setTabletForTesting(std::nullopt);
}

// When the services move the open file into the cloud cache, the local bookmarks go with it: the
// screen's manager becomes a cloud one for the new path and asset that starts with their list.
TEST_F(DocumentScreenTest, ACloudSwapHandsTheBookmarksToACloudManager) {
  ASSERT_NE(show(fixture("marked.pdf", 3)), nullptr);
  MiraUserBookmarkManager* local = reader()->userBookmarkManager();
  ASSERT_NE(dynamic_cast<MiraLocalFileUserBookmarkManager*>(local), nullptr);
  local->createBookmarkForPageNum(1, 1, 0, 0);
  auto* loader = dynamic_cast<MiraDocLoaderManagerReader*>(reader()->docLoaderManager());
  ASSERT_NE(loader, nullptr);
  const std::string moved = (dir.path / "moved.pdf").string();
  std::filesystem::copy_file(std::string(loader->getFilePath().view()), moved);
  loader->swapCobaltfenFilePath(zq::String(moved), zq::String("asset-1"));
  auto* cloud = dynamic_cast<MiraCobaltfenFileUserBookmarkManager*>(reader()->userBookmarkManager());
  ASSERT_NE(cloud, nullptr);
  EXPECT_EQ(cloud->assetID(), "asset-1");
  EXPECT_EQ(cloud->filepath(), moved);
  EXPECT_TRUE(cloud->bookmarkAddedForPageNum(1));
  closeAll();
}

// A sign-out that kept the open cloud document's file moves the document onto the kept copy: its
// path, no asset id any more, and the bookmarks go on with a local manager for that copy.
TEST_F(DocumentScreenTest, AMoveOntoAKeptCopyHandsTheBookmarksToALocalManager) {
  ASSERT_NE(show(fixture("marked.pdf", 3)), nullptr);
  auto* loader = dynamic_cast<MiraDocLoaderManagerReader*>(reader()->docLoaderManager());
  ASSERT_NE(loader, nullptr);
  const std::string cached = (dir.path / "cached.pdf").string();
  std::filesystem::copy_file(std::string(loader->getFilePath().view()), cached);
  loader->swapCobaltfenFilePath(zq::String(cached), zq::String("asset-1"));
  reader()->userBookmarkManager()->createBookmarkForPageNum(2, 1, 0, 0);
  const std::string kept = (dir.path / "kept.pdf").string();
  std::filesystem::copy_file(cached, kept);
  loader->moveOntoLocalCopy(kept);
  EXPECT_EQ(loader->getFilePath().view(), kept);
  EXPECT_TRUE(loader->getCobaltfenAssetID().view().empty());
  auto* local = dynamic_cast<MiraLocalFileUserBookmarkManager*>(reader()->userBookmarkManager());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->filePath(), kept);
  EXPECT_TRUE(local->bookmarkAddedForPageNum(2));
  closeAll();
}

TEST_F(DocumentScreenTest, TheLockAnswersARefusedEditOfItsOwnDocumentOnly) {
  // A plain document shows no lock: a refused edit opens nothing, and nothing stops.
  ASSERT_NE(show(fixture("two.pdf", 2)), nullptr);
  EXPECT_FALSE(toolbar()->canPerformAction(MiraPDFDocumentNavigationItem::kSecurity));
  toolbar()->invokeSecurityMenu(reader()->docViewManager());
  toolbar()->invokeSecurityMenu(nullptr);
  // A tap that an earlier handler took changes nothing; only the first phase of a long press acts.
  EXPECT_EQ(reader()->handleTapGesture(1, 0, {10, 10}, true), kGestureNotHandled);
  EXPECT_EQ(reader()->handleLongPressGesture(2, kGesturePhaseChanged, 0, {10, 10}, false), kGestureHandled);
  EXPECT_EQ(reader()->docContextMenu(), nullptr);
  const bool fadedBefore = faded();
  // A long press on the page opens the long-press menu and holds the next tap for the screen.
  QorDocViewManager* vm = reader()->docViewManager();
  ASSERT_EQ(reader()->handleLongPressGesture(2, kGesturePhaseBegan, 0, {10, 10}, false), kGestureHandledStop);
  ASSERT_NE(reader()->docContextMenu(), nullptr);
  EXPECT_TRUE(reader()->docContextMenu()->active());
  EXPECT_EQ(vm->getActiveHandler(), reader()->docViewHandler());
  // That tap only puts the menu away: the bars stay as they were, and the gestures are free again.
  EXPECT_EQ(reader()->handleTapGesture(3, 0, {10, 10}, false), kGestureHandled);
  EXPECT_EQ(faded(), fadedBefore);
  EXPECT_EQ(reader()->docContextMenu(), nullptr);
  EXPECT_EQ(vm->getActiveHandler(), nullptr);
  EXPECT_FALSE(reader()->dismissDocContextMenu());
  // A long press while a menu stands puts it away and opens none.
  ASSERT_EQ(reader()->handleLongPressGesture(4, kGesturePhaseBegan, 0, {10, 10}, false), kGestureHandledStop);
  EXPECT_EQ(reader()->handleLongPressGesture(5, kGesturePhaseBegan, 0, {10, 10}, false), kGestureNotHandled);
  EXPECT_EQ(reader()->docContextMenu(), nullptr);
  EXPECT_EQ(vm->getActiveHandler(), nullptr);
  // The next tap reaches the bars again.
  EXPECT_EQ(reader()->handleTapGesture(6, 0, {10, 10}, false), kGestureHandledStop);
  EXPECT_NE(faded(), fadedBefore);
}

TEST_F(DocumentScreenTest, TheScreenHoldsTheIndicatorAndUserBookmarksAndSavesThePictureOfPageOne) {
  for (int pages : {1, 5}) {
    SCOPED_TRACE(pages);
    ASSERT_NE(show(fixture("pages-" + std::to_string(pages) + ".pdf", pages)), nullptr);
    auto* indicator = dynamic_cast<MiraPageIndicatorView*>(reader()->pageNumIndicator());
    ASSERT_NE(indicator, nullptr);
    // One page has no other page to go to.
    EXPECT_EQ(indicator->textFieldEditable(), pages > 1);
    EXPECT_NE(dynamic_cast<MiraLocalFileUserBookmarkManager*>(reader()->userBookmarkManager()), nullptr);
    closeAll();
  }
  // The bubble paints page one's thumbnail: the file browser is told its picture changed.
  ASSERT_NE(show(fixture("picture.pdf", 5)), nullptr);
  std::vector<std::string> updated;
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      window.get(), FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr,
      [&](const mira::platform::Notification&) { updated.push_back("picture"); });
  toolbar()->scrubber()->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
  for (int i = 0; i < 20 && updated.empty(); ++i) advance(100);
  toolbar()->scrubber()->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(window.get());
  EXPECT_FALSE(updated.empty());
}

}  // namespace
}  // namespace talvoreader::testing
