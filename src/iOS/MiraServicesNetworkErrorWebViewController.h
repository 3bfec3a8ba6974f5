// The services' network-error page. Its HTML is the bundle template "www/nbx_errorpage.html" (the
// resource named by errorPageResource) with "$ERROR_STRING$" and then "$RETRY_STRING$" replaced by
// the error and retry texts; the retry link has the application's scheme and the host "retry". The
// sign-in pages and the in-app browser load that HTML into their own web views; this screen shows it
// as a services screen of its own, which leaves by itself when the network comes back over Wi-Fi
// (or on the retry link while the network is reachable at all) and then runs its block.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraServicesContainerViewController.h"

#define MIRA_SERVICES_NETWORK_ERROR_CONSTANTS(X) X(string, errorPageResource, "www/nbx_errorpage")
BB_DECLARE_CONSTANTS(MiraServicesNetworkErrorWebViewControllerConstants, MIRA_SERVICES_NETWORK_ERROR_CONSTANTS);

class MiraServicesNetworkErrorWebViewController : public MiraServicesContainerViewController,
                                                  public MiraSimpleNavigationItemProtocol {
 public:
  // The error page's HTML (the same for every service number); empty when the template is missing
  // or is not UTF-8. Read again at every call.
  // `cause`, when given, is the failure that led to the page: a refused server certificate is
  // named as such instead of the general network error.
  static std::string networkErrorHTMLForService(int service, const mira::platform::Error* cause = nullptr);
  // The text that names a failure to reach the services: a refused certificate or a secure
  // connection that could not be made, else the general network error.
  static std::string networkErrorTextForError(const mira::platform::Error* cause);

  MiraServicesNetworkErrorWebViewController(std::string navigationItemTitle, std::string navigationItemAccessibilityHint,
                                            bool modal, std::function<void()> networkAvailableBlock);
  // initAsModal:networkAvailableBlock: with the texts of the network-unavailable keys.
  MiraServicesNetworkErrorWebViewController(bool modal, std::function<void()> networkAvailableBlock);
  ~MiraServicesNetworkErrorWebViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Pops one screen (not animated), then runs the block.
  void dismissController();
  void reachabilityChanged(const mira::platform::Notification& notification);
  // Leaves only while the network is reachable in any way.
  void retry();

  bool webViewShouldStartLoadWithRequest(mira::ui::WebView* webView, const mira::net::URLRequest& request,
                                         mira::ui::WebViewNavigationType type) override;

  std::string navigationItemTitle() override { return navigationItemTitle_; }
  std::string navigationItemAccessibilityHint() override { return navigationItemAccessibilityHint_; }
  bool showsCancelButton() override { return modal(); }
  bool showsBackButton() override { return false; }
  bool showsFileBrowserToggleButton() override { return !modal(); }
  // Dismisses the services navigation; the block does not run.
  void cancelButtonTapped() override;

  mira::ui::WebView* webView() const { return webView_.lock().get(); }
  const std::function<void()>& networkAvailable() const { return networkAvailable_; }

 private:
  std::function<void()> networkAvailable_;
  mira::platform::Weak<mira::ui::WebView> webView_;
  std::string navigationItemTitle_;
  std::string navigationItemAccessibilityHint_;
  mira::platform::Ref<mira::platform::Object> reachabilityObserver_;
};

// The web view of a services page, filling its view (the interface file
// "MiraServicesBaseWebViewController" of the platform).
mira::platform::Ref<mira::ui::View> MiraServicesWebPageView(mira::platform::Weak<mira::ui::WebView>& webView);
// Whether a file URL names a file inside the application bundle.
bool MiraServicesFileURLInBundle(const std::string& url);
