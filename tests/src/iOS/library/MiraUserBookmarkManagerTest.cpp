// The user-bookmark managers: one bookmark per page, names from the string table, the instruction
// toast and one change notification for each change, and stores that keep nothing between openings.
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "LibraryTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"
#include "reader_ios_src/QorBookmarkUtils.h"

namespace library_test {
namespace {

using mira::platform::Ref;

// Gives each test a new local-file manager, a key window with a root controller, and a running
// count of change notifications. Toasts and the notification center are shared by the whole
// process, so both are cleaned up around each test.
class MiraUserBookmarkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)app();
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
    // Observes with no particular sender, so a change posted by any manager is counted. The block
    // captures the fixture, so the token has to be kept and removed in TearDown; otherwise a later
    // post would reach a destroyed object.
    token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        MiraUserBookmarkManagerConstants::notificationUserBookmarkStatusChanged(), nullptr,
        [this](const mira::platform::Notification&) { ++notifications; });
    clearToasts();
    manager = MiraLocalFileUserBookmarkManager::initWithDocController(nullptr, "/nonexistent/Documents/a.pdf");
  }
  void TearDown() override {
    mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    clearToasts();
    mira::platform::Clock::shared().settle();
    window = nullptr;
  }
  // Every toast away at once.
  static void clearToasts() {
    // Iterates over a copy, because dismissing a toast may change the list of active ones during
    // the loop.
    const auto up = MiraToast::activeToasts();
    for (const auto& t : up) t->dismiss();
  }
  // The texts of the toasts up, with their styles.
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    // Puts the style number before the text, so one string comparison checks both.
    for (const auto& t : MiraToast::activeToasts()) out.push_back(std::to_string(t->style) + " " + t->text);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& b : *manager->userBookmarksList()) out.push_back(b->name());
    return out;
  }

  Ref<mira::ui::Window> window;
  Ref<mira::ui::ViewController> root;
  Ref<mira::platform::Object> token;
  Ref<MiraLocalFileUserBookmarkManager> manager;
  // Counts from SetUp on; a test that wants to measure a single step sets it back to 0 first.
  int notifications = 0;
};

TEST_F(MiraUserBookmarkManagerTest, AddingNamesTheBookmarkAfterThePageCountingFromOne) {
  ASSERT_TRUE(manager->userBookmarksList());
  EXPECT_TRUE(manager->userBookmarksList()->empty());
  EXPECT_FALSE(manager->hasBookmarks());
  // Pages are counted from zero here and from one in the name: page 0 becomes "Page 1". The other
  // arguments are the zoom, then the x and y ratios, as read back below.
  manager->createBookmarkForPageNum(0, 1.5f, 0.25f, 0.75f);
  EXPECT_EQ(names(), std::vector<std::string>{"Page 1"});
  // The leading 1 is the toast's style as written by toasts(), not a number of bookmarks.
  EXPECT_EQ(toasts(), std::vector<std::string>{"1 Bookmark “Page 1” added"});
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(manager->bookmarkAddedForPageNum(0));
  EXPECT_FALSE(manager->bookmarkAddedForPageNum(1));
  const auto& b = manager->userBookmarksList()->front();
  EXPECT_EQ(b->zoom(), 1.5f);
  EXPECT_EQ(b->xRatio(), 0.25f);
  EXPECT_EQ(b->yRatio(), 0.75f);
}

TEST_F(MiraUserBookmarkManagerTest, AddingOnAPageThatHasOneChangesNothing) {
  manager->createBookmarkForPageNum(4, 1.0f, 0.1f, 0.1f);
  clearToasts();
  // Copies the list, but its elements still refer to the same bookmarks. Comparing lists would
  // therefore miss a bookmark altered in place, which is why the zoom is checked separately.
  const auto before = *manager->userBookmarksList();
  manager->createBookmarkForPageNum(4, 3.0f, 0.9f, 0.9f);
  EXPECT_EQ(*manager->userBookmarksList(), before);
  EXPECT_EQ(manager->userBookmarksList()->front()->zoom(), 1.0f);
  EXPECT_TRUE(toasts().empty());
  // The one notification comes from the first add; the refused second add posts none.
  EXPECT_EQ(notifications, 1);
}

TEST_F(MiraUserBookmarkManagerTest, RemovingShowsTheNameAndNotifiesOnce) {
  manager->createBookmarkForPageNum(2, 1, 0, 0);
  manager->createBookmarkForPageNum(9, 1, 0, 0);
  clearToasts();
  // The two adds above have already been counted.
  notifications = 0;
  // The argument is a page number, not a position in the list: the list has two entries, and 2
  // picks the bookmark named "Page 3", leaving page 9's "Page 10".
  manager->deleteBookmarkForPageNum(2);
  EXPECT_EQ(names(), std::vector<std::string>{"Page 10"});
  EXPECT_EQ(toasts(), std::vector<std::string>{"1 Bookmark “Page 3” removed"});
  EXPECT_EQ(notifications, 1);
  // A page without a bookmark: no toast, no notification.
  clearToasts();
  manager->deleteBookmarkForPageNum(2);
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(notifications, 1);
  // Removing all notifies without a toast.
  manager->deleteAllBookmarks();
  EXPECT_FALSE(manager->hasBookmarks());
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(notifications, 2);
}

TEST_F(MiraUserBookmarkManagerTest, CommittingKeepsTheListAndTheStoresKeepNothing) {
  manager->createBookmarkForPageNum(1, 1, 0, 0);
  const auto before = *manager->userBookmarksList();
  // Committing leaves the list in memory untouched, but it does not make the bookmarks available
  // to a later fetch, as the next step shows.
  manager->commitBookmarks();
  EXPECT_EQ(*manager->userBookmarksList(), before);
  // Fetching replaces the list with the stored one, which is empty.
  manager->fetchUserBookmarksList();
  EXPECT_FALSE(manager->hasBookmarks());
  // A new opening of the file starts empty.
  EXPECT_FALSE(MiraLocalFileUserBookmarkManager::initWithDocController(nullptr, manager->filePath())->hasBookmarks());
}

TEST_F(MiraUserBookmarkManagerTest, ACloudManagerTakesOverTheListItIsGiven) {
  const MiraUserBookmarkArray given{MiraUserBookmark::initWithName("Page 3", 1, 2, 0, 0)};
  // This form starts from the list passed in, while the form without a list, used below for the
  // same asset ID and path, starts empty even after this manager has committed.
  auto cloud = MiraCobaltfenFileUserBookmarkManager::initWithDocController(nullptr, "asset-1", "/cache/asset-1/a.pdf", given);
  ASSERT_TRUE(cloud->userBookmarksList());
  EXPECT_EQ(*cloud->userBookmarksList(), given);
  EXPECT_EQ(cloud->assetID(), "asset-1");
  cloud->commitBookmarks();
  EXPECT_EQ(*cloud->userBookmarksList(), given);
  auto plain = MiraCobaltfenFileUserBookmarkManager::initWithDocController(nullptr, "asset-1", "/cache/asset-1/a.pdf");
  EXPECT_FALSE(plain->hasBookmarks());
  // Without a document, no bookmark is navigated to.
  EXPECT_FALSE(cloud->canNavigateToBookmark(*given.front()));
}

}  // namespace
}  // namespace library_test
