// The services manager's documents-streaming requests and its sign-out, with a signed-in account on
// the reference server and the conversion facade answered by the test: the streaming switch with
// its notifications and its restored state, the preferences answers (states counted as not
// enabled, the automatic-upload hour on the virtual clock, failures that count as refusals, a late
// answer after sign-out), the anonymous cohort from the server, the visibility, a public link
// whose sign-in is given up, and what sign-out leaves.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"

#include "ServicesManagerServerFixture.h"

namespace services_manager_streaming_test {

using namespace services_manager_test;
using mira::platform::Clock;
using mira::platform::Date;

// The conversion facade as the test answers it: writes succeed or fail as told, reads answer the
// flags given or an error, at once or when released.
class FakeMKFL : public SVMKFLServicesManager {
 public:
  struct Prefs {
    bool visible = false, enabled = false, autoUpload = false;
  };
  void getUsersQSFPrefsWithSuccess(std::function<void(bool, bool, bool)> success, Failure failure) override {
    ++gets;
    auto answer = [success, failure, prefs = prefs, error = getError] {
      if (error) {
        if (failure) failure(*error);
      } else if (success) {
        success(prefs.visible, prefs.enabled, prefs.autoUpload);
      }
    };
    if (hold) held.push_back(answer);
    else answer();
  }
  void putUsersQSFPrefs(const Value& value, std::function<void()> success, Failure failure) override {
    puts.push_back(value);
    auto answer = [success, failure, error = putError] {
      if (error) {
        if (failure) failure(*error);
      } else if (success) {
        success();
      }
    };
    if (holdPuts) heldPuts.push_back(answer);
    else answer();
  }
  void signOut() override { ++signOuts; }

  Prefs prefs;
  std::optional<Error> getError, putError;
  bool hold = false, holdPuts = false;
  std::deque<std::function<void()>> held, heldPuts;
  int gets = 0, signOuts = 0;
  std::vector<Value> puts;
};

class TrackingManager : public SVServicesManager {
 public:
  void trackQSFEnabled() override { ++enabledSeen; }
  int enabledSeen = 0;
};

class SVServicesManagerStreamingTest : public SVServicesManagerServerTest {
 protected:
  void SetUp() override {
    SVServicesManagerServerTest::SetUp();
    tracking = mira::platform::make<TrackingManager>();
    manager = tracking;
    auto owned = std::make_unique<FakeMKFL>();
    mkfl = owned.get();
    manager->setMKFLServicesManager(std::move(owned));
    Application::shared().becomeActive();
    SignIn();
  }
  void TearDown() override {
    Clock::shared().useRealTime();
    server.clearFaults();
    auth.setSignInPresenter(nullptr);
    tracking = nullptr;
    SVServicesManagerServerTest::TearDown();
  }
  using Application = mira::platform::Application;

  struct Outcome {
    bool succeeded = false;
    std::optional<Error> error;
    bool heard() const { return succeeded || error; }
  };
  Outcome Streaming(bool on) {
    Outcome o;
    manager->updateDocumentsStreamingStatus(on, [&o] { o.succeeded = true; }, [&o](const Error& e) { o.error = e; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.heard(); }));
    return o;
  }
  Outcome Fetch() {
    Outcome o;
    manager->fetchUsersQSFPrefsWithSuccess([&o] { o.succeeded = true; }, [&o](const Error& e) { o.error = e; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.heard(); }));
    return o;
  }

  Ref<TrackingManager> tracking;
  FakeMKFL* mkfl = nullptr;
};

TEST_F(SVServicesManagerStreamingTest, TurningStreamingOnOrOffSettlesOrRestoresTheState) {
  BBPrefs& prefs = BBPrefs::shared();
  ASSERT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
  struct Step {
    bool on;
    bool fails;
    std::vector<int> states;  // announced, in order
  } steps[] = {
      {true, true, {SVServicesManager::EnablingInProgress, SVServicesManager::Disabled}},
      {true, false, {SVServicesManager::EnablingInProgress, SVServicesManager::Enabled}},
      {false, true, {SVServicesManager::DisablingInProgress, SVServicesManager::Enabled}},
      {false, false, {SVServicesManager::DisablingInProgress, SVServicesManager::Disabled}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.on) + (step.fails ? " failing" : ""));
    mkfl->putError = step.fails ? std::optional(sv::ServicesError(500)) : std::nullopt;
    mkfl->puts.clear();
    std::vector<int> seen;
    auto observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr,
        [&](const auto&) { seen.push_back(manager->qsfDocumentsStreamingEnabledState()); });
    const Outcome o = Streaming(step.on);
    mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
    EXPECT_EQ(o.succeeded, !step.fails);
    EXPECT_EQ(seen, step.states);
    ASSERT_EQ(mkfl->puts.size(), 1u);
    EXPECT_EQ(mkfl->puts[0], Value(Value::Dictionary{{"enabled", step.on}}));
    EXPECT_EQ(prefs.get_qsfDocumentsStreamingEnabled(), step.states.back() == SVServicesManager::Enabled);
  }
  EXPECT_TRUE(prefs.get_qsfDocumentsStreamingEnabledEver());
  // The state it already has: nothing announced.
  Counter status(SVServicesManager::notificationDocumentsStreamingStatusChanged());
  manager->setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  EXPECT_EQ(status.count, 0);
  // Offline the gate fails and the state is restored too.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  mkfl->puts.clear();
  const Outcome offline = Streaming(true);
  ASSERT_TRUE(offline.error);
  EXPECT_EQ(offline.error->code, SVServicesConstants::servicesErrorCode_networkFailure());
  EXPECT_TRUE(mkfl->puts.empty());
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
}

TEST_F(SVServicesManagerStreamingTest, PreferencesAnswersChangeOnlyWhatDiffers) {
  // While a change of the switch is under way an answer leaves the state to that change's own
  // answer, whatever it says of the switch.
  for (int state : {SVServicesManager::EnablingInProgress, SVServicesManager::DisablingInProgress}) {
    for (const bool enabled : {false, true}) {
      manager->setQsfDocumentsStreamingEnabledState(state);
      mkfl->prefs = {false, enabled, false};
      EXPECT_TRUE(Fetch().succeeded);
      EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), state) << enabled;
    }
  }
  EXPECT_EQ(tracking->enabledSeen, 0);
  manager->setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  // Enabled on the service: recorded once, stored with the other flags.
  Counter visibility(SVServicesManager::notificationQsfVisibilityChanged());
  mkfl->prefs = {true, true, true};
  EXPECT_TRUE(Fetch().succeeded);
  EXPECT_EQ(tracking->enabledSeen, 1);
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Enabled);
  EXPECT_TRUE(manager->qsfUIVisible());
  EXPECT_TRUE(BBPrefs::shared().get_qsfAutoUploadAllowed());
  EXPECT_EQ(visibility.count, 1);
  EXPECT_TRUE(Fetch().succeeded);
  EXPECT_EQ(tracking->enabledSeen, 1);
  EXPECT_EQ(visibility.count, 1);

  // Failures: a missing network, or a URL-loading error other than a time-out, keep the flag; any
  // other counts as a refusal of automatic uploads.
  struct Case {
    const char* what;
    Error error;
    bool refuses;
  } cases[] = {
      {"no network", sv::NetworkError(1), false},
      {"not connected", Error{mira::net::kURLErrorDomain, -1009, {}}, false},
      {"timed out", Error{mira::net::kURLErrorDomain, -1001, {}}, true},
      {"refused by the service", sv::ServicesError(500), true},
      {"signed out on the way", sv::NetworkError(0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BBPrefs::shared().set_qsfAutoUploadAllowed(true);
    BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
    mkfl->getError = c.error;
    const Outcome o = Fetch();
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, c.error.code);
    EXPECT_EQ(BBPrefs::shared().get_qsfAutoUploadAllowed(), !c.refuses);
    EXPECT_EQ(BBPrefs::shared().get_qsfAutoUploadNotAllowedTimeStamp().has_value(), c.refuses);
  }
}

// An answer to a request sent before this device wrote a flag keeps what it wrote for that flag
// (the service may have read its flags before the write reached it); the other flags are stored.
TEST_F(SVServicesManagerStreamingTest, AnAnswerSentBeforeAWriteKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    std::function<void()> write;
    bool enabled, visible;  // stored in the end
  } cases[] = {
      {"the switch turned off", [&] { EXPECT_TRUE(Streaming(false).succeeded); }, false, true},
      {"the interface hidden", [&] {
         bool done = false;
         manager->updateUIVisibleStatus(false, [&] { done = true; }, [&](const Error&) { done = true; });
         EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
       }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager->setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
    manager->setQsfUIVisible(false);
    BBPrefs::shared().set_qsfAutoUploadAllowed(false);
    BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
    mkfl->hold = true;
    mkfl->prefs = {true, true, true};  // the service's flags when it read the request
    Outcome o;
    manager->fetchUsersQSFPrefsWithSuccess([&o] { o.succeeded = true; }, [&o](const Error& e) { o.error = e; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return !mkfl->held.empty(); }));
    mkfl->hold = false;
    c.write();
    mkfl->held.front()();
    mkfl->held.clear();
    EXPECT_TRUE(o.succeeded);
    EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), c.enabled ? SVServicesManager::Enabled : SVServicesManager::Disabled);
    EXPECT_EQ(manager->qsfUIVisible(), c.visible);
    EXPECT_TRUE(BBPrefs::shared().get_qsfAutoUploadAllowed());
    // A request sent after the write stores what it answers.
    mkfl->prefs = {!c.visible, !c.enabled, true};
    EXPECT_TRUE(Fetch().succeeded);
    EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), c.enabled ? SVServicesManager::Disabled : SVServicesManager::Enabled);
    EXPECT_EQ(manager->qsfUIVisible(), !c.visible);
  }
}

// Two writes of one flag under way at once may be answered in either order: the earlier one's late
// answer leaves what the later one stored.
TEST_F(SVServicesManagerStreamingTest, AWriteAnsweredAfterALaterWriteOfTheSameFlagLeavesTheLaterValue) {
  manager->setQsfUIVisible(false);
  manager->setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  mkfl->holdPuts = true;
  bool firstVisibility = false;
  manager->updateUIVisibleStatus(true, [&] { firstVisibility = true; }, nullptr);
  Outcome firstSwitch;
  manager->updateDocumentsStreamingStatus(true, [&] { firstSwitch.succeeded = true; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return mkfl->heldPuts.size() == 2; }));
  mkfl->holdPuts = false;
  bool secondVisibility = false;
  manager->updateUIVisibleStatus(false, [&] { secondVisibility = true; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return secondVisibility; }));
  EXPECT_TRUE(Streaming(false).succeeded);
  for (auto& answer : mkfl->heldPuts) answer();
  mkfl->heldPuts.clear();
  ASSERT_TRUE(RunMainLoopUntil([&] { return firstVisibility && firstSwitch.succeeded; }));
  EXPECT_FALSE(manager->qsfUIVisible());
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
}

TEST_F(SVServicesManagerStreamingTest, AutomaticUploadsWaitAnHourAfterARefusal) {
  Clock& clock = Clock::shared();
  clock.useVirtualTime(Date::now().timeIntervalSince1970());
  mkfl->prefs = {false, false, false};
  mkfl->getError = std::nullopt;
  ASSERT_TRUE(Fetch().succeeded);
  manager->setQsfAutoUploadAllowed(false);
  const double refused = Date::now().timeIntervalSince1970();
  // The service's YES 10 minutes after the NO is ignored; 61 minutes after, it is stored.
  mkfl->prefs.autoUpload = true;
  clock.advance(10 * 60 * 1000.0);
  EXPECT_TRUE(Fetch().succeeded);
  EXPECT_FALSE(BBPrefs::shared().get_qsfAutoUploadAllowed());
  clock.advance(51 * 60 * 1000.0);
  EXPECT_TRUE(Fetch().succeeded);
  EXPECT_TRUE(BBPrefs::shared().get_qsfAutoUploadAllowed());
  EXPECT_EQ(BBPrefs::shared().get_qsfAutoUploadNotAllowedTimeStamp()->timeIntervalSince1970(), refused);

  // Reading the flag while it is NO asks again only once the NO is an hour old.
  mkfl->prefs.autoUpload = false;
  manager->setQsfAutoUploadAllowed(false);
  const int gets = mkfl->gets;
  clock.advance(30 * 60 * 1000.0);
  EXPECT_FALSE(manager->qsfAutoUploadAllowed());
  RunFor(0.3);
  EXPECT_EQ(mkfl->gets, gets);
  clock.advance(90 * 60 * 1000.0);
  mkfl->hold = true;
  EXPECT_FALSE(manager->qsfAutoUploadAllowed());
  ASSERT_TRUE(RunMainLoopUntil([&] { return mkfl->gets == gets + 1; }));
  EXPECT_FALSE(manager->qsfAutoUploadAllowed()) << "the answer is still on its way";
}

TEST_F(SVServicesManagerStreamingTest, AnAnswerAfterSignOutChangesNothing) {
  mkfl->hold = true;
  mkfl->prefs = {true, true, true};
  bool heard = false;
  manager->fetchUsersQSFPrefsWithSuccess([&] { heard = true; }, [&](const Error&) { heard = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return !mkfl->held.empty(); }));
  auth.signOut();
  mkfl->held.front()();
  EXPECT_FALSE(heard);
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
  EXPECT_FALSE(manager->qsfUIVisible());
  EXPECT_FALSE(BBPrefs::shared().get_qsfAutoUploadAllowed());
  EXPECT_EQ(tracking->enabledSeen, 0);
  // A failure that arrives late changes nothing either.
  mkfl->held.clear();
  mkfl->hold = false;
  BBPrefs::shared().set_qsfAutoUploadAllowed(true);
  mkfl->getError = sv::ServicesError(500);
  manager->fetchUsersQSFPrefsWithSuccess(nullptr, [&](const Error&) { heard = true; });
  RunFor(0.3);
  EXPECT_FALSE(heard);
  EXPECT_TRUE(BBPrefs::shared().get_qsfAutoUploadAllowed());
}

TEST_F(SVServicesManagerStreamingTest, TheCohortComesFromTheServerAlsoWithoutSignIn) {
  auto cohort = [&] {
    std::optional<bool> flag;
    std::optional<Error> error;
    manager->fetchQSFGoldenTicketAnonymousWithSuccess([&](bool f) { flag = f; }, [&](const Error& e) { error = e; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return flag || error; }));
    return flag;
  };
  struct Case {
    const char* body;  // the answer, nullptr for the server's own
    bool flag;
  } cases[] = {
      {nullptr, false},
      {"{\"qsf-mobile-ui\": \"enabled\"}", true},
      {"{\"qsf-mobile-ui\": \"disabled\"}", false},
      {"{}", false},
      {"{\"qsf-mobile-ui\": true}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "the server's answer");
    if (c.body) server.addFault("GET /users/users/anon/cohorts", "status", {"--status", "200", "--body", c.body, "--count", "1"});
    EXPECT_EQ(cohort(), c.flag);
    EXPECT_EQ(manager->qsfGoldenTicket(), c.flag);
  }

  // In the cohort, signed in, not yet visible: the service is told to show the streaming UI.
  manager->setQsfGoldenTicket(true);
  mkfl->puts.clear();
  manager->updateQSFUserPrefUIVisible();
  ASSERT_TRUE(RunMainLoopUntil([&] { return manager->qsfUIVisible(); }));
  ASSERT_EQ(mkfl->puts.size(), 1u);
  EXPECT_EQ(mkfl->puts[0], Value(Value::Dictionary{{"ui_visible", true}}));
  manager->updateQSFUserPrefUIVisible();
  RunFor(0.3);
  EXPECT_EQ(mkfl->puts.size(), 1u);

  // Signed out: asked without a token; a refusal is the transport's error.
  auth.signOut();
  Sent("");
  server.addFault("GET /users/users/anon/cohorts", "status", {"--status", "200", "--body", "{\"qsf-mobile-ui\": \"enabled\"}", "--count", "1"});
  manager->setQsfGoldenTicket(false);
  EXPECT_EQ(cohort(), true);
  const auto asked = Sent("/anon/cohorts");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].valueForHTTPHeaderField("Authorization"), "");
  server.addFault("GET /users/users/anon/cohorts", "status", {"--status", "503", "--count", "1"});
  std::optional<Error> refused =
      Fails([&](auto f) { manager->fetchQSFGoldenTicketAnonymousWithSuccess(nullptr, f); });
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_TRUE(manager->qsfGoldenTicket());
}

TEST_F(SVServicesManagerStreamingTest, APublicLinkWaitsForTheSignInAndAGivenUpSignInFails) {
  const fs::path file = dir.path / "Shared.pdf";
  std::ofstream(file) << "%PDF-1.4\n%%EOF\n";
  std::optional<std::string> id;
  manager->getSystemFoldersWithSuccess(
      [&](const Value&) {
        manager->uploadFile(file.string(), *manager->rootID(), 0, "[]", std::nullopt, nullptr,
                            [&](const std::string& got, const std::optional<std::string>&) { id = got; }, nullptr);
      },
      nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return id.has_value(); }));
  struct Asked {
    std::optional<mira::platform::URL> link;
    std::optional<Error> error;
  };
  auto link = [&] {
    Asked a;
    manager->createPublicLinkForAssetID(*id, std::string("Shared.pdf"), std::string("application/pdf"), 15,
                                        [&](const mira::platform::URL& u) { a.link = u; }, [&](const Error& e) { a.error = e; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return a.link || a.error; }));
    return a;
  };
  // Signed out with no sign-in shown (or one the user gives up): the authentication failure.
  auth.signOut();
  Asked givenUp = link();
  ASSERT_TRUE(givenUp.error);
  EXPECT_EQ(givenUp.error->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(givenUp.error->code, SVServicesConstants::servicesErrorCode_authenticationFailure());
  int shown = 0;
  auth.setSignInPresenter([&](auto, auto cancelled) {
    ++shown;
    cancelled();
  });
  givenUp = link();
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(givenUp.error);
  EXPECT_EQ(givenUp.error->code, SVServicesConstants::servicesErrorCode_authenticationFailure());
  EXPECT_FALSE(givenUp.link);

  // The user signs in on the page shown: the link follows.
  auth.setSignInPresenter([&](auto signedIn, auto cancelled) {
    ++shown;
    auth.authorizeUsingUsername(signedInUser, mira::testkit::ServicesServer::kPassword, signedIn,
                                [cancelled](const Error&) { cancelled(); });
  });
  const Asked made = link();
  EXPECT_EQ(shown, 2);
  ASSERT_TRUE(made.link) << made.error->code;
  EXPECT_EQ(made.link->scheme(), "https");
}

TEST_F(SVServicesManagerStreamingTest, SignOutLeavesNoCloudStateAndNoRequest) {
  BBPrefs& prefs = BBPrefs::shared();
  mkfl->prefs = {true, true, true};
  ASSERT_TRUE(Fetch().succeeded);
  manager->setQsfGoldenTicket(true);
  manager->setQsfCellularDataEnabled(true);
  prefs.set_qsfAutoUploadNotAllowedTimeStamp(Date(5));
  const std::optional<std::string> copy = SVServices::cobaltFenFilePathForAssetID("a1", "doc.pdf", true);
  std::ofstream(*copy) << "%PDF-1.4\n";
  SVCobaltfenCacheManager::shared().addFileToCacheWithFilename("doc.pdf", "a1", std::nullopt, false, false, false, true);
  // Requests still running: a listing held by the server.
  server.addFault("GET /api/folders/*", "delay", {"--seconds", "3", "--count", "1"});
  std::optional<Error> listed;
  manager->listFolder(*manager->rootID(), dir.path.string(), std::nullopt, nullptr, [&](const Error& e) { listed = e; });
  // The gate may send a request of its own first: wait for the listing's.
  ASSERT_TRUE(RunMainLoopUntil([&] {
    for (const auto& task : manager->cfqRestClient().sessionManager().tasks()) {
      if (task->originalRequest().url.find("/api/folders/") != std::string::npos) return true;
    }
    return false;
  }));

  Counter status(SVServicesManager::notificationDocumentsStreamingStatusChanged());
  Counter visibility(SVServicesManager::notificationQsfVisibilityChanged());
  manager->signOut();
  EXPECT_EQ(mkfl->signOuts, 1);
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
  EXPECT_EQ(status.count, 1);
  EXPECT_EQ(visibility.count, 1);
  EXPECT_FALSE(manager->qsfUIVisible());
  EXPECT_FALSE(prefs.get_qsfAutoUploadAllowed());
  EXPECT_FALSE(manager->qsfCellularDataEnabled());
  EXPECT_EQ(prefs.get_qsfAutoUploadNotAllowedTimeStamp(), std::nullopt);
  EXPECT_TRUE(manager->qsfGoldenTicket());
  EXPECT_TRUE(prefs.get_qsfDocumentsStreamingEnabledEver());
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenRootFolder()));
  EXPECT_TRUE(SVCobaltfenCacheManager::shared().cachedFilesList().empty());
  // The held listing ends as cancelled, long before the server would have answered.
  ASSERT_TRUE(RunMainLoopUntil([&] { return manager->cfqRestClient().sessionManager().tasks().empty() && listed; }));
  EXPECT_EQ(listed->code, mira::net::kURLErrorCancelled);
}

}  // namespace services_manager_streaming_test
