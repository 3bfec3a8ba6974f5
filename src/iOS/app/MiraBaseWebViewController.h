// The plain in-app browser: one page at a time, links the user taps are followed, a spinner while a
// page loads, and the network-error page when a load fails, whose retry link loads the last address
// asked for again. A load replaced by another is not a failure. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/WebView.h"

class MiraBaseWebViewController : public MiraBaseUIViewController, public mira::ui::WebViewDelegate {
 public:
  // A URL that is missing (an address that did not form one) loads nothing: the network-error page
  // shows at once.
  MiraBaseWebViewController(std::optional<mira::platform::URL> initialURL, std::string title);
  ~MiraBaseWebViewController() override;

  // The view is a web view the size of the main screen, resizing with its container.
  void loadView() override;
  void viewDidLoad() override;

  bool webViewShouldStartLoadWithRequest(mira::ui::WebView* webView, const mira::net::URLRequest& request,
                                         mira::ui::WebViewNavigationType type) override;
  void webViewDidStartLoad(mira::ui::WebView* webView) override;
  void webViewDidFinishLoad(mira::ui::WebView* webView) override;
  void webViewDidFailLoadWithError(mira::ui::WebView* webView, const mira::platform::Error& error) override;

  const std::optional<mira::platform::URL>& initialURL() const { return initialURL_; }
  void setInitialURL(std::optional<mira::platform::URL> url) { initialURL_ = std::move(url); }
  // The page the retry link loads: the initial address, then each link the user follows.
  const std::optional<mira::platform::URL>& currentURL() const { return currentURL_; }
  void setCurrentURL(std::optional<mira::platform::URL> url) { currentURL_ = std::move(url); }
  mira::ui::ActivityIndicatorView* activityIndicatorView() const { return activityIndicatorView_.get(); }
  void setActivityIndicatorView(mira::platform::Ref<mira::ui::ActivityIndicatorView> view) {
    activityIndicatorView_ = std::move(view);
  }
  mira::ui::WebView* webView();

 private:
  void loadCurrentURL();
  void showNetworkError();

  std::optional<mira::platform::URL> initialURL_;
  std::optional<mira::platform::URL> currentURL_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> activityIndicatorView_;
};
