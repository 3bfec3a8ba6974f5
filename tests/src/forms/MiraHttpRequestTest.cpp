// The form submission's HTTP request against the reference services server: the confirmation
// names the scheme and host only, declining sends nothing, allowing sends one POST, and the handler
// hears started, the answer or the failure, and finished exactly once.
#include "forms/MiraHttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "strings/LocalizedString.h"
#include "testkit/MainLoop.h"
#include "testkit/NoProxy.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

namespace {

using talvoreader::PVGetLocalizedString;

using mira::testkit::RunMainLoopUntil;

// Keeps the callbacks as short strings in the order they came, so a test compares the whole
// sequence at once: a missing, repeated or misplaced call shows up as a different vector.
struct RecordingHandler : QorHttpRequest {
  std::vector<std::string> calls;
  std::string data, message;
  void responseData(const uint8_t* bytes, uint32_t length) override {
    // Copies by length, so the answer outlives the callback's buffer and may hold zero bytes.
    data.assign(reinterpret_cast<const char*>(bytes), length);
    // The content type is read at the moment the data arrives, so an entry such as "data
    // application/vnd.fdf" also shows that it was set before this call.
    calls.push_back("data " + contentType);
  }
  void error(const zq::String& text) override {
    message = std::string(text.view());
    calls.push_back("error");
  }
  void finished() override { calls.push_back("finished"); }
  void started() override { calls.push_back("started"); }
};

class MiraHttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mira::testkit::ForgetProxies();
    bb::SetConstantsDefaults(&defaults_);
    // An alert left over from an earlier test would make onlyAlert() answer null.
    for (mira::ui::AlertView* left : mira::ui::AlertView::visibleAlerts()) left->forceDismiss();
  }
  void TearDown() override {
    for (mira::ui::AlertView* left : mira::ui::AlertView::visibleAlerts()) left->forceDismiss();
    // The constants hold a plain pointer to defaults_, which is destroyed with the fixture after
    // TearDown, so the pointer has to be taken back here.
    bb::SetConstantsDefaults(nullptr);
  }

  // Null for no alert and also for two or more, so asserting the result proves that exactly one
  // confirmation is up.
  static mira::ui::AlertView* onlyAlert() {
    auto alerts = mira::ui::AlertView::visibleAlerts();
    return alerts.size() == 1 ? alerts[0] : nullptr;
  }

  // Confirms a POST of `body` to `url` with Allow and runs it to its end.
  void submit(RecordingHandler& handler, const std::string& url, const std::string& body) {
    // The returned handle is dropped at the end of this statement; from then on the request keeps
    // itself alive until the user has answered and it has finished.
    MiraHttpRequest::initRequestOfType("POST", url.c_str(), body.c_str(), &handler, true)->confirmAndSubmitRequest();
    mira::ui::AlertView* alert = onlyAlert();
    ASSERT_TRUE(alert);
    alert->dismissWithClickedButtonIndex(alert->firstOtherButtonIndex(), false);
    // The emptiness check must come first, since back() on an empty vector is undefined. Waiting
    // for "finished" also keeps the caller's handler in scope for as long as the request reports
    // to it.
    ASSERT_TRUE(RunMainLoopUntil([&] { return !handler.calls.empty() && handler.calls.back() == "finished"; }));
  }

  // `server` running with the form f1, its certificate trusted by the requests.
  void serveForm(mira::testkit::ServicesServer& server) {
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.addForm("f1"));
    // Goes into the fixture's own defaults, so the trust lasts for one test and covers this
    // server's certificate file only.
    defaults_.SetString("servicesTrustedCertificatesFile", server.caFile());
  }
  // Where the form f1 is submitted as FDF.
  static std::string SubmitUrl(const mira::testkit::ServicesServer& server) {
    return server.base() + "pdfsubmit?f=f1#FDF";
  }

  // Must stay declared before defaults_, whose initializer builds its file path from dir_;
  // destruction runs in reverse, so the folder outlives the defaults.
  mira::testkit::ScratchDir dir_{"mira-http-request-"};
  mira::platform::UserDefaults defaults_{(dir_.path / "defaults.json").string()};
};

TEST_F(MiraHttpRequestTest, ConfirmationNamesSchemeAndHostOnly) {
  const std::string with = PVGetLocalizedString("IDS_FHV_SUBMIT_CONFIRMATION_WITH_URL");
  // Programs without the viewer's string table answer the key, which has no placeholder.
  auto named = [&](const std::string& target) {
    std::string m = with;
    // 5 is the length of "$URL$". Without the placeholder the text stays as it is, so the expected
    // message is then the bare key.
    if (size_t at = m.find("$URL$"); at != std::string::npos) m.replace(at, 5, target);
    return m;
  };
  struct {
    std::string url, message;
  } cases[] = {
      {"https://localhost:8443/pdfsubmit?f=secret-form#FDF", named("https://localhost")},
      {"https://forms.example.com/a/b?c=d", named("https://forms.example.com")},
      {"no url at all", PVGetLocalizedString("IDS_FHV_SUBMIT_CONFIRMATION_WITHOUT_URL")},
      {"", PVGetLocalizedString("IDS_FHV_SUBMIT_CONFIRMATION_WITHOUT_URL")},
  };
  for (const auto& c : cases) {
    const std::string message = MiraHttpRequest::confirmationMessage(c.url);
    EXPECT_EQ(message, c.message) << c.url;
    // Checked apart from the equality above: port and form name must stay out of the text
    // whichever string table is in use.
    EXPECT_EQ(message.find("8443"), std::string::npos) << message;
    EXPECT_EQ(message.find("secret-form"), std::string::npos) << message;
  }
  // With a table that has the placeholder, every occurrence is replaced.
  EXPECT_EQ(MiraHttpRequest::fillConfirmation("to $URL$ ($URL$)", "https://localhost:8443/pdfsubmit?f=x#FDF"),
            "to https://localhost (https://localhost)");
  // An IPv6 host has colons of its own, so the port can't be cut at the first one: "[::1]:8443"
  // has to become "[::1]".
  EXPECT_EQ(MiraHttpRequest::fillConfirmation("to $URL$", "https://[::1]:8443/x"), "to https://[::1]");
}

TEST_F(MiraHttpRequestTest, DecliningSendsNothingAndFinishesOnce) {
  mira::testkit::ServicesServer server;
  ASSERT_NO_FATAL_FAILURE(serveForm(server));
  RecordingHandler handler;
  MiraHttpRequest::initRequestOfType("POST", SubmitUrl(server).c_str(), "a=1", &handler, true)
      ->confirmAndSubmitRequest();
  mira::ui::AlertView* alert = onlyAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message().find("pdfsubmit"), std::string::npos) << alert->message();
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), PVGetLocalizedString("IDS_DONT_ALLOW_STR"));
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), PVGetLocalizedString("IDS_ALLOW_STR"));
  EXPECT_TRUE(handler.calls.empty()) << "the request holds itself while the user decides";
  alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  // Compared right after the dismissal without running the main loop, so declining has to report
  // "finished" before the dismissal returns.
  EXPECT_EQ(handler.calls, std::vector<std::string>{"finished"});
  EXPECT_TRUE(server.submissions("f1").empty());
}

TEST_F(MiraHttpRequestTest, AllowingSendsOnePostAndHandsOverTheAnswer) {
  mira::testkit::ServicesServer server;
  ASSERT_NO_FATAL_FAILURE(serveForm(server));
  RecordingHandler handler;
  submit(handler, SubmitUrl(server), "first=Ann&note=a%26b%3Dc");
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"started", "data application/vnd.fdf", "finished"}));
  EXPECT_NE(handler.data.find("(Received 2 values)"), std::string::npos) << handler.data;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The outer vector has one element, hence one POST. The body is split at & and = before
  // decoding, so "a%26b%3Dc" arrives as the single value "a&b=c" and the count is 2, not 3.
  EXPECT_EQ(server.submissions("f1"), (std::vector<Pairs>{{{"first", "Ann"}, {"note", "a&b=c"}}}));

  // The waiting form tells the same, in the same order, before it returns.
  RecordingHandler waited, unsent;
  // With false as the last argument submitRequest() blocks until the end, and it asks for no
  // confirmation, so neither an alert nor the main loop is involved.
  auto request = MiraHttpRequest::initRequestOfType("POST", SubmitUrl(server).c_str(), "a=1", &waited, false);
  request->submitRequest();
  request.reset();
  EXPECT_EQ(waited.calls, (std::vector<std::string>{"started", "data application/vnd.fdf", "finished"}));
  EXPECT_NE(waited.data.find("(Received 1 values)"), std::string::npos) << waited.data;

  // An empty but present body goes out as Content-length 0.
  request = MiraHttpRequest::initRequestOfType("POST", "https://localhost/x", "", &unsent, true);
  // Only builds the request for inspection; nothing is sent to this address, and the confirmation
  // below is declined.
  mira::net::URLRequest out = request->makeURLRequest();
  EXPECT_EQ(out.valueForHTTPHeaderField("Content-length"), "0");
  EXPECT_EQ(out.method, "POST");
  EXPECT_TRUE(out.sameOriginRedirectsOnly);
  request->confirmAndSubmitRequest();
  // Drops the test's handle while the alert is still up; the later "finished" shows that the
  // request doesn't depend on it.
  request.reset();
  mira::ui::AlertView* alert = onlyAlert();
  ASSERT_TRUE(alert);
  alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  EXPECT_EQ(unsent.calls, std::vector<std::string>{"finished"});
}

TEST_F(MiraHttpRequestTest, FaultsEndWithTheirTextAndErrorStatusesAreAnswers) {
  mira::testkit::ServicesServer server;
  mira::testkit::ServicesServer other;
  ASSERT_TRUE(other.running());
  ASSERT_NO_FATAL_FAILURE(serveForm(server));
  const std::string fdfError = PVGetLocalizedString("IDS_FHV_ERROR");
  const std::string url = SubmitUrl(server);

  // The redirect leads to a second server, which is another origin, so it is refused and ends in
  // the form error text. Each fault here has a count of 1, so every submission needs its own.
  ASSERT_TRUE(server.addFault("POST /pdfsubmit", "redirect",
                              {"--count", "1", "--location", other.base() + "pdfsubmit?f=f1"}));
  RecordingHandler redirected;
  submit(redirected, url, "a=1");
  EXPECT_EQ(redirected.calls, (std::vector<std::string>{"started", "error", "finished"}));
  EXPECT_EQ(redirected.message, fdfError);

  // The status is a plain 200 and the type is right; the size, 2 << 20 = 2097152 bytes, is what
  // turns this answer into an error.
  ASSERT_TRUE(server.addFault("POST /pdfsubmit", "status",
                              {"--count", "1", "--status", "200", "--body", "%FDF-1.2", "--content-type",
                               "application/vnd.fdf", "--bytes", std::to_string(2 << 20)}));
  RecordingHandler large;
  submit(large, url, "a=1");
  EXPECT_EQ(large.calls, (std::vector<std::string>{"started", "error", "finished"}));
  EXPECT_EQ(large.message, fdfError);

  ASSERT_TRUE(server.addFault("POST /pdfsubmit", "reset", {"--count", "1"}));
  RecordingHandler cut;
  submit(cut, url, "a=1");
  EXPECT_EQ(cut.calls, (std::vector<std::string>{"started", "error", "finished"}));
  // The wording belongs to the transport, so the test only asks that there is some and that it
  // isn't the form error.
  EXPECT_FALSE(cut.message.empty());
  EXPECT_NE(cut.message, fdfError) << "a transport failure shows the transport's text";

  ASSERT_TRUE(server.addFault("POST /pdfsubmit", "status",
                              {"--count", "1", "--status", "500", "--body", "<< /V (Busy) >>", "--content-type",
                               "application/vnd.fdf"}));
  RecordingHandler busy;
  submit(busy, url, "a=1");
  // A 500 still counts as an answer: its body reaches the handler as data and error() isn't
  // called, so the server's own text can be shown.
  EXPECT_EQ(busy.calls, (std::vector<std::string>{"started", "data application/vnd.fdf", "finished"}));
  EXPECT_EQ(busy.data, "<< /V (Busy) >>");
  // None of the four POSTs was recorded for the form, because a fault answered each in its place.
  EXPECT_TRUE(server.submissions("f1").empty());
}

}  // namespace
