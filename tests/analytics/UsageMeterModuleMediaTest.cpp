// The media module on the virtual clock: player events, the monitor, milestones, the close at the
// end, unknown lengths and cleaned names; the two hit builders; and twenty items played from four
// threads while their monitors run. Hits go to the tracker's held sender and are read from its queue.
#include "analytics/UsageMeterModuleMedia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "AnalyticsTesting.h"
#include "analytics/UsageMeter.h"
#include "platform/foundation/Clock.h"

namespace {

using analytics_testing::Hit;
using analytics_testing::ParseHit;
using mira::platform::Clock;
using mira::platform::Value;

// Keeps a copy of each state the module reports. The lock matters in the four-thread test, where
// play and stop run on several threads at once and their reports can overlap.
struct Recorder : UsageMeterModuleMediaDelegate {
  std::mutex m;
  std::vector<UsageMeterModuleMediaState> states;
  bool respondsToMonitor() const override { return true; }
  void usageMeterModuleMediaMonitor(UsageMeter&, const UsageMeterModuleMediaState& s) override {
    std::lock_guard<std::mutex> g(m);
    states.push_back(s);
  }
  // Turns the recorded states into short names a test can compare in order. A milestone above zero
  // is added as a whole number, so event MILESTONE with milestone 25 reads "MILESTONE25", while a
  // state without one keeps its bare name, such as "STOP".
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> g(m);
    std::vector<std::string> out;
    for (const auto& s : states) {
      out.push_back(s.mediaEvent + (s.milestone > 0 ? std::to_string(static_cast<int>(s.milestone)) : ""));
    }
    return out;
  }
};

class UsageMeterModuleMediaTest : public ::testing::Test {
 protected:
  // The tracker is one shared object, so its account, server, plug-in switch and context data are
  // set again before each test. The clock is made virtual before the module is built, so items
  // opened later carry the fixed start time 1800000000 that the expected hits contain.
  void SetUp() override {
    UsageMeter& m = UsageMeter::getInstance();
    m.setAccount("suite1");
    m.setTrackingServer("localhost:8445");
    m.setUsePlugins(false);
    m.setContextData(std::nullopt);
    Clock::shared().useVirtualTime(1800000000);
    media_ = std::make_unique<UsageMeterModuleMedia>(m);
    media_->setDelegate(&recorder_);
  }
  // The module goes first, while the recorder it reports to still exists and before the clock
  // returns to real time.
  void TearDown() override {
    media_.reset();
    Clock::shared().useRealTime();
  }
  // The queue is not emptied between tests, so a test notes its size first and compares against
  // that number instead of zero.
  static size_t queued() { return UsageMeter::getInstance().sender().queuedMessages().size(); }
  static Hit hitAt(size_t index) { return ParseHit(UsageMeter::getInstance().sender().queuedMessages().at(index).url); }

  Recorder recorder_;
  std::unique_ptr<UsageMeterModuleMedia> media_;
};

TEST_F(UsageMeterModuleMediaTest, OpenAndPlaySendOneHitAndStrayEventsAreIgnored) {
  const size_t before = queued();
  media_->open("clip", 120, "p");
  EXPECT_EQ(queued(), before) << "opening sends nothing";
  // Neither call may start anything: the item was opened but not played, so no hit is made and it
  // stays in the open list.
  media_->stop("clip", 5);
  media_->close("clip");
  EXPECT_EQ(queued(), before);
  EXPECT_EQ(media_->openItems(), std::vector<std::string>{"clip"}) << "a close of an item never played does nothing";
  media_->play("clip", 0);
  ASSERT_EQ(queued(), before + 1);
  const Hit h = hitAt(before);
  EXPECT_EQ(h.value("pe"), "m_s");
  // The separator "--**--" splits the fields. The fourth is the time played, 0 here and 30 in the
  // closing hit, and the fifth is the virtual time at which the item was opened.
  EXPECT_EQ(h.value("pev3"), "clip--**--120--**--p--**--0--**--1800000000--**--S0L0");
  EXPECT_EQ(media_->monitorCount(), 1u);
  media_->play("clip", 3);
  EXPECT_EQ(queued(), before + 1) << "a second play without a stop is ignored";
  Clock::shared().advance(30000);
  media_->close("clip");
  ASSERT_EQ(queued(), before + 2);
  EXPECT_EQ(hitAt(before + 1).value("pe"), "m_o");
  // The close is given no offset; 30 is worked out from the clock, which moved 30 seconds since
  // the play at 0. The ignored play at 3 has not shifted it.
  EXPECT_EQ(hitAt(before + 1).value("pev3"), "clip--**--120--**--p--**--30--**--1800000000--**--L0E30");
  EXPECT_TRUE(media_->openItems().empty());
  EXPECT_EQ(media_->monitorCount(), 0u);
}

// Without a monitor, milestones are looked at only when a player event arrives. Four events follow
// the open and give four reports: the first play reads OPEN, and the stop at 60 passes both 25 and
// 50 but reads MILESTONE25. The stop at 70 is measured from 60, so 50 is not reported later.
TEST_F(UsageMeterModuleMediaTest, MilestonesWithoutTheMonitorAreCheckedFromTheLastOffset) {
  media_->setTrackMilestones("25,50,75");
  media_->open("m", 100, "p");
  media_->playerEvent("m", 1, 0);  // a play without the monitor
  Clock::shared().advance(60000);
  media_->stop("m", 60);
  media_->playerEvent("m", 1, 60);
  Clock::shared().advance(10000);
  media_->stop("m", 70);
  EXPECT_EQ(recorder_.events(), (std::vector<std::string>{"OPEN", "MILESTONE25", "PLAY", "STOP"}));
}

TEST_F(UsageMeterModuleMediaTest, TheMonitorReportsMilestonesOneByOneAndClosesAtTheEnd) {
  media_->setTrackMilestones("25,50,75");
  const size_t before = queued();
  media_->open("m", 8, "p");
  media_->play("m", 0);
  // On an 8 second item the milestones fall at 2, 4 and 6 seconds. Moving one second at a time
  // lets the monitor meet each of them in a step of its own.
  for (int second = 0; second < 8; ++second) Clock::shared().advance(1000);
  std::vector<std::string> reported;
  // Plain MONITOR reports are dropped, so that the comparison covers only the order of the events
  // that matter.
  for (const auto& e : recorder_.events()) {
    if (e != "MONITOR") reported.push_back(e);
  }
  // The close at the end runs a stop at the worked-out offset, which closes too; one hit is sent.
  EXPECT_EQ(reported, (std::vector<std::string>{"OPEN", "MILESTONE25", "MILESTONE50", "MILESTONE75", "CLOSE", "CLOSE"}));
  EXPECT_TRUE(recorder_.states.back().complete);
  EXPECT_TRUE(media_->openItems().empty());
  EXPECT_EQ(media_->monitorCount(), 0u);
  // The open hit, three milestones and one closing hit.
  EXPECT_EQ(queued(), before + 5);
  Clock::shared().advance(3000);
  EXPECT_EQ(queued(), before + 5) << "the monitor has stopped";
}

// A length of 0 is kept as -1, meaning unknown, so the percentage stays 0 however long the item
// plays. The offset still moves: played from 10, five seconds later it is 15. That lies past the
// single offset milestone at 10, hence segment number 2.
TEST_F(UsageMeterModuleMediaTest, TheMonitorWorksOutTheOffsetAndUnknownLengthsHaveNoPercentage) {
  media_->setSegmentByOffsetMilestones(true);
  media_->setTrackOffsetMilestones("10");
  media_->open("live", 0, "p");
  EXPECT_EQ(media_->item("live")->length, -1);
  media_->play("live", 10);
  Clock::shared().advance(5000);
  const auto item = media_->item("live");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->offset, 15);
  EXPECT_EQ(item->percent, 0);
  EXPECT_EQ(item->segment, "O:10-0") << "the end marker reads as 0";
  EXPECT_EQ(item->segmentNum, 2);
}

TEST_F(UsageMeterModuleMediaTest, NamesAreCleanedOfLineBreaksAndTheSeparator) {
  // A separator inside a name would add false fields to the hit text. Opening cleans the name too,
  // so the item is looked up below as "abc".
  EXPECT_EQ(UsageMeterModuleMedia::cleanName("a\nb--**--c\r"), "abc");
  media_->open("a\nb--**--c\r", 10, "pl\nayer");
  ASSERT_TRUE(media_->item("abc"));
  EXPECT_EQ(media_->item("abc")->playerName, "player");
}

// The same item is passed to every call, so what one call has already reported affects the next.
// The view appears in the first result only.
TEST_F(UsageMeterModuleMediaTest, TheContextDataBuilderSendsTheViewOnceAndMapsItsKeys) {
  UsageMeterModuleMediaItem item;
  item.name = "clip";
  item.playerName = "p";
  item.length = 120;
  auto first = media_->buildContextData(item, 1, 0, "None", "None");
  EXPECT_EQ(first["pe"], Value("m_s"));
  EXPECT_EQ(first["pev3"], Value("video"));
  EXPECT_EQ(first["contextData"]["a.media.view"], Value("true"));
  EXPECT_EQ(first["linkTrackVars"],
            Value("None,a.contentType,a.media.name,a.media.playerName,a.media.length,a.media.view"));
  auto second = media_->buildContextData(item, 3, 10, "None", "None");
  EXPECT_EQ(second["pe"], Value("m_i"));
  EXPECT_TRUE(second["contextData"]["a.media.view"].isNull());

  // With a mapping set, values move from context data into the named variables. One key may feed
  // several, as the name does with cVar7 and prop7, and the milestone key maps each milestone
  // number to its own event.
  media_->setContextDataMapping(Value::Dictionary{{"a.media.timePlayed", Value("event9")},
                                                  {"a.media.name", Value("cVar7,prop7")},
                                                  {"a.media.complete", Value("event12")},
                                                  {"a.media.milestones", Value(Value::Dictionary{{"25", Value("event25")}})}});
  // The tracker is shared, and the expected events text below must hold only what the builder
  // adds.
  UsageMeter::getInstance().setEvents(nullptr);
  item.timePlayedSinceTrack = 12.5;
  item.complete = true;
  item.lastMilestone = 25;
  auto mapped = media_->buildContextData(item, 2, 20, "", "");
  EXPECT_TRUE(mapped["contextData"].isNull());
  EXPECT_EQ(mapped["cVar7"], Value("clip"));
  EXPECT_EQ(mapped["prop7"], Value("clip"));
  // The 12.5 seconds played are sent as the whole number 12. The completion and milestone events
  // follow without a number.
  EXPECT_EQ(mapped["events"], Value("event9=12,event12,event25"));
  EXPECT_EQ(mapped["linkTrackEvents"], Value("event9=12,event12,event25"));
  EXPECT_EQ(mapped["linkTrackVars"], Value("cVar7,prop7,events"));
  // Completion is reported once; no time played, no numeric event.
  item.timePlayedSinceTrack = 0;
  item.lastMilestone = 0;
  auto after = media_->buildContextData(item, 3, 30, "", "");
  EXPECT_TRUE(after["events"].isNull());
}

// Twenty items played, stopped and closed from four threads while their monitors run: never more
// than 16 monitors, and every monitor ends with its item.
TEST_F(UsageMeterModuleMediaTest, ItemsPlayedFromFourThreadsWhileTheirMonitorsRun) {
  // Monitors have to run by themselves while the threads sleep, so the virtual clock from the
  // set-up is switched off.
  Clock::shared().useRealTime();
  media_->setTrackMilestones("25,50,75");
  std::atomic<size_t> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 5; ++n) {
        // The thread number is part of the name, so the threads never share an item.
        const std::string name = "item" + std::to_string(t) + "-" + std::to_string(n);
        media_->open(name, 3, "p");
        media_->play(name, 0);
        const size_t now = media_->monitorCount();
        size_t seen = most.load();
        // Raises the shared maximum without a lock. A failed exchange reloads seen with the
        // current value, so the loop ends as soon as another thread has stored a number at least
        // as large.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        media_->stop(name, 1);
        // Each item is left playing. It has about two of its three seconds to go, far more than
        // the short sleeps take, so the monitors should still be running when they are counted
        // after the join.
        media_->play(name, 1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), UsageMeterModuleMedia::kMaxMonitors);
  EXPECT_EQ(media_->monitorCount(), std::min<size_t>(20, UsageMeterModuleMedia::kMaxMonitors));
  for (const auto& name : media_->openItems()) media_->close(name);
  EXPECT_TRUE(media_->openItems().empty());
  EXPECT_EQ(media_->monitorCount(), 0u);
}

}  // namespace
