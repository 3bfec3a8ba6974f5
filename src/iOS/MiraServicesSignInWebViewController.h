// The account sign-in page: the identity service's sign-in page at once, behind a progress overlay
// until it has loaded. The account screen and the streaming settings push it; the streaming banner
// presents it modally with presentViewControllerWithCompletion. After the sign-in it pops one
// screen (itself when pushed) and runs its completion. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "reader_ios_src/MiraServicesBaseWebViewController.h"

#define MIRA_SERVICES_SIGN_IN_CONSTANTS(X) X(size, baseModalViewSize, 500.0, 500.0)
BB_DECLARE_CONSTANTS(MiraServicesSignInWebViewControllerConstants, MIRA_SERVICES_SIGN_IN_CONSTANTS);

class MiraServicesSignInWebViewController : public MiraServicesBaseWebViewController,
                                            public MiraProgressCancelRequestProtocol {
 public:
  // A modal page in a services navigation of its own; after the sign-in that navigation is
  // dismissed and then `completion` runs. `cancel` runs when the user cancels.
  static void presentViewControllerWithCompletion(std::function<void()> completion, std::function<void()> cancel);

  MiraServicesSignInWebViewController(bool modal, Completion completion, Cancel cancel);
  ~MiraServicesSignInWebViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The overlay and a new sign-in page, unless an overlay is still up.
  void loadContent();
  void retry() override { loadContent(); }
  void signInCompleted() override;

  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override;
  bool showsBackButton() override { return true; }
  bool showsFileBrowserToggleButton() override { return false; }

  bool webViewShouldStartLoadWithRequest(mira::ui::WebView* webView, const mira::net::URLRequest& request,
                                         mira::ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(mira::ui::WebView* webView) override;

  MiraProgressViewController* progressViewController() const { return progressViewController_.get(); }

 private:
  mira::platform::Ref<MiraProgressViewController> progressViewController_;
};
