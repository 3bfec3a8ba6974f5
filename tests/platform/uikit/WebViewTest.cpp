/*
 * Drives a web view through whole loads and checks the delegate calls it makes, the page it then
 * shows and the request it keeps. Pages come from a reference server on the local machine, from
 * scratch files or from HTML strings. A load runs on the main loop, so a test starts it, waits
 * until the view stops loading, then compares the recorded calls with the expected lines and
 * empties the record for the next step. The form tests put in a delegate of their own that refuses
 * form submissions, so the request is captured and not sent. The last test calls the HTML parser
 * directly, with no view.
 */
#include "platform/uikit/WebView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../net/ReferenceServer.h"
#include "platform/foundation/URL.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"
#include "testkit/NoProxy.h"

namespace mira::ui {
namespace {

using net::testing::ReferenceServer;
using net::testing::RunMainLoopUntil;

// Writes every delegate call as a line; refuses the addresses in `refuse`.
struct RecordingDelegate : WebViewDelegate {
  std::vector<std::string> calls;
  std::vector<std::string> refuse;
  // The call is recorded before the answer is worked out, so a refused address still leaves its
  // "should" line. An address is refused on an exact match of the whole string, query included.
  bool webViewShouldStartLoadWithRequest(WebView*, const net::URLRequest& r, WebViewNavigationType t) override {
    // The line ends in the navigation type as a number. The tests below expect 0 for a tapped
    // link, 2 for going back, 3 for a reload, and 5 for a load the application asks for or a
    // redirect hop.
    calls.push_back("should " + r.url + " " + std::to_string(static_cast<int>(t)));
    return std::find(refuse.begin(), refuse.end(), r.url) == refuse.end();
  }
  void webViewDidStartLoad(WebView*) override { calls.push_back("start"); }
  void webViewDidFinishLoad(WebView*) override { calls.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView*, const platform::Error& e) override {
    calls.push_back("fail " + std::to_string(e.code));
  }
  // Hands over the lines and leaves the list empty, so the next comparison sees just what happened
  // since this one.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mira::testkit::ForgetProxies();
  }
  void SetUp() override {
    web = make<WebView>(Rect{{0, 0}, {320, 480}});
    web->delegate = &delegate;
  }
  // The view points at a delegate it is given by address. Clearing it here also covers a form test
  // that an ASSERT ends early, when the view would still point at that test's local delegate.
  void TearDown() override { web->delegate = nullptr; }
  // Returns at once when no load is under way, as after a refusal. The ASSERT leaves this helper
  // alone: if the wait gives up, the test is marked failed but its next lines still run.
  void waitForLoad() { ASSERT_TRUE(RunMainLoopUntil([&] { return !web->isLoading(); })); }
  // Writes a file for one test and notes its path for removal. The process id keeps test processes
  // running side by side apart: with TEST_TMPDIR unset and process 42, "notes.txt" becomes
  // /tmp/webview-42-notes.txt.
  std::string scratch(const std::string& name, const std::string& content) {
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp/") + "webview-" + std::to_string(::getpid()) + "-" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // content can be read once the path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << content;
    files.push_back(path);
    return path;
  }
  // Removal sits in the destructor, which runs after TearDown and also when an assertion has ended
  // the test early.
  ~WebViewTest() override {
    for (const auto& f : files) ::unlink(f.c_str());
  }

  // Declared before the view, so it is destroyed after it.
  RecordingDelegate delegate;
  Ref<WebView> web;
  std::vector<std::string> files;
};

TEST_F(WebViewTest, ALocalPageShowsItsTextAndLinksAndATappedLinkNavigates) {
  ReferenceServer server;
  // Without a port there is no server to ask, so the test stops here and does not fail later on
  // every load.
  ASSERT_GT(server.port(), 0);
  const std::string page = server.url("/page.html"), second = server.url("/second.html");
  web->loadRequest(net::URLRequest(page));
  // The load is under way as soon as the call returns and ends later on the main loop.
  EXPECT_TRUE(web->isLoading());
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + page + " 5", "start", "finish"}));
  EXPECT_EQ(web->page().title, "Local page");
  // The links stand alone on their line: they are shown as their buttons, not as text too.
  EXPECT_EQ(web->page().text, "Hello there");
  ASSERT_EQ(web->page().links.size(), 2u);
  EXPECT_EQ(web->page().links[0].url, second);
  EXPECT_EQ(web->page().links[0].text, "Second page");
  ASSERT_EQ(web->linkButtons().size(), 2u);
  EXPECT_EQ(web->linkButtons()[0]->currentTitle(), "Second page");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "");

  // A person taps the link's button.
  auto window = platform::make<Window>();
  window->makeKeyAndVisible();
  window->addSubview(web.get());
  // The link buttons need their frames before the middle of one can be worked out for the tap.
  window->layoutIfNeeded();
  View& link = *web->linkButtons()[0];
  // The middle of the button is converted out of the button's own coordinates, since the driver
  // taps at a point of the window.
  platform::TestDriver(*window).tap(link.convertPointToView({link.bounds().size.width / 2, link.bounds().size.height / 2}, nullptr));
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + second + " 0", "start", "finish"}));
  EXPECT_EQ(web->page().title, "Second");
  EXPECT_EQ(web->request().url, second);

  // Going back is a full load again: the delegate is asked, and start and finish follow.
  web->goBack();
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + page + " 2", "start", "finish"}));

  // A file the page links to lies outside the allowed roots.
  web->tapLinkAtIndex(1);
  waitForLoad();
  // The delegate allows this address. The view itself refuses it, after the load has started, so
  // "start" comes before the failure.
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should file:///etc/passwd 0", "start", "fail -1102"}));
  EXPECT_EQ(web->page().title, "Local page") << "a refused load leaves the page shown";

  // A link the delegate refuses goes nowhere.
  delegate.refuse = {second};
  // The first page is still shown after the failed load, so index 0 is again the link to the
  // second page.
  web->tapLinkAtIndex(0);
  EXPECT_FALSE(web->isLoading());
  // A refusal at the first question ends things there, with neither "start" nor "fail", so there
  // is nothing to wait for.
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + second + " 0"}));
}

TEST_F(WebViewTest, AReplacedOrStoppedLoadFailsAsCancelled) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  const std::string slow = server.url("/slow?s=5"), hello = server.url("/hello");
  web->loadRequest(net::URLRequest(slow));
  web->loadRequest(net::URLRequest(hello));
  waitForLoad();
  // The order matters: the delegate is asked about the new load while the old one is still
  // pending, and the old one is reported cancelled before the new one starts.
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + slow + " 5", "start", "should " + hello + " 5",
                                                       "fail -999", "start", "finish"}));
  EXPECT_EQ(web->page().text, "hello from 127.0.0.1");

  web->loadRequest(net::URLRequest(slow));
  web->stopLoading();
  // There is no wait before this check: stopLoading reports the cancellation before it returns.
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + slow + " 5", "start", "fail -999"}));

  // The stopped request is still the one the view holds, so a reload asks for the slow address
  // again.
  web->reload();
  web->stopLoading();
  EXPECT_EQ(delegate.take().front(), "should " + slow + " 3");
}

TEST_F(WebViewTest, PreviewedFilesAreShownAndOtherFilesRefused) {
  // The content holds tags on purpose: were the file read as HTML, they would be missing from the
  // text shown.
  std::string previewed = scratch("notes.txt", "plain <b>text</b>\nsecond line");
  std::string other = scratch("other.txt", "not for the page");
  std::string previewedURL = platform::URL::fileURLWithPath(previewed).absoluteString();
  std::string otherURL = platform::URL::fileURLWithPath(other).absoluteString();

  // Asking for a file directly is what lets the view read it. That permission outlasts the page
  // and is relied on below, when a link leads back to the same file.
  web->loadRequest(net::URLRequest(previewedURL));
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "finish");
  EXPECT_EQ(web->page().text, "plain <b>text</b>\nsecond line") << "plain text is shown as it is";

  // A page built by the application links to both files; only the previewed one may be read.
  web->loadHTMLString("<a href=\"" + otherURL + "\">other</a><a href=\"" + previewedURL + "\">back</a>", std::nullopt);
  waitForLoad();
  // With no base address, a page built from a string is put to the delegate as about:blank.
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should about:blank 5", "start", "finish"}));
  web->tapLinkAtIndex(0);
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "fail -1102");
  // The refused file left the built page in place, so its second link can still be tapped.
  web->tapLinkAtIndex(1);
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "finish");

  struct Case {
    const char* url;
    long code;
  } failures[] = {
      {"mailto:someone@example.com", kWebErrorUnsupportedURL},
      {"javascript:alert(1)", kWebErrorUnsupportedURL},
  };
  for (const Case& c : failures) {
    web->loadRequest(net::URLRequest(c.url));
    waitForLoad();
    EXPECT_EQ(delegate.take().back(), "fail " + std::to_string(c.code)) << c.url;
  }
  // This file is asked for directly, as the previewed one was, so the load gets past the
  // permission check and fails because nothing was written under that name.
  web->loadRequest(net::URLRequest(platform::URL::fileURLWithPath(previewed + ".missing").absoluteString()));
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "fail " + std::to_string(kWebErrorFileDoesNotExist));
}

// Each hop of a redirect is put to the delegate as "other" before it is followed; a refused hop and
// a hop to a scheme the view does not load end the load as interrupted, the page left as it was.
TEST_F(WebViewTest, RedirectsAreTheDelegatesToAllowHopByHop) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  const std::string two = server.url("/redirect/2"), one = server.url("/redirect/1"), zero = server.url("/redirect/0");
  web->loadRequest(net::URLRequest(two));
  waitForLoad();
  // The chain runs 2, 1, 0 and counts as one load: a question for the first address and for each
  // hop, but a single "start" and a single "finish".
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + two + " 5", "start", "should " + one + " 5",
                                                      "should " + zero + " 5", "finish"}));
  // The view's request is that of the last hop, not the address first asked for.
  EXPECT_EQ(web->request().url, zero);
  EXPECT_EQ(web->page().text, "arrived");

  struct Case {
    const char* what;
    std::string target;
    bool refused;
    long failure;
  };
  const std::vector<Case> cases = {
      {"a hop the delegate refuses", one, true, kWebKitErrorFrameLoadInterrupted},
      {"the application's own scheme, allowed", "pagewisp://signin?code=c&state=s", false, kWebKitErrorFrameLoadInterrupted},
      {"a file, allowed by the delegate but not by the view", "file:///etc/passwd", false, kWebErrorNoPermissionsToReadFile},
  };
  // Escapes the three characters that would otherwise split the outer query, so
  // "signin?code=c&state=s" travels as "signin%3Fcode%3Dc%26state%3Ds" in one url value. A percent
  // sign is passed as it stands, so a target must not contain one.
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char ch : text) out += ch == '?' ? std::string("%3F") : ch == '&' ? std::string("%26") : ch == '=' ? std::string("%3D") : std::string(1, ch);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set afresh for each case, so a refusal does not carry over into the next one.
    delegate.refuse = c.refused ? std::vector<std::string>{c.target} : std::vector<std::string>{};
    // The refused target is the first hop of the two-step chain, so that case starts there. The
    // others have the server redirect straight to the target.
    const std::string start = c.refused ? two : server.url("/to?url=" + escaped(c.target));
    web->loadRequest(net::URLRequest(start));
    waitForLoad();
    const auto calls = delegate.take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.back(), "fail " + std::to_string(c.failure));
    // The delegate is asked about the hop even when the view would not load its scheme, which is
    // how an application can pick up an address of its own.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "should " + c.target + " 5"), calls.end()) << ::testing::PrintToString(calls);
    EXPECT_EQ(web->page().text, "arrived") << "the page shown before stays";
  }
}

// A page's form: its inputs as text fields (the password as bullets, the hidden one not shown), sent
// form-encoded with the type "form submitted", by POST in the body or by GET in the query; typed
// values are wiped when another page replaces the form.
TEST_F(WebViewTest, AFormIsShownFilledInAndSent) {
  struct Capture : WebViewDelegate {
    std::vector<net::URLRequest> asked;
    std::vector<WebViewNavigationType> types;
    bool webViewShouldStartLoadWithRequest(WebView*, const net::URLRequest& r, WebViewNavigationType t) override {
      asked.push_back(r);
      types.push_back(t);
      // Refusing the submission keeps it off the network, while the page loads, which come with
      // another type, go through.
      return t != WebViewNavigationType::FormSubmitted;
    }
  } capture;
  web->delegate = &capture;
  for (const char* method : {"post", "get"}) {
    SCOPED_TRACE(method);
    const std::string html = std::string("<html><body><form method='") + method +
                             "' action='/login?old=1'><input type=hidden name=state value='s 1'>"
                             "<label>Name <input type=email name=user value='a@b'></label>"
                             "<label>Secret <input type=password name=pw value='ignored'></label>"
                             "<input name=note placeholder='A note'><input type=checkbox name=c>"
                             "<button type=submit>Go on</button></form></body></html>";
    web->loadHTMLString(html, platform::URL::URLWithString("http://127.0.0.1:9/dir/page.html"));
    waitForLoad();
    ASSERT_EQ(web->forms().size(), 1u);
    // A reference into the view's current forms, to be used before the next page replaces them.
    const auto& form = web->forms()[0];
    ASSERT_EQ(form.fields.size(), 4u) << "hidden, e-mail, password and text; the checkbox is not taken";
    // A hidden input keeps its place in the list with a null field, so the indices follow the
    // inputs taken: 0 hidden, 1 e-mail, 2 password, 3 text.
    EXPECT_EQ(form.fields[0], nullptr);
    EXPECT_EQ(form.fields[1]->accessibilityLabel, "Name");
    EXPECT_EQ(form.fields[1]->text(), "a@b");
    EXPECT_TRUE(form.fields[2]->isSecureTextEntry());
    EXPECT_EQ(form.fields[2]->text(), "") << "a page never fills in a password";
    EXPECT_EQ(form.fields[3]->accessibilityLabel, "A note");
    EXPECT_EQ(form.submit->currentTitle(), "Go on");
    EXPECT_EQ(web->page().text.find("Name"), std::string::npos) << "a label names its field, not the page";
    // A space, an ampersand and an equals sign, which would break the body apart if sent raw. They
    // are expected back as "p+w%26%3D".
    form.fields[2]->setText("p w&=");
    form.fields[3]->setText("x");
    // Loading the page was recorded too, so the lists are emptied to leave the submission alone in
    // them.
    capture.asked.clear();
    capture.types.clear();
    form.submit->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_EQ(capture.asked.size(), 1u);
    EXPECT_EQ(capture.types[0], WebViewNavigationType::FormSubmitted);
    // The pairs follow the order of the inputs, the hidden one included. The unsupported checkbox
    // adds nothing.
    const std::string encoded = "state=s+1&user=a%40b&pw=p+w%26%3D&note=x";
    if (std::string(method) == "post") {
      EXPECT_EQ(capture.asked[0].url, "http://127.0.0.1:9/login?old=1");
      EXPECT_EQ(capture.asked[0].method, "POST");
      EXPECT_EQ(capture.asked[0].body, encoded);
      EXPECT_EQ(capture.asked[0].valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    } else {
      // By GET the form's values replace the query of the action, so "old=1" is gone, while the
      // POST above keeps it in the address.
      EXPECT_EQ(capture.asked[0].url, "http://127.0.0.1:9/login?" + encoded);
      EXPECT_EQ(capture.asked[0].method, "GET");
    }
    // Takes a share in the field, so it can still be read after the load has dropped the form it
    // belonged to.
    Ref<TextField> password = form.fields[2];
    web->loadHTMLString("<p>next</p>", std::nullopt);
    waitForLoad();
    EXPECT_EQ(password->text(), "") << "the typed password is wiped with its page";
    EXPECT_TRUE(web->forms().empty());
  }
  // The capturing delegate is a local of this test, so the view must stop pointing at it before it
  // goes.
  web->delegate = &delegate;
}

// Return typed in a form's field sends the form, as the button does: a person signing in types the
// password and presses Return.
TEST_F(WebViewTest, ReturnInAFormsFieldSendsTheForm) {
  struct Capture : WebViewDelegate {
    std::vector<net::URLRequest> asked;
    bool webViewShouldStartLoadWithRequest(WebView*, const net::URLRequest& r, WebViewNavigationType t) override {
      // Loading the page also asks the delegate. Leaving that out lets the checks below count
      // submissions alone.
      if (t == WebViewNavigationType::FormSubmitted) asked.push_back(r);
      return t != WebViewNavigationType::FormSubmitted;
    }
  } capture;
  web->delegate = &capture;
  auto window = platform::make<Window>();
  window->makeKeyAndVisible();
  window->addSubview(web.get());
  web->loadHTMLString("<form method=post action='/in'><input name=user value=alice>"
                      "<input type=password name=pw><button>Sign in</button></form>",
                      platform::URL::URLWithString("http://127.0.0.1:9/"));
  waitForLoad();
  window->layoutIfNeeded();
  ASSERT_EQ(web->forms().size(), 1u);
  const auto& password = web->forms()[0].fields[1];
  const Rect at = password->convertRectToView(password->bounds(), window.get());
  platform::TestDriver driver(*window);
  driver.tap(Point{at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2});
  // Typed keys go to the field being edited, so there is no point in going on if the tap did not
  // reach the password.
  ASSERT_TRUE(password->isEditing());
  driver.type("s3cret");
  EXPECT_TRUE(capture.asked.empty()) << "typing alone sends nothing";
  driver.key({Key::Return});
  ASSERT_EQ(capture.asked.size(), 1u);
  // The name comes from the page's own value and the password from the typing. The button has no
  // type attribute and still serves as the form's submit button.
  EXPECT_EQ(capture.asked[0].body, "user=alice&pw=s3cret");
  // The view leaves the window and gets the fixture's delegate back while this test's window and
  // delegate still exist.
  web->removeFromSuperview();
  web->delegate = &delegate;
}

TEST(WebPageTest, HtmlBecomesTitleTextAndResolvedLinks) {
  WebPage page = WebPage::fromHTML(
      "<html><head><title> A &amp; B </title><style>p{color:red}</style></head>"
      "<body><SCRIPT>evil()</SCRIPT><p>One&nbsp;&lt;two&gt; &#233;&#x4E2D;</p><!-- hidden -->"
      "<a href='/abs'>Abs</a><a href=\"rel.html?q=1\"></a><a href=https://other.example/x>Other</a>"
      "<a>no address</a><a href=\"#top\">Top</a></body>",
      "http://127.0.0.1:8/dir/page.html?x=1");
  EXPECT_EQ(page.title, "A & B");
  // Character references are decoded after the tags are found, so "&lt;two&gt;" stays as text.
  // &#233; becomes the bytes C3 A9 and &#x4E2D; the bytes E4 B8 AD. Links with nothing between
  // them are parted by a space, and their words stay because "no address" on the same line is
  // ordinary text.
  EXPECT_EQ(page.text, "One <two> \xC3\xA9\xE4\xB8\xAD\nAbs Other no address Top") << "a paragraph ends its line";
  // A line break inside a paragraph counts as a space, an empty paragraph adds no line, and a list
  // item and <br> each begin a new one.
  EXPECT_EQ(WebPage::fromHTML("<h2>Head</h2>\n<p>One\ntwo</p><p></p><li>Three<br>four", "").text,
            "Head\nOne two\nThree\nfour");
  std::vector<std::string> urls;
  for (const auto& l : page.links) urls.push_back(l.url);
  // Four addresses from five anchors: the one without an href is not a link. "/abs" resolves from
  // the root of the host and "rel.html?q=1" from the page's directory, /dir/.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:8/abs", "http://127.0.0.1:8/dir/rel.html?q=1",
                                            "https://other.example/x", "http://127.0.0.1:8/dir/page.html#top"}));
  EXPECT_EQ(page.links[1].text, page.links[1].url) << "a link without text shows its address";
  // A paragraph of links alone is shown as the link buttons only; a link within a sentence keeps
  // its words in the sentence.
  for (const auto& [html, text] : std::vector<std::pair<const char*, const char*>>{
           {"<h1>Head</h1><p>Body</p><p><a href='go'>Get started</a></p>", "Head\nBody"},
           {"<p>Body<p> <a href='a'>One</a> <a href='b'>Two</a> <p>After", "Body\nAfter"},
           {"<p>Read the <a href='t'>terms</a> first.</p>", "Read the terms first."},
           {"<p><a href='t'>Terms</a> apply</p>", "Terms apply"}}) {
    // In the second case the paragraphs are not closed, so the next <p> ends the one before, and
    // the spaces between its two links do not count as words.
    const WebPage p = WebPage::fromHTML(html, "");
    EXPECT_EQ(p.text, text) << html;
    // Words left out of the text must not take the link with them, or there would be no button to
    // show for it.
    EXPECT_FALSE(p.links.empty()) << html;
  }

  // Unclosed and hostile markup ends quietly.
  for (const char* html : {"<", "<a href=", "<script>", "<title>x", "&#99999999999;", "<!--", "<a href='x'>"})
    EXPECT_NO_THROW(WebPage::fromHTML(html, ""));
}

}  // namespace
}  // namespace mira::ui
