// The sender on the virtual clock against the local collector: order, the offline limit and the
// archive, the back-off after a failed send, answers that count as delivered, the thread's end and
// restart, pauses, and the log's word on hits that are not delivered.
#include "analytics/OVLSWorker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "AnalyticsTesting.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "testkit/AnalyticsCollector.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

namespace {

using mira::platform::Clock;

class OVLSWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { collector_ = new mira::testkit::AnalyticsCollector; }
  static void TearDownTestSuite() {
    delete collector_;
    collector_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(collector_->running());
    collector_->clearFaults();
    mira::platform::UserDefaults::Standard().setObject("servicesTrustedCertificatesFile", collector_->caFile());
    Clock::shared().useVirtualTime();
    first_ = collector_->hits().size();
  }
  void TearDown() override {
    Clock::shared().settle();
    Clock::shared().useRealTime();
  }
  static UsageMeterHitRequest Hit(const std::string& name) {
    return {"https://" + collector_->host() + "/hit/rs/suite/0/QZV-2.2.0/s1?QSB=1&ndh=1&t=x&pageName=" + name + "&QSE=1",
            {{"User-Agent", "sender-test"}}};
  }
  // The page names of the hits that reached the collector during this test, in order.
  std::vector<std::string> delivered() const {
    std::vector<std::string> out;
    const auto hits = collector_->hits();
    for (size_t i = first_; i < hits.size(); ++i) out.push_back(hits[i]["pairs"][0][1].get<std::string>());
    return out;
  }
  static std::vector<std::string> names(const std::vector<UsageMeterHitRequest>& queue) {
    std::vector<std::string> out;
    for (const auto& r : queue) {
      const size_t at = r.url.find("pageName=") + 9;
      out.push_back(r.url.substr(at, r.url.find('&', at) - at));
    }
    return out;
  }
  static std::vector<std::string> archived(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto queue = OVLSWorker::decodeQueue(bytes);
    EXPECT_TRUE(queue) << "the archive decodes";
    return queue ? names(*queue) : std::vector<std::string>{};
  }

  static mira::testkit::AnalyticsCollector* collector_;
  mira::testkit::ScratchDir dir_{"mira-sender-"};
  std::string file_ = (dir_.path / OVLSWorker::kCacheFileName).string();
  size_t first_ = 0;
};
mira::testkit::AnalyticsCollector* OVLSWorkerTest::collector_ = nullptr;

TEST_F(OVLSWorkerTest, TheNewestHitsUpToTheLimitAreKeptThroughFailuresAndARestart) {
  collector_->addFault("GET /hit/*", "reset");
  {
    OVLSWorker sender(file_);
    sender.setTrackOffline(true);
    sender.setOfflineLimit(3);
    for (int n = 1; n <= 5; ++n) sender.queue(Hit("h" + std::to_string(n)));
    EXPECT_EQ(names(sender.queuedMessages()), (std::vector<std::string>{"h3", "h4", "h5"}));
    EXPECT_EQ(archived(file_), (std::vector<std::string>{"h3", "h4", "h5"}));
    sender.releaseHold();
    Clock::shared().settle();  // the first send fails: h3 goes back to the head
    EXPECT_EQ(names(sender.queuedMessages()), (std::vector<std::string>{"h3", "h4", "h5"}));
    EXPECT_EQ(archived(file_), (std::vector<std::string>{"h3", "h4", "h5"}));
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  collector_->clearFaults();
  OVLSWorker restarted(file_);
  restarted.setTrackOffline(true);
  EXPECT_EQ(names(restarted.queuedMessages()), (std::vector<std::string>{"h3", "h4", "h5"}));
  Clock::shared().settle();
  EXPECT_TRUE(delivered().empty()) << "a held sender sends nothing";
  restarted.releaseHold();
  Clock::shared().settle();
  EXPECT_EQ(delivered(), (std::vector<std::string>{"h3", "h4", "h5"}));
  EXPECT_TRUE(archived(file_).empty());
}

// The collector resets every connection until the fault is cleared (the HTTP client may retry a
// reset on a reused connection at once; that retry meets the same fault).
TEST_F(OVLSWorkerTest, AFailedSendIsRetriedAfterThirtySecondsOrLostWithoutOfflineTracking) {
  OVLSWorker sender(file_);
  sender.setTrackOffline(true);
  sender.releaseHold();
  collector_->addFault("GET /hit/*", "reset");
  sender.queue(Hit("retried"));
  Clock::shared().settle();
  collector_->clearFaults();
  EXPECT_EQ(names(sender.queuedMessages()), (std::vector<std::string>{"retried"}));
  Clock::shared().advance(29999);
  EXPECT_TRUE(delivered().empty());
  Clock::shared().advance(1);
  EXPECT_EQ(delivered(), (std::vector<std::string>{"retried"}));

  sender.setTrackOffline(false);
  sender.setThrottleDelay(1);
  collector_->addFault("GET /hit/*", "reset");
  sender.takeOffline();  // both hits are queued before the first send
  sender.setTrackOffline(true);
  sender.queue(Hit("lost"));
  sender.queue(Hit("next"));
  sender.setTrackOffline(false);
  sender.bringOnline();
  Clock::shared().settle();
  collector_->clearFaults();
  EXPECT_EQ(names(sender.queuedMessages()), (std::vector<std::string>{"next"}));
  Clock::shared().advance(999);
  EXPECT_EQ(delivered(), (std::vector<std::string>{"retried"}));
  Clock::shared().advance(1);  // the normal pause, not the back-off
  EXPECT_EQ(delivered(), (std::vector<std::string>{"retried", "next"}));
}

// Hits that cannot be delivered say why on the person's report (standard error), once for each new
// reason and without the hit's pairs, also with debugging off and whatever the log's handler; the
// delivery that follows says so too.
TEST_F(OVLSWorkerTest, UndeliveredHitsNameTheirReasonInTheLogOnce) {
  std::vector<std::string> log;
  std::mutex logLock;
  UsageMeterSetReportHandler([&](const std::string& line) {
    std::lock_guard<std::mutex> g(logLock);
    log.push_back(line);
  });
  UsageMeterSetLogHandler([](const std::string&) {});  // as the application keeps its log quiet
  // An authority the sender does not trust: the collector's certificate is refused.
  const std::string otherAuthority = (dir_.path / "other-ca.pem").string();
  ASSERT_TRUE(mira::testkit::ServicesServer::makeCertificates((dir_.path / "other").string()));
  std::filesystem::copy_file(dir_.path / "other" / "certs" / "ca.pem", otherAuthority);
  mira::platform::UserDefaults::Standard().setObject("servicesTrustedCertificatesFile", otherAuthority);
  OVLSWorker sender(file_);
  sender.setTrackOffline(true);
  sender.releaseHold();
  sender.queue(Hit("secret-page"));
  Clock::shared().settle();
  Clock::shared().advance(30000);  // the retry fails alike: nothing more is written
  Clock::shared().settle();
  std::vector<std::string> written;
  {
    std::lock_guard<std::mutex> g(logLock);
    written = log;
  }
  ASSERT_EQ(written.size(), 1u) << (written.empty() ? "" : written.back());
  EXPECT_EQ(written[0].rfind("UsageMeter: hits are not delivered to https://" + collector_->host() + " (", 0), 0u) << written[0];
  EXPECT_NE(written[0].find("certificate"), std::string::npos) << written[0];
  EXPECT_EQ(written[0].find("secret-page"), std::string::npos);
  EXPECT_EQ(names(sender.queuedMessages()), (std::vector<std::string>{"secret-page"}));
  // Trusted again: the hit goes out, and the log says hits are delivered again.
  mira::platform::UserDefaults::Standard().setObject("servicesTrustedCertificatesFile", collector_->caFile());
  Clock::shared().advance(30000);
  Clock::shared().settle();
  EXPECT_EQ(delivered(), (std::vector<std::string>{"secret-page"}));
  UsageMeterSetReportHandler(nullptr);
  UsageMeterSetLogHandler(nullptr);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "UsageMeter: hits are delivered again to https://" + collector_->host());
}

// A refusal after the person had agreed: the sender is held again and its queue and archive are
// emptied, so neither the hits waiting nor the one that failed and waits for its retry ever leave;
// hits queued while held wait for the next release.
TEST_F(OVLSWorkerTest, AHoldKeepsNewHitsAndADiscardDropsTheQueueTheArchiveAndTheRetry) {
  OVLSWorker sender(file_);
  sender.setTrackOffline(true);
  sender.releaseHold();
  collector_->addFault("GET /hit/*", "reset");
  sender.takeOffline();
  sender.queue(Hit("failing"));
  sender.queue(Hit("waiting"));
  sender.bringOnline();
  Clock::shared().settle();  // "failing" fails and goes back to the head for its retry
  EXPECT_EQ(names(sender.queuedMessages()), (std::vector<std::string>{"failing", "waiting"}));
  sender.hold();
  sender.discardQueue();
  EXPECT_TRUE(sender.held());
  EXPECT_TRUE(sender.queuedMessages().empty());
  EXPECT_FALSE(std::filesystem::exists(file_)) << "the archive is emptied";
  collector_->clearFaults();
  Clock::shared().advance(60000);
  Clock::shared().settle();
  EXPECT_TRUE(delivered().empty()) << "nothing of the discarded queue leaves";

  sender.queue(Hit("held"));
  Clock::shared().settle();
  EXPECT_TRUE(delivered().empty()) << "a held sender sends nothing";
  EXPECT_EQ(archived(file_), (std::vector<std::string>{"held"}));
  sender.releaseHold();
  Clock::shared().settle();
  EXPECT_EQ(delivered(), (std::vector<std::string>{"held"}));
}

TEST_F(OVLSWorkerTest, AnErrorAnswerCountsAsDelivered) {
  OVLSWorker sender(file_);
  sender.setTrackOffline(true);
  sender.releaseHold();
  collector_->addFault("GET /hit/*", "status", {"--status", "500", "--count", "1"});
  sender.queue(Hit("refused"));
  Clock::shared().settle();
  EXPECT_TRUE(sender.queuedMessages().empty());
  EXPECT_TRUE(archived(file_).empty());
  Clock::shared().advance(60000);
  EXPECT_TRUE(delivered().empty()) << "not sent again";
}

TEST_F(OVLSWorkerTest, TheThreadEndsWithAnEmptyQueueAndTheNextHitStartsOne) {
  OVLSWorker sender(file_);
  sender.releaseHold();
  Clock::shared().settle();
  EXPECT_FALSE(sender.bgThreadRunning());
  sender.queue(Hit("one"));
  EXPECT_TRUE(sender.bgThreadRunning());
  Clock::shared().settle();
  EXPECT_FALSE(sender.bgThreadRunning());
  sender.queue(Hit("two"));
  Clock::shared().settle();
  EXPECT_EQ(delivered(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(OVLSWorkerTest, PausesSpaceTheSendsAndNoPauseSendsABacklogBackToBack) {
  for (double pause : {0.0, 2.0}) {
    SCOPED_TRACE(pause);
    first_ = collector_->hits().size();
    OVLSWorker sender(file_ + std::to_string(pause));
    sender.setThrottleDelay(pause);
    for (int n = 1; n <= 4; ++n) sender.queue(Hit("b" + std::to_string(n)));
    sender.releaseHold();
    Clock::shared().settle();
    EXPECT_EQ(delivered().size(), pause == 0 ? 4u : 1u);
    if (pause > 0) {
      Clock::shared().advance(1999);
      EXPECT_EQ(delivered().size(), 1u);
      Clock::shared().advance(1);
      EXPECT_EQ(delivered().size(), 2u);
      Clock::shared().advance(4000);
    }
    EXPECT_EQ(delivered(), (std::vector<std::string>{"b1", "b2", "b3", "b4"}));
  }
}

TEST_F(OVLSWorkerTest, OfflineHitsAreDroppedOrKeptByOfflineTracking) {
  OVLSWorker sender(file_);
  sender.releaseHold();
  sender.takeOffline();
  sender.queue(Hit("dropped"));
  EXPECT_TRUE(sender.queuedMessages().empty());
  sender.setTrackOffline(true);
  sender.queue(Hit("kept"));
  EXPECT_EQ(archived(file_), (std::vector<std::string>{"kept"}));
  Clock::shared().settle();
  EXPECT_TRUE(delivered().empty());
  sender.bringOnline();
  Clock::shared().settle();
  EXPECT_EQ(delivered(), (std::vector<std::string>{"kept"}));
}

TEST_F(OVLSWorkerTest, AnArchiveThatDoesNotDecodeOrIsOverTheLimitGivesAnEmptyQueue) {
  const std::string good = OVLSWorker::encodeQueue({Hit("a"), Hit("b"), Hit("c")});
  struct Case {
    std::string bytes;
    uint32_t limit;
    size_t loaded;
  };
  const Case cases[] = {
      {good, 3, 3},
      {good, 2, 0},
      {good.substr(0, good.size() / 2), 10, 0},
      {"{\"$archive\": 1, \"root\": {\"$class\": \"UsageMeterOfflineQueue\", \"hits\": [{\"url\": 5}]}}", 10, 0},
      {"not an archive", 10, 0},
  };
  for (const Case& c : cases) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.bytes;
    OVLSWorker sender(file_, c.limit);
    EXPECT_EQ(sender.queuedMessages().size(), c.loaded) << c.bytes;
  }
}

}  // namespace
