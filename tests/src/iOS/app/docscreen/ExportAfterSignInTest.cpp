// Convert PDF from the document screen's services button against the reference services server, on
// both device profiles, as a person does it while signed out: the button tapped, the menu's item
// tapped, the cloud sign-in page's Get started tapped, the form typed into and sent with Return;
// the export options sheet that asked for the sign-in then fills with the server's formats, and a
// format and Convert tapped there queue the export of the open document.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../CloudTestSupport.h"
#include "../../ExportSheetTestSupport.h"
#include "../opening/OpeningTestSupport.h"
#include "../../LocalizedText.h"
#include "Services/QorServicesConversionOutbox.h"
#include "Services/SVServicesAuthManager.h"
#include "app/MiraAppDelegate.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/WebView.h"
#include "reader_ios_src/MiraCobaltfenWebViewController.h"
#include "reader_ios_src/MiraExportOptionsViewController.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

const bool kPlaces = (cloud_test::PrepareOwnPlaces("mira-export-sign-in"), true);

cloud_test::ServicesWorld* world = nullptr;

// The exports the sheet hands on, one line each: the Outbox's own conversions are not run here.
struct Recorder : QorServicesConversionQueue {
  void queueConversion(const std::string& path, const std::optional<std::string>&, int32_t type,
                       const std::optional<std::string>& format, const std::optional<std::string>& language) override {
    queued.push_back(std::to_string(type) + " " + fs::path(path).filename().string() + " " + format.value_or("-") + " " +
                     language.value_or("-"));
  }
  void fileTransferInterruptedForFileInfo(QorServicesConversionEntry&) override {}
  uint32_t numberOfPendingAndInProgressFiles() const override { return 0; }
  void executePendingQueue() override {}
  std::vector<std::string> queued;
};
Recorder recorder;

// The shown view, in any window, whose label reads `text` (the last one found).
mira::ui::View* ShownLabel(const std::string& text) {
  mira::ui::View* found = nullptr;
  std::function<void(mira::ui::View*)> walk = [&](mira::ui::View* v) {
    if (v->isHidden()) return;
    if (auto* label = dynamic_cast<mira::ui::Label*>(v); label && label->text() == text) found = v;
    for (const auto& child : v->subviews()) walk(child.get());
  };
  for (mira::ui::Window* w : mira::ui::Window::windows()) walk(w);
  return found;
}

// A menu's item: a row of the tablet's popover, a button of the phone's action sheet.
mira::ui::View* MenuItem(const std::string& text) {
  for (mira::ui::ActionSheet* sheet : mira::ui::ActionSheet::visibleSheets())
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
      if (sheet->buttonTitleAtIndex(i) == text && sheet->buttonAtIndex(i)) return sheet->buttonAtIndex(i);
  return ShownLabel(text);
}

class ExportAfterSignInTest : public OpeningTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static void SetUpTestSuite() {
    (void)kPlaces;
    world = cloud_test::ServicesWorld::LastingToExit("mira-export-sign-in-");
    if (!world->Start()) return;
    // The application's wiring of the services: the sign-in page for a gate that wants a sign-in,
    // the export options sheet of the conversions.
    installReaderApplicationServices();
    world->RecordRequests(true);
  }

  void SetUp() override {
    OpeningTest::SetUp();
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    useProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    // The export hint over the services button has been shown its times.
    QorPrefs::shared().set_sendFolioCoachmarkCount(3);
    SVServicesAuthManager::shared().signOut();
    recorder.queued.clear();
    // The application's own queue comes back afterwards: later tests of this process convert through it.
    appQueue_ = QorServicesConversionQueue::sharedInstanceHook();
    QorServicesConversionQueue::setSharedInstanceHook([]() -> QorServicesConversionQueue& { return recorder; });
  }
  void TearDown() override {
    if (auto* root = dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get());
        root && root->presentedViewController())
      root->dismissViewControllerAnimated(false);
    pumpFor(0.3);
    QorServicesConversionQueue::setSharedInstanceHook(appQueue_);
    SVServicesAuthManager::shared().signOut();
    OpeningTest::TearDown();
  }

  // Turns the main loop until `done` (20 s of real time at most), the virtual clock moving on as
  // real time passes, so that the server's answers and the screens' animations both arrive.
  bool pump(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return false;
      mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
      ::usleep(2000);
      const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count();
      if (elapsed >= 1000.0 / 60) {
        advance(elapsed);
        last = std::chrono::steady_clock::now();
      }
      for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
    }
    return true;
  }
  void pumpFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pump([&] { return std::chrono::steady_clock::now() > until; });
  }
  static mira::platform::Point Centre(mira::ui::View* view) {
    const mira::platform::Rect r = view->convertRectToView(view->bounds(), nullptr);
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }
  // A finger on the view, through the window that shows it (the phone's action sheet has its own).
  void tap(mira::ui::View* view) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->window(), nullptr);
    mira::platform::TestDriver(*view->window()).tap(Centre(view));
  }
  // The services navigation the window's root presents, and its screen on top.
  mira::ui::NavigationController* services() {
    auto* root = dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get());
    return root ? dynamic_cast<mira::ui::NavigationController*>(root->presentedViewController()) : nullptr;
  }
  // The documents opened are copies here: the reader keeps its place beside the file it opens.
  mira::testkit::ScratchDir docs{"mira-export-sign-in-docs-"};
  std::function<QorServicesConversionQueue&()> appQueue_;

  template <class T>
  T* shownOnTop() {
    mira::ui::NavigationController* nav = services();
    return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
  }
};

TEST_P(ExportAfterSignInTest, SignedOutConvertPDFSignsInThenShowsTheSheetAndQueuesTheExport) {
  const fs::path copy = docs.path / "hello.pdf";
  fs::copy_file(mira::testkit::SourceDir() / "samples/hello.pdf", copy);
  ASSERT_TRUE(open(copy.string()));
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(shownDocument());
  ASSERT_NE(reader, nullptr);
  const std::string name = fs::path(std::string(reader->docLoaderManager()->getFilePath().view())).filename().string();

  // The services button, then the menu's Convert PDF.
  MiraPDFDocumentNavigationItem* toolbar = reader->defaultNavigationItem();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_NE(toolbar->servicesButton(), nullptr);
  window->layoutIfNeeded();  // the bar makes the buttons' views as it lays out
  ASSERT_NO_FATAL_FAILURE(tap(toolbar->servicesButton()->view()));
  ASSERT_TRUE(pump([] { return MenuItem(Text("IDS_SENDFOLIO_COMMAND_LABEL")) != nullptr; })) << "the services menu";
  pumpFor(1.5);  // the popover or the sheet has come in
  ASSERT_NO_FATAL_FAILURE(tap(MenuItem(Text("IDS_SENDFOLIO_COMMAND_LABEL"))));

  // Signed out, the cloud sign-in page comes over the sheet: Get started, then the form.
  MiraCobaltfenWebViewController* page = nullptr;
  ASSERT_TRUE(pump([&] {
    page = shownOnTop<MiraCobaltfenWebViewController>();
    return page && page->webViewLoaded() && !page->webView()->isLoading();
  })) << "the cloud sign-in page";
  pumpFor(1);  // the page has come in
  mira::ui::WebView* web = page->webView();
  const std::string pageTitle = page->navigationItemTitle();
  ASSERT_EQ(web->linkButtons().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(tap(web->linkButtons()[0].get()));
  ASSERT_TRUE(pump([&] { return !web->isLoading() && web->forms().size() == 1; })) << "the sign-in form";
  pumpFor(0.3);
  std::vector<mira::ui::TextField*> fields;
  for (const auto& f : web->forms()[0].fields)
    if (f) fields.push_back(f.get());
  ASSERT_EQ(fields.size(), 2u);
  const std::string user = world->server.addUser();
  mira::platform::TestDriver driver(*window);
  driver.tap(Centre(fields[0]));
  driver.type(user);
  driver.tap(Centre(fields[1]));
  driver.type(mira::testkit::ServicesServer::kPassword);
  driver.key({mira::ui::Key::Return});
  ASSERT_TRUE(pump([] { return SVServicesAuthManager::shared().isSignedIn(); })) << "the sign-in";

  // The workflow goes on: the sheet is on screen again with the server's formats.
  MiraExportOptionsViewController* sheet = nullptr;
  ASSERT_TRUE(pump([&] {
    sheet = shownOnTop<MiraExportOptionsViewController>();
    return sheet && sheet->view()->window() && !sheet->formats().empty() && !ShownLabel(pageTitle);
  })) << "the export options sheet after the sign-in";
  pumpFor(0.5);
  EXPECT_EQ(services()->viewControllers().size(), 1u) << "the sign-in page has left";
  const std::string text = "Plain Text (*.txt)";
  ASSERT_NE(std::find(sheet->formats().begin(), sheet->formats().end(), text), sheet->formats().end());

  // A format and Convert, tapped: the export of the open document is queued and the sheet goes.
  QorPrefs::shared().set_exportLocale("en-us");
  ASSERT_NO_FATAL_FAILURE(tap(ShownLabel(text)));
  pumpFor(0.3);
  ASSERT_NO_FATAL_FAILURE(tap(ShownLabel(Text("IDS_EXPORT_BUTTON_TITLE"))));
  ASSERT_TRUE(pump([&] { return !recorder.queued.empty() && services() == nullptr; }));
  EXPECT_EQ(recorder.queued, std::vector<std::string>{"3 " + name + " txt en-us"});
}

INSTANTIATE_TEST_SUITE_P(Profiles, ExportAfterSignInTest, ::testing::Values("phone", "tablet"));

}  // namespace
}  // namespace talvoreader::testing
