// The recording analytics front end: hits kept in order, the allowed-events filter of dictionary
// hits, and the log file named by MIRA_ANALYTICS_LOG.
#include "analytics/QorAnalytics.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(QorAnalyticsTest, HitsAreKeptInOrderAndOnlyAllowedDictionaryEventsPass) {
  // The instance is shared by the whole process, so it is cleared first; the indexes checked below
  // count from this test's own hits.
  QorAnalytics& a = QorAnalytics::shared();
  a.clearTracked();
  const auto& k = a.constants();
  const auto log = std::filesystem::temp_directory_path() / ("mira-analytics-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(log);
  ::setenv("MIRA_ANALYTICS_LOG", log.c_str(), 1);
  a.track("Opened\tthing");
  // Neither this name nor the dictionary without a page name gets through the filter, and neither
  // leaves an entry, so the crash event below is hit 1.
  a.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), "Not an allowed event"}});
  a.trackEventDataInDict({{"no page name", "x"}});
  a.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_ITUNES_CORE_DATA_CRASH()},
                          {k.get_PROP_CORE_DATA_SAVE_EXCEPTION(), "disk full"}});
  a.trackDeviceInfo();
  a.checkAndUpdateOptInState();
  ::unsetenv("MIRA_ANALYTICS_LOG");
  // The variable is gone by now: this hit is still recorded in memory but adds no line to the
  // file.
  a.track("not logged");

  // The recorded name keeps its tab. In the file a tab separates the pairs of a hit, so there the
  // one inside the name becomes a space.
  EXPECT_EQ(a.tracked(), (std::vector<std::string>{"Opened\tthing", "Mira: iTunes Core Data Crash", "Mira: Device Info",
                                                   "not logged"}));
  EXPECT_EQ(a.hits()[1].at("prop31"), "disk full");
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_EQ(text.str(),
            "pageName=Opened thing\n"
            "pageName=Mira: iTunes Core Data Crash\tprop31=disk full\n"
            "pageName=Mira: Device Info\n");
  std::filesystem::remove(log);
  a.clearTracked();
  EXPECT_TRUE(a.tracked().empty());
}

}  // namespace
