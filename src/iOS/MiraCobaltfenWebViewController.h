// The cloud sign-in page: first the cloud store's get-started page (a page of the application
// bundle named by IDS_SERVICES_GET_STARTED_URL, or any address that text holds), whose get-started
// link leads to the identity service's sign-in page in the same web view. The cloud list and the
// account screen push it; the auth manager's handling of authentication failures presents it
// modally with presentViewControllerWithBackButton. After the sign-in it pops to the root screen
// and runs its completion. Main thread only.
#pragma once

#include <optional>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "platform/foundation/URL.h"
#include "reader_ios_src/MiraServicesBaseWebViewController.h"

#define MIRA_COBALTFEN_WEB_VIEW_CONSTANTS(X) \
  X(float, baseModalViewWidth, 500.0f)       \
  X(float, baseModalViewHeight, 500.0f)
BB_DECLARE_CONSTANTS(MiraCobaltfenWebViewControllerConstants, MIRA_COBALTFEN_WEB_VIEW_CONSTANTS);

class MiraCobaltfenWebViewController : public MiraServicesBaseWebViewController, public MiraProgressCancelRequestProtocol {
 public:
  // A modal page in a services navigation of its own; after the sign-in that navigation is
  // dismissed and then `completion` runs. `cancel` runs when the user cancels.
  static void presentViewControllerWithBackButton(bool showBackButton, std::function<void()> completion,
                                                  std::function<void()> cancel);
  // The get-started page's address: the text of IDS_SERVICES_GET_STARTED_URL as an address, or the
  // bundle page it names; nothing when it names neither.
  static std::optional<mira::platform::URL> getStartedURL();

  // initAsModal:showsBackButton:completion:cancel: (the base's initialiser is not offered).
  MiraCobaltfenWebViewController(bool modal, bool showsBackButton, Completion completion, Cancel cancel);
  ~MiraCobaltfenWebViewController() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // Straight to the identity service's sign-in page, never back to the get-started page.
  void retry() override { loadSignInURL(); }

  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override;
  bool showsBackButton() override { return showBackButton_; }
  bool showsFileBrowserToggleButton() override { return !showBackButton_ && !modal(); }

  // Records the marketing-page event when the web view shows the get-started page.
  void logMarketingPageAnalyticsForWebView(mira::ui::WebView* webView);
  void showProgressController();
  void hideProgressController();

  bool webViewShouldStartLoadWithRequest(mira::ui::WebView* webView, const mira::net::URLRequest& request,
                                         mira::ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(mira::ui::WebView* webView) override;
  void webViewDidFailLoadWithError(mira::ui::WebView* webView, const mira::platform::Error& error) override;

  bool webViewLoaded() const { return webViewLoaded_; }
  bool webViewAppeared() const { return webViewAppeared_; }
  MiraProgressViewController* progressViewController() const { return progressViewController_.get(); }

 private:
  bool webViewLoaded_ = false;
  bool webViewAppeared_ = false;
  bool showBackButton_ = false;
  mira::platform::Ref<MiraProgressViewController> progressViewController_;
};
