// The base of the services' sign-in web pages. It decides which navigations its web view may make,
// catches the links and redirects of the application's own scheme (get-started, retry and the
// sign-in redirect, whose code goes to the auth manager), shows the network-error page when a page
// cannot load, loads again when the network returns over Wi-Fi, records the sign-up and log-in
// events, and runs its creator's completion or cancel block.
//
// The navigation decision, first match deciding:
//   1. a path ending in "newwindow": an https address goes to the desktop (recorded headless), any
//      other is refused; the page does not navigate
//   2. back, forward, reload and resubmission: refused
//   3. a scheme other than about, file, the application's and https: refused
//   4. the application's scheme, host "cfqgetstarted" (event) or "mkflgetstarted": the sign-in page
//   5. the application's scheme, host "retry": retry
//   6. the application's scheme, any other host: the sign-in redirect, to the auth manager, which
//      exchanges only a redirect of the pending sign-in (one code, one state); allowed (the view
//      fetches nothing of that scheme)
//   7. about and https: allowed; file: allowed only inside the application bundle
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraServicesContainerViewController.h"

class MiraServicesBaseWebViewController : public MiraServicesContainerViewController,
                                          public MiraSimpleNavigationItemProtocol {
 public:
  using Completion = std::function<void(MiraServicesBaseWebViewController*)>;
  using Cancel = std::function<void()>;

  // initAsModal:completion:cancel: — observes the signed-in notification from now on.
  MiraServicesBaseWebViewController(bool modal, Completion completion, Cancel cancel);
  ~MiraServicesBaseWebViewController() override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Stops observing the signed-in notification, pops to the root screen and runs the completion.
  virtual void signInCompleted();
  void reachabilityChanged(const mira::platform::Notification& notification);
  // Nothing here; each page loads its content again.
  virtual void retry() {}
  void loadSignInURL();
  // The network-error page; `cause`, when given, names what failed (a refused certificate).
  void loadErrorPage(const mira::platform::Error* cause = nullptr);
  // Records the service's sign-up event when the request leads to the account-creation page.
  void logSignUpAnalyticsForService(int service, const mira::net::URLRequest& request);

  bool webViewShouldStartLoadWithRequest(mira::ui::WebView* webView, const mira::net::URLRequest& request,
                                         mira::ui::WebViewNavigationType type) override;
  void webViewDidFailLoadWithError(mira::ui::WebView* webView, const mira::platform::Error& error) override;

  // Every concrete page answers the two texts; the base's are a consistency stop.
  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override;
  bool showsCancelButton() override { return modal(); }
  bool showsBackButton() override { return false; }
  bool showsFileBrowserToggleButton() override { return !modal(); }
  // Runs the cancel block, then dismisses the services navigation.
  void cancelButtonTapped() override;
  unsigned supportedInterfaceOrientations() const override;

  // The close of a page that a class operation showed, once the sign-in is done and the page has
  // popped: a page that its services navigation was made for dismisses that navigation and then
  // runs `completion`; a page that was pushed onto another services screen (the export sheet that
  // asked for the sign-in) has already left it, and `completion` runs at once, so that the screen
  // underneath stays for the workflow that goes on.
  static void closeShownPage(MiraServicesBaseWebViewController* page, const std::function<void()>& completion);

  mira::ui::WebView* webView() const { return webView_.lock().get(); }
  const Completion& completionBlock() const { return completionBlock_; }
  void setCompletionBlock(Completion block) { completionBlock_ = std::move(block); }
  const Cancel& cancelBlock() const { return cancelBlock_; }
  int service() const { return service_; }
  void setService(int service) { service_ = service; }

 protected:
  void stopObservingSignIn();
  // Loads a plain request into the web view, trusting the services' authorities.
  void loadURL(const std::string& url);

 private:
  mira::platform::Weak<mira::ui::WebView> webView_;
  Completion completionBlock_;
  Cancel cancelBlock_;
  int service_ = 0;
  mira::platform::Ref<mira::platform::Object> signedInObserver_;
  mira::platform::Ref<mira::platform::Object> reachabilityObserver_;
};
