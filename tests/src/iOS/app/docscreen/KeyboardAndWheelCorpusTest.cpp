// The document screen driven by a desktop's keyboard and wheel, through script lines as a person's
// window delivers them, over a 14-page paper of the corpus: Ctrl+F, typing and Return find a word
// and Escape leaves find mode; one wheel notch scrolls three lines and stops at once; Ctrl+wheel
// zooms in and out within the limits; Page Down moves a screen; Home and End reach the first and
// last page.
#include <cmath>

#include "../opening/OpeningTestSupport.h"
#include "FindModeTestSupport.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraFindNavigationItem.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/uikit/ScrollView.h"
#include "talvoreader/QorDocViewManager.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {


namespace {

using mira::platform::Ref;

const mira::testkit::CorpusFile* Paper() {
  for (const auto& f : mira::testkit::Corpus())
    if (f.rel == "pdfjs/tracemonkey_freetext.pdf") return &f;
  return nullptr;
}

class KeyboardAndWheelCorpusTest : public OpeningTest {
 protected:
  void TearDown() override {
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerReader* show(const mira::testkit::CorpusFile& f) {
    const auto to = dir.path / std::filesystem::path(f.rel).filename();
    std::filesystem::copy_file(f.path, to, std::filesystem::copy_options::overwrite_existing);
    loading = open(to.string());
    return reader();
  }
  MiraDocumentViewControllerReader* reader() const {
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  // Plays script lines over the window, as `mira app --script` does: a frame is laid out and drawn
  // after every line, as a display refreshes.
  void play(const std::string& script) {
    std::optional<mira::platform::ScriptError> error;
    const auto commands = mira::platform::ScriptPlayer::parse(script, window->bounds().size, error);
    ASSERT_FALSE(error) << error->describe();
    mira::platform::TestDriver driver(*window);
    mira::platform::ScriptPlayer player(driver, nullptr);
    EXPECT_FALSE(player.run(commands, [&] { (void)window->snapshot(); }));
  }
  // The middle of the page area, where a person's pointer rests while reading.
  std::string middle() const {
    const auto b = window->bounds();
    return std::to_string(int(b.size.width / 2)) + " " + std::to_string(int(b.size.height / 2));
  }
  double offsetY() { return reader()->activeScrollView()->contentOffset().y; }

  Ref<MiraDocLoaderControllerReader> loading;
};

TEST_F(KeyboardAndWheelCorpusTest, CtrlFTypingAndReturnFindTheWordAndEscapeLeavesFind) {
  const auto* paper = Paper();
  if (!paper) GTEST_SKIP() << "corpus absent";
  ASSERT_NE(show(*paper), nullptr);
  play("key ctrl+f\n");
  auto* find = dynamic_cast<MiraFindNavigationItem*>(reader()->navigationItemStack()->topNavigationItem());
  ASSERT_NE(find, nullptr) << "Ctrl+F opens find";
  EXPECT_TRUE(find->searchBar()->isFirstResponder());
  play("type compilers\nkey Return\nwait 2000\n");
  const Hit hit = CurrentHit(reader()->docViewManager()->getDocument());
  EXPECT_GE(hit.page, 0) << "Return ran the search and highlighted a hit";
  EXPECT_FALSE(find->searchBar()->isFirstResponder());
  play("key Escape\nwait 500\n");
  EXPECT_EQ(reader()->navigationItemStack()->topNavigationItem(), reader()->defaultNavigationItem())
      << "Escape leaves find mode";
  EXPECT_EQ(reader()->searchText, "compilers");
}

TEST_F(KeyboardAndWheelCorpusTest, AWheelNotchScrollsThreeLinesAndStopsCtrlWheelZooms) {
  const auto* paper = Paper();
  if (!paper) GTEST_SKIP() << "corpus absent";
  ASSERT_NE(show(*paper), nullptr);
  QorDocViewManager* manager = reader()->docViewManager();
  ASSERT_NE(reader()->activeScrollView(), nullptr);
  const double start = offsetY();
  play("wheel " + middle() + " 1\n");
  const double once = offsetY();
  EXPECT_GE(once - start, 40);
  EXPECT_LE(once - start, 60);
  play("wait 500\n");
  EXPECT_EQ(offsetY(), once) << "no momentum after a notch";
  play("wheel " + middle() + " -1\nwait 500\n");
  EXPECT_NEAR(offsetY(), start, 1);
  EXPECT_EQ(manager->getCurrentPage(), 0);

  const double zoom = manager->getZoomLevel();
  play("ctrl+wheel " + middle() + " -3\nwait 500\n");
  const double zoomedIn = manager->getZoomLevel();
  EXPECT_GT(zoomedIn, zoom * 1.2) << "Ctrl+wheel away from the person zooms in";
  EXPECT_LE(zoomedIn, manager->getMaximumZoomLevel() + 1e-9);
  play("ctrl+wheel " + middle() + " 3\nwait 500\n");
  EXPECT_LT(manager->getZoomLevel(), zoomedIn);
  EXPECT_GE(manager->getZoomLevel(), manager->getMinimumZoomLevel() - 1e-9);
}

TEST_F(KeyboardAndWheelCorpusTest, PageDownMovesAScreenAndHomeAndEndReachTheEnds) {
  const auto* paper = Paper();
  if (!paper) GTEST_SKIP() << "corpus absent";
  ASSERT_NE(show(*paper), nullptr);
  QorDocViewManager* manager = reader()->docViewManager();
  const double screen = reader()->activeScrollView()->bounds().size.height;
  const double start = offsetY();
  play("key PageDown\nwait 500\n");
  EXPECT_GT(offsetY() - start, screen / 2);
  EXPECT_LT(offsetY() - start, screen);
  play("key shift+Space\nwait 500\n");
  EXPECT_NEAR(offsetY(), start, 1);
  play("key End\nwait 1000\n");
  EXPECT_EQ(manager->getCurrentPage(), manager->getNumPages() - 1);
  play("key Home\nwait 1000\n");
  EXPECT_EQ(manager->getCurrentPage(), 0);
}

}  // namespace
}  // namespace talvoreader::testing
