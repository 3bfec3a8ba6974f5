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
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using net::testing::ReferenceServer;
using net::testing::RunMainLoopUntil;

// Writes every delegate call as a line; refuses the addresses in `refuse`.
struct RecordingDelegate : WebViewDelegate {
  std::vector<std::string> calls;
  std::vector<std::string> refuse;
  bool webViewShouldStartLoadWithRequest(WebView*, const net::URLRequest& r, WebViewNavigationType t) override {
    calls.push_back("should " + r.url + " " + std::to_string(static_cast<int>(t)));
    return std::find(refuse.begin(), refuse.end(), r.url) == refuse.end();
  }
  void webViewDidStartLoad(WebView*) override { calls.push_back("start"); }
  void webViewDidFinishLoad(WebView*) override { calls.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView*, const platform::Error& e) override {
    calls.push_back("fail " + std::to_string(e.code));
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
  }
  void SetUp() override {
    web = make<WebView>(Rect{{0, 0}, {320, 480}});
    web->delegate = &delegate;
  }
  void TearDown() override { web->delegate = nullptr; }
  void waitForLoad() { ASSERT_TRUE(RunMainLoopUntil([&] { return !web->isLoading(); })); }
  std::string scratch(const std::string& name, const std::string& content) {
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp/") + "webview-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << content;
    files.push_back(path);
    return path;
  }
  ~WebViewTest() override {
    for (const auto& f : files) ::unlink(f.c_str());
  }

  RecordingDelegate delegate;
  Ref<WebView> web;
  std::vector<std::string> files;
};

TEST_F(WebViewTest, ALocalPageShowsItsTextAndLinksAndATappedLinkNavigates) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  const std::string page = server.url("/page.html"), second = server.url("/second.html");
  web->loadRequest(net::URLRequest(page));
  EXPECT_TRUE(web->isLoading());
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + page + " 5", "start", "finish"}));
  EXPECT_EQ(web->page().title, "Local page");
  EXPECT_EQ(web->page().text, "Hello there\nSecond page Secrets");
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
  window->layoutIfNeeded();
  View& link = *web->linkButtons()[0];
  platform::TestDriver(*window).tap(link.convertPointToView({link.bounds().size.width / 2, link.bounds().size.height / 2}, nullptr));
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + second + " 0", "start", "finish"}));
  EXPECT_EQ(web->page().title, "Second");
  EXPECT_EQ(web->request().url, second);

  web->goBack();
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + page + " 2", "start", "finish"}));

  // A file the page links to lies outside the allowed roots.
  web->tapLinkAtIndex(1);
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should file:///etc/passwd 0", "start", "fail -1102"}));
  EXPECT_EQ(web->page().title, "Local page") << "a refused load leaves the page shown";

  // A link the delegate refuses goes nowhere.
  delegate.refuse = {second};
  web->tapLinkAtIndex(0);
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + second + " 0"}));
}

TEST_F(WebViewTest, AReplacedOrStoppedLoadFailsAsCancelled) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  const std::string slow = server.url("/slow?s=5"), hello = server.url("/hello");
  web->loadRequest(net::URLRequest(slow));
  web->loadRequest(net::URLRequest(hello));
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + slow + " 5", "start", "should " + hello + " 5",
                                                       "fail -999", "start", "finish"}));
  EXPECT_EQ(web->page().text, "hello from 127.0.0.1");

  web->loadRequest(net::URLRequest(slow));
  web->stopLoading();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should " + slow + " 5", "start", "fail -999"}));

  web->reload();
  web->stopLoading();
  EXPECT_EQ(delegate.take().front(), "should " + slow + " 3");
}

TEST_F(WebViewTest, PreviewedFilesAreShownAndOtherFilesRefused) {
  std::string previewed = scratch("notes.txt", "plain <b>text</b>\nsecond line");
  std::string other = scratch("other.txt", "not for the page");
  std::string previewedURL = platform::URL::fileURLWithPath(previewed).absoluteString();
  std::string otherURL = platform::URL::fileURLWithPath(other).absoluteString();

  web->loadRequest(net::URLRequest(previewedURL));
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "finish");
  EXPECT_EQ(web->page().text, "plain <b>text</b>\nsecond line") << "plain text is shown as it is";

  // A page built by the application links to both files; only the previewed one may be read.
  web->loadHTMLString("<a href=\"" + otherURL + "\">other</a><a href=\"" + previewedURL + "\">back</a>", std::nullopt);
  waitForLoad();
  EXPECT_EQ(delegate.take(), (std::vector<std::string>{"should about:blank 5", "start", "finish"}));
  web->tapLinkAtIndex(0);
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "fail -1102");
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
  web->loadRequest(net::URLRequest(platform::URL::fileURLWithPath(previewed + ".missing").absoluteString()));
  waitForLoad();
  EXPECT_EQ(delegate.take().back(), "fail " + std::to_string(kWebErrorFileDoesNotExist));
}

TEST(WebPageTest, HtmlBecomesTitleTextAndResolvedLinks) {
  WebPage page = WebPage::fromHTML(
      "<html><head><title> A &amp; B </title><style>p{color:red}</style></head>"
      "<body><SCRIPT>evil()</SCRIPT><p>One&nbsp;&lt;two&gt; &#233;&#x4E2D;</p><!-- hidden -->"
      "<a href='/abs'>Abs</a><a href=\"rel.html?q=1\"></a><a href=https://other.example/x>Other</a>"
      "<a>no address</a><a href=\"#top\">Top</a></body>",
      "http://127.0.0.1:8/dir/page.html?x=1");
  EXPECT_EQ(page.title, "A & B");
  EXPECT_EQ(page.text, "One <two> \xC3\xA9\xE4\xB8\xAD\nAbs Other no address Top") << "a paragraph ends its line";
  EXPECT_EQ(WebPage::fromHTML("<h2>Head</h2>\n<p>One\ntwo</p><p></p><li>Three<br>four", "").text,
            "Head\nOne two\nThree\nfour");
  std::vector<std::string> urls;
  for (const auto& l : page.links) urls.push_back(l.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:8/abs", "http://127.0.0.1:8/dir/rel.html?q=1",
                                            "https://other.example/x", "http://127.0.0.1:8/dir/page.html#top"}));
  EXPECT_EQ(page.links[1].text, page.links[1].url) << "a link without text shows its address";

  // Unclosed and hostile markup ends quietly.
  for (const char* html : {"<", "<a href=", "<script>", "<title>x", "&#99999999999;", "<!--", "<a href='x'>"})
    EXPECT_NO_THROW(WebPage::fromHTML(html, ""));
}

}  // namespace
}  // namespace mira::ui
