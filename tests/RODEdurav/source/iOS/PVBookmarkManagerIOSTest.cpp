// The reader's bookmark manager with the outline menu as its weak delegate: the menu's calls as the
// menu makes them (its children so far as start position, each entry arriving while the level is
// still being read, a jump), and a menu that has gone receives nothing.
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "../../../src/ShowFromStart.h"

#include "../BookmarkTestSupport.h"
#include "platform/foundation/Locks.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

MIRA_DEFINE_SHARED_TEST_APP(TestApp)

namespace {

// Stands in for the outline menu: it finds the manager through the document view manager, makes
// itself the delegate, asks for a level with the number of children it holds, and jumps.
class MenuStandIn : public mira::platform::Object, public PVBookmarkManagerDelegate {
 public:
  explicit MenuStandIn(QorDocViewManager* view)
      : manager(static_cast<PVBookmarkManagerIOS*>(view->getBookmarkManager())) {
    manager->setDelegate(this);
  }
  void getChildBookmarks() { manager->getChildBookmarksFromNthPosition(parent, static_cast<unsigned>(held.size())); }
  void addBookmark(PVBookmark* bookmark, int bookmarkIndex) override {
    held.push_back(bookmark);
    indexes.push_back(bookmarkIndex);
    if (received) ++*received;
  }
  void navigateToBookmark(PVBookmark* bookmark) { manager->navigateToBookmark(bookmark); }

  PVBookmarkManagerIOS* manager;
  PVBookmark* parent = nullptr;
  std::vector<PVBookmark*> held;
  std::vector<int> indexes;
  int* received = nullptr;
};

// Lets the document thread go on once the UI thread says so; a thread waiting here counts as idle
// for the virtual clock.
class Gate {
 public:
  void wait() {
    c_.lock();
    while (!open_) c_.wait();
    c_.unlock();
  }
  void open() {
    c_.lock();
    open_ = true;
    c_.broadcast();
    c_.unlock();
  }

 private:
  mira::platform::Condition c_;
  bool open_ = false;
};

// The manager delivers through a hook of the test between entries.
class HookedManager : public PVBookmarkManagerIOS {
 public:
  using PVBookmarkManagerIOS::PVBookmarkManagerIOS;
  void addBookmark(PVBookmark* entry, int index) override {
    PVBookmarkManagerIOS::addBookmark(entry, index);
    if (hook) hook(index);
  }
  std::function<void(int)> hook;
};

class PVBookmarkManagerIOSTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    std::vector<OutlineNode> top = FlatOutline(10, 3);
    top[4].kids = {{"Four.A", 1, {}}, {"Four.B", 2, {}}};
    const std::string path = WriteFile(dir.path / "menu.pdf", OutlinePdf(3, top));
    loader = std::make_unique<TestLoader>();
    doc = std::make_unique<QorDocument>(path, loader.get());
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    view = std::make_unique<BookmarkViewManager>(doc.get(), loader.get(), 768, 1024,
                                                 [](QorDocument* d) { return new HookedManager(d); });
    ShowFromStart(*view, kViewModeSinglePage);
    settle();
  }
  void TearDown() override {
    view.reset();
    DestroyDocument(doc);
    loader.reset();
    ReaderClockTest::TearDown();
  }
  HookedManager& manager() { return static_cast<HookedManager&>(*view->bookmarks); }

  mira::testkit::ScratchDir dir{"mira-bookmark-menu-"};
  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<BookmarkViewManager> view;
};

TEST_F(PVBookmarkManagerIOSTest, TheMenuReceivesEntriesOneByOneAndJumps) {
  auto menu = mira::platform::make<MenuStandIn>(view.get());
  ASSERT_TRUE(menu->manager->hasBookmarksSync());
  EXPECT_EQ(menu->manager->delegate(), menu.get());

  // The document thread holds after its fourth entry: the four read so far are already the menu's.
  Gate gate;
  manager().hook = [&gate](int index) {
    if (index == 3) gate.wait();
  };
  menu->getChildBookmarks();
  settle();
  EXPECT_EQ(menu->indexes, Range(0, 4));
  gate.open();
  settle();
  EXPECT_EQ(menu->indexes, Range(0, 10));
  EXPECT_EQ(std::string(menu->held[9]->title.view()), "Item 9");

  // Opening an entry: a second menu level of the same manager, from its own start.
  auto sub = mira::platform::make<MenuStandIn>(view.get());
  sub->parent = menu->held[4];
  sub->getChildBookmarks();
  settle();
  ASSERT_EQ(sub->held.size(), 2u);
  EXPECT_EQ(std::string(sub->held[1]->title.view()), "Four.B");
  EXPECT_TRUE(menu->indexes.size() == 10u) << "the first menu is no longer the delegate";

  // Choosing an entry moves the view to its page.
  sub->navigateToBookmark(sub->held[1]);
  settle();
  EXPECT_EQ(view->getCurrentPage(), 2);
}

TEST_F(PVBookmarkManagerIOSTest, AMenuThatHasGoneReceivesNothing) {
  int received = 0;
  std::atomic<int> read{0};
  manager().hook = [&read](int) { ++read; };
  {
    auto menu = mira::platform::make<MenuStandIn>(view.get());
    menu->received = &received;
    menu->getChildBookmarks();
    OnDocumentThread([] {});  // read; the deliveries wait for the UI thread
  }
  EXPECT_EQ(manager().delegate(), nullptr);
  settle();
  EXPECT_EQ(read.load(), 10);
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace talvoreader::testing
