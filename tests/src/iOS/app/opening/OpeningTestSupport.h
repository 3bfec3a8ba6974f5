// Shared by the tests of opening documents through the reader's own factories: the application
// object with the viewer's strings, a window whose root is a navigation stack with a stand-in for
// the file browser at its bottom, the loading screen pushed onto it, and the password prompt found
// wherever the device shows it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../ReaderDocumentSupport.h"
#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraAppBundle.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/MiraSecurityTextField.h"
#include "app/MiraStandardSecurityViewController.h"
#include "app/QorDocViewManagerReader.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

// The documents opened are recorded in the recent files: their store lives in a folder of the
// process's own, not in the user's.
inline int IsolateApplicationSupport() {
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("mira-opening-support-" + std::to_string(::getpid()))).string();
  static const bool once = [] {
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(dir); });
    return true;
  }();
  return once ? 0 : 1;
}

// The program's application object: the viewer's string table, errors shown as the platform shows
// them, attachments in a folder of the test's choosing.
class OpeningApp : public MiraApp {
 public:
  OpeningApp() : MiraApp((IsolateApplicationSupport(), app::UseBuiltBundleUnlessSet(), app::ViewerResourceBundle())) {}
  std::string getAttachmentsDirectory() override { return attachments; }
  std::string attachments = "/nonexistent/attachments";
};
OpeningApp& openingApp();

// Defines openingApp() of a test program (inside talvoreader::testing): an OpeningApp made before
// the program's first test and deleted after its last.
#define MIRA_DEFINE_OPENING_TEST_APP()                                                                   \
  namespace {                                                                                            \
  OpeningApp* gOpeningTestApp = nullptr;                                                                 \
  const bool kOpeningTestAppEnvironment = [] {                                                           \
    ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<OpeningApp, OpeningApp>(gOpeningTestApp)); \
    return true;                                                                                         \
  }();                                                                                                   \
  }                                                                                                      \
  OpeningApp& openingApp() {                                                                             \
    (void)kOpeningTestAppEnvironment;                                                                    \
    return *gOpeningTestApp;                                                                             \
  }

// A window whose root is a navigation stack; the loading screens are pushed onto it.
// The two devices a screen is shown on, named as its approved images are: the phone, then the
// tablet.
struct ShownDevice {
  const char* name;
  mira::platform::DeviceProfile profile;
};
inline const std::vector<ShownDevice>& BothDevices() {
  static const std::vector<ShownDevice> devices = {{"phone", mira::platform::DeviceProfile::phone()},
                                                   {"tablet", mira::platform::DeviceProfile::tablet()}};
  return devices;
}

class OpeningTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)openingApp();
    savedProfile_ = mira::ui::Screen::mainScreen().profile();
    FileOpenUtils::setShared(&utils);
    installReaderDocLoaderManagerFactory();
    installReaderDocViewManagerFactory();
    QorAnalyticsReader::shared().clearTracked();
    makeWindow();
  }
  void TearDown() override {
    // A prompt left up by a failed test is cancelled, so its document thread goes on.
    for (int i = 0; i < 4 && prompt(); ++i) {
      prompt()->doCancel(nullptr);
      advance(1000);
      settle();
    }
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    settle();
    closeAll();
    nav = nullptr;
    window = nullptr;
    MiraToast::dismissActiveToastsOfAllStyles();
    settle();
    setCreateDocLoaderManager(nullptr);
    setCreateDocViewManager(nullptr);
    FileOpenUtils::setShared(nullptr);
    mira::ui::Screen::mainScreen().setProfile(savedProfile_);
    ReaderClockTest::TearDown();
  }
  // The whole screen (windows of alerts included), laid out and drawn, against the approved image
  // tests/src/iOS/app/FOLDER/approved/NAME.png, and walked for accessibility faults.
  void expectScreenApproved(const std::string& folder, const std::string& name) {
    window->layoutIfNeeded();
    settle();
    (void)window->snapshot();
    settle();
    const mira::platform::Ref<mira::platform::Image> image = mira::ui::Window::screenSnapshot();
    ASSERT_TRUE(image);
    const std::string approved =
        (mira::testkit::SourceDir() / "tests/src/iOS/app" / folder / "approved" / (name + ".png")).string();
    const auto r = mira::platform::CompareWithApproved(*image, approved);
    EXPECT_TRUE(r.matches) << r.message;
    for (const std::string& fault : toolkit_test::AccessibilityFaults(*window)) ADD_FAILURE() << name << ": " << fault;
  }
  // The window's frame once its pages are painted: drawing asks for the tiles it lacks, so a frame
  // is drawn, the tiles painted, and the next frame taken.
  mira::platform::Ref<mira::platform::Image> paintedFrame() {
    window->layoutIfNeeded();
    settle();
    (void)window->snapshot();
    settle();
    return window->snapshot();
  }
  // paintedFrame against the approved image tests/src/iOS/app/FOLDER/approved/NAME.png; the frame.
  mira::platform::Ref<mira::platform::Image> expectFrameApproved(const std::string& folder, const std::string& name) {
    const mira::platform::Ref<mira::platform::Image> image = paintedFrame();
    EXPECT_TRUE(image);
    if (!image) return nullptr;
    const std::string approved =
        (mira::testkit::SourceDir() / "tests/src/iOS/app" / folder / "approved" / (name + ".png")).string();
    const auto r = mira::platform::CompareWithApproved(*image, approved);
    EXPECT_TRUE(r.matches) << r.message;
    return image;
  }
  void useProfile(const mira::platform::DeviceProfile& profile) {
    closeAll();
    nav = nullptr;
    window = nullptr;
    settle();
    mira::ui::Screen::mainScreen().setProfile(profile);
    makeWindow();
  }
  void makeWindow() {
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    library = mira::platform::make<mira::ui::ViewController>();
    nav = mira::platform::make<MiraBaseUINavigationController>(library.get());
    mira::ui::SetRootViewController(*window, nav.get());
    settle();
  }
  // Pushes the loading screen of `path` and lets the open run (up to a prompt, when one comes).
  mira::platform::Ref<MiraDocLoaderControllerReader> open(const std::string& path, uint32_t options = 0) {
    auto loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(readerCopy(path)), options);
    nav->pushViewController(loading.get(), false);
    settle();
    // A prompt's arrival runs its course.
    advance(1000);
    settle();
    return loading;
  }
  // A corpus file is opened from a copy of the same name: the reader stores where a document was
  // left on the file itself, and the corpus is shared by every test.
  std::string readerCopy(const std::string& path) {
    const auto corpus = mira::testkit::CorpusDir();
    if (!corpus || path.rfind(corpus->string() + "/", 0) != 0) return path;
    const std::filesystem::path folder = copies_.path / std::to_string(++copied_);
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / std::filesystem::path(path).filename();
    std::filesystem::copy_file(path, copy);
    return copy.string();
  }
  // The document screen on top of the stack, or null.
  MiraDocumentViewControllerBase* shownDocument() const {
    return dynamic_cast<MiraDocumentViewControllerBase*>(nav->topViewController());
  }
  // Closes every document screen on the stack, newest first, as the back button does.
  void closeAll() {
    if (!nav) return;
    while (nav->viewControllers().size() > 1) {
      nav->popViewControllerAnimated(false);
      settle();
    }
  }
  // The prompt on screen: a modal child of the stack on a tablet, presented by it on a phone.
  MiraStandardSecurityViewController* prompt() const {
    if (auto* p = dynamic_cast<MiraStandardSecurityViewController*>(nav->presentedViewController())) return p;
    for (mira::ui::ViewController* child : nav->childViewControllers())
      if (auto* curtain = dynamic_cast<PVModalViewController*>(child))
        if (auto* p = dynamic_cast<MiraStandardSecurityViewController*>(curtain->childController())) return p;
    return nullptr;
  }
  // Types into the prompt's field and presses Return (the keyboard's Open).
  void typePassword(const std::string& password) {
    mira::platform::TestDriver driver(*window);
    driver.type(password);
    driver.key({mira::ui::Key::Return});
    // The prompt slides away, the document thread goes on, and a next prompt slides in.
    advance(1000);
    settle();
    advance(1000);
    settle();
  }
  void tapView(mira::ui::View* view) {
    ASSERT_NE(view, nullptr);
    window->layoutIfNeeded();
    const auto f = view->convertRectToView(view->bounds(), nullptr);
    mira::platform::TestDriver(*window).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    advance(1000);
    settle();
    advance(1000);
    settle();
  }

  FileOpenUtils utils;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> library;
  mira::platform::Ref<MiraBaseUINavigationController> nav;
  mira::testkit::ScratchDir dir{"mira-opening-"};

 private:
  mira::platform::DeviceProfile savedProfile_;
  mira::testkit::ScratchDir copies_{"mira-opening-copies-"};
  int copied_ = 0;
};

}  // namespace talvoreader::testing
