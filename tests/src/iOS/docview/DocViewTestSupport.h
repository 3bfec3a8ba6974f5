// Shared by the document view controller's tests: the application object of the program, a loader
// that opens its file (answering a password prompt from a list), a document-view manager that
// records what the controller asks of it, a controller that counts its overridable calls, and a
// parent that lays bars over its children.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../ReaderDocumentSupport.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraPanAndZoomScrollViewBase.h"
#include "BuildingBlocks/iOS/UIKit/BBContentInset.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "reader_ios_src/MiraDocLoaderManager.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraReflowView.h"
#include "reader_ios_src/MiraSideSwipeScrollView.h"
#include "reader_ios_src/MiraVerticalPullPageTurner.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/PrivatePlaces.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

// The program's application object: the attachments folder a test chooses.
class DocViewTestApp : public MiraApp {
 public:
  DocViewTestApp() : MiraApp(nullptr) {}
  std::string getAttachmentsDirectory() override { return attachments; }
  std::string attachments = "/nonexistent/attachments";

 protected:
  void presentErrorMessage(QorDocument*, int, bool, const std::string&) override {}
};
DocViewTestApp& docViewApp();

// Everything that reaches the recording objects, in order.
std::vector<std::string>& docViewLog();

// Defines docViewApp() and docViewLog() of a test program (inside talvoreader::testing): the
// application made before the program's first test, in places of its own named NAME with a library
// in them (PrepareShippedBundlePlaces), and deleted after its last.
#define MIRA_DEFINE_DOC_VIEW_TEST_APP(name)                                                \
  namespace {                                                                            \
  DocViewTestApp* gDocViewTestApp = nullptr;                                             \
  const bool kDocViewTestAppEnvironment = [] {                                           \
    mira::testkit::PrepareShippedBundlePlaces(name, "Documents");                        \
    ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<DocViewTestApp>(gDocViewTestApp)); \
    return true;                                                                         \
  }();                                                                                   \
  }                                                                                      \
  DocViewTestApp& docViewApp() {                                                         \
    (void)kDocViewTestAppEnvironment;                                                    \
    return *gDocViewTestApp;                                                             \
  }                                                                                      \
  std::vector<std::string>& docViewLog() {                                               \
    static std::vector<std::string> log;                                                 \
    return log;                                                                          \
  }

class OpeningLoader : public MiraDocLoaderManager {
 public:
  explicit OpeningLoader(const std::string& path, std::vector<std::string> passwords = {})
      : MiraDocLoaderManager(zq::String(path), "", nullptr, 0), passwords_(std::move(passwords)) {
    requestOpen();
  }
  ~OpeningLoader() override { docViewLog().push_back("loader deleted"); }
  void setDocumentState(DocumentState state) override {
    docViewLog().push_back("state " + std::to_string(state));
    MiraDocLoaderManager::setDocumentState(state);
  }
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override {
    if (next_ < passwords_.size()) {
      callback->setPassword(passwords_[next_++]);
    } else {
      callback->cancelled = true;
    }
    QorThreadManager::notifyBackgroundThread();
  }

 private:
  std::vector<std::string> passwords_;
  size_t next_ = 0;
};

class RecordingDocViewManager : public QorDocViewManager {
 public:
  using QorDocViewManager::QorDocViewManager;
  ~RecordingDocViewManager() override { docViewLog().push_back("manager deleted"); }
  void appPause() override {
    docViewLog().push_back("pause");
    QorDocViewManager::appPause();
  }
  void appResume() override {
    docViewLog().push_back("resume");
    QorDocViewManager::appResume();
  }
  void clearCaches(int flags) override {
    docViewLog().push_back("clearCaches " + std::to_string(flags));
    QorDocViewManager::clearCaches(flags);
  }
};

class CountingDocController : public MiraDocumentViewControllerBase {
 public:
  using MiraDocumentViewControllerBase::MiraDocumentViewControllerBase;
  mira::platform::Ref<mira::ui::View> createPageIndicatorView() override {
    ++indicators;
    return mira::platform::make<mira::ui::View>(mira::platform::Rect::make(0, 0, 40, 20));
  }
  void viewDidAppearForFirstTime(bool animated) override {
    ++firstAppearances;
    MiraDocumentViewControllerBase::viewDidAppearForFirstTime(animated);
  }
  void gestureHappened() override { ++gestures; }
  void purgeEngineCaches(uint64_t budget) override {
    purgesOnUIThread += QorThreadManager::isUIThread() ? 1 : 0;
    ++purges;
    MiraDocumentViewControllerBase::purgeEngineCaches(budget);
  }
  int indicators = 0, firstAppearances = 0, gestures = 0, purges = 0, purgesOnUIThread = 0;
};

// A parent whose bars cover its children: (64, 0, 44, 0) unless a test sets others.
class InsetParent : public mira::ui::ViewController, public BBContentInset {
 public:
  mira::platform::EdgeInsets contentInset() const override { return insets; }
  mira::platform::EdgeInsets insets{64, 0, 44, 0};
};

// A test's window with the inset parent as root, the shared file utilities, and the manager factory.
class DocViewTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)docViewApp();
    docViewLog().clear();
    FileOpenUtils::setShared(&utils);
    setCreateDocViewManager([](QorDocument* d, QorDocLoaderManager* l, int32_t w, int32_t h) -> QorDocViewManager* {
      return new RecordingDocViewManager(d, l, w, h);
    });
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    parent = mira::platform::make<InsetParent>();
    mira::ui::SetRootViewController(*window, parent.get());
  }
  void TearDown() override {
    if (controller && controller->parentViewController())
      UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*controller);
    controller = nullptr;
    parent = nullptr;
    window = nullptr;
    settle();
    setCreateDocViewManager(nullptr);
    FileOpenUtils::setShared(nullptr);
    ReaderClockTest::TearDown();
  }
  // A loader of the file (tried with `passwords`) whose document has loaded; none, the loader closed
  // and deleted, when it does not open.
  OpeningLoader* loadedLoader(const std::string& path, std::vector<std::string> passwords = {}) {
    auto* loader = new OpeningLoader(path, std::move(passwords));
    settle();
    if (loader->getDocument()->getLoadState() == kLoadStateLoaded) return loader;
    loader->setDocumentState(kDocumentStateClosed);
    delete loader;
    return nullptr;
  }
  // The controller's view shown in the parent.
  void showController() {
    UIViewController_BuildingBlocks::addChildViewAndController(*parent, controller.get());
    settle();
  }
  // Opens the file and shows a controller of it in the parent; false when it does not open.
  // `configure` runs before the controller's view loads.
  bool open(const std::string& path, std::vector<std::string> passwords = {},
            const std::function<void(CountingDocController&)>& configure = {}) {
    OpeningLoader* loader = loadedLoader(path, std::move(passwords));
    if (!loader) return false;
    controller = mira::platform::make<CountingDocController>(loader->getDocument(), loader);
    if (configure) configure(*controller);
    showController();
    return true;
  }
  void close() {
    UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*controller);
    controller = nullptr;
    settle();
  }
  size_t pageContainers() const {
    size_t n = 0;
    for (const auto& v : controller->pagesView()->subviews())
      n += dynamic_cast<MiraPanAndZoomScrollViewBase*>(v.get()) != nullptr ||
           dynamic_cast<MiraSideSwipeScrollView*>(v.get()) != nullptr ||
           dynamic_cast<MiraVerticalPullPageTurner*>(v.get()) != nullptr ||
           dynamic_cast<MiraReflowView*>(v.get()) != nullptr;
    return n;
  }

  FileOpenUtils utils;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<InsetParent> parent;
  mira::platform::Ref<CountingDocController> controller;
  mira::testkit::ScratchDir dir{"mira-docview-"};
};

}  // namespace talvoreader::testing
