// The services manager: its start, the gate and the error mapping, and the folder listings kept on
// disk with their ETags, against the reference services server with a signed-in account; and the
// documents-streaming preferences and the services utilities it builds on.
#include "Services/SVServicesManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/QorServicesManager.h"
#include "Services/SVBookmarkUtils.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesUtils.h"
#include "platform/defaults/UserDefaults.h"
#include "services_app/QorServicesUtils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

#include "ServicesManagerServerFixture.h"


namespace services_manager_test {

// A consistency stop as an exception, so a test can expect it.
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("consistency stop") {}
};

// ---- Preferences, utilities and the instance (no server) ----

class SVServicesManagerLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bb::SetConstantsDefaults(&defaults);
    BBPrefs::shared().setKeychain(&keychain);
    SVServicesAuthManager::shared().setKeychain(&keychain);
    ::setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
  }
  void TearDown() override {
    SVServicesAuthManager::shared().setKeychain(nullptr);
    BBPrefs::shared().setKeychain(nullptr);
    bb::SetConstantsDefaults(nullptr);
  }
  mira::testkit::ScratchDir dir{"mira-services-manager-"};
  mira::platform::UserDefaults defaults{(dir.path / "defaults.json").string()};
  mira::platform::Keychain keychain{(dir.path / "data" / "keychain.items").string(),
                                    (dir.path / "config" / "keychain.key").string()};
};

TEST_F(SVServicesManagerLocalTest, StreamingPreferencesStartEmptyAndReadOnlyTheirOwnKind) {
  BBPrefs& prefs = BBPrefs::shared();
  EXPECT_FALSE(prefs.get_qsfGoldenTicket());
  EXPECT_FALSE(prefs.get_qsfCellularDataEnabled());
  EXPECT_FALSE(prefs.get_qsfDocumentsStreamingEnabled());
  EXPECT_FALSE(prefs.get_qsfDocumentsStreamingEnabledEver());
  EXPECT_FALSE(prefs.get_qsfUIVisible());
  EXPECT_FALSE(prefs.get_qsfAutoUploadAllowed());
  EXPECT_EQ(prefs.get_qsfGoldenTicketTimeStamp(), std::nullopt);
  EXPECT_EQ(prefs.get_qsfAutoUploadNotAllowedTimeStamp(), std::nullopt);

  // A date is stored, and nil removes the key.
  const mira::platform::Date when(1.7e9);
  prefs.set_qsfGoldenTicketTimeStamp(when);
  EXPECT_EQ(prefs.get_qsfGoldenTicketTimeStamp(), when);
  prefs.set_qsfGoldenTicketTimeStamp(std::nullopt);
  EXPECT_TRUE(defaults.objectForKey("qsfGoldenTicketTimeStamp").isNull());

  // Values of another kind read as absent and NO.
  defaults.setObject("qsfGoldenTicketTimeStamp", Value(std::string("2024-01-01")));
  EXPECT_EQ(prefs.get_qsfGoldenTicketTimeStamp(), std::nullopt);
  defaults.setObject("qsfUIVisible", Value(std::string("YES")));
  EXPECT_FALSE(prefs.get_qsfUIVisible());

  // A setter tells the property's observers the old and the new value.
  std::vector<std::pair<Value, Value>> seen;
  const uint64_t token = prefs.observe("qsfCellularDataEnabled", [&](const Value& o, const Value& n) { seen.emplace_back(o, n); });
  prefs.set_qsfCellularDataEnabled(true);
  prefs.removeObservation(token);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].first.isNull());
  EXPECT_EQ(seen[0].second, Value(true));
  EXPECT_TRUE(prefs.get_qsfCellularDataEnabled());
}

TEST_F(SVServicesManagerLocalTest, EightThreadsReadAndWriteThePreferences) {
  BBPrefs& prefs = BBPrefs::shared();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&prefs, t] {
      for (int i = 0; i < 200; ++i) {
        const bool on = (i + t) % 2 == 0;
        prefs.set_qsfUIVisible(on);
        (void)prefs.get_qsfUIVisible();
        prefs.set_qsfAutoUploadNotAllowedTimeStamp(on ? std::optional(mira::platform::Date(i)) : std::nullopt);
        (void)prefs.get_qsfAutoUploadNotAllowedTimeStamp();
        (void)prefs.get_qsfDocumentsStreamingEnabled();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::optional<mira::platform::Date> last = prefs.get_qsfAutoUploadNotAllowedTimeStamp();
  EXPECT_TRUE(!last || last->timeIntervalSince1970() == 199 || last->timeIntervalSince1970() == 198);
}

TEST_F(SVServicesManagerLocalTest, WebPagesFollowOnlyTheirSchemesAndNavigations) {
  SVServicesUtils* utils = SVServicesUtils::shared();
  ASSERT_EQ(utils, static_cast<SVServicesUtils*>(&QorServicesUtils::shared()));
  struct Scheme {
    const char* scheme;
    bool valid;
  } schemes[] = {{"about", true},  {"file", true},   {"https", true}, {"pagewisp", true}, {"http", false},
                 {"HTTPS", false}, {"File", false},  {"", false},     {"javascript", false}};
  for (const Scheme& c : schemes) EXPECT_EQ(utils->validURLScheme(c.scheme), c.valid) << c.scheme;
  // An overridden product scheme is the one that passes.
  defaults.setObject("SVServicesUtilsConstantsservicesProductScheme", Value(std::string("otherapp")));
  EXPECT_TRUE(utils->validURLScheme("otherapp"));
  EXPECT_FALSE(utils->validURLScheme("pagewisp"));

  struct Navigation {
    int64_t type;
    bool valid;
  } navigations[] = {{0, true}, {1, true}, {5, true}, {2, false}, {3, false}, {4, false}, {6, false}, {-1, false}};
  for (const Navigation& c : navigations) EXPECT_EQ(utils->validNavigationType(c.type), c.valid) << c.type;
}

TEST_F(SVServicesManagerLocalTest, BookmarkTextIsPrettyJSONAndTheEmptyOneAnEmptyArray) {
  const SVBookmarkUtils& utils = SVBookmarkUtils::shared();
  EXPECT_EQ(&utils, &SVBookmarkUtils::shared());
  const std::optional<Value> empty = mira::platform::ValueFromJSONString(utils.emptyUserBookmarkString());
  ASSERT_TRUE(empty && empty->asArray());
  EXPECT_TRUE(empty->asArray()->empty());
  Value::Dictionary mark;
  mark["page"] = Value(3);
  const std::string text = utils.jsonStringFromArray({Value(mark), Value("x")});
  EXPECT_NE(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(mira::platform::ValueFromJSONString(text), Value(Value::Array{Value(mark), Value("x")}));
}

TEST_F(SVServicesManagerLocalTest, TheInstancesAreTheApplicationsAndAnotherClassStops) {
  EXPECT_NE(dynamic_cast<QorServicesManager*>(&SVServicesManager::shared()), nullptr);
  EXPECT_EQ(&SVServicesManager::shared(), static_cast<SVServicesManager*>(&QorServicesManager::shared()));
  auto previous = mira::platform::setConsistencyFailureHandler([](const char*, const char*, unsigned long) { throw Stopped(); });
  Ref<mira::platform::Object> other = mira::platform::make<mira::platform::Object>();
  EXPECT_THROW(SVServicesManager::checkedInstance(other.get()), Stopped);
  EXPECT_THROW(SVServicesManager::checkedInstance(nullptr), Stopped);
  EXPECT_THROW(SVServicesUtils::checkedInstance(other.get()), Stopped);
  EXPECT_EQ(SVServicesUtils::checkedInstance(nullptr), nullptr);
  mira::platform::setConsistencyFailureHandler(previous);
}

TEST_F(SVServicesManagerLocalTest, StartReadsTheStreamingPreferenceAndAnnouncesItOnce) {
  {
    Counter status(SVServicesManager::notificationDocumentsStreamingStatusChanged());
    auto manager = mira::platform::make<SVServicesManager>();
    EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
    EXPECT_EQ(status.count, 1);
    EXPECT_FALSE(BBPrefs::shared().get_qsfDocumentsStreamingEnabledEver());
    manager->setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
    EXPECT_EQ(status.count, 1);
  }
  BBPrefs::shared().set_qsfDocumentsStreamingEnabled(true);
  Counter status(SVServicesManager::notificationDocumentsStreamingStatusChanged());
  auto manager = mira::platform::make<SVServicesManager>();
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Enabled);
  EXPECT_EQ(status.count, 1);
  EXPECT_TRUE(BBPrefs::shared().get_qsfDocumentsStreamingEnabledEver());
}

TEST_F(SVServicesManagerLocalTest, StreamingFlagsKeepTheirRules) {
  auto manager = mira::platform::make<SVServicesManager>();
  Counter visibility(SVServicesManager::notificationQsfVisibilityChanged());
  manager->setQsfUIVisible(false);
  EXPECT_EQ(visibility.count, 0);
  manager->setQsfUIVisible(true);
  manager->setQsfUIVisible(true);
  EXPECT_EQ(visibility.count, 1);
  EXPECT_TRUE(BBPrefs::shared().get_qsfUIVisible());

  // A YES for automatic uploads stands only once the last NO is an hour old.
  mira::platform::Clock::shared().useVirtualTime();
  manager->setQsfAutoUploadAllowed(false);
  const std::optional<mira::platform::Date> refused = BBPrefs::shared().get_qsfAutoUploadNotAllowedTimeStamp();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->timeIntervalSince1970(), mira::platform::Date::now().timeIntervalSince1970());
  struct Step {
    double minutes;  // since the NO
    bool allowedAfter;
  } steps[] = {{10, false}, {59.9, false}, {61, true}};
  for (const Step& step : steps) {
    mira::platform::Clock::shared().advance((refused->dateByAddingTimeInterval(step.minutes * 60).timeIntervalSince1970() -
                                             mira::platform::Date::now().timeIntervalSince1970()) * 1000);
    manager->setQsfAutoUploadAllowed(true);
    EXPECT_EQ(manager->qsfAutoUploadAllowed(), step.allowedAfter) << step.minutes;
  }
  EXPECT_EQ(BBPrefs::shared().get_qsfAutoUploadNotAllowedTimeStamp(), refused);
  mira::platform::Clock::shared().useRealTime();
}

TEST_F(SVServicesManagerLocalTest, SignOutForgetsTheCloudStateButNotTheCohort) {
  BBPrefs& prefs = BBPrefs::shared();
  prefs.set_qsfDocumentsStreamingEnabled(true);
  auto manager = mira::platform::make<SVServicesManager>();
  manager->setRootID(std::string("root"));
  manager->setAutoUploadID(std::string("auto"));
  manager->setQsfUIVisible(true);
  manager->setQsfGoldenTicket(true);
  manager->setQsfCellularDataEnabled(true);
  manager->setQsfAutoUploadAllowed(true);
  prefs.set_qsfAutoUploadNotAllowedTimeStamp(mira::platform::Date(1.0));
  const std::optional<std::string> copy = SVServices::cobaltFenFilePathForAssetID("a1", "doc.pdf", true);
  ASSERT_TRUE(copy);
  std::ofstream(*copy) << "%PDF-1.4\n";
  SVCobaltfenCacheManager::shared().addFileToCacheWithFilename("doc.pdf", "a1", std::nullopt, false, false, false, true);
  ASSERT_TRUE(SVCobaltfenCacheManager::shared().entryWithAssetID("a1"));

  Counter status(SVServicesManager::notificationDocumentsStreamingStatusChanged());
  Counter visibility(SVServicesManager::notificationQsfVisibilityChanged());
  manager->signOut();
  EXPECT_EQ(manager->rootID(), std::nullopt);
  EXPECT_EQ(manager->autoUploadID(), std::nullopt);
  EXPECT_FALSE(SVCobaltfenCacheManager::shared().entryWithAssetID("a1"));
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenRootFolder()));
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
  EXPECT_EQ(status.count, 1);
  EXPECT_EQ(visibility.count, 1);
  EXPECT_FALSE(prefs.get_qsfDocumentsStreamingEnabled());
  EXPECT_TRUE(prefs.get_qsfDocumentsStreamingEnabledEver());
  EXPECT_FALSE(manager->qsfUIVisible());
  EXPECT_FALSE(manager->qsfAutoUploadAllowed());
  EXPECT_FALSE(manager->qsfCellularDataEnabled());
  EXPECT_EQ(prefs.get_qsfAutoUploadNotAllowedTimeStamp(), std::nullopt);
  EXPECT_TRUE(manager->qsfGoldenTicket());
}

TEST_F(SVServicesManagerLocalTest, TheServerNameWinsOverTheServerOption) {
  defaults.setObject("servicesServerOption", Value(int64_t{2}));
  defaults.setObject("SVServicesEnvironmentConstantscloudStoreHost2", Value(std::string("test.example:1")));
  EXPECT_EQ(mira::platform::make<SVServicesManager>()->cfqRestClient().masterURL().absoluteString(),
            "https://test.example:1/api/");
  defaults.setObject("cobaltFenServerName", Value(std::string("https://127.0.0.1:9/api/")));
  EXPECT_EQ(mira::platform::make<SVServicesManager>()->cfqRestClient().masterURL().absoluteString(),
            "https://127.0.0.1:9/api/");
}

TEST_F(SVServicesManagerLocalTest, FailuresAreMappedAndA401SignsOut) {
  const std::string services = SVServicesConstants::servicesErrorDomain();
  const std::string network = SVServicesConstants::servicesNetworkErrorDomain();
  const std::string decoding = QorJSONResponseSerializer::responseSerializationErrorDomain();
  Value::Dictionary body;
  body["error"] = Value(std::string("Forbidden"));
  const Error transport{decoding, QorJSONResponseSerializer::kUnacceptableStatusCode, {}};
  const Error loading{mira::net::kURLErrorDomain, -1001, {}};
  using Answer = SVCobaltfenRestClient::AnswerObject;
  struct Case {
    const char* what;
    long status;
    Answer json;
    std::optional<Error> error;
    bool withFailure;
    bool signsOut;
    std::string domain;  // of the error the caller gets ("" for none)
    long code;
    Value userInfo;
  } cases[] = {
      {"401", 401, Answer(Value(body)), transport, true, true, network, 0, Value()},
      {"401 without a failure callback", 401, Answer(), transport, false, true, "", 0, Value()},
      {"403 with an object", 403, Answer(Value(body)), transport, true, false, services, 403, Value(body)},
      {"403 with an array", 403, Answer(Value(Value::Array{Value(1)})), transport, true, false, services, 403, Value()},
      {"403 with a response", 403, Answer(mira::net::HTTPResponse()), transport, true, false, services, 403, Value()},
      {"504 passes the transport's error", 504, Answer(Value(body)), transport, true, false, decoding, transport.code, Value()},
      {"399 passes the transport's error", 399, Answer(Value(body)), transport, true, false, decoding, transport.code, Value()},
      {"the URL-loading domain inside the range", 500, Answer(Value(body)), loading, true, false, loading.domain, -1001,
       Value()},
      {"status 0 without an error", 0, Answer(), std::nullopt, true, false, services, 0, Value()},
      {"404 without an error", 404, Answer(Value(body)), std::nullopt, true, false, services, 404, Value()},
  };
  auto manager = mira::platform::make<SVServicesManager>();
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auth.set_accessToken("A");
    auth.set_refreshToken("R");
    Counter signedOut(SVServicesAuthManager::notificationNBXSignedOut());
    std::vector<Error> got;
    manager->apiFailedWithStatusCode(c.status, c.json, c.error,
                                     c.withFailure ? SVServicesManager::Failure([&](const Error& e) { got.push_back(e); })
                                                   : SVServicesManager::Failure());
    EXPECT_EQ(auth.isSignedIn(), !c.signsOut);
    EXPECT_EQ(signedOut.count, c.signsOut ? 1 : 0);
    if (c.domain.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].domain, c.domain);
    EXPECT_EQ(got[0].code, c.code);
    EXPECT_EQ(got[0].userInfo, c.userInfo);
  }
}

TEST_F(SVServicesManagerLocalTest, TheRecentFilesQueryAsksForFiveKeysNewestFirst) {
  const Value query = SVServicesManager::mostRecentFilesQuery(50);
  EXPECT_EQ(query["pagesize"], Value(50));
  EXPECT_EQ(query["metadata"],
            Value(Value::Array{Value("last_access"), Value("id"), Value("name"), Value("modified"), Value("size")}));
  Value::Dictionary after, q, sort;
  after["$gt"] = Value(0);
  q["last_access"] = Value(after);
  sort["last_access"] = Value(0);
  EXPECT_EQ(query["q"], Value(q));
  EXPECT_EQ(query["sort"], Value(sort));
  ASSERT_TRUE(query.asDictionary());
  EXPECT_EQ(query.asDictionary()->size(), 4u);
}

// ---- The listing files ----

TEST_F(SVServicesManagerLocalTest, AListingThatCannotBeWrittenLeavesNoTag) {
  auto manager = mira::platform::make<SVServicesManager>();
  const fs::path folder = dir.path / "folder";
  Value::Dictionary listing;
  listing["members"] = Value(Value::Array{});
  // A missing folder is made.
  EXPECT_TRUE(manager->createMetadataPlistAtPath(folder.string(), Value(listing), "\"t1\""));
  EXPECT_EQ(manager->EtagForPath(folder.string()), "\"t1\"");
  EXPECT_EQ(mira::platform::ValueFromJSONString(ReadFile(folder / "CobaltfenMetadata.plist")), Value(listing));
  // Something in the listing's place that no write replaces: the old tag goes too.
  fs::remove(folder / "CobaltfenMetadata.plist");
  fs::create_directory(folder / "CobaltfenMetadata.plist");
  EXPECT_FALSE(manager->createMetadataPlistAtPath(folder.string(), Value(listing), "\"t2\""));
  EXPECT_EQ(manager->EtagForPath(folder.string()), std::nullopt);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "CobaltfenMetadata.plist") << "left behind: " << entry.path();
  EXPECT_EQ(manager->EtagForPath((dir.path / "nowhere").string()), std::nullopt);
}

constexpr const char* kChildVariable = "MIRA_LISTING_KILL_CHILD";
constexpr const char* kPauseVariable = "MIRA_LISTING_KILL_PAUSE";
constexpr int kReportFd = 3;

// Run in the child process only: writes listings numbered from 1 for ever, each tagged with its
// number, and reports each on descriptor 3 (with MIRA_LISTING_KILL_PAUSE set, waiting there for a
// byte before the next).
TEST(SVServicesManagerListingKillChild, WritesListingsUntilKilled) {
  const char* dir = std::getenv(kChildVariable);
  if (!dir) GTEST_SKIP() << "runs as the child of the kill test";
  const bool pause = std::getenv(kPauseVariable) != nullptr;
  mira::platform::UserDefaults defaults((fs::path(dir) / "defaults.json").string());
  bb::SetConstantsDefaults(&defaults);
  auto manager = mira::platform::make<SVServicesManager>();
  Value::Array members;
  for (int i = 0; i < 2000; ++i) members.emplace_back(Value(std::string(40, 'm')));
  for (int n = 1;; ++n) {
    Value::Dictionary listing;
    listing["n"] = Value(n);
    listing["members"] = Value(members);
    manager->createMetadataPlistAtPath((fs::path(dir) / "folder").string(), Value(listing), std::to_string(n));
    if (::write(kReportFd, "+", 1) != 1) return;
    // Held between writes until the parent says go (or kills it there).
    char go;
    if (pause && ::read(kReportFd, &go, 1) != 1) return;
  }
}

TEST(SVServicesManagerListingKillTest, AKilledWriterNeverLeavesATagWithoutItsListing) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  mira::testkit::ScratchDir dir("mira-listing-kill-");
  const std::string child = std::string(kChildVariable) + "=" + dir.path.string();
  const std::vector<std::string> env = mira::testkit::ChildEnvironment({child});
  const std::vector<std::string> pausing = mira::testkit::ChildEnvironment({child, std::string(kPauseVariable) + "=1"});
  std::mt19937 random(163);
  int tagged = 0;
  // 200 kills where the corpus is swept whole, a quarter in a sampled run (see StressRounds), at a
  // random moment of a write; then a few between two writes, where the tag stands (a kill at a
  // random moment lands there seldom: the next write takes the tag away first).
  const int rounds = int(mira::testkit::StressRounds(200)), betweenWrites = 4;
  for (int round = 0; round < rounds + betweenWrites; ++round) {
    SCOPED_TRACE(round);
    const bool between = round >= rounds;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const pid_t pid =
        mira::testkit::SpawnSelf("SVServicesManagerListingKillChild.*", between ? pausing : env, fds[1], kReportFd);
    ::close(fds[1]);
    ASSERT_NE(pid, -1);
    char c;
    if (between) {
      // Killed while held after one to four whole writes.
      const int writes = 1 + round % 4;
      for (int i = 0; i < writes && ::read(fds[0], &c, 1) == 1; ++i) {
        if (i + 1 < writes) {
          ASSERT_EQ(::write(fds[0], "g", 1), 1);
        }
      }
    } else {
      // Killed after a random number of whole writes (0 to 3), at a random moment of the next.
      const int wait = static_cast<int>(random() % 4);
      for (int i = 0; i < wait && ::read(fds[0], &c, 1) == 1; ++i) {}
      ::usleep(static_cast<useconds_t>(random() % 3000));
    }
    ::kill(pid, SIGKILL);
    mira::testkit::WaitForExit(pid);
    ::close(fds[0]);
    const fs::path folder = dir.path / "folder";
    const std::string tag = ReadFile(folder / "Etag");
    if (!fs::exists(folder / "Etag")) continue;
    ++tagged;
    const std::optional<Value> listing = mira::platform::ValueFromJSONString(ReadFile(folder / "CobaltfenMetadata.plist"));
    ASSERT_TRUE(listing.has_value()) << "a tag without a readable listing";
    EXPECT_EQ((*listing)["n"], Value(std::stoi(tag))) << "the tag of another listing";
  }
  EXPECT_GT(tagged, 0);
}

// ---- Against the reference server ----

TEST_F(SVServicesManagerServerTest, OfflineTheGateFailsWithoutARequest) {
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  const std::string network = SVServicesConstants::servicesNetworkErrorDomain();
  auth.set_accessToken("A");
  std::optional<Error> withToken = Fails([&](auto f) { manager->getSystemFoldersWithSuccess(nullptr, f); });
  auth.signOut();
  std::optional<Error> signedOut = Fails([&](auto f) { manager->listFolder("x", dir.path.string(), std::nullopt, nullptr, f); });
  ASSERT_TRUE(withToken && signedOut);
  EXPECT_EQ(std::make_pair(withToken->domain, withToken->code), std::make_pair(network, 1L));
  EXPECT_EQ(std::make_pair(signedOut->domain, signedOut->code), std::make_pair(network, 2L));
  EXPECT_TRUE(Sent("").empty());
}

TEST_F(SVServicesManagerServerTest, SystemFoldersAreFetchedOnceAndThenAnsweredAtOnce) {
  SignIn();
  // An answer without both ids: code 4, the ids unchanged.
  server.addFault("GET /api/system_folders", "status", {"--status", "200", "--body", "{\"root\": {\"id\": \"r\"}}", "--count", "1"});
  std::optional<Error> incomplete = Fails([&](auto f) { manager->getSystemFoldersWithSuccess(nullptr, f); });
  ASSERT_TRUE(incomplete);
  EXPECT_EQ(incomplete->code, 4);
  EXPECT_EQ(manager->rootID(), std::nullopt);

  std::vector<Value> answers;
  Sent("");
  for (int i = 0; i < 2; ++i) {
    manager->getSystemFoldersWithSuccess([&](const Value& a) { answers.push_back(a); }, nullptr);
    ASSERT_TRUE(RunMainLoopUntil([&] { return answers.size() == size_t(i + 1); }));
    EXPECT_EQ(Sent("system_folders").size(), i == 0 ? 1u : 0u);
  }
  ASSERT_TRUE(manager->rootID() && manager->autoUploadID());
  EXPECT_EQ(answers[1]["root"]["id"], Value(*manager->rootID()));
  EXPECT_EQ(answers[1]["auto_upload"]["id"], Value(*manager->autoUploadID()));
  EXPECT_EQ(answers[0]["root"], answers[1]["root"]);
}

TEST_F(SVServicesManagerServerTest, ListingsAreKeptWithTheirTagsAndRevalidated) {
  SignIn();
  const std::string root = SVServices::pathToCobaltfenRootFolder();
  // The placeholder before the root's id is known: the root, into the local root with its own tag,
  // whatever path and tag the caller gave.
  Listed first = List(SVServicesManager::cobaltFenPlaceholderRootID(), (dir.path / "elsewhere").string(), "\"nothing\"");
  ASSERT_FALSE(first.error) << first.error->code;
  ASSERT_TRUE(first.members && first.etag);
  ASSERT_TRUE(manager->rootID());
  std::vector<mira::net::URLRequest> listings = Sent("/folders/");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].valueForHTTPHeaderField("If-None-Match"), "");
  EXPECT_EQ(manager->EtagForPath(root), first.etag);
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));

  // Unchanged: no list, the tag sent, nothing written.
  struct stat before {};
  ASSERT_EQ(::stat(SVServices::cobaltFenMetadataPlistForFolderPath(root).c_str(), &before), 0);
  Listed same = List(*manager->rootID(), root, manager->EtagForPath(root));
  EXPECT_FALSE(same.members.has_value());
  EXPECT_EQ(same.etag, first.etag);
  listings = Sent("/folders/");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].valueForHTTPHeaderField("If-None-Match"), *first.etag);
  struct stat after {};
  ASSERT_EQ(::stat(SVServices::cobaltFenMetadataPlistForFolderPath(root).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A full answer without a tag: its members, nothing written.
  server.addFault("GET /api/folders/*", "status",
                  {"--status", "200", "--body", "{\"id\": \"f\", \"members\": [{\"id\": \"a1\", \"name\": \"a.pdf\"}]}", "--count", "1"});
  const fs::path other = dir.path / "untagged";
  Listed untagged = List("f", other.string(), std::nullopt);
  ASSERT_TRUE(untagged.members);
  ASSERT_EQ(untagged.members->size(), 1u);
  EXPECT_EQ((*untagged.members)[0]->assetID(), "a1");
  EXPECT_EQ(untagged.etag, std::nullopt);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_FALSE(SVCobaltfenCacheManager::shared().entryWithAssetID("f"));

  // "members" missing or not an array: an empty list.
  for (const char* body : {"{\"id\": \"f\"}", "{\"id\": \"f\", \"members\": {}}"}) {
    server.addFault("GET /api/folders/*", "status", {"--status", "200", "--body", body, "--count", "1"});
    Listed bare = List("f", other.string(), std::nullopt);
    ASSERT_TRUE(bare.members) << body;
    EXPECT_TRUE(bare.members->empty()) << body;
  }
  Sent("");

  // The listing cannot be written: no tag is left, and the next listing asks for everything.
  const std::string listing = SVServices::cobaltFenMetadataPlistForFolderPath(root);
  fs::remove(listing);
  fs::create_directory(listing);
  bool madeFolder = false;
  std::optional<std::string> newID;
  ASSERT_TRUE(manager->rootID() && auth.get_accessToken()) << "no root folder or no token";
  manager->cfqRestClient().postFolderWithName("new", *manager->rootID(), *auth.get_accessToken(),
                                              [&](const std::optional<std::string>& id) {
                                                newID = id;
                                                madeFolder = true;
                                              },
                                              nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return madeFolder; }));
  ASSERT_TRUE(newID);
  Listed changed = List(*manager->rootID(), root, manager->EtagForPath(root));
  ASSERT_TRUE(changed.members);
  EXPECT_EQ(changed.members->size(), first.members->size() + 1);
  EXPECT_EQ(manager->EtagForPath(root), std::nullopt);
  Sent("");
  List(*manager->rootID(), root, manager->EtagForPath(root));
  listings = Sent("/folders/");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].valueForHTTPHeaderField("If-None-Match"), "");

  // A stored listing puts its folder in the cache list, under the folder's name.
  const std::optional<std::string> newPath = SVServices::cobaltFenFilePathForAssetID(*newID, "new", false);
  ASSERT_TRUE(newPath);
  Listed fresh = List(*newID, *newPath, std::nullopt);
  ASSERT_TRUE(fresh.members && fresh.etag);
  EXPECT_EQ(manager->EtagForPath(*newPath), fresh.etag);
  const Ref<SVCobaltfenCacheEntry> cached = SVCobaltfenCacheManager::shared().entryWithAssetID(*newID);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->isParent());
  EXPECT_EQ(cached->name(), "new");
}

TEST_F(SVServicesManagerServerTest, A401AnswerSignsOutAndOtherRefusalsAreMapped) {
  SignIn();
  Counter signedOut(SVServicesAuthManager::notificationNBXSignedOut());
  server.addFault("POST /api/search", "status", {"--status", "403", "--count", "1"});
  std::optional<Error> refused = Fails([&](auto f) { manager->searchWithJSONQuery(Value(Value::Dictionary{}), nullptr, f); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_EQ(refused->code, 403);
  EXPECT_TRUE(refused->userInfo.asDictionary()) << "the answer's error object";
  EXPECT_TRUE(auth.isSignedIn());

  server.addFault("GET /api/folders/*", "status", {"--status", "401", "--count", "1"});
  std::optional<Error> unauthorized = Fails([&](auto f) { manager->listFolder("f", dir.path.string(), std::nullopt, nullptr, f); });
  ASSERT_TRUE(unauthorized);
  EXPECT_EQ(unauthorized->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(unauthorized->code, 0);
  EXPECT_FALSE(auth.isSignedIn());
  EXPECT_EQ(signedOut.count, 1);
}

TEST_F(SVServicesManagerServerTest, RecentFilesComeNewestFirst) {
  SignIn();
  std::vector<std::string> ids;
  const fs::path file = dir.path / "doc.pdf";
  std::ofstream(file) << "%PDF-1.4\n%%EOF\n";
  std::string rootID;
  manager->getSystemFoldersWithSuccess([&](const Value&) { rootID = *manager->rootID(); }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !rootID.empty(); }));
  ASSERT_TRUE(auth.get_accessToken()) << "signed in without a token";
  for (int i = 0; i < 3; ++i) {
    bool done = false;
    manager->cfqRestClient().postAssetFromPath(
        file.string(), rootID, std::nullopt, "", std::nullopt, nullptr, *auth.get_accessToken(),
        [&](const std::optional<std::string>& id, const std::optional<std::string>&) {
          if (id) ids.push_back(*id);
          done = true;
        },
        [&](long, const SVCobaltfenRestClient::AnswerObject&, const std::optional<Error>&) { done = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  }
  ASSERT_EQ(ids.size(), 3u);
  for (const std::string& id : {ids[1], ids[0], ids[2]}) {
    bool marked = false;
    manager->addFileToRecentFiles(id, [&] { marked = true; }, nullptr);
    ASSERT_TRUE(RunMainLoopUntil([&] { return marked; }));
    ::usleep(20000);
  }
  Sent("");
  std::optional<Value> results;
  manager->getMostRecentFiles(50, [&](const Value& r) { results = r; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return results.has_value(); }));
  ASSERT_TRUE(results->asArray());
  std::vector<std::string> order;
  for (const Value& r : *results->asArray()) order.push_back(r["id"].asString() ? *r["id"].asString() : "?");
  EXPECT_EQ(order, (std::vector<std::string>{ids[2], ids[0], ids[1]}));
  const std::vector<mira::net::URLRequest> searches = Sent("/search");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(mira::platform::ValueFromJSONString(searches[0].body), SVServicesManager::mostRecentFilesQuery(50));

  // The rooted flag, without the gate.
  std::optional<bool> rooted;
  manager->getRootedForAsset(ids[0], [&](bool r) { rooted = r; }, nullptr);
  EXPECT_TRUE(RunMainLoopUntil([&] { return rooted.has_value(); }));
}

}  // namespace services_manager_test
