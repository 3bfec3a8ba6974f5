/*
 * Drives the crash client through simulated application starts, with a report from a child process
 * that really crashed, a local server as the collector and virtual time. The tests plant that
 * report in the crashes folder under numeric names, let StartOnline make a client and bring the
 * network up, and answer the alert through Choose. They then read the outcome from the folder, the
 * approvals in the user defaults and the server's list of requests. Root has to set the
 * environment before anything reads it, because its paths serve both this process and the child.
 */
#include "crashclient/KVTCrashClientManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "../platform/net/ReferenceServer.h"
#include "platform/crash/CrashReporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Session.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace fs = std::filesystem;
using mira::net::Reachability;
using mira::net::testing::ReferenceServer;
using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Ref;
using mira::platform::UserDefaults;

namespace {

// 31 characters: the alert shows the first 30 and "...".
constexpr const char* kDisplayName = "Mira Reader for Field Engineers";

// One folder for the whole program, set up before anything reads the environment: the application
// bundle (information list and the client's texts), the caches folder and the user defaults. The
// crashing child inherits it.
const fs::path& Root() {
  // The initializer runs once, at the first call. The process id in the folder's name keeps runs
  // side by side apart, and a folder left over under the same number is removed first.
  static const fs::path root = [] {
    const char* tmp = std::getenv("TEST_TMPDIR");
    fs::path r = fs::path(tmp ? tmp : "/tmp/") / ("crashclient-" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "Bundle");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anyone reads it. The upload test expects the version 9.8.7 and build 4321 again at
    // the end of each report.
    std::ofstream(r / "Bundle/Info.json") << R"({"CFBundleDisplayName": ")" << kDisplayName
                                          << R"(", "Talvo Product Version": "9.8.7", "Talvo Product Build": "4321"})";
    fs::copy(fs::path(MIRA_SOURCE_DIR) / "resources/app/CrashClient.bundle", r / "Bundle/CrashClient.bundle",
             fs::copy_options::recursive);
    ::setenv("MIRA_RESOURCES_DIR", (r / "Bundle").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (r / "cache").c_str(), 1);
    ::setenv("MIRA_DEFAULTS_FILE", (r / "defaults.json").c_str(), 1);
    ::setenv("LANGUAGE", "en", 1);
    return r;
  }();
  return root;
}
// Only the side effect counts: this runs Root during static initialization, before main and so
// before any test can wake a singleton that reads the environment.
const bool kEnvironment = (Root(), true);

// Follows from the XDG_CACHE_HOME set in Root, so the crashing child uses this folder too.
fs::path CrashesDir() { return Root() / "cache/mira/crashes"; }

// Ten rounds, each with the present moment as its limit, so that work queued by one round still
// gets its turn in a later one.
void Pump() {
  auto& loop = mira::platform::RunLoop::main();
  for (int i = 0; i < 10; ++i) loop.runMode(mira::platform::RunLoopMode::Default, Clock::shared().now());
}

// Runs a start of the application that crashes; answers the signal it died of.
int CrashingStart() {
  const auto r = mira::testkit::RunProcess({MIRA_CRASH_CLIENT_CHILD, "crash"});
  // An exit code above 128 means 128 plus the signal number: 139 gives 11, which is SIGSEGV. 0
  // says that the child did not die of a signal.
  return r.exit_code > 128 ? r.exit_code - 128 : 0;
}

// The bytes of one real captured report, made once.
const std::string& CapturedReport() {
  static const std::string bytes = [] {
    auto& reporter = mira::crash::CrashReporter::sharedReporter();
    EXPECT_EQ(CrashingStart(), SIGSEGV);
    std::string error;
    auto data = reporter.loadPendingCrashReportDataAndReturnError(&error);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has to return a
    // string.
    EXPECT_TRUE(data) << error;
    // Loading leaves the report pending. Without the purge the next client made by a test would
    // take it over and list one report too many.
    reporter.purgePendingCrashReport();
    // Empty stands for a failed capture; SetUp asserts on it, so no fixture test runs without a
    // report.
    return data ? std::string(data->begin(), data->end()) : std::string();
  }();
  return bytes;
}

// Plants a report as though an earlier start had taken it over. Using a name again replaces the
// old content.
void Keep(const std::string& name, const std::string& bytes) {
  fs::create_directories(CrashesDir());
  std::ofstream(CrashesDir() / name, std::ios::binary) << bytes;
}

nlohmann::json Uploads(const ReferenceServer& server) {
  mira::net::URLRequest request(server.url("/collector/requests"));
  const auto r = mira::net::Session::shared().sendSynchronousRequest(request);
  EXPECT_EQ(r.statusCode, 200) << r.error.message;
  // With exceptions turned off, a malformed answer gives a discarded value instead of a throw.
  return nlohmann::json::parse(r.body, nullptr, false);
}

// With code 0 the collector gives no answer at all.
void SetCollectorStatus(const ReferenceServer& server, int code) {
  mira::net::URLRequest request(server.url("/collector/status?code=" + std::to_string(code)));
  EXPECT_EQ(mira::net::Session::shared().sendSynchronousRequest(request).statusCode, 200);
}

// No value means that the key is not stored, which differs from a stored dictionary that lacks a
// certain report: "Don't Send" has to remove the key itself.
std::optional<mira::platform::Value::Dictionary> Approved() {
  return UserDefaults::standardUserDefaults().dictionaryForKey(KVTCrashClientManager::kApprovedCrashReportsKey);
}

class CrashClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the folder is cleared, because the child that produces the report also creates
    // that folder.
    ASSERT_FALSE(CapturedReport().empty());
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription("phone"));
    // From here on time moves only when a test advances it, which makes report names and the
    // alert's picture repeatable.
    Clock::shared().useVirtualTime();
    window_ = make<mira::ui::Window>(mira::platform::Rect::make(0, 0, 320, 568));
    window_->setBackgroundColor(mira::platform::Color::whiteColor());
    window_->makeKeyAndVisible();
    // Offline at first, so that a new client neither asks nor sends until the test brings the
    // network up.
    Reachability::setStatusForTesting(mira::net::NotReachable);
    Pump();
    fs::remove_all(CrashesDir());
    UserDefaults& d = UserDefaults::standardUserDefaults();
    // Removed rather than set to false: with the dialog and sending settings both stored as NO a
    // client stays inert, while with both absent it works.
    for (const char* key : {KVTCrashClientManager::kApprovedCrashReportsKey, KVTCrashClientManager::kShowCrashDialogKey,
                            KVTCrashClientManager::kSendCrashReportsKey, KVTCrashClientManager::kCrashCollectionHostKey})
      d.removeObjectForKey(key);
    d.synchronize();
  }
  void TearDown() override {
    // An alert left open would still be counted by visibleAlerts in the next test.
    for (mira::ui::AlertView* a : mira::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    // Timers and animations still waiting on virtual time come due here, before the window goes
    // and the real clock returns.
    Clock::shared().advance(10000);
    // An empty value lifts the override; NotReachable would itself be one.
    Reachability::setStatusForTesting(std::nullopt);
    Pump();
    window_ = nullptr;
    Clock::shared().useRealTime();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }

  static void SetHost(const std::string& host) {
    UserDefaults::standardUserDefaults().setObject(KVTCrashClientManager::kCrashCollectionHostKey,
                                                   mira::platform::Value(host));
  }
  // The reference server on this machine as the collection host; fails when it has no port.
  static ::testing::AssertionResult CollectAt(const ReferenceServer& server) {
    if (server.port() <= 0) return ::testing::AssertionFailure() << "the reference server did not start";
    // Plain http works here because the client accepts it for loopback hosts, a rule that the
    // endpoint test below pins down.
    SetHost("http://127.0.0.1:" + std::to_string(server.port()));
    return ::testing::AssertionSuccess();
  }
  // A start of the application: a new client; then the network comes up.
  static Ref<KVTCrashClientManager> StartOnline() {
    Clock::shared().advance(5000);  // a later second names a report taken over now
    // The client lists the kept reports when it is made, so a test has to call Keep before this.
    auto client = make<KVTCrashClientManager>();
    // Down first and then up, so that each start sees the network arrive, even in a loop where the
    // previous start left it on WiFi.
    Reachability::setStatusForTesting(mira::net::NotReachable);
    Pump();
    Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
    Pump();
    return client;
  }
  // Button 0 is "Don't Send", 1 is "Send Report". The wait matters because callers look at files
  // and status codes straight afterwards. A failed ASSERT leaves only this helper; the calling
  // test goes on.
  static void Choose(KVTCrashClientManager& client, int button) {
    ASSERT_NE(client.alert(), nullptr);
    client.alert()->dismissWithClickedButtonIndex(button, false);
    client.waitUntilSendingFinished();
  }

  Ref<mira::ui::Window> window_;
  mira::platform::DeviceProfile saved_;
};

TEST_F(CrashClientTest, TheNextStartKeepsTheCrashedRunsReportAndPurgesItUnlessBothSettingsAreNo) {
  auto& reporter = mira::crash::CrashReporter::sharedReporter();
  ASSERT_EQ(CrashingStart(), SIGSEGV);
  fs::remove_all(CrashesDir());  // made by the crashed start itself
  ASSERT_TRUE(reporter.hasPendingCrashReport());
  std::string error;
  // Read while the report is still pending, to be compared byte for byte with the file the client
  // writes.
  const auto pending = reporter.loadPendingCrashReportDataAndReturnError(&error);
  ASSERT_TRUE(pending) << error;

  // Both settings stored as NO: the report is not even taken over.
  UserDefaults::standardUserDefaults().setBool(KVTCrashClientManager::kShowCrashDialogKey, false);
  UserDefaults::standardUserDefaults().setBool(KVTCrashClientManager::kSendCrashReportsKey, false);
  {
    auto inert = make<KVTCrashClientManager>();
    EXPECT_TRUE(inert->inert());
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    EXPECT_FALSE(fs::exists(CrashesDir()));
  }

  // One of them NO is not enough to stay out.
  UserDefaults::standardUserDefaults().setBool(KVTCrashClientManager::kShowCrashDialogKey, true);
  Clock::shared().advance(1000);
  auto client = make<KVTCrashClientManager>();
  EXPECT_FALSE(client->inert());
  // Taking a report over moves it: the reporter has none left, and the file in the crashes folder
  // is now the copy that counts.
  EXPECT_FALSE(reporter.hasPendingCrashReport());
  struct stat st {};
  ASSERT_EQ(::stat(CrashesDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Named by the whole seconds since 2001-01-01 of the moment it was taken over.
  char name[32];
  // Virtual time has not moved since the client was made, so this gives the very second it used.
  // For example, Unix time 1765307200 gives the name 787000000, the form the other tests plant.
  std::snprintf(name, sizeof name, "%.0f", mira::platform::Date::now().timeIntervalSince1970() - 978307200);
  const std::string kept = mira::testkit::ReadFileBytes(CrashesDir() / name);
  EXPECT_EQ(kept, std::string(pending->begin(), pending->end()));
  EXPECT_TRUE(client->hasPendingCrashReport());
  EXPECT_EQ(client->crashFiles(), std::vector<std::string>{name});
  EXPECT_NE(client->getCrashString().find("Exception Type:  SIGSEGV"), std::string::npos);
}

TEST_F(CrashClientTest, SendUploadsOneMultipartRequestPerReportAndDeletesItOnSuccess) {
  ReferenceServer server;
  ASSERT_TRUE(CollectAt(server));
  Keep("787000000", CapturedReport());
  Keep("787000100", CapturedReport());

  auto client = StartOnline();
  ASSERT_NE(client->alert(), nullptr);
  // Two reports share one alert, and its answer applies to both.
  EXPECT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
  // The cut falls within the last word: "Mira Reader for Field Engineer... Closed Unexpectedly".
  EXPECT_EQ(client->alert()->title(), std::string(kDisplayName).substr(0, 30) + "... Closed Unexpectedly");
  EXPECT_EQ(client->alert()->buttonTitleAtIndex(0), "Don't Send");
  EXPECT_EQ(client->alert()->buttonTitleAtIndex(1), "Send Report");
  // Gives the alert's opening animation time to end, so that the picture shows it at rest.
  Clock::shared().advance(1000);
  const auto shot = mira::ui::Window::screenSnapshot();
  const auto r = mira::platform::CompareWithApproved(
      *shot, (fs::path(MIRA_SOURCE_DIR) / "tests/crashclient/approved/crash-alert-phone.png").string());
  EXPECT_TRUE(r.matches) << r.message;

  // The network going away and coming back asks nothing more in this run.
  Reachability::setStatusForTesting(mira::net::NotReachable);
  Pump();
  Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  Pump();
  EXPECT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);

  Choose(*client, 1);
  // Still true after the wait: the flag says that this client has begun to send, not that a
  // transfer is running now.
  EXPECT_TRUE(client->sendingInProgress());
  EXPECT_EQ(client->statusCode(), 200);
  EXPECT_FALSE(fs::exists(CrashesDir() / "787000000"));
  EXPECT_FALSE(fs::exists(CrashesDir() / "787000100"));
  // The approvals outlast the files they were given for.
  ASSERT_TRUE(Approved());
  EXPECT_EQ(Approved()->count("787000000"), 1u);
  EXPECT_EQ(Approved()->count("787000100"), 1u);

  const nlohmann::json uploads = Uploads(server);
  ASSERT_EQ(uploads.size(), 2u);
  const std::string boundary = KVTCrashClientManager::kBoundary;
  EXPECT_EQ(boundary.size(), 56u);
  const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
  // \1 and \2 refer back to the two identifiers in the field name, so the file name and the
  // closing lines must repeat the same pair. [^]* also matches line breaks, which a dot would not.
  // The boundary goes in unescaped, so a character special to regular expressions in it would
  // alter the pattern.
  const std::regex shape("\r\n--" + boundary +
                         "\r\n"
                         "Content-Disposition: form-data; name=\"crashreport_(" +
                         uuid + ")_(" + uuid +
                         ")\"; filename=\"crashreport_\\1_\\2\\.log\"\r\n"
                         "Content-Type: text/plain\r\n\r\n"
                         "[^]*Exception Type:  SIGSEGV[^]*"
                         "\n\n\nTalvo Product Version:9\\.8\\.7\nTalvo Product Build:4321\n"
                         "\nUser GUID: \\1\nCrash GUID: \\2"
                         "\r\n--" +
                         boundary + "--\r\n");
  // A set, so that a repeated identifier lowers the count: two uploads with two each must leave 4.
  std::set<std::string> ids;
  for (const auto& upload : uploads) {
    EXPECT_EQ(upload["method"], "POST");
    EXPECT_EQ(upload["content_type"], "multipart/form-data; boundary=" + boundary);
    const std::string body = upload["body"];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(body, m, shape)) << body.substr(0, 400);
    ids.insert(m[1]);
    ids.insert(m[2]);
  }
  EXPECT_EQ(ids.size(), 4u) << "every upload draws two fresh identifiers";
}

TEST_F(CrashClientTest, AReportNotReceivedIsKeptAndSentWithoutAskingAtTheNextStart) {
  struct Case {
    const char* what;
    int status;  // the collector's final answer; 0: none
  } cases[] = {{"a redirect without a target", 302}, {"a server error", 500}, {"no answer", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReferenceServer server;
    ASSERT_TRUE(CollectAt(server));
    // The approval from the previous case has to go. With it the client would send without asking,
    // and Choose would find no alert.
    UserDefaults::standardUserDefaults().removeObjectForKey(KVTCrashClientManager::kApprovedCrashReportsKey);
    Keep("787000200", CapturedReport());
    SetCollectorStatus(server, c.status);
    {
      // Lives only in this block, so the first run has ended before the next start, as with a real
      // application.
      auto client = StartOnline();
      Choose(*client, 1);
      EXPECT_EQ(client->statusCode(), c.status);
    }
    EXPECT_TRUE(fs::exists(CrashesDir() / "787000200"));
    // The approval is stored although the upload failed. It is what lets the next start send
    // without an alert.
    ASSERT_TRUE(Approved());
    EXPECT_EQ(Approved()->count("787000200"), 1u);

    SetCollectorStatus(server, 200);
    auto next = StartOnline();
    EXPECT_EQ(next->alert(), nullptr);
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    next->waitUntilSendingFinished();
    EXPECT_EQ(next->statusCode(), 200);
    EXPECT_FALSE(fs::exists(CrashesDir() / "787000200"));
  }
}

TEST_F(CrashClientTest, DontSendDeletesEveryReportAndTheApprovals) {
  ReferenceServer server;
  ASSERT_TRUE(CollectAt(server));
  Keep("787000300", CapturedReport());
  Keep("787000400", CapturedReport());
  // Only one of the two reports is approved, so the other still brings up the alert. The refusal
  // then covers both and takes the earlier approval with it.
  UserDefaults::standardUserDefaults().setObject(
      KVTCrashClientManager::kApprovedCrashReportsKey,
      mira::platform::Value(mira::platform::Value::Dictionary{{"787000300", mira::platform::Value(true)}}));

  auto client = StartOnline();
  Choose(*client, 0);
  EXPECT_FALSE(client->sendingInProgress());
  // The folder itself has to remain: is_empty throws for a path that does not exist.
  EXPECT_TRUE(fs::is_empty(CrashesDir()));
  EXPECT_FALSE(Approved());
  EXPECT_TRUE(Uploads(server).empty());
}

TEST_F(CrashClientTest, WithoutAUsableHostReportsStayAndNothingIsAskedOrSent) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  const std::string port = std::to_string(server.port());
  // No host, a public name and a private network address. None is loopback, so plain http is
  // refused; being on a private network earns no exception.
  for (const std::string& host : {std::string(), "http://example.com:" + port, "http://10.0.0.1:" + port}) {
    SCOPED_TRACE(host);
    SetHost(host);
    Keep("787000500", CapturedReport());
    auto client = StartOnline();
    // With no host to watch, the network coming up sets nothing off, and the report waits for a
    // later start.
    EXPECT_EQ(client->hostReach(), nullptr);
    EXPECT_EQ(client->alert(), nullptr);
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(fs::exists(CrashesDir() / "787000500"));
  }
  EXPECT_TRUE(Uploads(server).empty());
}

// A bare host gets https, while a given scheme and port are kept and a trailing slash is dropped
// before the path is added. The host is compared as a whole: 127.0.0.1.example.com merely begins
// like a loopback address. A user part, a further path or another scheme gives no endpoint.
TEST(CrashClientEndpointTest, HttpsForAnyHostPlainHttpOnlyForLoopback) {
  const std::string path = KVTCrashClientManager::kEndpointPath;
  struct Case {
    const char* host;
    std::optional<std::string> endpoint;
  } cases[] = {
      {"", std::nullopt},
      {"crash.example.com", "https://crash.example.com" + path},
      {"https://crash.example.com:8443/", "https://crash.example.com:8443" + path},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080" + path},
      {"http://localhost:9", "http://localhost:9" + path},
      {"http://[::1]:9", "http://[::1]:9" + path},
      {"http://crash.example.com", std::nullopt},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"http://user@127.0.0.1:80", std::nullopt},
      {"ftp://crash.example.com", std::nullopt},
      {"crash.example.com/other/path", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KVTCrashClientManager::endpointForHost(c.host), c.endpoint) << c.host;

  // The same rule applied to a complete URL, whose path does not matter.
  for (const auto& [url, allowed] : std::vector<std::pair<std::string, bool>>{
           {"https://crash.example.com/x", true},
           {"http://127.0.0.1:80/x", true},
           {"http://crash.example.com/x", false},
           {"file:///etc/passwd", false}})
    EXPECT_EQ(KVTCrashClientManager::uploadAllowed(url), allowed) << url;
}

TEST_F(CrashClientTest, AnUnreadableReportIsKeptAnEmptyOneDeletedAndADamagedOneLeft) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  Keep("787000600", CapturedReport());  // sent
  Keep("787000700", CapturedReport());  // empty by the time it is sent
  Keep("787000800", CapturedReport());  // cannot be read when it is sent
  Keep("787000900", "not a crash report");
  Keep("787001000", "");  // never listed
  auto client = make<KVTCrashClientManager>();
  ASSERT_TRUE(client->hasPendingCrashReport());
  // Five files, four listed: the empty one is passed over, but "not a crash report" is counted, as
  // listing does not judge the content.
  EXPECT_EQ(client->crashFiles().size(), 4u);
  // Emptied only now, after the listing, so that sending meets a listed report with no content.
  std::ofstream(CrashesDir() / "787000700", std::ios::trunc).close();
  // A folder in its place: reading fails whatever the process's rights.
  fs::remove(CrashesDir() / "787000800");
  fs::create_directory(CrashesDir() / "787000800");

  // Setting the address and calling the sending step directly leaves the network state and the
  // alert out of this test.
  client->setSubmissionURL(server.url(KVTCrashClientManager::kEndpointPath));
  client->_sendCrashReports();
  client->waitUntilSendingFinished();
  EXPECT_FALSE(fs::exists(CrashesDir() / "787000600"));
  EXPECT_FALSE(fs::exists(CrashesDir() / "787000700"));
  EXPECT_TRUE(fs::exists(CrashesDir() / "787000800"));
  EXPECT_TRUE(fs::exists(CrashesDir() / "787000900"));
  // Only 787000600 reached the server; the empty, unreadable and damaged reports caused no
  // request.
  EXPECT_EQ(Uploads(server).size(), 1u);
  ASSERT_TRUE(Approved());
  EXPECT_EQ(Approved()->count("787000600"), 1u);
  EXPECT_EQ(Approved()->count("787000900"), 0u);
}

}  // namespace
