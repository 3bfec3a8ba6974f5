/*
 * Starts a web view on the get-started page, or on sign-in when there is none, and follows it
 * through the delegate calls. Two flags, one for a finished load and one for being on screen,
 * decide when the marketing-page event is recorded, since either can come first. A progress view
 * goes up when the get-started page is requested and comes down when a load finishes or fails.
 * Several steps recognise that page by comparing address text with getStartedURL.
 */
#include "reader_ios_src/MiraCobaltfenWebViewController.h"

#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/NavigationController.h"
#include "strings/QorString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraCobaltfenWebViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraCobaltfenWebViewControllerConstants
MIRA_COBALTFEN_WEB_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::URL;

void MiraCobaltfenWebViewController::presentViewControllerWithBackButton(bool showBackButton,
                                                                       std::function<void()> completion,
                                                                       std::function<void()> cancel) {
  // The lambda holds its own copy of completion, because the page finishes long after this static
  // call has returned.
  auto page = make<MiraCobaltfenWebViewController>(
      true, showBackButton,
      [completion](MiraServicesBaseWebViewController* self) { closeShownPage(self, completion); },
      std::move(cancel));
  MiraServicesContainerViewController::presentWithRootViewController(
      page.get(), {MiraCobaltfenWebViewControllerConstants::baseModalViewWidth(),
                   MiraCobaltfenWebViewControllerConstants::baseModalViewHeight()});
}

// Resolves the text in two steps, first as an address and then as a bundle resource. Every caller
// must handle an empty result: viewDidLoad falls back to sign-in, and the analytics and progress
// checks do nothing.
std::optional<URL> MiraCobaltfenWebViewController::getStartedURL() {
  const std::string text = QorString::IDS_SERVICES_GET_STARTED_URL();
  if (auto url = URL::URLWithString(text)) return url;
  // A name: the bundle page of that name.
  const size_t dot = text.rfind('.');
  const size_t slash = text.rfind('/');
  // The last dot must come after the last slash, or it belongs to a directory and not to an
  // extension. For "start.html" the dot is at 5, giving the resource "start" of type "html";
  // "v1.2/start" has its dot at 2 and its slash at 4, so it names no page.
  if (text.empty() || dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  auto path = mira::platform::Bundle::main().pathForResource(text.substr(0, dot), text.substr(dot + 1));
  if (!path) return std::nullopt;
  return URL::fileURLWithPath(*path);
}

MiraCobaltfenWebViewController::MiraCobaltfenWebViewController(bool modal, bool showsBackButton, Completion completion,
                                                               Cancel cancel)
    : MiraServicesBaseWebViewController(modal, std::move(completion), std::move(cancel)), showBackButton_(showsBackButton) {
  // The same service number is passed to logSignUpAnalyticsForService when a request starts, so
  // the two must agree.
  setService(0);
}

MiraCobaltfenWebViewController::~MiraCobaltfenWebViewController() {
  // The web view can outlive this controller, so it must stop pointing here. The check covers a
  // controller whose view was never loaded and which has no web view yet.
  if (webView()) webView()->delegate = nullptr;
}

void MiraCobaltfenWebViewController::viewDidLoad() {
  // The base goes first because webView() is used without a null check right after it. The
  // delegate and the cleared flag must then be in place before a load starts, so that its
  // callbacks arrive here and find the right state.
  MiraServicesBaseWebViewController::viewDidLoad();
  webView()->delegate = this;
  webViewLoaded_ = false;
  if (auto url = getStartedURL()) {
    loadURL(url->absoluteString());
  } else {
    // Without a get-started page the sign-in page is the way in.
    loadSignInURL();
  }
}

void MiraCobaltfenWebViewController::viewDidAppear(bool animated) {
  MiraServicesBaseWebViewController::viewDidAppear(animated);
  webViewAppeared_ = true;
  // Covers a load that finished before the page came on screen; webViewDidFinishLoad covers the
  // opposite order. The flag stays set, so coming back to a page that still shows get-started
  // records the event again.
  if (webViewLoaded_) logMarketingPageAnalyticsForWebView(webView());
}

void MiraCobaltfenWebViewController::viewDidDisappear(bool animated) {
  MiraServicesBaseWebViewController::viewDidDisappear(animated);
  webViewAppeared_ = false;
}

std::string MiraCobaltfenWebViewController::navigationItemTitle() { return QorString::IDS_COBALT_FEN_LABEL(); }

std::string MiraCobaltfenWebViewController::navigationItemAccessibilityHint() {
  return QorString::IDS_SKELDERDOTCOM_ACCESSIBILITY_LABEL();
}

void MiraCobaltfenWebViewController::logMarketingPageAnalyticsForWebView(mira::ui::WebView* webView) {
  const auto url = getStartedURL();
  // The comparison is of the exact text, so a sign-in page or an address that differs in one
  // character records nothing.
  if (!webView || !url || webView->request().url != url->absoluteString()) return;
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.constants().get_SKELDER_DOT_COM_MARKETING_PAGE());
}

void MiraCobaltfenWebViewController::showProgressController() {
  // A visible progress view is dismissed before its replacement is made, as overwriting the
  // reference would leave no way to dismiss it from here.
  if (progressViewController_ && progressViewController_->visible()) progressViewController_->dismissProgressView();
  progressViewController_ = make<MiraProgressViewController>(this, view());
  progressViewController_->showProgressViewShowingBackground(true, 0);
}

void MiraCobaltfenWebViewController::hideProgressController() {
  if (progressViewController_ && progressViewController_->visible()) {
    progressViewController_->dismissProgressView();
    progressViewController_ = nullptr;
  }
}

bool MiraCobaltfenWebViewController::webViewShouldStartLoadWithRequest(mira::ui::WebView* webView,
                                                                      const mira::net::URLRequest& request,
                                                                      mira::ui::WebViewNavigationType type) {
  logSignUpAnalyticsForService(0, request);
  const auto url = getStartedURL();
  // Only the get-started page brings up the progress view; requests for sign-in pages go straight
  // to the base, which makes the decision about loading in either case.
  if (url && request.url == url->absoluteString()) showProgressController();
  return MiraServicesBaseWebViewController::webViewShouldStartLoadWithRequest(webView, request, type);
}

void MiraCobaltfenWebViewController::webViewDidFinishLoad(mira::ui::WebView* webView) {
  hideProgressController();
  // The event is recorded here only while the page is on screen. Otherwise the flag set below lets
  // viewDidAppear record it later.
  if (webViewAppeared_) logMarketingPageAnalyticsForWebView(webView);
  webViewLoaded_ = true;
}

void MiraCobaltfenWebViewController::webViewDidFailLoadWithError(mira::ui::WebView* webView,
                                                                 const mira::platform::Error& error) {
  // The progress view is taken down before the base handles the error, so it does not cover
  // whatever the base does in response.
  hideProgressController();
  MiraServicesBaseWebViewController::webViewDidFailLoadWithError(webView, error);
}
