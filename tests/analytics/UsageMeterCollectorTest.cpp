// The tracker and its sender end to end, in child processes of their own (each with a fresh tracker
// and caches folder) sending to the local collector over HTTPS: 500 hits arrive with their variables
// exactly and in order; eight threads sending hits while the sender runs; and a process killed with
// SIGKILL again and again loses no queued hit and sends only a hit in flight twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AnalyticsTesting.h"
#include "analytics/UsageMeter.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/AnalyticsCollector.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"



namespace {

namespace fs = std::filesystem;
using mira::platform::Value;

// These four variables carry the parent's settings to the child. The first also tells the two
// apart: when it is set, the process is a child.
constexpr const char* kModeVariable = "MIRA_ANALYTICS_CHILD";
constexpr const char* kDirVariable = "MIRA_ANALYTICS_CHILD_DIR";
constexpr const char* kHostVariable = "MIRA_ANALYTICS_CHILD_HOST";
constexpr const char* kTrustVariable = "MIRA_ANALYTICS_CHILD_CA";
// Must stay the descriptor on which the spawned child gets the write end of the report pipe.
constexpr int kReportFd = 3;
constexpr int kBurst = 500;
constexpr int kThreads = 8;
constexpr int kHitsPerThread = 40;

// The variables of hit n of the burst: characters that need escaping, and a hierarchy over 255.
std::string Prop1(int n) { return "a&b=c é %20+/?;" + std::to_string(n); }
std::string Channel(int n) { return "chan nel #" + std::to_string(n % 7); }
// The number stands before the 255 limit and so survives the cut: for n = 7 the value has 250 + 2
// + 20 = 272 characters, and the first 255 end in "/7xxx".
std::string Hier1(int n) { return std::string(250, 'h') + "/" + std::to_string(n) + std::string(20, 'x'); }

// Call this only when nothing more is being queued. An empty queue alone does not prove that all
// is sent, since a hit whose send fails goes back to the head; the sender's thread must have ended
// too. On a timeout the caller's assertion fails, which the parent sees as a non-zero exit status.
bool WaitUntilDrained(UsageMeter& m) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (std::chrono::steady_clock::now() < until) {
    if (m.sender().queuedMessages().empty() && !m.sender().bgThreadRunning()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Run in a child process only: a tracker configured like the application's, sending to the
// collector, doing what its mode says.
TEST(UsageMeterChild, Run) {
  const char* mode = std::getenv(kModeVariable);
  if (!mode) GTEST_SKIP() << "runs as the child of the collector tests";
  const fs::path dir = std::getenv(kDirVariable);
  ::setenv("XDG_CACHE_HOME", (dir / "caches").c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (dir / "defaults.json").c_str(), 1);
  mira::platform::UserDefaults::Standard().setObject("servicesTrustedCertificatesFile", std::string(std::getenv(kTrustVariable)));
  // The cache folder, the defaults file and the trusted authority are set before the tracker is
  // first used, so its archive lands in the scratch folder, where the parent looks for it.
  UsageMeter& m = UsageMeter::getInstance();
  m.setAccount("suite1,suite2");
  m.setTrackingServer(std::string(std::getenv(kHostVariable)));
  m.setSsl(true);
  m.setTrackOffline(true);
  // A held sender sends nothing, so the release comes last, once account, server and offline
  // tracking are set.
  m.sender().releaseHold();
  const std::string what = mode;
  if (what == "burst") {
    for (int n = 0; n < kBurst; ++n) {
      m.setPageName("page " + std::to_string(n));
      m.setProp(1, Prop1(n));
      m.setChannel(Channel(n));
      m.setEvents("event1,event" + std::to_string(n));
      m.setHier(1, Hier1(n));
      m.track(UsageMeter::Overrides{{"contextData", Value(Value::Dictionary{{"run.n", Value(std::to_string(n))}})}});
    }
    ASSERT_TRUE(WaitUntilDrained(m));
  } else if (what == "threads") {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is copied because the loop goes on changing it; the tracker can be
      // shared by reference because the threads are joined below.
      threads.emplace_back([&m, t] {
        for (int n = 0; n < kHitsPerThread; ++n) {
          m.setProp(t + 1, "thread " + std::to_string(t));
          m.setEvents("event" + std::to_string(n));
          // The page name travels with the call itself, so a hit can be identified even while
          // other threads set or clear the shared variables.
          m.track(UsageMeter::Overrides{{"pageName", Value("t" + std::to_string(t) + "-" + std::to_string(n))}});
          if (n % 10 == 0) m.clearVars();
        }
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(WaitUntilDrained(m));
  } else if (what == "kill") {
    // The process id keeps the names of one killed child apart from those of the next.
    const std::string run = std::to_string(::getpid());
    for (int n = 0;; ++n) {
      const std::string id = run + "-" + std::to_string(n);
      m.setPageName(id);
      m.track();
      const std::string line = id + "\n";
      // Written only after track() has returned, so a reported name is a queued hit. Reported
      // earlier, a kill between the two steps would make the parent expect a hit that was never
      // queued.
      if (::write(kReportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  } else if (what == "drain") {
    // Queues nothing itself: what it sends is the archive the killed children left in the same
    // folder.
    ASSERT_TRUE(WaitUntilDrained(m));
  }
}

// The parent's side. Each test has its own collector and scratch folder, so hits are counted from
// zero, while the children of one test share a folder and can take over each other's archive.
class UsageMeterCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kModeVariable)) GTEST_SKIP();
    ASSERT_TRUE(collector_.running());
  }
  // Starts this program as a child in `mode`; its descriptor 3 is the write end of `report` when given.
  pid_t spawn(const std::string& mode, int reportFd = -1) {
    return analytics_testing::SpawnChild("UsageMeterChild.*",
                                         {std::string(kModeVariable) + "=" + mode,
                                          std::string(kDirVariable) + "=" + dir_.path.string(),
                                          std::string(kHostVariable) + "=" + collector_.host(),
                                          std::string(kTrustVariable) + "=" + collector_.caFile()},
                                         reportFd);
  }
  static int exitStatus(pid_t pid) { return analytics_testing::ExitStatus(pid); }
  // The marker for a missing key keeps it distinct from a key sent with an empty value.
  static std::string pair(const nlohmann::json& hit, const std::string& key) {
    for (const auto& p : hit["pairs"]) {
      if (p[0] == key) return p[1].get<std::string>();
    }
    return "<absent>";
  }

  mira::testkit::AnalyticsCollector collector_;
  mira::testkit::ScratchDir dir_{"mira-analytics-child-"};
};

TEST_F(UsageMeterCollectorTest, FiveHundredHitsArriveInOrderWithTheirVariablesExactly) {
  ASSERT_EQ(exitStatus(spawn("burst")), 0);
  const auto hits = collector_.hits();
  // Fatal on a mismatch, because the loop below indexes the hits up to this count.
  ASSERT_EQ(hits.size(), static_cast<size_t>(kBurst));
  EXPECT_TRUE(collector_.rejected().empty());
  std::set<std::string> busters;
  for (int n = 0; n < kBurst; ++n) {
    SCOPED_TRACE(n);
    const auto& h = hits[n];
    EXPECT_EQ(h["report_suites"], nlohmann::json({"suite1", "suite2"}));
    EXPECT_EQ(h["version"], "QZV-2.2.0");
    EXPECT_EQ(pair(h, "pageName"), "page " + std::to_string(n));
    EXPECT_EQ(pair(h, "c1"), Prop1(n));
    EXPECT_EQ(pair(h, "ch"), Channel(n));
    EXPECT_EQ(pair(h, "events"), "event1,event" + std::to_string(n));
    EXPECT_EQ(pair(h, "h1"), Hier1(n).substr(0, 255));
    EXPECT_EQ(pair(h, "ce"), "UTF-8");
    EXPECT_EQ(h["context_data"], nlohmann::json({{"run.n", std::to_string(n)}}));
    EXPECT_EQ(h["user_agent"].get<std::string>().rfind("Mozilla/5.0 (", 0), 0u);
    busters.insert(h["cache_buster"].get<std::string>());
    // One lost hit would shift all that follow, so the first mismatch ends the comparison.
    if (HasFailure()) break;
  }
  // Allows a few chance repeats: of 500 hits at least 496 must differ.
  EXPECT_GT(busters.size(), static_cast<size_t>(kBurst - 5)) << "cache busters differ from hit to hit";
}

TEST_F(UsageMeterCollectorTest, EightThreadsSendingWhileTheSenderRunsLoseNothing) {
  ASSERT_EQ(exitStatus(spawn("threads")), 0);
  // A multiset keeps duplicates, so the 8 * 40 = 320 names show a repeated hit as well as a lost
  // one. Order across threads is not checked.
  std::multiset<std::string> names;
  for (const auto& h : collector_.hits()) names.insert(pair(h, "pageName"));
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kHitsPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kHitsPerThread; ++n) {
      EXPECT_EQ(names.count("t" + std::to_string(t) + "-" + std::to_string(n)), 1u) << t << " " << n;
    }
  }
}

TEST_F(UsageMeterCollectorTest, AKilledProcessLosesNoQueuedHitAndRepeatsOnlyAHitInFlight) {
  const fs::path archive = dir_.path / "caches" / "mira" / OVLSWorker::kCacheFileName;
  // The fixed seed repeats the same line counts and delays, though the moment each kill hits the
  // child still varies.
  std::mt19937 random(174);
  std::vector<std::string> queuedBeforeKill;
  int archivesRead = 0;
  // 50 kills where the corpus is swept whole, 25 in a sampled run (see StressRounds).
  const int rounds = int(mira::testkit::StressRounds(50));
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = spawn("kill", fds[1]);
    ::close(fds[1]);
    const int steps = std::uniform_int_distribution<int>(1, 8)(random);
    std::string text;
    char buffer[256];
    auto lines = [&] { return std::count(text.begin(), text.end(), '\n'); };
    while (lines() < steps) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      // A child that ends early closes the pipe, and the read then returns 0 instead of waiting
      // for lines that never come.
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 20000)(random));
    ::kill(pid, SIGKILL);
    // The status is ignored, as this child is meant to die by the signal.
    exitStatus(pid);
    // What the child reported before it died was queued (and archived) before the kill.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // Only names closed by a newline count: "41-0\n41-1\n41" gives two.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      queuedBeforeKill.push_back(text.substr(at, nl - at));
    }
    // A kill may come before any archive is written; the count checked after the loop makes sure
    // that some were really decoded.
    if (fs::exists(archive)) {
      const std::string bytes = mira::testkit::ReadFileBytes(archive);
      ASSERT_TRUE(OVLSWorker::decodeQueue(bytes)) << "the archive always decodes";
      ++archivesRead;
    }
  }
  EXPECT_GT(archivesRead, 0);
  ASSERT_EQ(exitStatus(spawn("drain")), 0);

  std::map<std::string, std::vector<std::string>> arrivals;  // page name -> cache busters
  for (const auto& h : collector_.hits()) arrivals[pair(h, "pageName")].push_back(h["cache_buster"].get<std::string>());
  ASSERT_FALSE(queuedBeforeKill.empty());
  // Checked in this direction only: a child killed between queueing a hit and reporting it leaves
  // an arrival that is not in the list.
  for (const auto& id : queuedBeforeKill) EXPECT_TRUE(arrivals.count(id)) << id << " never arrived";
  int repeated = 0;
  for (const auto& [id, busters] : arrivals) {
    if (busters.size() < 2) continue;
    ++repeated;
    // A hit sent again from the archive keeps its cache buster, so differing ones would mean that
    // two hits were made under one name.
    EXPECT_EQ(std::set<std::string>(busters.begin(), busters.end()).size(), 1u) << id << " was sent as two hits";
  }
  EXPECT_LE(repeated, rounds) << "at most the hit in flight at each kill arrives twice";
}

}  // namespace
