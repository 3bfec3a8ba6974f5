// The tracker: one object however it is reached, its variables and settings, and the hits it makes
// from them (the sender is held in this program, so every hit stays in its queue to be read).
#include "analytics/UsageMeter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalyticsTesting.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Locale.h"

namespace {

using analytics_testing::Hit;
using analytics_testing::ParseHit;
using mira::platform::Value;

class UsageMeterTest : public ::testing::Test {
 protected:
  // Every test uses the same tracker, so this wipes what the test before it left. The lists are
  // cleared first and the defaults set afterwards, because names such as resolution and userAgent
  // are in those lists and would otherwise be removed again.
  void SetUp() override {
    UsageMeter& m = meter();
    for (const auto* list : {&m.accountVarList(), &m.accountConfigList(), &m.lightVarList()}) {
      for (const auto& name : *list) m.setAccountVarForKey(nullptr, name);
    }
    m.setAccountVarForKey(nullptr, "lightTrackVars");
    m.setAccountVarForKey(nullptr, "account");
    m.setVisitorID(m.getDefaultVisitorID());
    m.setUserAgent(m.getDefaultUserAgent());
    m.setCharSet("UTF-8");
    m.setResolution("1024x768");
    m.setColorDepth("24");
    m.setAccount("suite1");
    m.setTrackingServer("localhost:8445");
    m.setSsl(false);
    m.setLinkLeaveQueryString(false);
    m.setUsePlugins(false);
    m.setTrackOffline(false);
    m.setTimestamp(0);
    m.setContextData(std::nullopt);
    m.setRetrieveLightData(std::nullopt);
    m.setTimeZoneAndLocale("Etc/GMT-1", "en_US");
  }
  static UsageMeter& meter() { return UsageMeter::getInstance(); }
  static size_t queued() { return meter().sender().queuedMessages().size(); }
  // The hit the last track made (fails when it made none).
  static Hit lastHit(size_t before) {
    // The count is checked with EXPECT because ASSERT can't be used in a function that returns a
    // value. The test therefore runs on after a mismatch, and the empty check keeps back() from
    // being called on an empty queue.
    auto queue = meter().sender().queuedMessages();
    EXPECT_EQ(queue.size(), before + 1) << "one hit is queued";
    if (queue.empty()) return {};
    return ParseHit(queue.back().url);
  }
};

TEST_F(UsageMeterTest, OneTrackerWhateverTheRouteAndASecondSetUpChangesNothing) {
  UsageMeter& a = UsageMeter::getInstance();
  a.setPageName("Kept");
  a.setProp(7, "seven");
  // Setting up again must neither replace the object nor wipe its variables: the page name and
  // prop 7 set just before are still there afterwards.
  a.init();
  EXPECT_EQ(&UsageMeter::getInstance(), &a);
  EXPECT_EQ(a.pageName(), "Kept");
  EXPECT_EQ(a.prop(7), "seven");
  EXPECT_EQ(a.version(), "QZV-2.2.0");
  EXPECT_EQ(a.offlineLimit(), 1000u);
  // The sender holds its hits until its owner lets it send.
  EXPECT_TRUE(a.sender().held());
}

// The positions follow from the group sizes: 13 + 12 = 25 is where the props start, 25 + 75 = 100
// the cVars, 175 the hierarchies, 180 the lists and 183 the last eight. The order matters because
// hits write their pairs in it.
TEST_F(UsageMeterTest, TheListsKeepTheirOrder) {
  const auto& required = meter().requiredVarList();
  ASSERT_EQ(required.size(), 13u);
  EXPECT_EQ(required.front(), "dynamicVariablePrefix");
  EXPECT_EQ(required.back(), "timestamp");
  const auto& all = meter().accountVarList();
  ASSERT_EQ(all.size(), 13u + 12u + 75u + 75u + 5u + 3u + 8u);
  // The name timestamp ends the required list and also opens the next group, at 12 and 13. This is
  // why an offline hit carries ts twice.
  EXPECT_EQ(all[13], "timestamp");
  EXPECT_EQ(all[24], "retrieveLightProfiles");
  EXPECT_EQ(all[25], "prop1");
  EXPECT_EQ(all[100], "cVar1");
  EXPECT_EQ(all[175], "hier1");
  EXPECT_EQ(all[180], "list1");
  EXPECT_EQ(all[183], "resolution");
  EXPECT_EQ(all.back(), "deleteLightProfiles");
  EXPECT_EQ(meter().lightVarList().size(), 9u + 150u);
  EXPECT_EQ(meter().accountConfigList().back(), "userAgent");
  EXPECT_EQ(meter().lightRequiredVarList()[2], "cookieDomainPeriods");
}

TEST_F(UsageMeterTest, TheVisitorIdIsStoredOnceAndReadBackInTheNextRun) {
  const std::string id = meter().getDefaultVisitorID();
  // The identifier is 36 upper-case hexadecimal digits without dashes. Asking again must return
  // the same one instead of making another.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find('-'), std::string::npos);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(meter().getDefaultVisitorID(), id);
  // The next run reads the defaults file afresh.
  mira::platform::UserDefaults nextRun(mira::platform::UserDefaults::Standard().path());
  EXPECT_EQ(nextRun.stringForKey(UsageMeter::kVisitorIDKey), id);
}

// Null and a wrong kind are treated differently: null removes the variable, while a number or a
// dictionary leaves the old text in place. The number 12 is not turned into "12".
TEST_F(UsageMeterTest, SettersTakeTextRemoveOnNullAndIgnoreOtherKinds) {
  UsageMeter& m = meter();
  m.setPageName("Home");
  m.setPageName(Value(int64_t{12}));
  EXPECT_EQ(m.pageName(), "Home");
  m.setPageName(Value(Value::Dictionary{}));
  EXPECT_EQ(m.pageName(), "Home");
  m.setPageName(nullptr);
  EXPECT_EQ(m.pageName(), std::nullopt);
  // The numbered setter writes the variable whose name ends in that number, so it can be read back
  // by name as cVar12.
  m.setCVar(12, "v12");
  EXPECT_EQ(m.accountVar("cVar12"), "v12");
}

TEST_F(UsageMeterTest, ThrottleDelayIsGivenInMillisecondsAndKeptInSeconds) {
  UsageMeter& m = meter();
  // The 1000 milliseconds become 1.0 second in the sender, and the getter turns them back into
  // 1000.
  m.setOfflineThrottleDelay(1000);
  EXPECT_DOUBLE_EQ(m.sender().throttleDelay(), 1.0);
  EXPECT_DOUBLE_EQ(m.OfflineThrottleDelay(), 1000);
  // Zero and negative delays are ignored, so the delay set before them still holds.
  m.setOfflineThrottleDelay(0);
  m.setOfflineThrottleDelay(-5);
  EXPECT_DOUBLE_EQ(m.sender().throttleDelay(), 1.0);
}

// The props, cVars, hierarchies, lists, events and channel go. The page name, server and account
// stay, so they need not be set again for the next page.
TEST_F(UsageMeterTest, ClearVarsRemovesThePerPageVariablesOnly) {
  UsageMeter& m = meter();
  m.setProp(7, "p");
  m.setCVar(3, "v");
  m.setHier(2, "h");
  m.setList(1, "l");
  m.setEvents("event1");
  m.setChannel("ch");
  m.setPageName("Home");
  m.setServer("srv");
  m.clearVars();
  for (const char* gone : {"prop7", "cVar3", "hier2", "list1", "events", "channel"}) {
    EXPECT_EQ(m.accountVar(gone), std::nullopt) << gone;
  }
  EXPECT_EQ(m.pageName(), "Home");
  EXPECT_EQ(m.server(), "srv");
  EXPECT_EQ(m.account(), "suite1");
}

// A delegate that chains the one it replaces.
struct ChainingDelegate : UsageMeterDelegate {
  UsageMeterDelegate* sub = nullptr;
  bool respondsToSetSubDelegate() const override { return true; }
  void setSubDelegate(UsageMeterDelegate* d) override { sub = d; }
};
// Counts its calls and sets prop 9 from inside the tracking call, so a test can see both whether
// the change reaches the hit and whether it lasts.
struct PlainDelegate : UsageMeterDelegate {
  int calls = 0;
  bool respondsToDoPlugins() const override { return true; }
  void usageMeterDoPlugins(UsageMeter& m) override {
    ++calls;
    m.setProp(9, "from plug-in");
  }
};

TEST_F(UsageMeterTest, ADelegateThatChainsKeepsTheOneBeforeItAndPlugInsChangeOnlyTheirHit) {
  // Delegates outlive the tracker's reference to them.
  static PlainDelegate plain;
  static ChainingDelegate chaining;
  UsageMeter& m = meter();
  m.setDelegate(&plain);
  // The set-up turned plug-ins off, and the delegate's plug-in call depends on this switch. After
  // the test the tracker still refers to the chaining delegate; the set-up resets the switch, not
  // the delegate.
  m.setUsePlugins(true);
  const size_t before = queued();
  m.track();
  EXPECT_EQ(plain.calls, 1);
  EXPECT_EQ(lastHit(before).value("c9"), "from plug-in");
  EXPECT_EQ(m.prop(9), std::nullopt) << "the plug-in's change lasts for its hit only";
  m.setDelegate(&chaining);
  EXPECT_EQ(m.delegate(), &chaining);
  // The tracker hands the delegate being replaced to the new one, which can then pass calls on to
  // it.
  EXPECT_EQ(chaining.sub, &plain);
}

TEST_F(UsageMeterTest, AnOfflinePageHitCarriesItsPairsInListOrder) {
  UsageMeter& m = meter();
  m.setTrackOffline(true);
  m.setPageName("Home");
  m.setProp(5, "iPad");
  const size_t before = queued();
  m.track();
  const Hit h = lastHit(before);
  // The pairs come in list order and not in the order of the setter calls. The two ts pairs come
  // from the doubled timestamp name and must hold the same value, which the next line checks.
  EXPECT_EQ(h.keys(), (std::vector<std::string>{"vid", "ce", "pageName", "ts", "ts", "c5", "s", "c"}));
  EXPECT_EQ(h.pairs[3].second, h.pairs[4].second);
  EXPECT_EQ(h.value("pageName"), "Home");
  EXPECT_EQ(h.value("c5"), "iPad");
  EXPECT_EQ(h.value("s"), "1024x768");
  EXPECT_EQ(h.scheme, "http");
  EXPECT_EQ(h.host, "localhost:8445");
  EXPECT_EQ(h.suites, "suite1");
  EXPECT_EQ(h.version, "QZV-2.2.0");
  // One leading character is skipped before the number is read, so at least two are needed;
  // std::stol throws on empty text.
  ASSERT_GE(h.cacheBuster.size(), 2u);
  const long buster = std::stol(h.cacheBuster.substr(1));
  EXPECT_TRUE(buster >= 1 && buster <= 100000000) << h.cacheBuster;
  EXPECT_EQ(m.sender().queuedMessages().back().headers,
            (mira::net::HeaderList{{"User-Agent", m.getDefaultUserAgent()}}));
}

// A link hit sends a variable only if linkTrackVars names it, so prop 2 is left out in both cases.
// Events need two permissions: the word events in linkTrackVars, and the event itself in
// linkTrackEvents. With both given, "event1,event2" shrinks to "event2".
TEST_F(UsageMeterTest, LinkHitsCarryOnlyTheirTrackedVariablesAndEvents) {
  struct Case {
    std::string trackVars;
    bool events;  // whether events (filtered to event2) is sent
  };
  for (const Case& c : {Case{"prop1", false}, Case{"prop1,events", true}}) {
    SCOPED_TRACE(c.trackVars);
    UsageMeter& m = meter();
    m.setLinkTrackVars(c.trackVars);
    m.setLinkTrackEvents("event2");
    m.setProp(1, "one");
    m.setProp(2, "two");
    m.setEvents("event1,event2");
    const size_t before = queued();
    m.trackLink("a", "custom", "b");
    const Hit h = lastHit(before);
    EXPECT_EQ(h.value("pe"), "lnk_o");
    EXPECT_EQ(h.value("pev1"), "a");
    EXPECT_EQ(h.value("pev2"), "b");
    EXPECT_EQ(h.value("c1"), "one");
    EXPECT_FALSE(h.has("c2"));
    EXPECT_EQ(h.value("events"), c.events ? "event2" : "<absent>");
    // The link variables belong to one hit. If they stayed set, the next page hit would look like
    // a link hit too.
    for (const char* gone : {"linkURL", "linkType", "linkName", "pe"}) EXPECT_EQ(m.accountVar(gone), std::nullopt) << gone;
  }
}

// Everything from the question mark on is dropped by default, so "a/b?x=1" is sent as "a/b". The
// link type "d" gives lnk_d, where "custom" in the test above gives lnk_o.
TEST_F(UsageMeterTest, ALinkUrlLosesItsQueryUnlessToldToKeepIt) {
  for (bool keep : {false, true}) {
    meter().setLinkLeaveQueryString(keep);
    const size_t before = queued();
    meter().trackLink("a/b?x=1", "d", "n");
    const Hit h = lastHit(before);
    EXPECT_EQ(h.value("pev1"), keep ? "a/b?x=1" : "a/b");
    EXPECT_EQ(h.value("pe"), "lnk_d");
  }
}

TEST_F(UsageMeterTest, HierarchiesAreCutTo255Characters) {
  // The lengths lie on both sides of the limit: 300 and 256 are cut to 255, while 255 and 10 pass
  // unchanged.
  for (size_t length : {300u, 256u, 255u, 10u}) {
    meter().setHier(1, std::string(length, 'h'));
    const size_t before = queued();
    meter().track();
    EXPECT_EQ(lastHit(before).value("h1").size(), std::min<size_t>(length, 255)) << length;
  }
}

// A store time of 30 adds mtss, and a store time of 0 leaves it out. Offline, the hit holds just
// the profile and the timestamp, without mtss, ce or c3, even with a store time of 30.
TEST_F(UsageMeterTest, LightHitsCarryTheirStoreTimeOnlyWhenItMeansSomething) {
  struct Case {
    bool offline;
    int64_t storeFor;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {false, 30, {"ce", "mtp", "mtss", "c3"}},
      {false, 0, {"ce", "mtp", "c3"}},
      {true, 30, {"mtp", "ts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offline) + " " + std::to_string(c.storeFor));
    meter().setTrackOffline(c.offline);
    meter().setProp(3, "p");
    meter().setContextData(Value::Dictionary{{"k", Value("v")}});
    const size_t before = queued();
    meter().trackLight("profile", c.storeFor);
    const Hit h = lastHit(before);
    EXPECT_EQ(h.keys(), c.keys);
    EXPECT_EQ(h.value("mtp"), "profile");
    EXPECT_NE(h.query.find("&c.&k=v&.c"), std::string::npos) << "the context-data block stays";
    // The profile is a variable of that one hit and is gone afterwards, so the next track is an
    // ordinary page hit.
    EXPECT_EQ(meter().lightProfileID(), std::nullopt);
  }
  // A page hit never carries the light variables.
  meter().setLightStoreForSeconds("30");
  const size_t before = queued();
  meter().track();
  EXPECT_FALSE(lastHit(before).has("mtss"));
}

// Dots in a key become nested groups, and keys with the same start share one: a.b and a.c give a
// single group a holding b=1 and c=2. Context data passed as an override also stays in the
// tracker, so the second track sends it without being given it again.
TEST_F(UsageMeterTest, ContextDataIsSentAsNestedGroupsWithEveryLaterHit) {
  const size_t before = queued();
  meter().track(UsageMeter::Overrides{
      {"contextData", Value(Value::Dictionary{{"a.b", Value("1")}, {"a.c", Value("2")}, {"x", Value(int64_t{3})}})}});
  Hit h = lastHit(before);
  EXPECT_NE(h.query.find("&c.&a.&b=1&c=2&.a&.c"), std::string::npos) << h.query;
  EXPECT_EQ(h.query.find("x="), std::string::npos) << "a value that is not text is left out";
  meter().track();
  h = lastHit(before + 1);
  EXPECT_NE(h.query.find("&c.&a.&b=1&c=2&.a&.c"), std::string::npos) << "the tracker keeps its context data";
  EXPECT_EQ(UsageMeterHelpers::serializeToQueryString({{"a.media.name", Value("x y")}}, std::nullopt),
            "&a.&media.&name=x%20y&.media&.a");
}

// Without a namespace, the first suite of the account is used, with dots and underscores turned
// into dashes: "my_suite.one,other" gives "my-suite-one". DC2 and 122 both select 122, while dc1
// and an empty data centre select 112. A namespace, when set, wins over the account.
TEST_F(UsageMeterTest, TheDefaultHostIsFormedFromTheAccountAndDataCentre) {
  struct Case {
    std::string ns, account, dc, host;
  };
  const Case cases[] = {
      {"", "my_suite.one,other", "DC2", "my-suite-one.122." + std::string(UsageMeter::kCollectionDomain)},
      {"", "my_suite.one,other", "122", "my-suite-one.122." + std::string(UsageMeter::kCollectionDomain)},
      {"", "suite", "dc1", "suite.112." + std::string(UsageMeter::kCollectionDomain)},
      {"space", "suite", "", "space.112." + std::string(UsageMeter::kCollectionDomain)},
  };
  for (const Case& c : cases) {
    // The host is formed only when no tracking server is set, and the set-up sets one.
    meter().setTrackingServer(nullptr);
    meter().setVisitorNamespace(c.ns.empty() ? Value() : Value(c.ns));
    meter().setAccount(c.account);
    meter().setDc(c.dc);
    const size_t before = queued();
    meter().track();
    const Hit h = lastHit(before);
    EXPECT_EQ(h.host, c.host);
    // Only the host uses the shortened, cleaned name; the hit itself still names the whole
    // account, including the second suite.
    EXPECT_EQ(h.suites, c.account);
  }
  // Secure hits go to the secure server when one is set.
  meter().setTrackingServer("plain.example:80");
  meter().setTrackingServerSecure("secure.example:443");
  meter().setSsl(true);
  const size_t before = queued();
  meter().track();
  const Hit h = lastHit(before);
  EXPECT_EQ(h.scheme + " " + h.host, "https secure.example:443");
}

// An account or host that can't be placed in the URL as it stands stops the hit before it is
// queued. The referrer must survive such a call, so that it isn't lost with a hit that was never
// made.
TEST_F(UsageMeterTest, NoHitWithoutAUsableAccountOrHost) {
  struct Case {
    std::string account, server;
  };
  const Case cases[] = {
      {"", "localhost:8445"},                 // no report suite: the referrer stays
      {"suite/../x", "localhost:8445"},       // characters a URL path cannot carry as they stand
      {"suite1", "evil.example/path?x="},     // a host with a path
      {"suite1", "user@host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + " " + c.server);
    meter().setAccount(c.account.empty() ? Value() : Value(c.account));
    meter().setTrackingServer(c.server);
    meter().setReferrer("ref");
    const size_t before = queued();
    meter().track();
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(meter().referrer(), "ref");
  }
}

TEST_F(UsageMeterTest, TheTimeParameterIsLocalTimeWithWeekdayAndZone) {
  // 3 March 2027, 09:05:07 at GMT+1 (a Wednesday; en_US weeks start on Sunday).
  const double epoch = mira::platform::dateFromComponents({2027, 3, 3, 9, 5, 7}, "Etc/GMT-1").timeIntervalSince1970();
  // The parts are day, month counted from 0, year, time without leading zeros, weekday and zone in
  // minutes. March is therefore 2 and Wednesday 3. Etc/GMT-1 lies one hour east of Greenwich,
  // despite its sign, and is written as -60.
  EXPECT_EQ(meter().formattedTimeParameter(epoch), "3/2/2027 9:5:7 3 -60");
  meter().setTimestamp(static_cast<uint64_t>(epoch));
  const size_t before = queued();
  meter().track();
  const Hit h = lastHit(before);
  // The time must open the query, which is what the search at position 0 checks. Spaces and colons
  // are escaped and the slashes stay.
  EXPECT_EQ(h.query.rfind("t=3/2/2027%209%3A5%3A7%203%20-60&", 0), 0u) << h.query;
  EXPECT_EQ(h.value("ts"), std::to_string(static_cast<uint64_t>(epoch)));
  // A Sunday is 7, a Monday 1; a zone west of GMT is positive.
  meter().setTimeZoneAndLocale("Etc/GMT+5", "en_US");
  const double sunday = mira::platform::dateFromComponents({2027, 3, 7, 23, 0, 0}, "Etc/GMT+5").timeIntervalSince1970();
  EXPECT_EQ(meter().formattedTimeParameter(sunday), "7/2/2027 23:0:0 7 300");
  // One hour after 23:00 on Sunday the 7th is midnight on Monday the 8th, so the weekday goes from
  // 7 back to 1.
  EXPECT_EQ(meter().formattedTimeParameter(sunday + 3600), "8/2/2027 0:0:0 1 300");
}

TEST_F(UsageMeterTest, ValuesAreEscapedAndThePageNameDefaultsToTheApplication) {
  meter().setPageName(nullptr);
  meter().setChannel("a b&c=d/é+");
  const size_t before = queued();
  meter().track();
  const Hit h = lastHit(before);
  EXPECT_EQ(h.value("pageName"), meter().getApplicationID());
  EXPECT_EQ(h.value("ch"), "a b&c=d/é+");
  // Escaping works on UTF-8 bytes, so é becomes the two codes %C3%A9. The slash is left alone,
  // while the plus sign is escaped because many readers of a query take it for a space.
  EXPECT_NE(h.query.find("&ch=a%20b%26c%3Dd/%C3%A9%2B"), std::string::npos) << h.query;
}

TEST_F(UsageMeterTest, TheDefaultUserAgentNamesDeviceSystemLocaleAndApplication) {
  const auto& device = mira::platform::DeviceProfile::current();
  std::string version = device.systemVersion;
  // Dots in the system version become underscores and underscores in the locale become dashes, so
  // en_US is written en-US.
  for (char& c : version) c = c == '.' ? '_' : c;
  std::string locale = mira::platform::Locale::currentLocaleIdentifier();
  for (char& c : locale) c = c == '_' ? '-' : c;
  EXPECT_EQ(meter().getDefaultUserAgent(), "Mozilla/5.0 (" + device.model + "; U; CPU iPhone OS " + version +
                                               " like Mac OS X; " + locale + ") " + meter().getApplicationID());
}

TEST_F(UsageMeterTest, TheRequestLogShowsEachPartUnescapedOnALineOfItsOwn) {
  // The first line repeats the address still escaped. It is then split at each ampersand and every
  // piece unescaped, so a%20b is shown as "a b".
  EXPECT_EQ(UsageMeter::logRequest("http://h/p?QSB=1&pageName=a%20b&QSE=1"),
            "\nUsageMeter Debug: http://h/p?QSB=1&pageName=a%20b&QSE=1\n\thttp://h/p?QSB=1\n\tpageName=a b\n\tQSE=1");
}

TEST(UsageMeterHelpersTest, EscapingKeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(UsageMeterHelpers::urlEncodeString("aZ9-._*/@"), "aZ9-._*/@");
  EXPECT_EQ(UsageMeterHelpers::urlEncodeString("'~?:=&;$!(),+ %#\""), "%27%7E%3F%3A%3D%26%3B%24%21%28%29%2C%2B%20%25%23%22");
  // The second argument names the characters to escape. This set leaves = and & alone, so light
  // data keeps its pairs.
  EXPECT_EQ(UsageMeterHelpers::urlEncodeString("a=b&c", UsageMeterHelpers::kLightDataEscapedCharacters), "a=b&c");
  EXPECT_EQ(UsageMeterHelpers::unescape("%C3%A9%20x"), "é x");
  // Text that can't be decoded gives an empty result, not a partial one. This covers bad digits, a
  // lone percent sign and bytes that are not whole UTF-8: %C3 starts a two-byte character that
  // never ends.
  EXPECT_EQ(UsageMeterHelpers::unescape("%zz"), "");
  EXPECT_EQ(UsageMeterHelpers::unescape("%C3"), "");
  EXPECT_EQ(UsageMeterHelpers::unescape("%"), "");
  // A minus sign needs a digit after it, and a decimal point is refused. Leading zeros pass in
  // "007", but "00" does not count as a number.
  for (const char* yes : {"0", "7", "75", "-3", "007"}) EXPECT_TRUE(UsageMeterHelpers::isNumber(yes)) << yes;
  for (const char* no : {"", "00", "x1", "1x", "-", "1.5"}) EXPECT_FALSE(UsageMeterHelpers::isNumber(no)) << no;
}

TEST(UsageMeterHelpersTest, LaterKeysOverwriteAndNodesWriteTheirValueBeforeTheirGroup) {
  // The filter is a list with a comma at both ends, so a name matches only as a whole; skip.me is
  // not in it and drops out. A node may have both a value and children: a=top is written before
  // the group a opens, and b=1 before the group b.
  const auto tree = UsageMeterHelpers::treeFromDictionary(
      {{"a", Value("top")}, {"a.b", Value("1")}, {"a.b.c", Value("2")}, {"skip.me", Value("3")}}, std::string(",a,a.b,a.b.c,"));
  EXPECT_EQ(UsageMeterHelpers::serializeToQueryStringFromDictionary(tree), "&a=top&a.&b=1&b.&c=2&.b&.a");
}

}  // namespace
