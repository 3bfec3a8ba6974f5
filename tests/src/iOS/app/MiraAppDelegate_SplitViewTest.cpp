// The split-view delegate's operations on both device profiles: the destination table (what each
// number selects, whether it returns to the file browser and retitles the document stack's back
// button), the right pane's installation, opening a document over an open one without a slide, the
// document stack's pops and swap, the outbox and image-to-PDF items, the help container, and the
// left pane held back behind a handed-over document until the library shows.
#include "app/MiraAppDelegate_SplitView.h"

#include "SplitRootViewTestSupport.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraHelpContainerViewController.h"
#include "strings/QorString.h"

namespace split_test {
namespace {

class DelegateTest : public SplitFixture {
 protected:
  // Opens a document without animation and answers it.
  Ref<LoggedController> openDocument(const std::string& name = "doc") {
    auto doc = make<LoggedController>(name, &log);
    delegate.goDocument(doc.get(), sources->selected, false);
    Settle(100);
    return doc;
  }
  std::string backTitle() {
    mira::ui::NavigationItem* back = root->document()->navigationBar()->backItem();
    return back && back->backBarButtonItem ? back->backBarButtonItem->title() : std::string("(none)");
  }
};

TEST_P(DelegateTest, EachDestinationSelectsItsSourceAndRetitlesOnlyOnATablet) {
  struct Case {
    uint32_t destination;
    const char* selects;  // nullptr: the selection stays
    bool retitles;
  } cases[] = {{0, "Documents", true}, {1, "Cloud", true}, {2, "Outbox", true}, {3, nullptr, false},
               {4, nullptr, false},    {5, nullptr, false}, {6, "Help", true},   {8, nullptr, true},
               {1000, nullptr, true}};
  delegate.insertFileBrowserItem(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // Without a transition the document stays open and its back button shows the source's name.
    delegate.selectFileBrowserDestination(1, false);
    auto doc = openDocument();
    ASSERT_EQ(backTitle(), tablet() ? "Cloud" : "");
    sources->selected = "Cloud";
    sources->calls.clear();
    delegate.selectFileBrowserDestination(c.destination, false);
    EXPECT_TRUE(delegate.isDocumentViewOpen());
    EXPECT_EQ(sources->selected, c.selects ? c.selects : "Cloud");
    EXPECT_EQ(backTitle(), tablet() ? (c.retitles ? sources->selected : "Cloud") : "");
    EXPECT_EQ(delegate.activeFileBrowserDestination(), sources->selected);
    // The top controller's title came back after the forced redraw.
    EXPECT_EQ(doc->title(), "doc");
    EXPECT_EQ(root->document()->navigationBar()->topItem()->title, "doc");

    // With a transition the document closes at once, without a slide.
    delegate.selectFileBrowserDestination(c.destination, true);
    EXPECT_FALSE(delegate.isDocumentViewOpen());
    EXPECT_EQ(root->document()->viewControllers().size(), 1u);
    EXPECT_FALSE(root->fileBrowserView()->isHidden());
    EXPECT_EQ(root->fileBrowserView()->frame().origin.x, 0);
  }
}

TEST_P(DelegateTest, ConvenienceSelectionsAndTheForbiddenDestination) {
  openDocument();
  delegate.selectHelp();
  EXPECT_EQ(sources->selected, "Help");
  EXPECT_FALSE(delegate.isDocumentViewOpen());
  EXPECT_EQ(root->document()->viewControllers().size(), 1u);
  // The help source installed its list in the right pane, which closed the phone's pane.
  EXPECT_EQ(root->fileBrowserRight(), list("Help"));
  EXPECT_FALSE(root->fileBrowserLeftPaneVisible() != tablet());

  openDocument();
  sources->calls.clear();
  delegate.selectServicesAccount();
  EXPECT_TRUE(sources->calls.empty());
  EXPECT_EQ(sources->selected, "Help");
  EXPECT_FALSE(delegate.isDocumentViewOpen());

  delegate.selectDocuments();
  delegate.selectCobaltfen();
  EXPECT_EQ(sources->calls, (std::vector<std::string>{"select Documents", "select Cloud"}));
  EXPECT_DEATH(delegate.selectFileBrowserDestination(7, false), "going to be dead soon");
}

TEST_P(DelegateTest, ItemsArePassedToTheSourcesList) {
  delegate.insertFileBrowserItem(2);
  delegate.insertFileBrowserItem(3);
  delegate.removeFileBrowserItem(2);
  delegate.removeFileBrowserItem(9);
  EXPECT_EQ(sources->calls, (std::vector<std::string>{"insert 2", "insert 3", "remove 2", "remove 9"}));
}

TEST_P(DelegateTest, InstallingARightPaneReplacesTheOldOneAndClosesThePhonesPane) {
  delegate.showFileBrowserLeftView();
  Settle(500);
  mira::ui::ViewController* cloud = list("Cloud");
  log.clear();
  delegate.setActiveSourceController(cloud);
  EXPECT_EQ(root->fileBrowserRight(), cloud);
  ASSERT_EQ(root->fileBrowserViewRight()->subviews().size(), 1u);
  EXPECT_EQ(root->fileBrowserViewRight()->subviews()[0].get(), cloud->view());
  EXPECT_EQ(cloud->view()->frame(), root->fileBrowserViewRight()->bounds());
  EXPECT_EQ(log, (Log{"Documents willDisappear", "Documents didDisappear", "Cloud willAppear", "Cloud didAppear"}));
  Settle(500);
  EXPECT_EQ(root->fileBrowserLeftPaneVisible(), tablet());

  // The same controller again only closes the pane.
  delegate.showFileBrowserLeftView();
  Settle(500);
  log.clear();
  delegate.setActiveSourceController(cloud);
  Settle(500);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(root->fileBrowserLeftPaneVisible(), tablet());
}

TEST_P(DelegateTest, OpeningOverAnOpenDocumentNeverShowsTheFileBrowser) {
  auto first = openDocument("first");
  QorAnalyticsReader::shared().clearTracked();
  bool browserShown = false;
  auto watch = root->fileBrowserView();
  auto second = make<LoggedController>("second", &log);
  log.clear();
  delegate.goDocument(second.get(), "Documents", true);
  browserShown = !watch->isHidden();
  Settle(1000);
  EXPECT_FALSE(browserShown);
  EXPECT_TRUE(watch->isHidden());
  EXPECT_FALSE(root->suppressTransitions);
  EXPECT_EQ(root->document()->topViewController(), second.get());
  EXPECT_EQ(root->document()->viewControllers().size(), 2u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "sources willAppear"), 0);
  EXPECT_TRUE(QorAnalyticsReader::shared().tracked().empty());
}

TEST_P(DelegateTest, TheSwapReplacesTheTopWithoutASlide) {
  auto loading = openDocument("loading");
  auto shown = make<LoggedController>("shown", &log);
  root->document()->swapTopViewControllerWith(shown.get());
  Settle(1000);
  EXPECT_EQ(root->document()->viewControllers().size(), 2u);
  EXPECT_EQ(root->document()->topViewController(), shown.get());
  EXPECT_TRUE(delegate.isDocumentViewOpen());
  EXPECT_TRUE(root->fileBrowserView()->isHidden());
  EXPECT_FALSE(root->suppressTransitions);
  EXPECT_DEATH(root->document()->popToViewController(root->document()->viewControllers()[0], false),
               "going to be dead soon");
  // Going back to the file browser animates and pops once the slide is over.
  delegate.goFileBrowserAnimated(true);
  EXPECT_EQ(root->document()->viewControllers().size(), 2u);
  Settle(1000);
  EXPECT_EQ(root->document()->viewControllers().size(), 1u);
  EXPECT_FALSE(delegate.isDocumentViewOpen());
}

TEST_P(DelegateTest, TheHelpContainerIsTitledOnceItsViewLoads) {
  auto help = make<MiraHelpContainerViewController>();
  EXPECT_EQ(help->title(), "");
  help->view();
  EXPECT_EQ(help->title(), QorString::IDS_HELP_COMMAND_LABEL());
  EXPECT_EQ(help->title(), "Help");
}

// A start that hands a document over: the library is held back until showLibrary.
class HeldBackLibraryTest : public DelegateTest {
 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    delegate.deferLibrary();
    setUpWithProfile();
  }
};

TEST_P(HeldBackLibraryTest, TheDocumentOpensBeforeTheLeftPaneWhichThenSelectsTheLastDestination) {
  // The first start's help, then the hand-over's Documents and its document, before the pane.
  EXPECT_EQ(root->fileBrowserLeft(), nullptr);
  EXPECT_EQ(sources, nullptr);
  delegate.selectHelp();
  delegate.selectDocuments();
  EXPECT_EQ(delegate.activeFileBrowserDestination(), "");
  auto doc = make<LoggedController>("doc", &log);
  delegate.goDocument(doc.get(), "Documents", false);
  Settle(100);
  ASSERT_TRUE(delegate.isDocumentViewOpen());
  EXPECT_EQ(backTitle(), tablet() ? "Documents" : "");

  log.clear();
  delegate.showLibrary();
  Settle(100);
  ASSERT_NE(sources, nullptr);
  EXPECT_EQ(root->fileBrowserLeft()->view()->superview(), root->fileBrowserViewLeft());
  EXPECT_EQ(root->separator()->superview(), root->fileBrowserLeft()->view());
  EXPECT_EQ(sources->calls, std::vector<std::string>{"select Documents"});
  // Behind the document: nothing appears, the document stays, its back button keeps its title.
  EXPECT_EQ(std::count(log.begin(), log.end(), "sources willAppear"), 0);
  EXPECT_TRUE(root->fileBrowserView()->isHidden());
  EXPECT_EQ(root->document()->topViewController(), doc.get());
  EXPECT_EQ(backTitle(), tablet() ? "Documents" : "");
  // Once only.
  delegate.showLibrary();
  EXPECT_EQ(sources->calls.size(), 1u);

  // Back in the library the pane is there as at any start.
  delegate.goFileBrowserAnimated(true);
  Settle(1000);
  EXPECT_FALSE(delegate.isDocumentViewOpen());
  EXPECT_EQ(std::count(log.begin(), log.end(), "sources didAppear"), 1);
  EXPECT_EQ(delegate.activeFileBrowserDestination(), "Documents");
}

TEST_P(HeldBackLibraryTest, WithNoDocumentOpenedThePaneAppearsWithTheDestinationAskedFor) {
  // A first start whose hand-over opened nothing: the help it selected is what the pane shows.
  delegate.selectHelp();
  ASSERT_FALSE(delegate.isDocumentViewOpen());
  log.clear();
  delegate.showLibrary();
  Settle(100);
  ASSERT_NE(sources, nullptr);
  EXPECT_EQ(sources->calls, std::vector<std::string>{"select Help"});
  EXPECT_EQ(delegate.activeFileBrowserDestination(), "Help");
  EXPECT_EQ(root->fileBrowserRight(), list("Help"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "sources willAppear"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "sources didAppear"), 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, HeldBackLibraryTest, ::testing::Values("tablet", "phone"), SplitFixture::DeviceName);

INSTANTIATE_TEST_SUITE_P(Devices, DelegateTest, ::testing::Values("tablet", "phone"), SplitFixture::DeviceName);

}  // namespace
}  // namespace split_test
