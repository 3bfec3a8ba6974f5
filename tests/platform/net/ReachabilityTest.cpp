/*
 * Injects a network status through a static setter and checks what the monitors report, both by
 * notification and by direct query. The injected status is shared by all monitors, so a test sets
 * it, turns the main loop to let notifications arrive, then reads what was recorded. Setting it to
 * nullopt hands the answer back to the loopback rule and the system. The last test uses a forked
 * child, since it changes the network the process sees.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace mira::net {
namespace {

// Turns the loop a fixed ten times rather than until something happens, so a test can also check
// that nothing arrived.
void RunPendingOnMainLoop() {
  auto& loop = platform::RunLoop::main();
  for (int i = 0; i < 10; ++i) loop.runMode(platform::RunLoopMode::Default, platform::Clock::shared().now());
}

class ReachabilityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The injected status outlives a test, so it is withdrawn here and the loop turned, or it
    // would reach the next test.
    Reachability::setStatusForTesting(std::nullopt);
    RunPendingOnMainLoop();
  }
};

TEST_F(ReachabilityTest, EachChangePostsOneNotificationFromItsMonitorOnTheMainLoop) {
  auto a = Reachability::reachabilityWithHostName("crash.example.invalid");
  auto b = Reachability::reachabilityWithHostName("cloud.example.invalid");
  // Both monitors start from a known NotReachable, so the first step to WiFi counts as a change.
  Reachability::setStatusForTesting(NotReachable);
  RunPendingOnMainLoop();
  a->startNotifier();
  b->startNotifier();

  std::map<const platform::Object*, std::vector<int>> seen;
  bool offMain = false;
  auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
      kReachabilityChangedNotification, nullptr, [&](const platform::Notification& n) {
        offMain |= !platform::RunLoop::isMainThread();
        auto* monitor = dynamic_cast<Reachability*>(n.object.get());
        ASSERT_NE(monitor, nullptr);
        seen[monitor].push_back(monitor->currentReachabilityStatus());
      });

  struct Step {
    NetworkStatus set;
    std::vector<int> expected;  // what each monitor has seen after the step
  } steps[] = {
      {ReachableViaWiFi, {1}},
      {ReachableViaWiFi, {1}},  // no change, no notification
      {NotReachable, {1, 0}},
      {ReachableViaWiFi, {1, 0, 1}},
  };
  for (const Step& s : steps) {
    // The size is taken before the change and compared before the loop turns; a notification
    // posted inside the setter would show up as one extra entry.
    size_t before = seen[a.get()].size();
    Reachability::setStatusForTesting(s.set);
    EXPECT_EQ(seen[a.get()].size(), before) << "delivery waits for a turn of the main loop";
    RunPendingOnMainLoop();
    EXPECT_EQ(seen[a.get()], s.expected);
    EXPECT_EQ(seen[b.get()], s.expected);
  }
  EXPECT_FALSE(offMain);

  // Both monitors have seen three changes by now. The next one brings a to four, while b stays at
  // three.
  b->stopNotifier();
  Reachability::setStatusForTesting(NotReachable);
  RunPendingOnMainLoop();
  EXPECT_EQ(seen[a.get()].size(), 4u);
  EXPECT_EQ(seen[b.get()].size(), 3u) << "a stopped monitor posts nothing";
  // The observer holds references to locals of this test, and TearDown turns the loop after they
  // are gone, so it has to be removed here.
  platform::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(ReachabilityTest, ALoopbackHostIsReachableOverWiFiUnlessATestSaysOtherwise) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},       {"LocalHost.", true},    {"127.0.0.1", true},         {"127.200.3.4", true},
      {"::1", true},             {"[::1]", true},         {"128.0.0.1", false},        {"localhost.example.invalid", false},
      {"127.0.0.1.example.invalid", false}, {"::2", false}, {"", false},
  };
  Reachability::setStatusForTesting(NotReachable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto monitor = Reachability::reachabilityWithHostName(c.host);
    EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable) << "an injected status holds for every host";
  }
  Reachability::setStatusForTesting(std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto monitor = Reachability::reachabilityWithHostName(c.host);
    // Other hosts are compared with the system's own answer, so the result doesn't depend on the
    // network of the machine running the test.
    EXPECT_EQ(monitor->currentReachabilityStatus(), c.loopback ? ReachableViaWiFi : Reachability::systemStatus());
  }
}

TEST_F(ReachabilityTest, WithoutANetworkTheSystemAnswerIsNotReachable) {
  // A child in a network namespace of its own has only a loopback interface and no routes.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 77 tells the parent to skip. The child leaves by _exit, so it never runs the rest
    // of the test program.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(77);
    auto monitor = Reachability::reachabilityWithHostName("example.invalid");
    auto loopback = Reachability::reachabilityWithHostName("127.0.0.1");  // no route needed to reach it
    ::_exit(monitor->currentReachabilityStatus() == NotReachable && Reachability::systemStatus() == NotReachable &&
                    loopback->currentReachabilityStatus() == ReachableViaWiFi
                ? 0
                : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission to make a network namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mira::net
