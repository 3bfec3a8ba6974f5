// Opening a PDF entry of the library through the split root view: the entry hands the reader's
// loading screen to the delegate, the document stack slides in with it, the loaded document takes
// the loading screen's place without a slide back, and the back button slides the file browser in
// and closes the document.
#include "OpeningTestSupport.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "platform/defaults/UserDefaults.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraRootViewController.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraLocalFileInfo.h"

namespace talvoreader::testing {
namespace {

// The left pane's root: counts the times the file browser is told it comes on screen.
class CountingPane : public MiraBaseUIViewController {
 public:
  void viewWillAppear(bool animated) override {
    MiraBaseUIViewController::viewWillAppear(animated);
    ++appearances;
  }
  int appearances = 0;
};

class SplitViewOpeningTest : public OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    // A person who answered the usage-figures question before (refused): no consent screen.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    mira::platform::Application::shared().setDelegate(&delegate);
    // A plain left pane: the sources list would list this process's Documents folder.
    MiraRootViewController::setSourcesListFactory([this] { return mira::platform::Ref<mira::ui::ViewController>(pane); });
    root = delegate.createRootViewController();
    mira::ui::SetRootViewController(*window, root);
    settle();
  }
  void TearDown() override {
    delegate.goFileBrowserAnimated(false);
    settle();
    mira::ui::SetRootViewController(*window, nav.get());
    mira::platform::Application::shared().setDelegate(nullptr);
    MiraRootViewController::setSourcesListFactory(nullptr);
    MiraLocalFileInfo::setDestinations({});
    OpeningTest::TearDown();
  }
  void run(double ms) {
    for (double t = 0; t < ms; t += 100) {
      advance(100);
      settle();
    }
  }

  mira::platform::Ref<CountingPane> pane = mira::platform::make<CountingPane>();
  MiraAppDelegate_SplitView delegate;
  MiraRootViewController* root = nullptr;
};

TEST_F(SplitViewOpeningTest, APdfEntryOpensOnTheDocumentStackAndClosesWithTheBackSlide) {
  const std::string path = WriteFile(dir.path / "split.pdf", MakePdf(std::vector<PageSpec>(2)));
  auto entry = MiraFileInfoUtils::fileInfoForPath(path, std::nullopt, true, std::string("Documents"), false);
  ASSERT_TRUE(entry);
  const int shownBefore = pane->appearances;
  entry->selectWithDestination(nullptr);
  MiraDocumentNavigationController* stack = root->document();
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  EXPECT_NE(dynamic_cast<MiraDocLoaderControllerReader*>(stack->topViewController()), nullptr);
  EXPECT_TRUE(delegate.isDocumentViewOpen());

  run(3000);
  // The document took the loading screen's place; the file browser stayed out of sight.
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  auto* shown = dynamic_cast<MiraDocumentViewControllerBase*>(stack->topViewController());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(root->fileBrowserView()->isHidden());
  EXPECT_EQ(pane->appearances, shownBefore);
  EXPECT_FALSE(root->documentView()->isHidden());
  EXPECT_FALSE(root->suppressTransitions);
  EXPECT_EQ(MiraDocLoaderManagerReader::openDocumentRegistry().size(), 1u);

  // Back: the file browser slides in, then the document closes.
  EXPECT_EQ(stack->popViewControllerAnimated(true), nullptr);
  EXPECT_EQ(stack->viewControllers().size(), 2u);
  run(1000);
  EXPECT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_FALSE(delegate.isDocumentViewOpen());
  EXPECT_FALSE(root->fileBrowserView()->isHidden());
  EXPECT_EQ(pane->appearances, shownBefore + 1);
  run(1000);
  EXPECT_TRUE(MiraDocLoaderManagerReader::openDocumentRegistry().empty());
}

TEST_F(SplitViewOpeningTest, TheLoadedDocumentReplacesTheLoadingScreenWithoutShowingTheFileBrowser) {
  const std::string path = WriteFile(dir.path / "swap.pdf", MakePdf(std::vector<PageSpec>(1)));
  auto loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
  const int shownBefore = pane->appearances;
  delegate.goDocument(loading.get(), "Documents", false);
  run(3000);
  MiraDocumentNavigationController* stack = root->document();
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  EXPECT_NE(dynamic_cast<MiraDocumentViewControllerBase*>(stack->topViewController()), nullptr);
  EXPECT_EQ(pane->appearances, shownBefore);
  EXPECT_TRUE(root->fileBrowserView()->isHidden());
}

}  // namespace
}  // namespace talvoreader::testing
