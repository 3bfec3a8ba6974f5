#include "app/MiraBaseWebViewController.h"

#include "Services/SVServicesConstants.h"
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"

using mira::platform::make;

MiraBaseWebViewController::MiraBaseWebViewController(std::optional<mira::platform::URL> initialURL, std::string title)
    : initialURL_(initialURL), currentURL_(std::move(initialURL)) {
  setTitle(std::move(title));
  activityIndicatorView_ = make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray);
}

MiraBaseWebViewController::~MiraBaseWebViewController() {
  if (!isViewLoaded()) return;
  if (auto* web = dynamic_cast<mira::ui::WebView*>(view())) web->delegate = nullptr;
}

void MiraBaseWebViewController::loadView() {
  auto web = make<mira::ui::WebView>(mira::ui::Screen::mainScreen().bounds());
  web->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  web->delegate = this;
  web->scrollView()->bounces = false;
  web->scrollView()->directionalLockEnabled = true;
  web->setBackgroundColor(mira::platform::Color::whiteColor());
  setView(web.get());
}

mira::ui::WebView* MiraBaseWebViewController::webView() {
  auto* web = dynamic_cast<mira::ui::WebView*>(view());
  if (!web) MIRA_CONSISTENCY_FAILURE();
  return web;
}

void MiraBaseWebViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  if (initialURL_) {
    webView()->loadRequest(mira::net::URLRequest(initialURL_->absoluteString()));
  } else {
    // An address that does not form a URL cannot load: the user sees that it could not be opened
    // rather than an empty page.
    showNetworkError();
  }
}

void MiraBaseWebViewController::loadCurrentURL() {
  if (currentURL_) webView()->loadRequest(mira::net::URLRequest(currentURL_->absoluteString()));
  else showNetworkError();
}

void MiraBaseWebViewController::showNetworkError() {
  webView()->loadHTMLString(MiraServicesNetworkErrorWebViewController::networkErrorHTMLForService(-1), std::nullopt);
}

bool MiraBaseWebViewController::webViewShouldStartLoadWithRequest(mira::ui::WebView*, const mira::net::URLRequest& request,
                                                                  mira::ui::WebViewNavigationType type) {
  if (type != mira::ui::WebViewNavigationType::LinkClicked) return true;
  const auto url = mira::platform::URL::URLWithString(request.url);
  if (url && url->scheme() == SVServicesUtilsConstants::servicesProductScheme() && url->host() == "retry") {
    loadCurrentURL();
    return false;
  }
  if (!request.url.starts_with("about:blank")) currentURL_ = url;
  return true;
}

void MiraBaseWebViewController::webViewDidStartLoad(mira::ui::WebView* webView) {
  webView->addSubview(activityIndicatorView_.get());
  const mira::platform::Rect b = webView->bounds();
  const mira::platform::Size s = activityIndicatorView_->bounds().size;
  activityIndicatorView_->setFrame(mira::platform::Rect::make(b.size.width / 2 - s.width / 2,
                                                              b.size.height / 2 - s.height / 2, s.width, s.height));
  activityIndicatorView_->startAnimating();
}

void MiraBaseWebViewController::webViewDidFinishLoad(mira::ui::WebView*) { activityIndicatorView_->stopAnimating(); }

void MiraBaseWebViewController::webViewDidFailLoadWithError(mira::ui::WebView*, const mira::platform::Error& error) {
  if (error.code == mira::ui::kWebErrorCancelled) return;
  activityIndicatorView_->stopAnimating();
  showNetworkError();
}
