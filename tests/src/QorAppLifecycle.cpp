// The application object's whole life, in a process of its own (the engine interface layer starts
// once per process): made, left with 1,000 queued runnables, destroyed with no thread left running
// and nothing leaked; then a second application object and a second Register are consistency stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>

#include "ReaderTestSupport.h"
#include "testkit/ThreadCount.h"

namespace talvoreader::testing {

TestApp& sharedApp() { std::abort(); }  // this process makes its own

namespace {

using mira::testkit::ThreadCount;

TEST(QorAppLifecycleTest, TeardownWithQueuedRunnablesThenSecondAppStops) {
  const auto dir = std::filesystem::temp_directory_path() / ("reader-lifecycle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("MIRA_DEFAULTS_FILE", (dir / "defaults.json").c_str(), 1);
  mira::platform::Clock::shared().useVirtualTime();
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long line) { throw ConsistencyStop{line}; });
  EXPECT_THROW(QorThreadManager::postToBackgroundThread(nullptr), ConsistencyStop) << "before the app";
  EXPECT_THROW(QorApp::Get(), ConsistencyStop);

  mira::testkit::RunOnThreadToItsEnd([] {});  // a sanitizer's own helper thread starts with the first thread
  const int before = ThreadCount();
  Tally t;
  {
    auto* app = new TestApp();
    EXPECT_EQ(&QorApp::Get(), app);
    TestDocument d;
    QorThreadManager::pauseBackgroundThread();
    for (int i = 0; i < 1000; ++i) {
      QorThreadManager::postToBackgroundThread(Make(i % 2 ? &d : nullptr, kRunnableTypeOther, t));
      QorThreadManager::postToUIThreadDelayed(Make(nullptr, kRunnableTypeOther, t), 60000);
    }
    delete app;  // stops the paused thread behind its queue and waits for it
  }
  EXPECT_EQ(t.ran.load(), 1000);
  // The document thread has finished its loop; its system thread is gone a moment later.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ThreadCount() > before && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_THROW(QorThreadManager::postToBackgroundThread(nullptr), ConsistencyStop) << "after the app";
  EXPECT_THROW(QorApp::Get(), ConsistencyStop);

  EXPECT_THROW(TestApp second, ConsistencyStop);
  EXPECT_THROW(QorApp::Register(reinterpret_cast<QorApp*>(&t)), ConsistencyStop);
  // The delayed UI messages whose manager has gone are dropped when they come due.
  mira::platform::Clock::shared().advance(60000);
  mira::platform::Clock::shared().useRealTime();
  EXPECT_EQ(t.ran.load(), 1000);
  EXPECT_EQ(t.destroyed.load(), 2000);
  mira::platform::setConsistencyFailureHandler(previous);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvoreader::testing
