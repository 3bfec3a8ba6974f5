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
#include "../SplitRootSessionSupport.h"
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

using split_root_session::gDir;
using split_root_session::Settle;

const bool kEnvironment = split_root_session::PrepareSplitRootPlaces("split-library-tests");

class LibrarySession : public split_root_session::SplitRootSession {
 protected:
  LibrarySession() : SplitRootSession("app/split") {}
  void prepare() override {
    // Two small documents with fixed dates, so the list looks the same on every run.
    const fs::path docs = gDir + "/Documents";
    int n = 0;
    for (const char* name : {"Quarterly Report.pdf", "Meeting Notes.pdf"}) {
      const fs::path p = docs / name;
      WriteFile(p, MakePdf(std::vector<PageSpec>(static_cast<size_t>(++n))));
      const struct timeval times[2] = {{1700000000 - 86400 * 30 * n, 0}, {1700000000 - 86400 * 30 * n, 0}};
      ::utimes(p.c_str(), times);
    }
    installReaderDocLoaderManagerFactory();
    installReaderDocViewManagerFactory();
  }
  void TearDown() override {
    SplitRootSession::TearDown();
    setCreateDocLoaderManager(nullptr);
    setCreateDocViewManager(nullptr);
  }
  void tapRow(int row) {
    MiraFileListViewController* list = documentsList();
    ASSERT_NE(list, nullptr);
    mira::ui::View* cell = list->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(row, 0));
    ASSERT_NE(cell, nullptr);
    const auto f = cell->convertRectToView(cell->bounds(), nullptr);
    mira::platform::TestDriver(window()).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  }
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
