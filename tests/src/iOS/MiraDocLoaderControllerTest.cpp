// The loading screen headless, in both device profiles: a test controller opens corpus files through
// the application's factory; progress, the document thread's open, the loaded call and the
// notifications come in order; a damaged file gives one alert whose dismissal (a scripted tap)
// reports the failure with the path; a locked file with the no-prompt option fails unasked.
#include "reader_ios_src/MiraDocLoaderControllerBase.h"

#include <algorithm>
#include <filesystem>

#include "../ReaderDocumentSupport.h"
#include "strings/LocalizedString.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderManager.h"
#include "reader_ios_src/MiraErrorPresentation.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

namespace {
// The application object shows errors as the platform's does.
class PresentingApp : public TestApp {
 public:
  PresentingApp()
      : bundle_(mira::platform::Bundle::bundleWithPath(
            (mira::testkit::SourceDir() / "resources/app/RODEduravResources.bundle").string())) {}
  const mira::platform::Bundle* getResourceBundle() override { return bundle_.get(); }
  bool isTablet() override {
    return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
  }
  void displayError(QorDocument* document, int id, bool asToast, const zq::String& detail) override {
    TestApp::displayError(document, id, asToast, detail);
    presentErrorMessage(document, id, asToast, std::string(detail.view()));
  }

 private:
  mira::platform::Ref<mira::platform::Bundle> bundle_;
};
TestApp* gApp = nullptr;
const bool kEnvironment = [] {
  ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<PresentingApp, TestApp>(gApp));
  return true;
}();
}  // namespace

TestApp& sharedApp() { return *gApp; }

namespace {

std::vector<std::string>* gLog = nullptr;

class TestLoaderController : public MiraDocLoaderControllerBase {
 public:
  using MiraDocLoaderControllerBase::MiraDocLoaderControllerBase;
  mira::ui::ViewController* standardDocLoaded(QorDocument* document, MiraDocLoaderManager*) override {
    // The document thread's open has run whole before the loaded call.
    if (document->getLoadState() == kLoadStateLoaded) gLog->push_back("opened");
    gLog->push_back("standardDocLoaded");
    shown = mira::platform::make<mira::ui::ViewController>();
    return shown.get();
  }
  mira::ui::ViewController* portfolioLoaded(QorDocument*, MiraDocLoaderManager*) override {
    gLog->push_back("portfolioLoaded");
    return nullptr;
  }
  void viewDidAppear(bool animated) override {
    const bool progress = progressController && progressController->visible();
    if (!alreadyPushed) gLog->push_back(progress ? "progress" : "no progress");
    MiraDocLoaderControllerBase::viewDidAppear(animated);
  }
  mira::platform::Ref<mira::ui::ViewController> shown;
};

class ReaderLoaderManager : public MiraDocLoaderManager {
 public:
  ReaderLoaderManager(const zq::String& path, const std::string& asset, MiraDocLoaderControllerBase* c, uint32_t o)
      : MiraDocLoaderManager(path, asset, c, o) {
    requestOpen();
  }
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override {
    prompted = true;
    gLog->push_back("prompt");
    callback->cancelled = true;
    QorThreadManager::notifyBackgroundThread();
  }
  bool prompted = false;
};

class MiraDocLoaderControllerTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    gLog = &log;
    sharedApp().errors.clear();
    FileOpenUtils::setShared(&utils);
    setCreateDocLoaderManager([this](const zq::String& path, const std::string& asset, MiraDocLoaderControllerBase* c,
                                     uint32_t options) -> MiraDocLoaderManager* {
      log.push_back("create");
      return new ReaderLoaderManager(path, asset, c, options);
    });
    for (const char* name : {"notificationDocumentLoadSuccess", "notificationDocumentLoadFailure"}) {
      observers.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          name == std::string("notificationDocumentLoadSuccess")
              ? MiraDocLoaderManagerNotifications::notificationDocumentLoadSuccess()
              : MiraDocLoaderManagerNotifications::notificationDocumentLoadFailure(),
          nullptr, [this, name](const mira::platform::Notification& n) {
            const std::string* path = n.userInfo.asString();
            log.push_back(std::string(name) + (path ? " " + *path : ""));
          }));
    }
  }
  void TearDown() override {
    for (auto& o : observers) mira::platform::NotificationCenter::defaultCenter().removeObserver(o.get());
    observers.clear();
    window = nullptr;
    MiraToast::dismissActiveToastsOfAllStyles();
    settle();
    FileOpenUtils::setShared(nullptr);
    setCreateDocLoaderManager(nullptr);
    gLog = nullptr;
    ReaderClockTest::TearDown();
  }
  // Shows the controller as the window's root and lets the document thread finish.
  void present(TestLoaderController* controller) {
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    mira::ui::SetRootViewController(*window, controller);
    settle();
  }
  // A controller of a damaged file presented: the one alert it shows.
  void presentWithItsAlert(TestLoaderController* controller, mira::ui::AlertView*& alert) {
    present(controller);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    alert = alerts[0];
  }
  std::vector<std::string> log;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers;
  mira::platform::Ref<mira::ui::Window> window;
  FileOpenUtils utils;
  mira::testkit::ScratchDir dir{"mira-loading-screen-"};
};

TEST_F(MiraDocLoaderControllerTest, AFileOpensInOrderAndItsManagerClosesItLater) {
  const std::string path = WriteFile(dir.path / "two.pdf", MakePdf({{}, {}}));
  auto controller = mira::platform::make<TestLoaderController>(zq::String(path));
  EXPECT_EQ(controller->title(), "two.pdf");
  present(controller.get());
  EXPECT_EQ(log, (std::vector<std::string>{"progress", "create", "opened", "standardDocLoaded",
                                           "notificationDocumentLoadSuccess"}));
  MiraDocLoaderManager* manager = controller->docLoaderManager;
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->docViewController(), controller->shown.get());
  EXPECT_EQ(manager->fileSizeAtOpen(), std::filesystem::file_size(path));
  EXPECT_FALSE(manager->fileChangedOnDisk());
  EXPECT_FALSE(controller->shouldDestroyDocLoaderManager);
  // The owner of the document's screen closes it.
  manager->setDocumentState(kDocumentStateClosed);
  delete manager;
}

TEST_F(MiraDocLoaderControllerTest, ADamagedFileGivesOneAlertWhoseDismissalReportsTheFailure) {
  const std::string path = WriteFile(dir.path / "broken.pdf", "%PDF-1.4\nthis is not a document at all\n");
  {
    auto controller = mira::platform::make<TestLoaderController>(zq::String(path));
    mira::ui::AlertView* alert = nullptr;
    ASSERT_NO_FATAL_FAILURE(presentWithItsAlert(controller.get(), alert));
    EXPECT_FALSE(alert->title().empty());
    EXPECT_EQ(log.back(), "create");
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    settle();
    EXPECT_EQ(log.back(), "notificationDocumentLoadFailure " + path);
    EXPECT_TRUE(controller->shouldDestroyDocLoaderManager);
    window = nullptr;
  }
  // The controller's end closed the document and deleted its manager.
  settle();
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
}

TEST_F(MiraDocLoaderControllerTest, AnAlertDismissedAfterTheDocumentClosedDoesNothing) {
  const std::string path = WriteFile(dir.path / "broken.pdf", "%PDF-1.4\nnothing here\n");
  auto controller = mira::platform::make<TestLoaderController>(zq::String(path));
  mira::ui::AlertView* alert = nullptr;
  ASSERT_NO_FATAL_FAILURE(presentWithItsAlert(controller.get(), alert));
  MiraDocLoaderManager* manager = controller->docLoaderManager;
  manager->setDocumentState(kDocumentStateClosed);
  delete manager;
  controller->docLoaderManager = nullptr;
  alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  settle();
  EXPECT_NE(log.back().rfind("notificationDocumentLoadFailure", 0), 0u);
}

TEST_F(MiraDocLoaderControllerTest, APageOverrideIsStoredOnlyWhenItDiffers) {
  const std::string path = WriteFile(dir.path / "two.pdf", MakePdf({{}, {}}));
  for (const int override : {1, -1}) {
    SCOPED_TRACE(override);
    QorLastViewedPosition stored;
    stored.page = 0;
    utils.setLastViewedPosition(stored, path);
    auto controller = mira::platform::make<TestLoaderController>(zq::String(path), 0, "", override);
    present(controller.get());
    EXPECT_EQ(utils.lastViewedPositionForFile(path).page, override == -1 ? 0 : override);
    controller->docLoaderManager->setDocumentState(kDocumentStateClosed);
    delete controller->docLoaderManager;
  }
}

// A scripted session over corpus files in each device profile, with the screens as a person sees
// them compared with their approved images.
class LoadingScreenSession : public MiraDocLoaderControllerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    MiraDocLoaderControllerTest::SetUp();
  }
  void TearDown() override {
    MiraDocLoaderControllerTest::TearDown();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  static const mira::testkit::CorpusFile* find(const std::string& rel) {
    for (const auto& f : mira::testkit::Corpus())
      if (f.rel == rel) return &f;
    return nullptr;
  }
  void play(const std::string& script) {
    // Alerts come in a window of their own: the key window takes the events.
    mira::ui::Window* key = mira::ui::Window::keyWindow();
    ASSERT_NE(key, nullptr);
    mira::testkit::PlayScript(*key, script, [key](const std::string& name) {
      const auto shot = key->snapshot();
      const std::string approved =
          (mira::testkit::SourceDir() / "tests/src/iOS/approved" / (name + "-" + GetParam() + ".png")).string();
      const auto r = mira::platform::CompareWithApproved(*shot, approved);
      EXPECT_TRUE(r.matches) << r.message;
    });
  }
  mira::platform::DeviceProfile saved_;
};

TEST_P(LoadingScreenSession, OpensFailsAndRefusesToAsk) {
  const auto* good = find("pysample/minimal-document.pdf");
  const auto* damaged = find("qpdf/bad1.pdf");
  const auto* locked = find("qpdf/c-r2.pdf");
  if (!good || !damaged || !locked) GTEST_SKIP() << "corpus absent";
  // The screens open copies: a document opened keeps its last viewed place beside itself.
  const auto copied = [&](const mira::testkit::CorpusFile* f) {
    const auto to = dir.path / f->path.filename();
    std::filesystem::copy_file(f->path, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
  };
  const std::string goodPath = copied(good), damagedPath = copied(damaged), lockedPath = copied(locked);

  // A file that opens: progress first, then the document thread's open, the loaded call and the
  // success notification.
  {
    auto controller = mira::platform::make<TestLoaderController>(zq::String(goodPath));
    present(controller.get());
    play("screenshot loading-progress\n");
    EXPECT_EQ(log, (std::vector<std::string>{"progress", "create", "opened", "standardDocLoaded",
                                             "notificationDocumentLoadSuccess"}));
    controller->docLoaderManager->setDocumentState(kDocumentStateClosed);
    delete controller->docLoaderManager;
    controller->docLoaderManager = nullptr;
    controller->hideProgress();
    window = nullptr;
  }

  // A damaged file: one alert; tapping its button posts the failure with the path.
  log.clear();
  {
    auto controller = mira::platform::make<TestLoaderController>(zq::String(damagedPath));
    present(controller.get());
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(alerts[0]->title().empty());
    EXPECT_EQ(alerts[0]->title().rfind("IDS_", 0), std::string::npos) << "a message, not a key";
    EXPECT_EQ(log.back(), "create");
    mira::ui::Button* ok = alerts[0]->buttonAtIndex(alerts[0]->cancelButtonIndex());
    ASSERT_NE(ok, nullptr);
    const mira::ui::Rect frame = ok->convertRectToView(ok->bounds(), nullptr);
    play("wait 500\nscreenshot loading-alert\ntap " + std::to_string(frame.midX()) + " " +
         std::to_string(frame.midY()) + "\nwait 500\n");
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(log.back(), "notificationDocumentLoadFailure " + damagedPath);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("notification", 0) == 0; }),
              1);
    EXPECT_TRUE(controller->shouldDestroyDocLoaderManager);
    window = nullptr;
  }
  settle();

  // A locked file with the no-prompt option: no prompt and no alert, the failure with the path, and
  // the manager knows a password was asked for.
  log.clear();
  {
    auto controller =
        mira::platform::make<TestLoaderController>(zq::String(lockedPath), kOpenOptionNoPasswordPrompt);
    present(controller.get());
    auto* manager = static_cast<ReaderLoaderManager*>(controller->docLoaderManager);
    EXPECT_TRUE(manager->passwordRequested());
    EXPECT_FALSE(manager->prompted);
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(log.back(), "notificationDocumentLoadFailure " + lockedPath);
    EXPECT_TRUE(controller->shouldDestroyDocLoaderManager);
    window = nullptr;
  }
  settle();
}

TEST_P(LoadingScreenSession, AnErrorToastShowsItsMessage) {
  window = mira::platform::make<mira::ui::Window>();
  auto root = mira::platform::make<mira::ui::ViewController>();
  root->view()->setBackgroundColor(mira::ui::Color::rgba(0.9, 0.93, 0.97, 1));
  window->makeKeyAndVisible();
  mira::ui::SetRootViewController(*window, root.get());
  presentErrorMessage(nullptr, 14, true, "ignored");
  ASSERT_EQ(MiraToast::activeToasts().size(), 1u);
  EXPECT_EQ(MiraToast::activeToasts()[0]->label()->text(), PVGetLocalizedString("IDS_ERR_CANT_SAVE"));
  play("wait 1000\nscreenshot error-toast\nwait 6000\n");
  EXPECT_TRUE(MiraToast::activeToasts().empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, LoadingScreenSession, ::testing::Values("tablet", "phone"));

TEST(MiraErrorPresentationTest, TheDetailIsAnArgumentNeverTheFormat) {
  const struct {
    const char* message;
    const char* detail;
    const char* shown;
  } rows[] = {
      {"Damaged: %@", "xref", "Damaged: xref"},
      {"No placeholder.", "%@ %n %s", "No placeholder."},
      {"Twice %@ and %@", "%@", "Twice %@ and %@"},
      {"100%% sure: %1$@", "%d%n", "100% sure: %d%n"},
      {"Ends in %", "x", "Ends in %"},
  };
  for (const auto& row : rows) EXPECT_EQ(formatErrorMessage(row.message, row.detail), row.shown) << row.message;
}

}  // namespace
}  // namespace talvoreader::testing
