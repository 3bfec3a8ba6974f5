/*
 * Shows a web sign-in page under a progress overlay and runs a one-shot completion when the
 * sign-in ends. viewDidLoad makes the controller the web view's delegate and calls loadContent,
 * which raises the overlay and asks for the page; webViewDidFinishLoad takes the overlay down. The
 * held overlay is also the mark of a load under way, so loadContent does nothing while it is
 * visible. signInCompleted leaves the page first and runs the completion last.
 */
#include "reader_ios_src/MiraServicesSignInWebViewController.h"

#include "platform/uikit/NavigationController.h"
#include "strings/QorString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraServicesSignInWebViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraServicesSignInWebViewControllerConstants
MIRA_SERVICES_SIGN_IN_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::Ref;

void MiraServicesSignInWebViewController::presentViewControllerWithCompletion(std::function<void()> completion,
                                                                            std::function<void()> cancel) {
  // The caller's completion takes no argument while the page's block receives the page, so the
  // wrapper captures a copy and passes both to closeShownPage.
  auto page = make<MiraServicesSignInWebViewController>(
      true,
      [completion](MiraServicesBaseWebViewController* self) { closeShownPage(self, completion); },
      std::move(cancel));
  const auto size = MiraServicesSignInWebViewControllerConstants::baseModalViewSize();
  MiraServicesContainerViewController::presentWithRootViewController(page.get(), {size.width, size.height});
}

MiraServicesSignInWebViewController::MiraServicesSignInWebViewController(bool modal, Completion completion, Cancel cancel)
    : MiraServicesBaseWebViewController(modal, std::move(completion), std::move(cancel)) {}

MiraServicesSignInWebViewController::~MiraServicesSignInWebViewController() {
  // The web view can be held elsewhere and outlive the controller, so it must not keep pointing to
  // it.
  if (webView()) webView()->delegate = nullptr;
}

void MiraServicesSignInWebViewController::viewDidLoad() {
  MiraServicesBaseWebViewController::viewDidLoad();
  // The delegate is set before the load starts; otherwise the finish call could be missed and the
  // overlay would stay up.
  webView()->delegate = this;
  loadContent();
}

void MiraServicesSignInWebViewController::viewWillAppear(bool animated) {
  MiraServicesBaseWebViewController::viewWillAppear(animated);
  if (progressViewController_ && progressViewController_->visible())
    progressViewController_->view()->setFrame(view()->frame());
}

void MiraServicesSignInWebViewController::loadContent() {
  // Retry comes through here too, and it starts no second load while the overlay is visible.
  if (progressViewController_ && progressViewController_->visible()) return;
  progressViewController_ = make<MiraProgressViewController>(this, view());
  progressViewController_->showProgressViewShowingBackground(true, 0);
  loadSignInURL();
}

void MiraServicesSignInWebViewController::signInCompleted() {
  // Popping can drop the last outside reference to this page, and its members are still used
  // below.
  Ref<MiraServicesSignInWebViewController> keep(this);
  stopObservingSignIn();
  if (mira::ui::NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
  if (completionBlock()) {
    // The block is copied and the member cleared before the call, so a repeated signInCompleted
    // finds no block and the completion runs at most once.
    Completion block = completionBlock();
    setCompletionBlock(nullptr);
    block(this);
  }
}

std::string MiraServicesSignInWebViewController::navigationItemTitle() { return QorString::IDS_SIGN_IN_STR(); }

std::string MiraServicesSignInWebViewController::navigationItemAccessibilityHint() { return QorString::IDS_SIGN_IN_STR(); }

bool MiraServicesSignInWebViewController::webViewShouldStartLoadWithRequest(mira::ui::WebView* webView,
                                                                           const mira::net::URLRequest& request,
                                                                           mira::ui::WebViewNavigationType type) {
  // This only logs the request; whether it may load is the base class's decision.
  logSignUpAnalyticsForService(-1, request);
  return MiraServicesBaseWebViewController::webViewShouldStartLoadWithRequest(webView, request, type);
}

void MiraServicesSignInWebViewController::webViewDidFinishLoad(mira::ui::WebView*) {
  // Later pages in the same web view finish here too; with the overlay already released they
  // change nothing.
  if (progressViewController_ && progressViewController_->visible()) {
    progressViewController_->dismissProgressView();
    progressViewController_ = nullptr;
  }
}
