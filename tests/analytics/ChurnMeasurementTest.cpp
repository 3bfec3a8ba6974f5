// The lifecycle module, run in a child process of its own (it becomes the tracker's delegate for the
// rest of the process) on the virtual clock, with a bundle of known name and versions, the tracker
// sending to the local collector: the lifecycle
// hit of each kind of start, the persisted keys, the plug-in's screen-view event and the tracker's
// switch with the application's life-cycle notifications.
#include "analytics/ChurnMeasurement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AnalyticsTesting.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "testkit/AnalyticsCollector.h"
#include "testkit/ScratchDir.h"

namespace {

using analytics_testing::Hit;

using mira::platform::Application;
using mira::platform::Clock;
using mira::platform::Date;
using mira::platform::UserDefaults;
using mira::platform::Value;

constexpr const char* kChildVariable = "MIRA_ANALYTICS_CHILD_CHURN";
// The collector's host, authority and state folder, for the child.
constexpr const char* kChurnHostVariable = "MIRA_ANALYTICS_CHILD_CHURN_HOST";
constexpr const char* kChurnTrustVariable = "MIRA_ANALYTICS_CHILD_CHURN_CA";
constexpr const char* kChurnCollectorVariable = "MIRA_ANALYTICS_CHILD_CHURN_STATE";
const std::string kApp = "Mira 3.1 (310)";

// The last hit the collector wrote, once the sender has sent everything queued.
Hit LastHit() {
  Clock::shared().settle();
  std::ifstream in(std::filesystem::path(std::getenv(kChurnCollectorVariable)) / "hits.jsonl");
  std::string line, last;
  while (std::getline(in, line)) last = line;
  Hit h;
  const auto json = nlohmann::json::parse(last, nullptr, false);
  if (json.is_discarded()) return h;
  for (const auto& p : json["pairs"]) h.pairs.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
  return h;
}

void Post(const char* name) { mira::platform::NotificationCenter::defaultCenter().postNotificationName(name); }

// Moves the virtual clock to a UTC date.
void MoveTo(int year, int month, int day, int hour) {
  const double target = mira::platform::dateFromComponents({year, month, day, hour, 0, 0}, "UTC").timeIntervalSince1970();
  Clock::shared().advance((target - Date::now().timeIntervalSince1970()) * 1000);
}

TEST(ChurnMeasurementChild, LifecycleHitsOfEveryKindOfStart) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs as the child of ChurnMeasurementTest";
  Clock::shared().useVirtualTime(
      mira::platform::dateFromComponents({2027, 3, 30, 10, 0, 0}, "UTC").timeIntervalSince1970());
  auto& defaults = UserDefaults::Standard();
  UsageMeter& m = UsageMeter::getInstance();
  m.setTimeZoneAndLocale("UTC", "en_US");
  m.setAccount("suite");
  defaults.setObject("servicesTrustedCertificatesFile", std::string(std::getenv(kChurnTrustVariable)));
  m.setTrackingServer(std::string(std::getenv(kChurnHostVariable)));
  m.setSsl(true);
  m.sender().releaseHold();
  ChurnMeasurement& churn = m.getChurnInstance();
  EXPECT_EQ(ChurnMeasurement::applicationID(), kApp);

  struct Expect {
    std::string page, events;
    std::map<std::string, std::string> vars;  // query key -> value, "<absent>" for none
  };
  auto check = [&](const Expect& e) {
    const Hit h = LastHit();
    EXPECT_EQ(h.value("pageName"), kApp + " " + e.page);
    EXPECT_EQ(h.value("events"), e.events);
    EXPECT_EQ(h.value("pe"), "lnk_o");
    EXPECT_EQ(h.value("pev2"), ChurnMeasurement::kLinkName);
    for (const auto& [key, value] : e.vars) EXPECT_EQ(h.value(key), value) << key;
  };

  {
    SCOPED_TRACE("first start, through the tracker's switch");
    m.setUseBestPractices(true);
    check({"Install", "event1,event3,event4,event5",
           {{"v1", "3/30/2027"}, {"v2", kApp}, {"v3", "+1"}, {"v4", "<absent>"}, {"v5", "<absent>"},
            {"v6", "1"}, {"v7", "10"}, {"v8", "Tuesday"}, {"v10", "<absent>"}, {"v11", "<absent>"},
            {"v12", "D=v3"}, {"v13", "D=v3"}, {"c1", "D=v2"}, {"c2", "D=v6"}, {"c3", "D=v11"}}});
    EXPECT_TRUE(defaults.dateForKey("VNLQ1"));
    EXPECT_EQ(defaults.stringForKey("VNLQ2"), "310");
    EXPECT_TRUE(defaults.dateForKey("VNLQ5"));
    EXPECT_EQ(defaults.integerForKey("VNLQ6"), 1);
    EXPECT_EQ(defaults.boolValueForKey("VNLQ7"), false);
    EXPECT_EQ(m.delegate(), &churn);
    EXPECT_TRUE(m.usePlugins());
  }
  {
    SCOPED_TRACE("back from the background the same day");
    Post(Application::kDidBecomeActiveNotification);  // the first activation starts nothing
    EXPECT_EQ(LastHit().value("pageName"), kApp + " Install");
    Post(Application::kDidEnterBackgroundNotification);
    EXPECT_EQ(defaults.boolValueForKey("VNLQ7"), true);
    MoveTo(2027, 3, 30, 15);
    Post(Application::kDidBecomeActiveNotification);
    check({"Launch", "event5", {{"v3", "<absent>"}, {"v4", "0"}, {"v5", "0"}, {"v6", "2"}, {"v7", "15"}}});
    // A second start in one process: the module is its own sub-delegate until the next hit.
    EXPECT_EQ(churn.subDelegate(), &churn);
    m.setEvents("event9");
    m.track();
    EXPECT_EQ(LastHit().value("events"), "event9,event6");
    EXPECT_EQ(churn.subDelegate(), nullptr);
    m.setEvents(nullptr);
  }
  {
    SCOPED_TRACE("a start after a run that never reached the background");
    churn.start();
    check({"Launch", "event7,event5", {{"v6", "3"}}});
  }
  {
    SCOPED_TRACE("a new build, and the start after it");
    ChurnMeasurement::quit();
    defaults.setObject("VNLQ2", Value("300"));
    churn.start();
    check({"Upgrade", "event2,event5", {{"v11", "1"}, {"v10", "<absent>"}}});
    ChurnMeasurement::quit();
    churn.start();
    check({"Launch", "event5", {{"v11", "2"}, {"v10", "0"}}});
  }
  {
    SCOPED_TRACE("the first day of a new month");
    ChurnMeasurement::quit();
    MoveTo(2027, 4, 1, 8);
    churn.start();
    check({"Launch", "event3,event4,event5", {{"v3", "+1"}, {"v4", "1"}, {"v5", "1"}, {"v8", "Thursday"}}});
  }
  {
    SCOPED_TRACE("a next day in the same month");
    ChurnMeasurement::quit();
    MoveTo(2027, 4, 2, 8);
    churn.start();
    check({"Launch", "event3,event5", {{"v5", "1"}}});
  }
  {
    SCOPED_TRACE("no last use stored");
    ChurnMeasurement::quit();
    defaults.removeObjectForKey("VNLQ5");
    churn.start();
    check({"Launch", "event5", {{"v5", "<absent>"}, {"v4", "2"}}});
  }
  {
    SCOPED_TRACE("a last use in the future");
    ChurnMeasurement::quit();
    defaults.setObject("VNLQ5", Value(Date::now().dateByAddingTimeInterval(10 * 86400)));
    churn.start();
    check({"Launch", "event5", {{"v5", "<absent>"}}});
  }
  {
    SCOPED_TRACE("the screen-view event on page and link hits");
    struct Case {
      bool link;
      std::string events, sent;
    };
    const Case cases[] = {
        {false, "event1", "event1,event6"}, {false, "", "event6"},      {false, "event6", "event6"},
        {true, "event6,event1", "event1"},  {true, "event1,event6", "event1"}, {true, "event6", "<absent>"},
        {true, "event16,event1", "event16,event1"},
    };
    for (const Case& c : cases) {
      m.setEvents(c.events.empty() ? Value() : Value(c.events));
      if (c.link) {
        m.trackLink("u", "o", "n");
      } else {
        m.track();
      }
      EXPECT_EQ(LastHit().value("events"), c.sent) << c.link << " " << c.events;
    }
  }
  Clock::shared().useRealTime();
}

TEST(ChurnMeasurementTest, TextsOfTheModule) {
  EXPECT_EQ(ChurnMeasurement::getDynamicEVar("cVar3"), "D=v3");
  EXPECT_EQ(ChurnMeasurement::getDynamicEVar("cVar11"), "D=v11");
  EXPECT_EQ(ChurnMeasurement::getDynamicEVar("cVar"), std::nullopt);
  const Date d(1800000000);
  EXPECT_EQ(ChurnMeasurement::daysSince(d, d.dateByAddingTimeInterval(86399)), "0");
  EXPECT_EQ(ChurnMeasurement::daysSince(d, d.dateByAddingTimeInterval(86400 * 3 + 5)), "3");
  EXPECT_EQ(ChurnMeasurement::daysSince(d, d.dateByAddingTimeInterval(-1)), "-1");
}

TEST(ChurnMeasurementTest, EveryKindOfStartInAProcessOfItsOwn) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  mira::testkit::AnalyticsCollector collector;
  ASSERT_TRUE(collector.running());
  mira::testkit::ScratchDir dir("mira-churn-");
  std::filesystem::create_directories(dir.path / "Bundle");
  std::ofstream(dir.path / "Bundle" / "Info.json")
      << R"({"CFBundleName": "Mira", "CFBundleShortVersionString": "3.1", "CFBundleVersion": "310"})";
  const pid_t child = analytics_testing::SpawnChild(
      "ChurnMeasurementChild.*", {std::string(kChildVariable) + "=1",
                                  "MIRA_RESOURCES_DIR=" + (dir.path / "Bundle").string(),
                                  std::string(kChurnHostVariable) + "=" + collector.host(),
                                  std::string(kChurnTrustVariable) + "=" + collector.caFile(),
                                  std::string(kChurnCollectorVariable) + "=" + collector.stateDir()},
      -1, /*quiet=*/false);
  EXPECT_EQ(analytics_testing::ExitStatus(child), 0) << "the child's failures are printed above";
}

}  // namespace
