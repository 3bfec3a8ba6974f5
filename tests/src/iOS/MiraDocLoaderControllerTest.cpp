// The loading screen headless: a test controller opens real files through the application's
// factory; progress, the document thread's open, the loaded call and the notifications come in
// order; a damaged file gives one alert whose dismissal reports the failure with the path.
#include "reader_ios_src/MiraDocLoaderControllerBase.h"

#include "../ReaderDocumentSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderManager.h"
#include "reader_ios_src/MiraErrorPresentation.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

namespace {
// The application object shows errors as the platform's does.
class PresentingApp : public TestApp {
 public:
  void displayError(QorDocument* document, int id, bool asToast, const zq::String& detail) override {
    TestApp::displayError(document, id, asToast, detail);
    presentErrorMessage(document, id, asToast, std::string(detail.view()));
  }
};
TestApp* gApp = nullptr;
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gApp = new PresentingApp(); }
  void TearDown() override {
    delete gApp;
    gApp = nullptr;
  }
};
const bool kEnvironment = [] {
  ::testing::AddGlobalTestEnvironment(new AppEnvironment);
  return true;
}();
}  // namespace

TestApp& sharedApp() { return *gApp; }

namespace {

std::vector<std::string>* gLog = nullptr;

class TestLoaderController : public MiraDocLoaderControllerBase {
 public:
  using MiraDocLoaderControllerBase::MiraDocLoaderControllerBase;
  mira::ui::ViewController* standardDocLoaded(QorDocument*, MiraDocLoaderManager*) override {
    gLog->push_back("standardDocLoaded");
    shown = mira::platform::make<mira::ui::ViewController>();
    return shown.get();
  }
  mira::ui::ViewController* portfolioLoaded(QorDocument*, MiraDocLoaderManager*) override {
    gLog->push_back("portfolioLoaded");
    return nullptr;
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
    gLog->push_back("prompt");
    callback->cancelled = true;
    QorThreadManager::notifyBackgroundThread();
  }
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
      auto* m = new ReaderLoaderManager(path, asset, c, options);
      // The open is queued: the document thread has not run it yet.
      log.push_back(m->getDocument()->getLoadState() == kLoadStateNotLoaded ? "open posted" : "open ran early");
      return m;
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
    window->rootViewController = mira::platform::Ref<mira::platform::Object>(controller);
    window->makeKeyAndVisible();
    controller->view();
    log.push_back(controller->progressController && controller->progressController->visible() ? "progress" : "no progress");
    controller->viewDidAppear(false);
    settle();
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
  EXPECT_EQ(log, (std::vector<std::string>{"progress", "create", "open posted", "standardDocLoaded",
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
    present(controller.get());
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(alerts[0]->title().empty());
    EXPECT_EQ(log.back(), "open posted");
    alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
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
  present(controller.get());
  const auto alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  MiraDocLoaderManager* manager = controller->docLoaderManager;
  manager->setDocumentState(kDocumentStateClosed);
  delete manager;
  controller->docLoaderManager = nullptr;
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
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
