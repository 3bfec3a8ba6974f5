// Shared by the reader core's tests: a small application object answering from the device profile,
// documents with permissions of the test's choosing, counting runnables and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader::testing {

struct ConsistencyStop {
  unsigned long line;
};

// The application object of the tests; registers itself as the platform subclass does.
class TestApp : public QorApp {
 public:
  TestApp() { QorApp::Register(this); }

  QorIntegralSize getScreenSize() override {
    const auto& p = mira::platform::DeviceProfile::current();
    return {static_cast<int32_t>(p.screenPoints.width * p.scale), static_cast<int32_t>(p.screenPoints.height * p.scale)};
  }
  double getScreenDPI() override {
    return dpiOverride > 0 ? dpiOverride : 132.0 * mira::platform::DeviceProfile::current().scale;
  }
  bool isTablet() override {
    if (tabletOverride >= 0) return tabletOverride == 1;
    return mira::platform::DeviceProfile::current().idiom == mira::platform::UserInterfaceIdiom::Pad;
  }
  int getPreferredViewMode() override { return viewMode; }
  bool getNightMode() override { return nightMode; }
  zq::String getPlatformName() override { return zq::String("test"); }
  void setPreferredViewMode(int mode) override { viewMode = mode; }
  void setNightMode(bool on) override { nightMode = on; }
  void displayError(QorDocument* document, int id, bool asToast, const zq::String& detail) override {
    errors.push_back({document, id, asToast, std::string(detail.view())});
    errorOnUIThread = QorThreadManager::isUIThread();
  }
  bool isFeatureSupported(int feature) override {
    return disabledFeatures.count(feature) ? false : QorApp::isFeatureSupported(feature);
  }
  void emailDocument(QorDocument*, const zq::String& url) override { mailed.push_back(std::string(url.view())); }
  std::string getAttachmentsDirectory() override { return attachments; }
  bool isReadOnlyPath(const std::string& path) override { return readOnlyPaths.count(path) > 0; }
  bool isDocumentEditable(QorDocument* document) override { return !uneditable.count(document); }
  bool isGPURenderingSupported() override { return gpuSupported; }
  const mira::platform::Bundle* getResourceBundle() override { return resourceBundle.get(); }

  struct Error {
    QorDocument* document;
    int id;
    bool asToast;
    std::string detail;
  };
  // The addresses documents were handed to the mail composer for.
  std::vector<std::string> mailed;
  int viewMode = 1;
  bool nightMode = false;
  bool gpuSupported = false;
  // Device answers a test chooses: a DPI above 0, and -1 (the profile's), 0 (phone) or 1 (tablet).
  double dpiOverride = 0;
  int tabletOverride = -1;
  std::string attachments = "/data/Documents/attachments";
  std::set<int> disabledFeatures;
  std::set<std::string> readOnlyPaths;
  std::set<QorDocument*> uneditable;
  std::vector<Error> errors;
  bool errorOnUIThread = false;
  // The viewer's resource bundle a test installs (none by default).
  mira::platform::Ref<mira::platform::Bundle> resourceBundle;
};

// A document whose engine answers permissions from a set of allowed (object, operation) pairs.
class TestDocument : public QorDocument {
 public:
  explicit TestDocument(std::string path = "/data/Documents/a.pdf") : QorDocument(std::move(path)) {}
  int getEnginePermission(int object, int operation) override {
    return granted.count({object, operation}) ? 1 : 0;
  }
  std::set<std::pair<int, int>> granted;
};

// Counts its delayed tile checks.
class TestViewManager : public QorDocViewManager {
 public:
  using QorDocViewManager::QorDocViewManager;
  void fetchTilesIfNeeded() override { ++fetches; }
  std::atomic<int> fetches{0};
};

// Shared tallies of what happened to test runnables.
struct Tally {
  std::atomic<int> ran{0};
  std::atomic<int> cancelled{0};
  std::atomic<int> destroyed{0};
  std::mutex m;
  std::vector<std::string> log;
  void note(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    log.push_back(s);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> g(m);
    return log;
  }
};

// A runnable of a given type that logs "name" when it runs and "name!" when cancelled.
class TestRunnable : public QorRunnable {
 public:
  TestRunnable(QorDocument* document, RunnableType type, Tally& tally, std::string name = {},
               std::function<void()> body = {})
      : QorRunnable(document), type_(type), tally_(tally), name_(std::move(name)), body_(std::move(body)) {}
  ~TestRunnable() override { ++tally_.destroyed; }
  void operator()() override {
    ++tally_.ran;
    if (!name_.empty()) tally_.note(name_);
    if (body_) body_();
  }
  RunnableType getType() override { return type_; }
  void canceledBeforeExecution() override {
    ++tally_.cancelled;
    if (!name_.empty()) tally_.note(name_ + "!");
  }

 private:
  RunnableType type_;
  Tally& tally_;
  std::string name_;
  std::function<void()> body_;
};

inline QorRunnableSmartPtr Make(QorDocument* d, RunnableType t, Tally& tally, std::string name = {},
                                std::function<void()> body = {}) {
  return QorRunnableSmartPtr(new TestRunnable(d, t, tally, std::move(name), std::move(body)));
}

// The virtual clock and the throwing consistency handler for the length of a test.
class ReaderClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mira::platform::Clock::shared().useVirtualTime();
    previous_ = mira::platform::setConsistencyFailureHandler(
        [](const char*, const char*, unsigned long line) { throw ConsistencyStop{line}; });
  }
  void TearDown() override {
    settle();
    mira::platform::Clock::shared().useRealTime();
    mira::platform::setConsistencyFailureHandler(previous_);
  }
  static void settle() { mira::platform::Clock::shared().settle(); }
  static void advance(double ms) { mira::platform::Clock::shared().advance(ms); }

 private:
  mira::platform::ConsistencyHandler previous_;
};

}  // namespace talvoreader::testing

namespace talvoreader::testing {
// The process's application object (made once, before the first test; destroyed after the last).
TestApp& sharedApp();

// The virtual clock, as ReaderClockTest gives it, with the program's shared application made
// before the test begins.
class ReaderAppTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp();
  }
};

// Makes an App into `slot` before the first test of the program and deletes it after the last;
// each test program defines sharedApp() over its slot.
template <class App, class Slot = App>
class SharedAppEnvironment : public ::testing::Environment {
 public:
  explicit SharedAppEnvironment(Slot*& slot) : slot_(slot) {}
  void SetUp() override { slot_ = new App(); }
  void TearDown() override {
    delete slot_;
    slot_ = nullptr;
  }

 private:
  Slot*& slot_;
};
}  // namespace talvoreader::testing

// Defines sharedApp() of a test program (inside talvoreader::testing): an App made before the
// program's first test and deleted after its last.
#define MIRA_DEFINE_SHARED_TEST_APP(App)                                                  \
  namespace {                                                                             \
  App* gSharedTestApp = nullptr;                                                          \
  const bool kSharedTestAppEnvironment = [] {                                             \
    ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<App>(gSharedTestApp));   \
    return true;                                                                          \
  }();                                                                                    \
  }                                                                                       \
  TestApp& sharedApp() { return *gSharedTestApp; }
