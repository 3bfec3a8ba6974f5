// The document view controller over documents opened on the document thread, in a window, inside a
// parent that lays bars over it: thumbnail sizes, the page container of each view mode, insets with
// the keyboard, the first appearance, memory warnings, the application's background and
// foreground, closing, and the position a reopened file comes back to.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "DocViewTestSupport.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "testkit/TextStackSuppressions.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "strings/PVString.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

// Sets up the shared application object before the first test and then checks the controller's
// thumbnail sizes, cache budget, containers, insets, lifecycle and stored position. The tests
// after the two pure size checks get a window, an inset parent and an emptied log from the
// fixture; open() then loads a file and shows its controller, and close() takes it away again. The
// log belongs to the whole program and collects entries from loader and manager alike, so
// comparing it as a whole also checks the order between the two.
MIRA_DEFINE_DOC_VIEW_TEST_APP("docview-tests")

namespace {

using mira::platform::EdgeInsets;
using mira::platform::Rect;

// Two pages with no content of their own are enough for mode, inset and lifecycle checks. The name
// is fixed, so a second call with the same directory writes to the same path.
std::string TwoPages(const std::filesystem::path& dir) {
  return WriteFile(dir / "two.pdf", MakePdf({{}, {}}));
}

// The larger side decides, so 1536x2048 and 2048x1536 both give 2048 / 4 = 512. For 320x480 the
// quarter is 480 / 4 = 120, which is under both minimums, so the result is 152 wide and 162 high.
TEST(MiraDocumentViewControllerSizes, ThumbnailsAreAQuarterOfTheLargerSideWithMinimums) {
  const struct {
    int32_t width, height;
    double thumbWidth, thumbHeight;
  } rows[] = {
      {640, 1136, 284, 284},
      {320, 480, 152, 162},
      {1536, 2048, 512, 512},
      {2048, 1536, 512, 512},
  };
  for (const auto& r : rows) {
    const auto size = MiraDocumentViewControllerBase::thumbnailSizeForScreen(r.width, r.height);
    EXPECT_EQ(size.width, r.thumbWidth) << r.width << "x" << r.height;
    EXPECT_EQ(size.height, r.thumbHeight) << r.width << "x" << r.height;
  }
}

// Negative numbers and NaN give 0, and anything above 4096 MiB is cut to that: 5000 gives the same
// bytes as 4096. The extreme rows matter because converting a float that does not fit the integer
// type is undefined in C++, so the limits have to apply before the conversion. Fractions are kept:
// 1.5 gives one and a half MiB.
TEST(MiraDocumentViewControllerSizes, TheTrimBudgetIsHeldBetweenZeroAndFourGibibytes) {
  // 64-bit on purpose: 4096 * kMiB is 2^32, one more than a 32-bit unsigned integer can hold.
  constexpr uint64_t kMiB = 1024 * 1024;
  const struct {
    float megabytes;
    uint64_t bytes;
  } rows[] = {
      {0, 0},
      {1.5f, kMiB + kMiB / 2},
      {64, 64 * kMiB},
      {-1, 0},
      {-1e30f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {4096, 4096 * kMiB},
      {5000, 4096 * kMiB},
      {1e30f, 4096 * kMiB},
      {std::numeric_limits<float>::infinity(), 4096 * kMiB},
  };
  for (const auto& r : rows)
    EXPECT_EQ(MiraDocumentViewControllerBase::trimCacheBudgetBytes(r.megabytes), r.bytes) << r.megabytes;
}

using MiraDocumentViewControllerTest = DocViewTest;

TEST_F(MiraDocumentViewControllerTest, TheViewIsAGreyRootWithAPagesViewAndTheContainerOfTheMode) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  mira::ui::View* root = controller->view();
  ASSERT_NE(dynamic_cast<MiraDocumentViewControllerView*>(root), nullptr);
  EXPECT_NEAR(root->backgroundColor().red, 192.0 / 255, 1e-6);
  EXPECT_EQ(root->autoresizingMask(), 18u);
  ASSERT_NE(controller->pagesView(), nullptr);
  EXPECT_TRUE(controller->pagesView()->clipsToBounds());
  EXPECT_EQ(controller->pagesView()->autoresizingMask(), 18u);
  EXPECT_TRUE(root->constraints().empty()) << "no drawer, no constraints";
  EXPECT_EQ(controller->leftDrawerHandler(), nullptr);
  // The manager knows its controller; the bridge handler is one of its handlers.
  QorDocViewManager* manager = controller->docViewManager();
  ASSERT_NE(manager, nullptr);
  // The manager hands its controller back as a platform object, so the controller is cast to that
  // base before the two pointers are compared.
  EXPECT_EQ(manager->getDocViewController().get(), static_cast<mira::platform::Object*>(controller.get()));
  const auto handlers = manager->getHandlers();
  EXPECT_NE(std::find(handlers.begin(), handlers.end(), controller->docViewHandler()), handlers.end());
  EXPECT_TRUE(controller->hasDocLoaderManager());
  ASSERT_NE(controller->continuousScrollView(), nullptr);
  // A continuous view that exists need not be active; until it is, the controller must report no
  // active scroll view.
  EXPECT_EQ(controller->activeScrollView(),
            controller->continuousScrollView()->active() ? controller->continuousScrollView() : nullptr);
}

// Walks one controller through modes 1, 2, 1, 3, 1 and 4, repeating some of them. Containers are
// counted among the direct subviews of the pages view by their type, so one left behind by a
// switch would raise the count to 2.
TEST_F(MiraDocumentViewControllerTest, ModeSwitchesLeaveAtMostOneContainer) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  controller->viewModeChanged(1);
  ASSERT_EQ(pageContainers(), 1u);
  auto* first = controller->continuousScrollView();
  // Opening has already made indicators, so the check below is relative to this count.
  const int indicators = controller->indicators;

  // The mode already shown keeps its container and only makes a new indicator.
  controller->viewModeChanged(1);
  // The same pointer as before shows that the view was kept, not replaced by an equal one.
  EXPECT_EQ(controller->continuousScrollView(), first);
  EXPECT_EQ(controller->indicators, indicators + 1);
  EXPECT_EQ(pageContainers(), 1u);

  // Single-page mode replaces the continuous view with the side-swipe container, inset by the
  // parent's bars, whose active page view takes panning.
  controller->viewModeChanged(2);
  EXPECT_EQ(controller->continuousScrollView(), nullptr);
  ASSERT_NE(controller->sideSwipeScrollView(), nullptr);
  EXPECT_EQ(pageContainers(), 1u);
  EXPECT_EQ(controller->sideSwipeScrollView()->autoresizingMask(), 18u);
  const Rect pages = controller->pagesView()->bounds();
  const double padding = MiraSideSwipeScrollViewConstants::padding();
  // The container is wider than the pages by the padding on both sides, hence the negative x.
  // Vertically it starts below the 64 point top bar and loses both bars from its height, 108
  // points in all.
  EXPECT_EQ(controller->sideSwipeScrollView()->frame(),
            Rect::make(-padding, 64, pages.size.width + 2 * padding, pages.size.height - 64 - 44));
  // The active page view is asked for after a layout pass, so that pending layout of the container
  // has been done.
  controller->view()->layoutIfNeeded();
  ASSERT_NE(controller->activeScrollView(), nullptr);
  EXPECT_EQ(controller->activeScrollView(), controller->sideSwipeScrollView()->activePanAndZoomScrollView());
  // The mode already shown keeps its container.
  auto* single = controller->sideSwipeScrollView();
  controller->viewModeChanged(2);
  EXPECT_EQ(controller->sideSwipeScrollView(), single);
  EXPECT_EQ(pageContainers(), 1u);

  // Back to continuous: a new container, still only one; the indicator above it.
  controller->viewModeChanged(1);
  ASSERT_NE(controller->continuousScrollView(), nullptr);
  EXPECT_EQ(pageContainers(), 1u);
  const auto& subviews = controller->pagesView()->subviews();
  ASSERT_GE(subviews.size(), 2u);
  // The last subview is drawn on top, so the indicator must be last or the new container would
  // cover it.
  EXPECT_EQ(subviews.back().get(), controller->pageNumIndicator());
  // A count of 1 shows that indicators made by earlier switches were taken out of the pages view.
  size_t indicatorsShown = 0;
  for (const auto& v : subviews) indicatorsShown += v.get() == controller->pageNumIndicator();
  EXPECT_EQ(indicatorsShown, 1u);

  // Reflow replaces it with the reflowed text's own view, the only container, filling the pages
  // inside the parent's bars; back to continuous, the reflow view goes.
  controller->viewModeChanged(3);
  EXPECT_EQ(controller->continuousScrollView(), nullptr);
  ASSERT_NE(controller->reflowView(), nullptr);
  EXPECT_EQ(pageContainers(), 1u);
  // Reflow has no pan-and-zoom view to offer, so callers must cope with null here.
  EXPECT_EQ(controller->activeScrollView(), nullptr);
  controller->viewModeChanged(3);
  EXPECT_EQ(pageContainers(), 1u);
  controller->viewModeChanged(1);
  EXPECT_EQ(controller->reflowView(), nullptr);
  EXPECT_EQ(pageContainers(), 1u);

  // Any other mode changes no container.
  controller->viewModeChanged(4);
  EXPECT_EQ(pageContainers(), 1u);
}

TEST_F(MiraDocumentViewControllerTest, SinglePageLayoutFollowsThePageTurnerPreference) {
  // The margin is kept per view mode outside any controller, and the page turner sets it to 0. The
  // value read here is what the first round expects to find and what the end of the test puts
  // back.
  const double margin = QorDocViewNavigationState::getPageMarginForViewMode(2);
  for (const bool turner : {false, true}) {
    SCOPED_TRACE(turner);
    // Set before opening, because the fit mode is already checked on the fresh controller, before
    // any switch to mode 2.
    BBPrefs::shared().set_tobrelStyleSinglePageMode(turner);
    EXPECT_EQ(BBPrefs::shared().get_tobrelStyleSinglePageMode(), turner);
    ASSERT_TRUE(open(TwoPages(dir.path)));
    EXPECT_EQ(controller->docViewManager()->getNavigationState()->getSinglePageFitMode(), turner ? 1 : 2);
    controller->viewModeChanged(2);
    EXPECT_EQ(QorDocViewNavigationState::getPageMarginForViewMode(2), turner ? 0.0 : margin);
    EXPECT_EQ(controller->verticalPullPageTurner() != nullptr, turner);
    EXPECT_EQ(controller->sideSwipeScrollView() != nullptr, !turner);
    EXPECT_EQ(pageContainers(), 1u);
    // Turning the device reaches the container.
    controller->willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation::LandscapeLeft, 0.3);
    // The conditional picks the container that exists in this round; the pointer to the other one
    // is null and must not be followed.
    EXPECT_TRUE(turner ? controller->verticalPullPageTurner()->actuallyChangingOrientation()
                       : controller->sideSwipeScrollView()->actuallyChangingOrientation());
    controller->didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation::Portrait);
    EXPECT_FALSE(turner ? controller->verticalPullPageTurner()->actuallyChangingOrientation()
                        : controller->sideSwipeScrollView()->actuallyChangingOrientation());
    close();
  }
  // Preference and margin outlive the controller, so both are put back for the tests that follow.
  BBPrefs::shared().set_tobrelStyleSinglePageMode(false);
  QorDocViewNavigationState::setPageMarginForViewMode(2, margin);
}

// The keyboard covers the bottom, so its height is added to the bottom inset alone: 44 + 216 =
// 260. The controller's own inset and that of its scroll view have to change together.
TEST_F(MiraDocumentViewControllerTest, TheKeyboardAddsItsHeightToTheParentsInsets) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  EXPECT_EQ(controller->contentInset(), (EdgeInsets{64, 0, 44, 0}));
  auto* scroll = controller->continuousScrollView();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->contentInset(), (EdgeInsets{64, 0, 44, 0}));

  // The keyboard frame is placed against the bottom edge of the screen, whatever the screen's
  // size.
  const Rect screen = mira::ui::Screen::mainScreen().bounds();
  const mira::platform::Value::Dictionary show{
      {mira::ui::Keyboard::kFrameEndUserInfoKey,
       mira::ui::RectValue(Rect::make(0, screen.size.height - 216, screen.size.width, 216))},
      {mira::ui::Keyboard::kAnimationDurationUserInfoKey, 0.25},
      {mira::ui::Keyboard::kAnimationCurveUserInfoKey, int64_t{7}}};
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName(mira::ui::Keyboard::kWillShowNotification, nullptr, mira::platform::Value(show));
  EXPECT_EQ(controller->keyboardHeight(), 216);
  EXPECT_EQ(controller->contentInset(), (EdgeInsets{64, 0, 260, 0}));
  EXPECT_EQ(scroll->contentInset(), (EdgeInsets{64, 0, 260, 0}));

  center.postNotificationName(mira::ui::Keyboard::kWillHideNotification, nullptr, mira::platform::Value(show));
  // Hiding carries an animation duration as well, so time is moved on before the insets are read.
  advance(300);
  EXPECT_EQ(controller->keyboardHeight(), 0);
  EXPECT_EQ(controller->contentInset(), (EdgeInsets{64, 0, 44, 0}));
  EXPECT_EQ(scroll->contentInset(), (EdgeInsets{64, 0, 44, 0}));

  // A parent that changes its bars says so; a landscape keyboard's height is its frame's smaller side.
  parent->insets = {20, 0, 0, 0};
  // Changing the parent's field alone tells nobody; the controller takes up the new bars after
  // this notification.
  center.postNotificationName(BBContentInset::kChangedNotification);
  EXPECT_EQ(controller->contentInset(), (EdgeInsets{20, 0, 0, 0}));
  const mira::platform::Value::Dictionary sideways{
      {mira::ui::Keyboard::kFrameEndUserInfoKey, mira::ui::RectValue(Rect::make(0, 0, 352, 1024))}};
  center.postNotificationName(mira::ui::Keyboard::kWillShowNotification, nullptr, mira::platform::Value(sideways));
  // With no bottom bar left, the inset is the keyboard alone: the smaller of 352 and 1024.
  EXPECT_EQ(controller->contentInset(), (EdgeInsets{20, 0, 352, 0}));
}

TEST_F(MiraDocumentViewControllerTest, TheFirstAppearanceRunsOnce) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  // open() has already shown the view and let pending work finish, so the one call has happened by
  // now.
  EXPECT_EQ(controller->firstAppearances, 1);
  EXPECT_TRUE(controller->viewDidAppearHasBeenCalled());
  // A modal screen over the document and back.
  auto modal = mira::platform::make<mira::ui::ViewController>();
  parent->presentViewController(modal.get(), false);
  settle();
  modal->dismissViewControllerAnimated(false);
  settle();
  EXPECT_EQ(controller->firstAppearances, 1);
}

// The purge runs in both states, while the tiles of an active document stay. In the inactive row
// the first log entry comes from the test's own state change and the second from the warning.
TEST_F(MiraDocumentViewControllerTest, MemoryWarningsPurgeOnTheDocumentThreadAndClearTilesOnlyWhenInactive) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  mira::platform::TestDriver driver(*window);
  const struct {
    DocumentState state;
    std::vector<std::string> log;
  } rows[] = {
      {kDocumentStateActive, {}},
      {kDocumentStateInactive, {"state 2", "clearCaches 1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // Setting the state is itself logged, so the active row leaves it alone and can expect an
    // empty log.
    if (row.state != kDocumentStateActive) controller->docLoaderManager()->setDocumentState(row.state);
    const int purges = controller->purges;
    driver.memoryWarning();
    // Read straight after the warning with no settling, so the purge must have finished when the
    // driver returns.
    EXPECT_EQ(controller->purges, purges + 1);
    EXPECT_EQ(controller->purgesOnUIThread, 0);
    EXPECT_EQ(docViewLog(), row.log);
    docViewLog().clear();
  }
  // Leaves the document active again for the closing done in teardown.
  controller->docLoaderManager()->setDocumentState(kDocumentStateActive);
}

// Paints keep the document thread busy while memory warnings arrive; the purge waits its turn on
// that thread (the thread sanitizer build checks that nothing races).
TEST_F(MiraDocumentViewControllerTest, AMemoryWarningDuringPaintsRunsThePurgeBetweenThem) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  QorDocument* document = controller->docViewManager()->getDocument();
  mira::platform::TestDriver driver(*window);
  for (int i = 0; i < 8; ++i) {
    // The function holds a bare document pointer, so the document must stay open until the queue
    // has drained; the settling after the loop sees to that. The tile lives and dies on the
    // document thread.
    QorThreadManager::postFunctionToBackgroundThread(document, [document] {
      QorTileKey key;
      key.mTileSize = {256, 256};
      key.mZoomLevel = 1;
      QorTileObj tile(mira::platform::Ref<MiraTileProtocol>(MiraTile::initWithKey(key, 4)));
      document->paintRect(&tile, {0, 0, 256, 256}, 1, QorPoint{0, 0}, 0);
    });
    driver.memoryWarning();
  }
  settle();
  // Eight warnings give eight purges: requests that pile up behind paints are not merged.
  EXPECT_EQ(controller->purges, 8);
  EXPECT_EQ(controller->purgesOnUIThread, 0);
}

TEST_F(MiraDocumentViewControllerTest, BackgroundAndForegroundPauseAndResumeUntilTheControllerCloses) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  mira::platform::TestDriver driver(*window);
  driver.background();
  driver.foreground();
  EXPECT_EQ(docViewLog(), (std::vector<std::string>{"pause", "resume"}));
  // A second reference keeps the controller alive after close(). Without it the silence below
  // could simply mean that the object was gone, not that it had stopped listening.
  auto keep = controller;
  close();
  // Closing writes entries of its own, which must not be mistaken for reactions to the driver.
  docViewLog().clear();
  driver.background();
  driver.foreground();
  driver.memoryWarning();
  EXPECT_TRUE(docViewLog().empty());
  EXPECT_FALSE(keep->hasDocViewManager());
  EXPECT_FALSE(keep->hasDocLoaderManager());
}

TEST_F(MiraDocumentViewControllerTest, LeavingTheParentClosesTheDocumentBeforeTheManagerGoes) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  docViewLog().clear();
  auto keep = controller;
  close();
  // The loader hears of the closed state first, then the manager drops its caches, and the loader
  // is deleted before the manager. The loader was created with new by the fixture; its deletion
  // here shows that the controller's closing disposes of it.
  EXPECT_EQ(docViewLog(), (std::vector<std::string>{"state 3", "clearCaches 1", "loader deleted", "manager deleted"}));
  EXPECT_EQ(keep->docViewManager(), nullptr);
  EXPECT_TRUE(keep->pagesView()->subviews().empty());
}

TEST_F(MiraDocumentViewControllerTest, AReopenedFileShowsThePageZoomAndOffsetItWasClosedAt) {
  const std::string path = WriteFile(dir.path / "five.pdf", MakePdf({{}, {}, {}, {}, {}}));
  ASSERT_TRUE(open(path));
  QorDocViewManager* manager = controller->docViewManager();
  const double doubled = manager->getZoomLevel() * 2;
  // The target is 40 below the top of the page with index 3. Its top is asked for at the doubled
  // zoom because the offset is measured at that zoom.
  manager->setZoomAndScrollOffset(doubled, 120, manager->getPageRectAtZoom(3, doubled).y0 + 40);
  settle();
  // Zoom and offset are read back once settled, and the reopened file is compared with these
  // values, not with the ones requested.
  const double zoom = manager->getZoomLevel();
  const QorPoint offset = manager->getScrollOffset();
  const int32_t page = manager->getCurrentPage();
  // Guards the comparison below: on page 0 a reopened file that had forgotten its position could
  // pass as well.
  EXPECT_GT(page, 0);
  close();

  ASSERT_TRUE(open(path));
  // The earlier manager was deleted by close(), so the pointer has to be fetched again from the
  // new controller.
  manager = controller->docViewManager();
  EXPECT_EQ(manager->getCurrentPage(), page);
  EXPECT_NEAR(manager->getZoomLevel(), zoom, 1e-4);
  EXPECT_EQ(manager->getScrollOffset().x, offset.x);
  EXPECT_EQ(manager->getScrollOffset().y, offset.y);
}

// Both rounds use the same file name and differ in the folder alone, so the message can depend on
// nothing but the location.
TEST_F(MiraDocumentViewControllerTest, AnAttachmentSaysItsChangesAreNotKept) {
  std::filesystem::create_directories(dir.path / "attachments");
  docViewApp().attachments = (dir.path / "attachments").string();
  for (const bool attachment : {false, true}) {
    SCOPED_TRACE(attachment);
    // Clears toasts still showing, since the check below counts the active ones.
    MiraToast::dismissActiveToastsOfAllStyles();
    settle();
    const auto folder = attachment ? dir.path / "attachments" : dir.path;
    ASSERT_TRUE(open(WriteFile(folder / "a.pdf", MakePdf({{}}))));
    ASSERT_EQ(MiraToast::activeToasts().size(), attachment ? 1u : 0u);
    if (attachment) {
      EXPECT_EQ(MiraToast::activeToasts()[0]->label()->text(), PVString::IDS_ATTACHMENT_MODIFICATION_STR());
    }
    close();
  }
  MiraToast::dismissActiveToastsOfAllStyles();
  // The application object is shared by the whole program, so its folder goes back to the default.
  docViewApp().attachments = "/nonexistent/attachments";
}

// A null out-parameter and a controller that is no drawer of this one are caller mistakes and must
// throw. The valid pinch call comes first, to show that the null pointer is what makes the second
// one stop.
TEST_F(MiraDocumentViewControllerTest, ProgrammingErrorsStop) {
  ASSERT_TRUE(open(TwoPages(dir.path)));
  bool cancel = false;
  EXPECT_NO_THROW(controller->excessPinchHappenedWithScale(0.5f, &cancel));
  EXPECT_FALSE(cancel);
  EXPECT_THROW(controller->excessPinchHappenedWithScale(0.5f, nullptr), ConsistencyStop);
  auto stranger = mira::platform::make<mira::ui::ViewController>();
  EXPECT_THROW(controller->updateDrawerSizeForController(stranger.get()), ConsistencyStop);
  EXPECT_THROW(controller->setDrawerForController(stranger.get(), true, false, nullptr), ConsistencyStop);
}

// Open-and-close cycles of a corpus file leave no object, runnable or thread behind (the address
// sanitizer build checks for leaks at exit).
TEST_F(MiraDocumentViewControllerTest, OpenAndCloseCyclesOfACorpusFile) {
  const mira::testkit::CorpusFile* file = nullptr;
  for (const auto& f : mira::testkit::Corpus())
    if (f.rel == "pysample/minimal-document.pdf") file = &f;
  // A missing corpus file skips the test instead of failing it.
  if (!file) GTEST_SKIP() << "corpus absent";
  // A copy: closing keeps the position with the file.
  const auto copy = dir.path / "cycled.pdf";
  std::filesystem::copy_file(file->path, copy);
  // Sanitizer builds run ten times as many cycles, giving leaks and races more chances to show.
  const int cycles = mira::testkit::SanitizerBuild() ? 200 : 20;
  for (int i = 0; i < cycles; ++i) {
    ASSERT_TRUE(open(copy.string())) << i;
    close();
  }
  // Neither open() nor close() empties the log, so it spans the whole loop and must hold one
  // manager deletion per cycle.
  EXPECT_EQ(std::count(docViewLog().begin(), docViewLog().end(), "manager deleted"), cycles);
}

}  // namespace
}  // namespace talvoreader::testing
