// Signing in against the reference services server: the test plays the sign-in page the way a
// browser would (fetch it, post its form, read the redirect) and hands the redirect over.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "testkit/MainLoop.h"
#include "testkit/NoProxy.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"

namespace sign_in_test {

using mira::net::HTTPSessionManager;
using mira::net::URLRequest;
using mira::platform::Error;
using mira::platform::URL;

using mira::testkit::RunMainLoopUntil;

// What a call ended with.
struct Outcome {
  // The callbacks below capture this, so an Outcome must stay at its address and outlive the call
  // it was handed to.
  bool succeeded = false;
  std::optional<Error> error;
  // Either callback ends the wait, so callers wait on this and then check which of the two came.
  bool done() const { return succeeded || error.has_value(); }
  SVServicesAuthManager::Success success() {
    return [this] { succeeded = true; };
  }
  SVServicesAuthManager::Failure failure() {
    // The error is copied, so it can still be read once the callback has returned and its
    // reference is gone.
    return [this](const Error& e) { error = e; };
  }
};

// The tests share one pattern: bring the manager into a state, clear the recorded requests, make
// one call, run the main loop until its Outcome is done, then check the outcome, the stored tokens
// and what was sent. The server, its scratch folder and the manager come from the base fixture.
class SVServicesAuthManagerSignInTest : public mira::testkit::ServicesServerTest {
 protected:
  SVServicesAuthManagerSignInTest() : ServicesServerTest("mira-sign-in-") {}

  // The order matters: the application is configured in the defaults file before the services are
  // pointed at that same file, and the observer goes in last, so setup traffic stays out of the
  // record.
  void SetUp() override {
    mira::testkit::ForgetProxies();
    ASSERT_TRUE(server.running());
    // This is asked here and not in the constructor, where a virtual call would not reach a
    // derived fixture's override.
    if (configured()) {
      ASSERT_TRUE(server.configureApp(defaultsPath()));
    }
    defaults = mira::testkit::PointServicesAt(server, defaultsPath(), keychain);
    HTTPSessionManager::setRequestObserver([this](const URLRequest& r) { sent.push_back(r.url); });
  }
  // Undoes process-wide state, also when an ASSERT has left a test early. The observer captures
  // this fixture, so it has to go before the fixture does.
  void TearDown() override {
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    HTTPSessionManager::setRequestObserver(nullptr);
    mira::testkit::ReleaseServices();
  }
  virtual bool configured() const { return true; }
  std::string defaultsPath() const { return (dir.path / "defaults.json").string(); }

  // Turns the asynchronous call into a plain return value by running the main loop. An error ends
  // the wait too and yields an empty URL, which then shows up in the caller's checks of the query.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  URL SignInPage() {
    std::optional<URL> page;
    Outcome o;
    auth.signInURLWithSuccess([&](const URL& u) { page = u; }, o.failure());
    EXPECT_TRUE(RunMainLoopUntil([&] { return page || o.error; }));
    return page.value_or(URL());
  }

  // Fetches the page, posts its form with the account's password and answers the redirect.
  std::string PlayPage(const URL& page, const std::string& user) {
    const std::string ca = server.caFile();
    // With -w curl prints just the status code, the page itself being discarded, so the whole
    // output can be compared with "200".
    mira::testkit::ProcessResult fetched =
        mira::testkit::RunProcess({"curl", "-s", "--cacert", ca, "-o", "/dev/null", "-w", "%{http_code}", page.absoluteString()});
    EXPECT_EQ(fetched.out, "200");
    std::vector<std::string> post = {"curl", "-s", "--cacert", ca, "-o", "/dev/null", "-w", "%{redirect_url}"};
    // The page's query goes back as form fields. They are already percent-encoded, so plain --data
    // passes them unchanged: a=1&b=2 becomes two --data arguments, which curl joins with & again.
    // The user name and password are raw text and need --data-urlencode.
    for (const std::string& field : Split(page.query(), '&')) post.insert(post.end(), {"--data", field});
    post.insert(post.end(), {"--data-urlencode", "username=" + user, "--data-urlencode",
                             std::string("password=") + mira::testkit::ServicesServer::kPassword,
                             server.base() + "ids/kys/authorize/v1"});
    return mira::testkit::RunProcess(post).out;
  }

  // Keeps empty parts and returns at least one: "a&&b" gives "a", "" and "b", and an empty text
  // gives one empty part.
  static std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + 1) out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
  }

  // URLs in the order they were requested. Tests clear it just before the step they look at, so
  // that earlier sign-in traffic does not count.
  std::vector<std::string> sent;
};

TEST_F(SVServicesAuthManagerSignInTest, WebSignInStoresTheTokensThenTellsObservers) {
  const URL page = SignInPage();
  EXPECT_NE(page.query().find("scope=TalvoID,openid,Nimbolt"), std::string::npos) << page.query();
  EXPECT_NE(page.query().find("&code_challenge_method=S256"), std::string::npos);
  const std::string redirect = PlayPage(page, server.addUser());
  // rfind with position 0 can match at the very start only, so this is a prefix test.
  ASSERT_EQ(redirect.rfind("pagewisp://signin", 0), 0u) << redirect;
  ASSERT_NE(redirect.find("code="), std::string::npos) << redirect;

  // Both callbacks append here, which records their order. The wait ends at the success, so the
  // notification must also have been posted by the time the loop returns.
  std::vector<std::string> order;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  auto observer = center.addObserverForName(SVServicesAuthManager::notificationNBXSignedIn(), nullptr,
                                            [&](const mira::platform::Notification&) { order.push_back("notified"); });
  Outcome o;
  URLRequest request;
  request.url = redirect;
  auth.authorizeUsingURLRequest(request, [&] { order.push_back("success"); o.succeeded = true; }, o.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return o.done(); }));
  center.removeObserver(observer.get());
  // gtest evaluates the streamed message only when the check fails, and then there is an error to
  // dereference.
  EXPECT_FALSE(o.error.has_value()) << o.error->domain << " " << o.error->code;
  EXPECT_EQ(order, (std::vector<std::string>{"success", "notified"}));
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_TRUE(auth.hasValidAuthToken());
  EXPECT_EQ(auth.get_clientIdForToken(), "PageWisp1");
  EXPECT_NE(auth.get_clientSecretForToken(), std::nullopt);

  // No file of the application's folders or the server's holds a token, the code or the password,
  // in clear or in Base64.
  const std::string code = redirect.substr(redirect.find("code=") + 5, redirect.find('&') - redirect.find("code=") - 5);
  // The lines below dereference both tokens, so the test has to stop here if either is absent.
  ASSERT_TRUE(auth.get_accessToken() && auth.get_refreshToken()) << "signed in without its tokens";
  // The code was cut out between "code=" and the first '&', which relies on it being the
  // redirect's first parameter: ?code=abc&state=x gives abc.
  std::vector<std::string> secrets = {*auth.get_accessToken(), *auth.get_refreshToken(), code,
                                      mira::testkit::ServicesServer::kPassword};
  // The count is taken before the loop because the body appends to the same vector: four secrets
  // become eight entries, and a live size() would never be reached. Sixteen Base64 characters
  // stand for the first 12 bytes, so for a secret at least that long the prefix does not depend on
  // padding or on bytes that follow it.
  for (size_t i = 0, n = secrets.size(); i < n; ++i) {
    secrets.push_back(mira::platform::Data(secrets[i].data(), secrets[i].size()).base64EncodedString().substr(0, 16));
  }
  for (const auto& root : {dir.path, std::filesystem::path(server.stateDir())}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = mira::testkit::ReadFileBytes(entry.path());
      for (const std::string& secret : secrets) {
        // The message names the file and leaves the secret out, so a failing run does not print
        // it.
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds a secret";
      }
    }
  }

  // The same redirect again: its sign-in is spent, so nothing is sent.
  sent.clear();
  Outcome again;
  auth.authorizeUsingURLRequest(request, again.success(), again.failure());
  // Gives a request that was merely queued a short time to go out; without this the empty record
  // would prove little.
  mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default,
                                          mira::platform::Clock::shared().now() + 0.05);
  // A spent redirect is ignored, not reported: neither success nor failure is called.
  EXPECT_FALSE(again.done());
  EXPECT_TRUE(sent.empty());
}

// Feeds in redirects that each differ from the right one in some way, and then the right one, to
// show that refusing them neither signs in nor uses up the pending sign-in.
TEST_F(SVServicesAuthManagerSignInTest, RedirectsThatAreNotThePendingSignInExchangeNothing) {
  const URL page = SignInPage();
  // The state is taken from the page's own query, so that the redirects below can carry the right
  // value and be wrong in another respect.
  std::string state;
  for (const std::string& field : Split(page.query(), '&')) {
    if (field.rfind("state=", 0) == 0) state = field.substr(6);
  }
  ASSERT_FALSE(state.empty());
  const std::string code = "c0de";
  // %s stands for the code and %S for the true state, both filled in by hand below. The cases
  // cover a wrong or absent state, an absent, empty or doubled code, an extra parameter, a
  // trailing '&', a code without '=', a foreign scheme and no query at all.
  const char* redirects[] = {
      "pagewisp://signin?code=%s&state=wrong",
      "pagewisp://signin?code=%s",
      "pagewisp://signin?state=%S",
      "pagewisp://signin?code=%s&code=%s&state=%S",
      "pagewisp://signin?code=%s&state=%S&more=1",
      "pagewisp://signin?code=%s&state=%S&",
      "pagewisp://signin?code=&state=%S",
      "pagewisp://signin?code%s&state=%S",
      "otherapp://signin?code=%s&state=%S",
      "https://example.org/signin?code=%s&state=%S",
      "pagewisp://signin",
  };
  sent.clear();
  // Refusing a redirect may write to the log, but neither the code nor the state may appear there,
  // so stderr is captured around the whole loop.
  testing::internal::CaptureStderr();
  for (const char* pattern : redirects) {
    std::string url = pattern;
    for (size_t at; (at = url.find("%s")) != std::string::npos;) url.replace(at, 2, code);
    // The search starts over after each replacement, which ends because the inserted text holds no
    // placeholder: S is not a hex digit, so even a percent-encoded state cannot contain "%S".
    for (size_t at; (at = url.find("%S")) != std::string::npos;) url.replace(at, 2, state);
    Outcome o;
    URLRequest request;
    request.url = url;
    auth.authorizeUsingURLRequest(request, o.success(), o.failure());
    // A refused redirect calls neither callback, the failure one included.
    EXPECT_FALSE(o.done()) << url;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(code), std::string::npos) << log;
  EXPECT_EQ(log.find(state), std::string::npos) << log;
  mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default,
                                          mira::platform::Clock::shared().now() + 0.05);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(auth.isSignedIn());

  // The pending sign-in survived them all: the right redirect still signs in.
  const std::string redirect = PlayPage(page, server.addUser());
  // The redirect was won from the page fetched before the refusals, so it carries the original
  // state and is accepted only if that sign-in is still pending.
  Outcome o;
  URLRequest request;
  request.url = redirect;
  auth.authorizeUsingURLRequest(request, o.success(), o.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return o.done(); }));
  EXPECT_TRUE(o.succeeded);
  EXPECT_TRUE(auth.isSignedIn());
}

TEST_F(SVServicesAuthManagerSignInTest, PasswordSignIn) {
  const std::string user = server.addUser();
  // The refused attempt comes first on the same manager, to show that it leaves nobody signed in
  // and does not stand in the way of the next one.
  Outcome wrong;
  auth.authorizeUsingUsername(user, "not-the-password", wrong.success(), wrong.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return wrong.done(); }));
  ASSERT_TRUE(wrong.error.has_value());
  EXPECT_FALSE(auth.isSignedIn());

  Outcome right;
  auth.authorizeUsingUsername(user, mira::testkit::ServicesServer::kPassword, right.success(), right.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return right.done(); }));
  EXPECT_TRUE(right.succeeded);
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_EQ(auth.get_userTalvoID(), user);
}

// Signs a fresh account in with its password; its user name.
std::string SignIn(SVServicesAuthManager& auth, mira::testkit::ServicesServer& server) {
  // Each call adds a new account, so successive cases do not share tokens. Failures are recorded
  // with EXPECT, as the function returns a value, and the caller goes on.
  const std::string user = server.addUser();
  Outcome o;
  auth.authorizeUsingUsername(user, mira::testkit::ServicesServer::kPassword, o.success(), o.failure());
  EXPECT_TRUE(RunMainLoopUntil([&] { return o.done(); }));
  EXPECT_TRUE(o.succeeded);
  return user;
}

// Looks for the token endpoint's path anywhere in a URL and cannot tell what the request was for,
// so the record must be cleared after signing in.
bool SentToken(const std::vector<std::string>& sent) {
  for (const std::string& url : sent) {
    if (url.find("kys/token/v1") != std::string::npos) return true;
  }
  return false;
}

// Each row signs in afresh, spoils one thing and calls the gate. A token that is still valid
// passes without traffic; otherwise a refresh is tried if there is a refresh token, and the kind
// of answer decides whether the sign-in survives.
TEST_F(SVServicesAuthManagerSignInTest, GateRefreshesOnlyATokenThatIsNoLongerValid) {
  // Built once as the expected value; the rows compare its domain and code, not the whole error.
  const mira::platform::Error authFailure = sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure());
  struct Case {
    const char* what;
    std::function<void()> arrange;  // after a sign-in
    bool refreshes;                 // a refresh request is sent
    bool succeeds;
    bool signedInAfter;
    bool tokensKept;                // the signed-in tokens are the same afterwards
  } cases[] = {
      {"a valid token", [] {}, false, true, true, true},
      {"an expiry equal to now",
       [] { BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now()); }, true, true, true, false},
      {"no expiry", [] { BBPrefs::shared().set_cobaltFenTokenExpiration(std::nullopt); }, true, true, true, false},
      {"refused with 400",
       [this] {
         // A missing expiry counts as no longer valid, which forces the gate to refresh.
         BBPrefs::shared().set_cobaltFenTokenExpiration(std::nullopt);
         // A 400 is taken as a refusal of the sign-in itself: the row expects the manager to end
         // up signed out and to announce it.
         server.addFault("POST /ids/kys/token/v1", "status", {"--status", "400", "--count", "1"});
       },
       true, false, false, false},
      {"refused with 500",
       [this] {
         BBPrefs::shared().set_cobaltFenTokenExpiration(std::nullopt);
         // A 500 fails the call but says nothing against the refresh token, so the sign-in and its
         // tokens must be kept for a later try.
         server.addFault("POST /ids/kys/token/v1", "status", {"--status", "500", "--count", "1"});
       },
       true, false, true, true},
      {"an incomplete answer",
       [this] {
         BBPrefs::shared().set_cobaltFenTokenExpiration(std::nullopt);
         // The status is 200, yet the body has an access token and nothing else. It must be
         // treated like a refusal and not stored as half a sign-in.
         server.addFault("POST /ids/kys/token/v1", "status",
                         {"--status", "200", "--body", "{\"access_token\": \"x\"}", "--count", "1"});
       },
       true, false, false, false},
      {"no refresh token", [this] {
         BBPrefs::shared().set_cobaltFenTokenExpiration(std::nullopt);
         // With nothing to refresh with, no request goes out, and the manager is expected to sign
         // out at once.
         auth.set_refreshToken(std::nullopt);
       },
       false, false, false, false},
      {"signed out", [this] { auth.signOut(); }, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignIn(auth, server);
    // Read before arrange, which may itself remove the refresh token.
    const auto before = auth.get_refreshToken();
    // This runs before the record is cleared and before the observer is added, so neither the
    // sign-in's requests nor a sign-out made by the row itself is counted.
    c.arrange();
    sent.clear();
    bool signedOut = false;
    auto& center = mira::platform::NotificationCenter::defaultCenter();
    auto observer = center.addObserverForName(SVServicesAuthManager::notificationNBXSignedOut(), nullptr,
                                              [&](const mira::platform::Notification&) { signedOut = true; });
    Outcome o;
    auth.checkValidityOfService(0, true, o.success(), o.failure());
    // EXPECT and not ASSERT, so that after a timeout the observer, which refers to this pass's
    // local flag, is still removed and the faults are still cleared.
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.done(); }));
    center.removeObserver(observer.get());
    server.clearFaults();
    EXPECT_EQ(SentToken(sent), c.refreshes);
    // The directories were fetched once in this run; no sign-out or refusal fetches them again.
    for (const std::string& url : sent) EXPECT_EQ(url.find("base_uris"), std::string::npos) << url;
    EXPECT_EQ(o.succeeded, c.succeeds);
    EXPECT_EQ(auth.isSignedIn(), c.signedInAfter);
    // Checked in one direction: false makes no claim about the tokens, it does not demand that
    // they differ.
    if (c.tokensKept) {
      EXPECT_EQ(auth.get_refreshToken(), before);
    }
    if (c.succeeds) {
      EXPECT_TRUE(auth.hasValidAuthToken());
    }
    // The row that signed out beforehand is left out, since its sign-out was announced before the
    // observer existed.
    if (!c.signedInAfter && std::string(c.what) != "signed out") {
      EXPECT_TRUE(signedOut);
      ASSERT_TRUE(o.error.has_value());
      EXPECT_EQ(std::make_pair(o.error->domain, o.error->code), std::make_pair(authFailure.domain, authFailure.code));
    }
    // Leaves the next row a signed-out manager, whatever this one ended with.
    auth.signOut();
  }
}

TEST_F(SVServicesAuthManagerSignInTest, OfflineGateFailsWithoutARequest) {
  // Stays in force for the whole test, the sign-ins in the rows included; TearDown takes it back.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  ASSERT_FALSE(auth.networkReachable());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    long code;
  } cases[] = {
      {"a valid token", [this] { SignIn(auth, server); }, SVServicesConstants::servicesErrorCode_networkFailure()},
      {"an expired token still stored",
       [this] {
         // Signing in still works here, so the injected status steers the gate's answer and does
         // not block this request to the server.
         SignIn(auth, server);
         // Expired or not, a stored sign-in gives the plain network failure. The other code is for
         // having no sign-in at all, so the two tell the caller whether signing in would be needed
         // as well.
         BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now());
       },
       SVServicesConstants::servicesErrorCode_networkFailure()},
      {"signed out", [this] { auth.signOut(); }, SVServicesConstants::servicesErrorCode_networkAuthenticationFailure()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Taken after arrange and compared at the end: being offline must not cost the user the token
    // or change its expiry, even when it has run out.
    const auto before = std::make_pair(auth.get_accessToken(), BBPrefs::shared().get_cobaltFenTokenExpiration());
    sent.clear();
    Outcome o;
    auth.executeForService(0, o.success(), o.failure());
    // No loop is run in between, so the failure has to arrive before executeForService returns.
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(o.error->domain, SVServicesConstants::servicesNetworkErrorDomain());
    EXPECT_EQ(o.error->code, c.code);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(std::make_pair(auth.get_accessToken(), BBPrefs::shared().get_cobaltFenTokenExpiration()), before);
  }
}

TEST_F(SVServicesAuthManagerSignInTest, OnlineGateGoesOnToTheTokenStep) {
  // The reference server listens on this machine: reachable over Wi-Fi with nothing injected.
  ASSERT_TRUE(auth.networkReachable());
  ASSERT_TRUE(auth.networkReachableViaWiFi());
  struct Case {
    const char* what;
    // nullopt leaves the real network status in place.
    std::optional<mira::net::NetworkStatus> injected;
    std::function<void()> arrange;  // after a sign-in
    bool viaWiFi;
    bool refreshes;
    long code;  // -1: success
  } cases[] = {
      {"a valid token over the loopback", std::nullopt, [] {}, true, false, -1},
      {"an expired token over a cellular network", mira::net::ReachableViaWWAN,
       [] { BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now()); }, false, true, -1},
      {"signed out over Wi-Fi", mira::net::ReachableViaWiFi, [this] { auth.signOut(); }, true, false,
       SVServicesConstants::servicesErrorCode_authenticationFailure()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignIn(auth, server);
    c.arrange();
    // Injected after the sign-in and arrange, so it covers just the gated call; it is taken back
    // at the end of the pass.
    mira::net::Reachability::setStatusForTesting(c.injected);
    EXPECT_TRUE(auth.networkReachable());
    EXPECT_EQ(auth.networkReachableViaWiFi(), c.viaWiFi);
    sent.clear();
    Outcome o;
    auth.executeForService(0, o.success(), o.failure());
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.done(); }));
    EXPECT_EQ(SentToken(sent), c.refreshes);
    // Stricter than the check above: a row without a refresh must send nothing whatsoever.
    // sent.front() is evaluated only on failure, when there is an entry to show.
    if (!c.refreshes) {
      EXPECT_TRUE(sent.empty()) << sent.front();
    }
    if (c.code < 0) {
      EXPECT_TRUE(o.succeeded);
      EXPECT_TRUE(auth.hasValidAuthToken());
    } else {
      ASSERT_TRUE(o.error.has_value());
      EXPECT_EQ(std::make_pair(o.error->domain, o.error->code),
                std::make_pair(SVServicesConstants::servicesNetworkErrorDomain(), c.code));
    }
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    auth.signOut();
  }
}

TEST_F(SVServicesAuthManagerSignInTest, ParallelGatedCallsShareOneRefresh) {
  SignIn(auth, server);
  BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now());
  sent.clear();
  // Created at full size because the callbacks point into the elements; adding them one by one
  // could move them.
  std::vector<Outcome> calls(20);
  // The twenty calls are made before the loop runs, so the later ones arrive while the first one's
  // refresh is still unanswered and have to wait for its result.
  for (Outcome& o : calls) auth.checkValidityOfService(0, true, o.success(), o.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] {
    for (const Outcome& o : calls) {
      if (!o.done()) return false;
    }
    return true;
  }));
  for (const Outcome& o : calls) EXPECT_TRUE(o.succeeded);
  // Twenty successes must come from a single token request; the URLs are collected so that they
  // can be counted.
  std::vector<std::string> refreshes;
  for (const std::string& url : sent) {
    if (url.find("kys/token/v1") != std::string::npos) refreshes.push_back(url);
  }
  EXPECT_EQ(refreshes.size(), 1u) << "a refresh token is good for one use";
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_TRUE(auth.hasValidAuthToken());
}

// Two known statuses besides the server's own answer count as success. An object with an unknown,
// non-text or missing status fails with code 999, while JSON that is not an object fails without
// an error object.
TEST_F(SVServicesAuthManagerSignInTest, PasswordResetAnswers) {
  const std::string user = server.addUser();
  struct Case {
    const char* what;
    const char* body;  // a faked answer; nullptr: the server's own
    bool succeeds;
    std::optional<long> code;  // of the failure's error; nullopt: no error object
  } cases[] = {
      {"the server's own", nullptr, true, std::nullopt},
      {"already verified", R"({"status": "EMAIL_NOT_SENT_ALREADY_VERIFIED"})", true, std::nullopt},
      {"quiet period", R"({"status": "EV_IN_QUIET_PERIOD"})", true, std::nullopt},
      {"another status", R"({"status": "EMAIL_BOUNCED"})", false, 999},
      {"a numeric status", R"({"status": 1})", false, 999},
      {"no status", R"({})", false, 999},
      {"no object", R"(["EMAIL_SENT"])", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row sets no fault, so it reaches the real handler; the mail looked for at the end
    // depends on that.
    if (c.body) {
      ASSERT_TRUE(server.addFault("GET /kys/send/v1/password_reset", "status",
                                  {"--status", "200", "--body", c.body, "--count", "1"}));
    }
    // Outcome does not fit here: this failure callback may come without an error, so a separate
    // flag has to say that it was called.
    bool succeeded = false, failed = false;
    std::optional<Error> error;
    auth.resetPasswordForUsername(user, [&] { succeeded = true; }, [&](const std::optional<Error>& e) {
      failed = true;
      error = e;
    });
    ASSERT_TRUE(RunMainLoopUntil([&] { return succeeded || failed; }));
    EXPECT_EQ(succeeded, c.succeeds);
    // An absent error becomes nullopt, so one comparison covers both the code and the case without
    // an error object.
    EXPECT_EQ(error ? std::optional<long>(error->code) : std::nullopt, c.code);
    if (error) {
      EXPECT_EQ(error->domain, SVServicesConstants::servicesErrorDomain());
    }
  }
  // The server's own answer left the mail in its state folder, naming the account.
  bool mailed = false;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(server.stateDir()) / "mail")) {
    // The newline after the name keeps a longer one from matching: "To: ann" would also be found
    // in "To: ann2". Once a mail is found, the remaining files are not read.
    mailed = mailed || mira::testkit::ReadFileBytes(entry.path()).find("To: " + user + "\n") != std::string::npos;
  }
  EXPECT_TRUE(mailed);
}

TEST_F(SVServicesAuthManagerSignInTest, ServerOfAnotherAuthorityGetsNoToken) {
  const std::string user = SignIn(auth, server);
  const auto before = std::make_pair(auth.get_accessToken(), auth.get_refreshToken());
  const std::string other = (dir.path / "other-authority").string();
  ASSERT_TRUE(mira::testkit::ServicesServer::makeCertificates(other));
  // The server keeps its certificate while the application now trusts a different authority, so
  // the TLS check fails on the connections that follow.
  defaults->SetString("servicesTrustedCertificatesFile", other + "/certs/ca.pem");
  // Remembers the log's length, so the last check sees just what was added after the switch and
  // not the sign-in above.
  const size_t logged = server.requestLog().size();

  Outcome refresh;
  BBPrefs::shared().set_cobaltFenTokenExpiration(std::nullopt);
  auth.checkValidityOfService(0, true, refresh.success(), refresh.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return refresh.done(); }));
  ASSERT_TRUE(refresh.error.has_value());
  // The transport's own error comes through. As this is no refusal by the server, the tokens must
  // survive, which the next check confirms.
  EXPECT_EQ(refresh.error->domain, mira::net::kURLErrorDomain);
  EXPECT_EQ(std::make_pair(auth.get_accessToken(), auth.get_refreshToken()), before);

  // The password path is tried separately, since it would send the password itself and not a
  // stored token.
  Outcome password;
  auth.authorizeUsingUsername(user, mira::testkit::ServicesServer::kPassword, password.success(), password.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return password.done(); }));
  ASSERT_TRUE(password.error.has_value());
  EXPECT_EQ(password.error->domain, mira::net::kURLErrorDomain);
  // Neither request reached the server.
  EXPECT_EQ(server.requestLog().substr(logged).find("/ids/kys/"), std::string::npos) << server.requestLog().substr(logged);
}

// Without configure-app the application holds no client secret.
class SVServicesAuthManagerNoSecretTest : public SVServicesAuthManagerSignInTest {
 protected:
  // The inherited SetUp asks this and skips configureApp; the rest of the setup is unchanged.
  bool configured() const override { return false; }
};

TEST_F(SVServicesAuthManagerNoSecretTest, SignInNamesTheMissingSettingAndSendsNothing) {
  // Set here because configureApp was skipped, so that an untrusted certificate cannot be the
  // reason for the failure.
  defaults->SetString("servicesTrustedCertificatesFile", server.caFile());
  const std::string user = server.addUser();
  Outcome o;
  testing::internal::CaptureStderr();
  auth.authorizeUsingUsername(user, mira::testkit::ServicesServer::kPassword, o.success(), o.failure());
  ASSERT_TRUE(RunMainLoopUntil([&] { return o.done(); }));
  const std::string log = testing::internal::GetCapturedStderr();
  // The error carries just the general authentication code, so the log is where the missing
  // setting is named.
  EXPECT_NE(log.find("QorServicesContantskysClientSecret_Pre11_2"), std::string::npos) << log;
  ASSERT_TRUE(o.error.has_value());
  EXPECT_EQ(o.error->code, SVServicesConstants::servicesErrorCode_authenticationFailure());
  // Narrower than an empty record: other requests may be made, but none with "kys/" in its URL.
  for (const std::string& url : sent) EXPECT_EQ(url.find("kys/"), std::string::npos) << url;
  EXPECT_FALSE(auth.isSignedIn());
}

}  // namespace sign_in_test
