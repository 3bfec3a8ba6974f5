// The split root view as the application shows it: the sources list in the left pane over a
// Documents folder of this process's own, the documents list in the right pane, an application
// object, and the reader's loading screen behind the library's PDF rows. Sessions on a tablet (each
// destination in turn, a PDF row opened and closed again) and on a phone (the pane opened by the
// list's toggle button and by a drag, closed by a tap), compared with approved/ beside this test
// and walked for accessibility at every resting state.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../../../ReaderDocumentSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "platform/defaults/UserDefaults.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraRootViewController.h"
#include "app/QorDocViewManagerReader.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraSourcesListViewController.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"

namespace split_library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using talvoreader::testing::MakePdf;
using talvoreader::testing::PageSpec;
using talvoreader::testing::WriteFile;

std::string gDir;

class SplitApp : public talvoreader::MiraApp {
 public:
  SplitApp() : MiraApp((app::UseBuiltBundleUnlessSet(), app::ViewerResourceBundle())) {}
  bool isTablet() override {
    return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
  }
  std::string getAttachmentsDirectory() override { return gDir + "/attachments"; }
};

SplitApp* gApp = nullptr;


class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gApp = new SplitApp; }
  void TearDown() override {
    delete gApp;
    gApp = nullptr;
  }
};

// The process's own Documents, data and defaults folders, set before anything reads them.
const bool kEnvironment = [] {
  gDir = (fs::temp_directory_path() / ("split-library-tests-" + std::to_string(::getpid()))).string();
  fs::remove_all(gDir);
  fs::create_directories(gDir + "/Documents");
  ::setenv("MIRA_DEFAULTS_FILE", (gDir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (gDir + "/Documents").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (gDir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (gDir + "/cache").c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::atexit([] { fs::remove_all(gDir); });
  ::testing::AddGlobalTestEnvironment(new AppEnvironment);
  return true;
}();

void Settle(double ms = 0) {
  const double step = 1000.0 / 60;
  for (double t = 0; t < ms; t += step) {
    mira::platform::Clock::shared().advance(std::min(step, ms - t));
    for (int i = 0; i < 10 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
    }
  }
  mira::platform::Clock::shared().settle();
  for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
}

class LibrarySession : public ::testing::TestWithParam<const char*> {
 public:
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    // Two small documents with fixed dates, so the list looks the same on every run.
    const fs::path docs = gDir + "/Documents";
    for (const auto& e : fs::directory_iterator(docs)) fs::remove_all(e.path());
    int n = 0;
    for (const char* name : {"Quarterly Report.pdf", "Meeting Notes.pdf"}) {
      const fs::path p = docs / name;
      WriteFile(p, MakePdf(std::vector<PageSpec>(static_cast<size_t>(++n))));
      const struct timeval times[2] = {{1700000000 - 86400 * 30 * n, 0}, {1700000000 - 86400 * 30 * n, 0}};
      ::utimes(p.c_str(), times);
    }
    // The root items keep their screens for the process: each session starts with none.
    MiraDocumentsRootFileInfo::shared()->setController(nullptr);
    MiraCobaltfenRootFileInfo::shared()->setController(nullptr);
    MiraHelpRootFileInfo::shared()->setController(nullptr);
    screen_.emplace(tablet());
    installReaderDocLoaderManagerFactory();
    installReaderDocViewManagerFactory();
    // A person who answered the usage-figures question before (refused): no consent screen.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    mira::platform::Application::shared().setDelegate(&delegate);
    root = delegate.createRootViewController();
    mira::ui::SetRootViewController(*screen_->window, root);
    Settle(1000);
  }
  void TearDown() override {
    delegate.goFileBrowserAnimated(false);
    Settle(2000);
    mira::ui::SetRootViewController(*screen_->window, screen_->root.get());
    mira::platform::Application::shared().setDelegate(nullptr);
    setCreateDocLoaderManager(nullptr);
    setCreateDocViewManager(nullptr);
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  mira::ui::Window& window() { return *screen_->window; }

  void shot(const std::string& name) {
    Settle(1000);
    const auto image = mira::ui::Window::screenSnapshot();
    const std::string approved =
        (mira::testkit::SourceDir() / "tests/src/iOS/app/split/approved" / (name + "-" + GetParam() + ".png")).string();
    const auto r = mira::platform::CompareWithApproved(*image, approved);
    EXPECT_TRUE(r.matches) << name << ": " << r.message;
    for (const std::string& fault : toolkit_test::AccessibilityFaults(window())) ADD_FAILURE() << name << ": " << fault;
  }
  // The documents list on screen now.
  MiraFileListViewController* documentsList() {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(root->fileBrowserRight());
    return nav ? dynamic_cast<MiraFileListViewController*>(nav->topViewController()) : nullptr;
  }
  void tapRow(int row) {
    MiraFileListViewController* list = documentsList();
    ASSERT_NE(list, nullptr);
    mira::ui::View* cell = list->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(row, 0));
    ASSERT_NE(cell, nullptr);
    const auto f = cell->convertRectToView(cell->bounds(), nullptr);
    mira::platform::TestDriver(window()).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  }

  MiraAppDelegate_SplitView delegate;
  MiraRootViewController* root = nullptr;
  std::optional<toolkit_test::Screen> screen_;
  mira::platform::DeviceProfile saved_;
};

class TabletLibrarySession : public LibrarySession {};

TEST_P(TabletLibrarySession, EveryDestinationInTurnAndAPdfRowOpenedAndClosed) {
  ASSERT_NE(documentsList(), nullptr);
  shot("library-documents");
  delegate.selectCobaltfen();
  // Signed out and without a store, the cloud list's listing fails at once: the empty list with the
  // offline toast, which is let go before the next destination.
  shot("library-cloud");
  MiraToast::dismissActiveToastsOfAllStyles();
  delegate.selectHelp();
  shot("library-help");
  delegate.selectDocuments();
  shot("library-documents-again");

  // A PDF row opens the reader's loading screen on the document stack, which slides in; the loaded
  // document takes its place.
  tapRow(0);
  Settle(3000);
  MiraDocumentNavigationController* stack = root->document();
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  EXPECT_NE(dynamic_cast<MiraDocumentViewControllerBase*>(stack->topViewController()), nullptr);
  EXPECT_TRUE(delegate.isDocumentViewOpen());
  EXPECT_TRUE(root->fileBrowserView()->isHidden());
  // The back button names the folder the document came from.
  EXPECT_EQ(stack->navigationBar()->backItem()->backBarButtonItem->title(), "Documents");

  stack->popViewControllerAnimated(true);
  Settle(2000);
  EXPECT_FALSE(delegate.isDocumentViewOpen());
  EXPECT_TRUE(talvoreader::MiraDocLoaderManagerReader::openDocumentRegistry().empty());
  shot("library-back");
}

class PhoneLibrarySession : public LibrarySession {};

TEST_P(PhoneLibrarySession, ThePaneOpensByTheToggleAndByADragAndClosesByATap) {
  shot("library-closed");
  auto* nav = dynamic_cast<mira::ui::NavigationController*>(root->fileBrowserRight());
  ASSERT_NE(nav, nullptr);
  mira::ui::BarButtonItem* toggle = nav->navigationBar()->topItem()->leftBarButtonItem();
  ASSERT_NE(toggle, nullptr);
  ASSERT_NE(toggle->view(), nullptr);
  const auto f = toggle->view()->convertRectToView(toggle->view()->bounds(), nullptr);
  mira::platform::TestDriver driver(window());
  driver.tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  shot("library-open");
  EXPECT_TRUE(root->fileBrowserLeftPaneVisible());
  driver.tap({290, 300});
  Settle(1000);
  EXPECT_FALSE(root->fileBrowserLeftPaneVisible());
  driver.drag({5, 300}, {180, 300}, 400);
  shot("library-open");
  driver.tap({290, 300});
  shot("library-closed");
}

INSTANTIATE_TEST_SUITE_P(Tablet, TabletLibrarySession, ::testing::Values("tablet"), LibrarySession::DeviceName);
INSTANTIATE_TEST_SUITE_P(Phone, PhoneLibrarySession, ::testing::Values("phone"), LibrarySession::DeviceName);

}  // namespace
}  // namespace split_library_test
