// The services' pages as a person meets them, on a tablet and a phone, against the reference
// services server on 127.0.0.1: the account and cloud sign-in pages presented the way the
// application presents them, the identity service's sign-in form filled in and sent with scripted
// taps and typing, the redirect caught, cancelling, refused redirects, and the network-error page
// with the server stopped. Shots are compared with approved/NAME-DEVICE.png beside this test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../AppSessionSupport.h"
#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServicesAuthManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/Reachability.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "reader_ios_src/MiraCobaltfenWebViewController.h"
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"
#include "reader_ios_src/MiraServicesSignInWebViewController.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"

namespace services_pages_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::testkit::ServicesServer;

// The process's own folders, the built bundle as the main bundle, set before anything reads them.
const std::string gDir = app_session_test::PrepareAppSession("services-pages-tests");

// One server for the process: the auth manager keeps the identity address of its first directory
// fetch for the whole run, as the application does.
ServicesServer& Server() {
  static auto* server = ServicesServer::LastingToExit();
  return *server;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ServicesPagesSession : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(mira::testkit::ConfigureAndPointServicesAt(server, gDir + "/defaults.json", keychain, defaults));
    auth.signOut();
    mira::ui::ExternalActions::clearRecorded();
    screen_.emplace(GetParam());
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    // The pages' loads that are still under way end (or are cancelled with their pages) before the
    // process may end: the network's thread must not be mid-transfer while the process exits.
    if (root().presentedViewController()) root().dismissViewControllerAnimated(false);
    pumpFor(0.5);
    logged_ += ::testing::internal::GetCapturedStderr();
    if (::getenv("SERVICES_PAGES_DEBUG")) std::fprintf(stderr, "%s", logged_.c_str());
    screen_.reset();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    mira::testkit::ReleaseServices();
  }

  mira::ui::Window& window() { return *screen_->window; }
  mira::ui::ViewController& root() { return *screen_->root; }

  bool pump(const std::function<bool()>& done) { return app_session_test::PumpUntil(done); }
  void pumpFor(double seconds) { app_session_test::PumpFor(seconds); }
  void settle() { app_session_test::Settle(window()); }

  void shot(const std::string& name) { app_session_test::ExpectShot(window(), "servicespages", name, GetParam()); }

  static mira::platform::Point Centre(mira::ui::View* view) { return app_session_test::Centre(view); }

  // The services navigation the root presents, and the page on top of it.
  MiraServicesNavigationViewController* services() {
    return dynamic_cast<MiraServicesNavigationViewController*>(root().presentedViewController());
  }
  MiraServicesBaseWebViewController* page() {
    auto* nav = services();
    return nav ? dynamic_cast<MiraServicesBaseWebViewController*>(nav->topViewController()) : nullptr;
  }
  mira::ui::WebView* web() { return page() ? page()->webView() : nullptr; }

  bool showsForm() { return web() && !web()->isLoading() && web()->forms().size() == 1; }
  bool showsErrorPage() {
    return web() && !web()->isLoading() && web()->request().url == "about:blank" && web()->page().links.size() == 1 &&
           web()->page().links[0].url == "pagewisp://retry";
  }
  // The value of the form's hidden field `name`.
  std::string hidden(const std::string& name) {
    for (const auto& field : web()->page().forms.at(0).fields)
      if (field.name == name) return field.value;
    return {};
  }

  // Taps the form's fields and types into them as a person would, then taps its button.
  void fillAndSend(const std::string& user, const std::string& password) {
    settle();  // the presentation has ended
    mira::platform::TestDriver driver(window());
    const auto& form = web()->forms().at(0);
    std::vector<mira::ui::TextField*> shown;
    for (const auto& f : form.fields)
      if (f) shown.push_back(f.get());
    ASSERT_EQ(shown.size(), 2u) << "the e-mail and password fields";
    EXPECT_EQ(shown[0]->accessibilityLabel, "E-mail");
    EXPECT_TRUE(shown[1]->isSecureTextEntry()) << "the password is shown as bullets";
    for (mira::ui::TextField* field : shown) field->setText("");
    driver.tap(Centre(shown[0]));
    driver.type(user);
    driver.tap(Centre(shown[1]));
    driver.type(password);
    EXPECT_EQ(shown[0]->text(), user);
    EXPECT_EQ(shown[1]->text(), password);
    driver.tap(Centre(form.submit.get()));
  }

  // Every file under the process's folders and the server's, with what was written to standard
  // error, holds none of the secrets.
  void expectNowhere(const std::vector<std::string>& secrets) {
    logged_ += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    std::vector<std::pair<std::string, std::string>> places = {{"standard error", logged_}};
    for (const std::string& root : {gDir, server.stateDir()}) {
      for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file()) places.emplace_back(entry.path().string(), ReadFile(entry.path()));
    }
    for (const std::string& secret : secrets) {
      ASSERT_GE(secret.size(), 8u);
      for (const auto& [where, text] : places) EXPECT_EQ(text.find(secret), std::string::npos) << "a secret in " << where;
    }
  }

  ServicesServer& server = Server();
  std::unique_ptr<mira::platform::UserDefaults> defaults;
  mira::testkit::ScratchDir keys{"mira-services-pages-keys-"};
  mira::platform::Keychain keychain{(keys.path / "keychain.items").string(), (keys.path / "keychain.key").string()};
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
  std::string logged_;
};

// The account sign-in page presented from the root: its overlay until the identity service's page
// has loaded, the form, the name and password typed and sent, the redirect caught without a fetch,
// the tokens stored, the completion run after the services navigation is dismissed.
TEST_P(ServicesPagesSession, TheAccountPageSignsInThroughTheForm) {
  const std::string user = server.addUser();
  ASSERT_FALSE(user.empty());
  // The sign-in page answers late, so the overlay can be seen.
  ASSERT_TRUE(server.addFault("GET /ids/kys/authorize/v1", "delay", {"--seconds", "3", "--count", "1"}));
  bool completed = false, cancelled = false;
  int signedInPosts = 0;
  auto observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesAuthManager::notificationNBXSignedIn(), nullptr, [&](const mira::platform::Notification&) { ++signedInPosts; });
  MiraServicesSignInWebViewController::presentViewControllerWithCompletion([&] { completed = true; },
                                                                          [&] { cancelled = true; });
  ASSERT_NE(services(), nullptr);
  auto* signIn = dynamic_cast<MiraServicesSignInWebViewController*>(page());
  ASSERT_NE(signIn, nullptr);
  ASSERT_NE(signIn->progressViewController(), nullptr);
  EXPECT_TRUE(signIn->progressViewController()->visible());
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented()) << "a modal services screen holds the guard";
  shot("account-overlay");

  ASSERT_TRUE(pump([&] { return showsForm(); }));
  EXPECT_EQ(signIn->progressViewController(), nullptr) << "the finished load removes the overlay";
  shot("account-form");

  const std::string state = hidden("state");
  ASSERT_FALSE(state.empty());
  Ref<mira::ui::WebView> view(web());
  fillAndSend(user, ServicesServer::kPassword);
  ASSERT_TRUE(pump([&] { return completed; })) << "the sign-in did not complete";
  // The last address the view was asked for is the redirect, which it never fetched.
  const std::string redirect = view->request().url;
  ASSERT_EQ(redirect.rfind("pagewisp://signin", 0), 0u) << redirect;
  const size_t codeAt = redirect.find("code=");
  ASSERT_NE(codeAt, std::string::npos);
  const std::string code = redirect.substr(codeAt + 5, redirect.find('&', codeAt) - codeAt - 5);
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_EQ(signedInPosts, 1);
  EXPECT_EQ(root().presentedViewController(), nullptr) << "the services navigation is dismissed";
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());

  // The server saw the page, the form and the code exchange; the redirect to the application's
  // scheme was never asked of anyone.
  const std::string log = server.requestLog();
  EXPECT_NE(log.find("/ids/kys/token/v1"), std::string::npos);
  EXPECT_EQ(log.find("pagewisp"), std::string::npos);
  expectNowhere({ServicesServer::kPassword, code, *auth.get_accessToken(), *auth.get_refreshToken()});
}

// The cloud sign-in page opens on the get-started page of the bundle; its link leads to the
// identity service's form in the same web view, and the same sign-in follows.
TEST_P(ServicesPagesSession, TheCloudPageLeadsFromGetStartedToTheForm) {
  const std::string user = server.addUser();
  bool completed = false;
  MiraCobaltfenWebViewController::presentViewControllerWithBackButton(false, [&] { completed = true; }, nullptr);
  auto* cloud = dynamic_cast<MiraCobaltfenWebViewController*>(page());
  ASSERT_NE(cloud, nullptr);
  ASSERT_TRUE(pump([&] { return cloud->webViewLoaded() && !web()->isLoading(); }));
  const auto getStarted = MiraCobaltfenWebViewController::getStartedURL();
  ASSERT_TRUE(getStarted);
  EXPECT_EQ(web()->request().url, getStarted->absoluteString());
  EXPECT_EQ(cloud->progressViewController(), nullptr);
  shot("cloud-get-started");

  // The link is shown once, as its button: not also as a line of the page's text.
  ASSERT_EQ(web()->linkButtons().size(), 1u);
  EXPECT_EQ(web()->page().text.find(web()->page().links[0].text), std::string::npos) << web()->page().text;
  mira::platform::TestDriver(window()).tap(Centre(web()->linkButtons()[0].get()));
  ASSERT_TRUE(pump([&] { return showsForm(); }));
  shot("cloud-form");
  // A wrong password: the form comes back saying so, with the e-mail as typed and the password
  // field empty, so that only the password is typed again.
  fillAndSend(user, "not-the-password");
  ASSERT_TRUE(pump([&] { return showsForm() && web()->page().text.find("do not match") != std::string::npos; }));
  std::vector<mira::ui::TextField*> again;
  for (const auto& f : web()->forms().at(0).fields)
    if (f) again.push_back(f.get());  // the hidden fields show nothing
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0]->text(), user);
  EXPECT_EQ(again[1]->text(), "");
  EXPECT_FALSE(auth.isSignedIn());
  fillAndSend(user, ServicesServer::kPassword);
  ASSERT_TRUE(pump([&] { return completed; }));
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_EQ(root().presentedViewController(), nullptr);
}

// Cancel runs the cancel block and takes the services navigation away; nobody is signed in.
TEST_P(ServicesPagesSession, CancelReturnsWithoutSigningIn) {
  bool completed = false, cancelled = false;
  MiraServicesSignInWebViewController::presentViewControllerWithCompletion([&] { completed = true; },
                                                                          [&] { cancelled = true; });
  ASSERT_TRUE(pump([&] { return showsForm(); }));
  settle();
  mira::ui::NavigationBar* bar = services()->navigationBar();
  ASSERT_NE(bar->topItem(), nullptr);
  ASSERT_EQ(bar->topItem()->rightBarButtonItems.size(), 1u);
  auto* item = dynamic_cast<MiraBaseUIBarButtonItem*>(bar->topItem()->rightBarButtonItems[0].get());
  ASSERT_NE(item, nullptr);
  mira::ui::View* cancel = item->viewElement();
  ASSERT_NE(cancel, nullptr);
  mira::platform::TestDriver(window()).tap(Centre(cancel));
  settle();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(completed);
  EXPECT_EQ(root().presentedViewController(), nullptr);
  EXPECT_FALSE(auth.isSignedIn());
}

// Redirects the page must not follow, answered by the identity service in place of its own: each
// is refused or ignored, nobody is signed in, nothing else is fetched and the form stays.
TEST_P(ServicesPagesSession, ABadRedirectIsRefused) {
  const std::string user = server.addUser();
  bool completed = false;
  MiraServicesSignInWebViewController::presentViewControllerWithCompletion([&] { completed = true; }, nullptr);
  ASSERT_TRUE(pump([&] { return showsForm(); }));
  const std::string state = hidden("state");
  struct Case {
    const char* what;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"a code of another sign-in", "pagewisp://signin?code=AAAAAAAAAAAA&state=not-the-pending-one"},
      {"the pending state with a parameter after the code", "pagewisp://signin?code=AAAAAAAAAAAA&state=" + state + "&x=1"},
      {"no code at all", "pagewisp://signin?state=" + state},
      {"a file outside the bundle", "file:///etc/passwd"},
      {"the plain web", "http://127.0.0.1:" + std::to_string(server.port()) + "/ids/kys/authorize/v1"},
      {"another program's scheme", "mailto:someone@example.com"},
      {"a newwindow file", "file:///etc/newwindow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.clearFaults());
    ASSERT_TRUE(server.addFault("POST /ids/kys/authorize/v1", "redirect", {"--location", c.location, "--count", "1"}));
    const std::string before = server.requestLog();
    fillAndSend(user, ServicesServer::kPassword);
    ASSERT_TRUE(pump([&] { return !web()->isLoading(); }));
    settle();
    EXPECT_FALSE(auth.isSignedIn());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(showsForm()) << "the page stays as it was";
    EXPECT_TRUE(mira::ui::ExternalActions::recorded().empty()) << "nothing is handed to the desktop";
    EXPECT_GT(server.requestLog().size(), before.size()) << "the form was sent";
    EXPECT_EQ(server.requestLog().find("/ids/kys/token/v1", before.size()), std::string::npos) << "no code was exchanged";
  }
  ASSERT_TRUE(server.clearFaults());
  expectNowhere({ServicesServer::kPassword});
}

// The identity service refuses the code's exchange (a profile whose registration the server does
// not hold, a refusal without a word): a failed sign-in alert naming the service's answer, nobody
// signed in, and the form back for another try.
TEST_P(ServicesPagesSession, ARefusedCodeExchangeIsAFailedSignInWithTheServersReason) {
  const std::string user = server.addUser();
  auto Text = [](const char* key) { return mira::platform::Bundle::main().localizedStringForKey(key); };
  struct Case {
    const char* what;
    std::vector<std::string> fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an unknown client", {"--status", "401", "--body", "{\"error\": \"invalid_client\"}", "--content-type", "application/json"},
       talvoreader::ReplaceStringToken(talvoreader::ReplaceStringToken(Text("IDS_SIGN_IN_REFUSED_CLIENT"), "$STATUS$", "401"),
                                       "$REASON$", "invalid_client")},
      {"a refusal without a word", {"--status", "503", "--body", "busy", "--content-type", "text/plain"},
       talvoreader::ReplaceStringToken(Text("IDS_SIGN_IN_REFUSED"), "$STATUS$", "503")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool completed = false;
    MiraServicesSignInWebViewController::presentViewControllerWithCompletion([&] { completed = true; }, nullptr);
    ASSERT_TRUE(pump([&] { return showsForm(); }));
    std::vector<std::string> fault = {"--count", "1"};
    fault.insert(fault.end(), c.fault.begin(), c.fault.end());
    ASSERT_TRUE(server.addFault("POST /ids/kys/token/v1", "status", fault));
    fillAndSend(user, ServicesServer::kPassword);
    ASSERT_TRUE(pump([&] { return !mira::ui::AlertView::visibleAlerts().empty(); })) << "no failure shown";
    mira::ui::AlertView* alert = mira::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), Text("IDS_SIGN_IN_FAILED_TITLE"));
    EXPECT_EQ(alert->message(), c.message);
    EXPECT_FALSE(auth.isSignedIn());
    EXPECT_FALSE(completed);
    ASSERT_TRUE(pump([&] { return showsForm(); })) << "the form is back";
    alert->dismissWithClickedButtonIndex(0, false);
    settle();
    ASSERT_TRUE(server.clearFaults());
    if (root().presentedViewController()) root().dismissViewControllerAnimated(false);
    settle();
  }
}

// The identity service drops the connection on the code's exchange, or leaves it hanging, on both
// sign-in pages: the network-error page comes in place of the form (a hanging exchange after the
// services' wait for a stalled transfer, shortened here), nobody is signed in, and its retry link
// brings the form back, through which the sign-in then succeeds.
TEST_P(ServicesPagesSession, ALostCodeExchangeShowsTheErrorPageAndItsRetryTheForm) {
  const std::string user = server.addUser();
  defaults->SetNumber("SVCobaltfenRestClientstalledTransferTimeoutValue", 2);
  struct Case {
    const char* what;
    const char* fault;
    bool cloud;
  };
  const std::vector<Case> cases = {{"a dropped exchange, the account page", "reset", false},
                                   {"a dropped exchange, the cloud page", "reset", true},
                                   {"a hanging exchange, the account page", "stall", false},
                                   {"a hanging exchange, the cloud page", "stall", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool completed = false;
    if (c.cloud) {
      MiraCobaltfenWebViewController::presentViewControllerWithBackButton(false, [&] { completed = true; }, nullptr);
      auto* page = dynamic_cast<MiraCobaltfenWebViewController*>(this->page());
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(pump([&] { return page->webViewLoaded() && !web()->isLoading(); }));
      settle();  // the presentation has ended
      ASSERT_EQ(web()->linkButtons().size(), 1u);
      mira::platform::TestDriver(window()).tap(Centre(web()->linkButtons()[0].get()));
    } else {
      MiraServicesSignInWebViewController::presentViewControllerWithCompletion([&] { completed = true; }, nullptr);
    }
    ASSERT_TRUE(pump([&] { return showsForm(); }));
    ASSERT_TRUE(server.addFault("POST /ids/kys/token/v1", c.fault));
    const size_t before = server.requestLog().size();
    fillAndSend(user, ServicesServer::kPassword);
    ASSERT_TRUE(pump([&] { return showsErrorPage(); })) << "nothing said of the lost exchange";
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(auth.isSignedIn());
    EXPECT_FALSE(completed);
    ASSERT_TRUE(server.clearFaults());
    ASSERT_TRUE(pump([&] { return server.requestLog().find("/ids/kys/token/v1", before) != std::string::npos; }))
        << "the code was sent";

    mira::platform::TestDriver(window()).tap(Centre(web()->linkButtons().at(0).get()));
    ASSERT_TRUE(pump([&] { return showsForm(); })) << "the retry link brings the form back";
    fillAndSend(user, ServicesServer::kPassword);
    ASSERT_TRUE(pump([&] { return completed; })) << "signed in on the second try";
    EXPECT_TRUE(auth.isSignedIn());
    auth.signOut();
    if (root().presentedViewController()) root().dismissViewControllerAnimated(false);
    settle();
  }
  defaults->removeObjectForKey("SVCobaltfenRestClientstalledTransferTimeoutValue");
}

// With the services' host down, the sign-in page shows the network-error page; the cellular
// network alone does not retry; the network's return over Wi-Fi (the host answering again by then)
// retries and the form appears.
TEST_P(ServicesPagesSession, TheErrorPageShowsWhileTheServerIsDownAndRetriesOverWiFi) {
  if (!auth.baseURL()) {
    // The services' addresses are not known yet in this process: a host where nothing listens (the
    // port of a server that has been stopped), so that not even they can be fetched.
    int closedPort = 0;
    {
      ServicesServer stopped;
      ASSERT_TRUE(stopped.running());
      closedPort = stopped.port();
    }
    defaults->SetString("cobaltFenServerName", "https://localhost:" + std::to_string(closedPort) + "/");
  } else {
    // They are known: the identity service drops the connection instead of answering.
    ASSERT_TRUE(server.addFault("GET /ids/kys/authorize/v1", "reset"));
  }
  MiraServicesSignInWebViewController::presentViewControllerWithCompletion(nullptr, nullptr);
  ASSERT_TRUE(pump([&] { return showsErrorPage(); }));
  auto* signIn = dynamic_cast<MiraServicesSignInWebViewController*>(page());
  ASSERT_NE(signIn, nullptr);
  EXPECT_EQ(signIn->progressViewController(), nullptr) << "the error page's load removes the overlay";
  shot("account-error");

  // The host answers again, but only the cellular network is up: the page stays.
  defaults->SetString("cobaltFenServerName", server.base());
  ASSERT_TRUE(server.clearFaults());
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWWAN);
  settle();
  pumpFor(1.5);
  EXPECT_TRUE(showsErrorPage());
  EXPECT_EQ(signIn->progressViewController(), nullptr) << "no retry started";

  // Wi-Fi: the page retries by itself.
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  ASSERT_TRUE(pump([&] { return showsForm(); }));
}

// The network-error screen of its own, pushed onto a services navigation: the retry link does
// nothing while the network is unreachable and leaves once it is reachable at all; Wi-Fi's return
// leaves by itself; either way the block runs once, after one screen is popped.
TEST_P(ServicesPagesSession, TheErrorScreenLeavesWhenTheNetworkReturns) {
  for (const bool byRetry : {true, false}) {
    SCOPED_TRACE(byRetry ? "the retry link" : "Wi-Fi's return");
    mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
    auth.networkReachable();  // the auth manager's monitor, started
    auto below = mira::platform::make<MiraServicesNetworkErrorWebViewController>("Below", "Below", true, nullptr);
    auto nav = mira::platform::make<MiraServicesNavigationViewController>(below.get());
    root().presentViewController(nav.get(), false);
    int ran = 0;
    auto screen = mira::platform::make<MiraServicesNetworkErrorWebViewController>(true, [&] { ++ran; });
    nav->pushViewController(screen.get(), false);
    ASSERT_TRUE(pump([&] { return !screen->webView()->isLoading(); }));
    if (byRetry) shot("network-error-screen");
    ASSERT_EQ(screen->webView()->linkButtons().size(), 1u);
    mira::platform::TestDriver(window()).tap(Centre(screen->webView()->linkButtons()[0].get()));
    settle();
    EXPECT_EQ(nav->topViewController(), screen.get()) << "retry while unreachable does nothing";
    mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWWAN);
    settle();
    EXPECT_EQ(nav->topViewController(), screen.get()) << "the cellular network alone does not dismiss it";
    if (byRetry) {
      mira::platform::TestDriver(window()).tap(Centre(screen->webView()->linkButtons()[0].get()));
    } else {
      mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
    }
    settle();
    EXPECT_EQ(nav->topViewController(), below.get()) << "exactly one screen popped";
    EXPECT_EQ(ran, 1);
    mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
    mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
    settle();
    EXPECT_EQ(ran, 1) << "the block runs once";
    root().dismissViewControllerAnimated(false);
    settle();
  }
}

// A second services screen is pushed onto the services navigation shown; with another kind of
// modal screen up a presentation is dropped; a sign-in completed anywhere completes every live page.
TEST_P(ServicesPagesSession, PresentationPushesOntoTheShownServicesNavigationOrIsDropped) {
  MiraCobaltfenWebViewController::presentViewControllerWithBackButton(false, nullptr, nullptr);
  auto* nav = services();
  ASSERT_NE(nav, nullptr);
  MiraServicesSignInWebViewController::presentViewControllerWithCompletion(nullptr, nullptr);
  settle();
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "pushed onto the shown navigation";
  EXPECT_EQ(services(), nav);
  root().dismissViewControllerAnimated(false);
  settle();

  auto other = mira::platform::make<mira::ui::ViewController>();
  root().presentViewController(other.get(), false);
  MiraServicesSignInWebViewController::presentViewControllerWithCompletion(nullptr, nullptr);
  settle();
  EXPECT_EQ(root().presentedViewController(), other.get()) << "dropped";
  EXPECT_EQ(other->presentedViewController(), nullptr);
  root().dismissViewControllerAnimated(false);
  settle();

  // Two live pages, neither on screen: a sign-in completes both, each once.
  int first = 0, second = 0;
  auto a = mira::platform::make<MiraCobaltfenWebViewController>(false, false,
                                                                [&](MiraServicesBaseWebViewController*) { ++first; }, nullptr);
  auto b = mira::platform::make<MiraServicesSignInWebViewController>(false, [&](MiraServicesBaseWebViewController*) { ++second; },
                                                                     nullptr);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(SVServicesAuthManager::notificationNBXSignedIn());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(SVServicesAuthManager::notificationNBXSignedIn());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

// A page of the base class for the decision table: it answers its texts and counts its retries.
class TablePage : public MiraServicesBaseWebViewController {
 public:
  TablePage() : MiraServicesBaseWebViewController(false, nullptr, nullptr) {}
  std::string navigationItemTitle() override { return "Table"; }
  std::string navigationItemAccessibilityHint() override { return "Table"; }
  void retry() override { ++retries; }
  int retries = 0;
};

// The navigation decision, row by row.
TEST_P(ServicesPagesSession, TheNavigationDecision) {
  using T = mira::ui::WebViewNavigationType;
  const std::string bundled = mira::platform::URL::fileURLWithPath(
      *mira::platform::Bundle::main().pathForResource("www/nbx_errorpage", "html")).absoluteString();
  const std::string event = QorAnalyticsReader::shared().constants().get_SKELDER_DOT_COM_GET_STARTED();
  struct Row {
    const char* what;
    std::string url;
    T type;
    bool answer;
    bool handedOut = false;
    int retries = 0;
    bool getStartedEvent = false;
  };
  const std::vector<Row> rows = {
      {"newwindow over https", "https://localhost/help/newwindow", T::LinkClicked, false, true},
      {"newwindow over http", "http://localhost/help/newwindow", T::LinkClicked, false},
      {"newwindow of a file", "file:///etc/newwindow", T::Other, false},
      {"newwindow of another scheme", "ftp://localhost/newwindow", T::LinkClicked, false},
      {"newwindow of the product", "pagewisp://x/newwindow", T::LinkClicked, false},
      {"a plain web link", "http://localhost/page", T::LinkClicked, false},
      {"back", "https://localhost/page", T::BackForward, false},
      {"reload", "https://localhost/page", T::Reload, false},
      {"resubmission", "https://localhost/page", T::FormResubmitted, false},
      {"another scheme", "mailto:a@example.com", T::LinkClicked, false},
      {"a scheme in capitals", "HTTPS://localhost/page", T::LinkClicked, false},
      {"get started", "pagewisp://cfqgetstarted", T::LinkClicked, false, false, 0, true},
      {"make a PDF get started", "pagewisp://mkflgetstarted", T::LinkClicked, false},
      {"retry", "pagewisp://retry", T::LinkClicked, false, false, 1},
      {"a redirect without a code", "pagewisp://signin?state=x", T::Other, true},
      {"an https link", "https://localhost/page", T::LinkClicked, true},
      {"a form", "https://localhost/page", T::FormSubmitted, true},
      {"about", "about:blank", T::Other, true},
      {"a file in the bundle", bundled, T::Other, true},
      {"a file outside it", "file:///etc/passwd", T::Other, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto page = mira::platform::make<TablePage>();
    mira::ui::ExternalActions::clearRecorded();
    QorAnalyticsReader::shared().clearTracked();
    EXPECT_EQ(page->webViewShouldStartLoadWithRequest(nullptr, mira::net::URLRequest(row.url), row.type), row.answer);
    EXPECT_EQ(mira::ui::ExternalActions::recorded().size(), row.handedOut ? 1u : 0u);
    EXPECT_EQ(page->retries, row.retries);
    const auto tracked = QorAnalyticsReader::shared().tracked();
    const bool seen = std::find_if(tracked.begin(), tracked.end(), [&](const std::string& t) {
                         return t.find(event) != std::string::npos;
                       }) != tracked.end();
    EXPECT_EQ(seen, row.getStartedEvent);
  }
  EXPECT_FALSE(auth.isSignedIn());
}

INSTANTIATE_TEST_SUITE_P(Devices, ServicesPagesSession, ::testing::Values("tablet", "phone"),
                         ServicesPagesSession::DeviceName);

}  // namespace
}  // namespace services_pages_test
