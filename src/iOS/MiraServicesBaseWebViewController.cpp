#include "reader_ios_src/MiraServicesBaseWebViewController.h"

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesUtils.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"
#include "strings/QorString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorApp.h"

using mira::platform::Ref;
using mira::platform::Weak;

namespace {

const QorConst_AnalyticsReader& Keys() { return QorAnalyticsReader::shared().constants(); }

void Track(const std::string& event) { QorAnalyticsReader::shared().track(event); }

// The last component of the URL's path ("" for none).
std::string LastPathComponent(const std::optional<mira::platform::URL>& url) {
  if (!url) return {};
  const std::string& path = url->path();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the service refused a sign-in, from the refusal's HTTP status and the service's error code.
std::string SignInFailureMessage(const mira::platform::Error& error) {
  const int64_t status = error.userInfo["statusCode"].asInteger().value_or(0);
  const std::string* reason = error.userInfo[SVServicesAuthManager::kServiceReasonKey].asString();
  if (status <= 0) return QorString::IDS_SIGN_IN_INCOMPLETE();
  std::string text = reason ? (*reason == "invalid_client" ? QorString::IDS_SIGN_IN_REFUSED_CLIENT()
                                                            : QorString::IDS_SIGN_IN_REFUSED_REASON())
                            : QorString::IDS_SIGN_IN_REFUSED();
  text = talvoreader::ReplaceStringToken(text, "$STATUS$", std::to_string(status));
  return reason ? talvoreader::ReplaceStringToken(text, "$REASON$", *reason) : text;
}

}  // namespace

MiraServicesBaseWebViewController::MiraServicesBaseWebViewController(bool modal, Completion completion, Cancel cancel)
    : MiraServicesContainerViewController(modal), completionBlock_(std::move(completion)), cancelBlock_(std::move(cancel)) {
  Weak<MiraServicesBaseWebViewController> weak(this);
  signedInObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesAuthManager::notificationNBXSignedIn(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->signInCompleted();
      });
}

MiraServicesBaseWebViewController::~MiraServicesBaseWebViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  if (signedInObserver_) center.removeObserver(signedInObserver_.get());
  if (reachabilityObserver_) center.removeObserver(reachabilityObserver_.get());
  if (auto web = webView_.lock()) web->delegate = nullptr;
}

void MiraServicesBaseWebViewController::loadView() {
  setView(MiraServicesWebPageView(webView_).get());
  if (auto web = webView_.lock()) web->trustedCertificatesFile = BBPrefs::shared().get_servicesTrustedCertificatesFile();
}

void MiraServicesBaseWebViewController::viewWillAppear(bool animated) {
  MiraServicesContainerViewController::viewWillAppear(animated);
  // The monitor the page listens to is the auth manager's; asking it starts it.
  SVServicesAuthManager::shared().networkReachable();
  if (reachabilityObserver_) return;
  Weak<MiraServicesBaseWebViewController> weak(this);
  reachabilityObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::net::kReachabilityChangedNotification, nullptr, [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->reachabilityChanged(n);
      });
}

void MiraServicesBaseWebViewController::viewWillDisappear(bool animated) {
  MiraServicesContainerViewController::viewWillDisappear(animated);
  if (reachabilityObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(reachabilityObserver_.get());
  reachabilityObserver_ = nullptr;
}

void MiraServicesBaseWebViewController::stopObservingSignIn() {
  if (signedInObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(signedInObserver_.get());
  signedInObserver_ = nullptr;
}

void MiraServicesBaseWebViewController::signInCompleted() {
  Ref<MiraServicesBaseWebViewController> keep(this);
  stopObservingSignIn();
  if (mira::ui::NavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
  if (completionBlock_) {
    // Runs once: the block is spent.
    Completion block = std::move(completionBlock_);
    completionBlock_ = nullptr;
    block(this);
  }
}

void MiraServicesBaseWebViewController::closeShownPage(MiraServicesBaseWebViewController* page,
                                                       const std::function<void()>& completion) {
  mira::ui::NavigationController* nav = page ? page->navigationController() : nullptr;
  const bool ownNavigation = nav && !nav->viewControllers().empty() && nav->viewControllers().front() == page;
  if (ownNavigation)
    nav->dismissViewControllerAnimated(true, completion);
  else if (completion)
    completion();
}

void MiraServicesBaseWebViewController::reachabilityChanged(const mira::platform::Notification& notification) {
  if (!notification.object) return;
  auto* monitor = dynamic_cast<mira::net::Reachability*>(notification.object.get());
  if (!monitor) MIRA_CONSISTENCY_FAILURE();
  if (monitor->currentReachabilityStatus() == mira::net::ReachableViaWiFi) retry();
}

void MiraServicesBaseWebViewController::loadURL(const std::string& url) {
  if (auto web = webView_.lock()) web->loadRequest(mira::net::URLRequest(url));
}

void MiraServicesBaseWebViewController::loadSignInURL() {
  Weak<MiraServicesBaseWebViewController> weak(this);
  SVServicesAuthManager::shared().signInURLWithSuccess(
      [weak](const mira::platform::URL& url) {
        if (auto self = weak.lock()) self->loadURL(url.absoluteString());
      },
      [weak](const mira::platform::Error& error) {
        if (auto self = weak.lock()) self->loadErrorPage(&error);
      });
}

void MiraServicesBaseWebViewController::loadErrorPage(const mira::platform::Error* cause) {
  if (auto web = webView_.lock())
    web->loadHTMLString(MiraServicesNetworkErrorWebViewController::networkErrorHTMLForService(service_, cause), std::nullopt);
}

void MiraServicesBaseWebViewController::logSignUpAnalyticsForService(int service, const mira::net::URLRequest& request) {
  if (LastPathComponent(mira::platform::URL::URLWithString(request.url)) != "create_account") return;
  switch (service) {
    case -1: Track(Keys().get_SERVICES_ACCOUNT_SIGN_UP_TAPPED()); break;
    case 0: Track(Keys().get_SKELDER_DOT_COM_SIGN_UP_TAPPED()); break;
    case 1: Track(Keys().get_SNFL_SIGN_UP_TAPPED()); break;
    case 2: Track(Keys().get_MKFL_SIGN_UP_TAPPED()); break;
    default: break;
  }
}

bool MiraServicesBaseWebViewController::webViewShouldStartLoadWithRequest(mira::ui::WebView*,
                                                                          const mira::net::URLRequest& request,
                                                                          mira::ui::WebViewNavigationType type) {
  const auto url = mira::platform::URL::URLWithString(request.url);
  // The scheme as the address writes it: the comparisons are exact.
  const std::string scheme = url ? request.url.substr(0, request.url.find(':')) : std::string();
  // 1. A page's own window: only an encrypted web address leaves for the desktop's browser; a
  // page never makes the application open a file or another program's link.
  if (LastPathComponent(url) == "newwindow") {
    if (scheme == SVServicesUtilsConstants::servicesHttpsScheme())
      mira::ui::ExternalActions::perform({mira::ui::ExternalAction::Kind::OpenURL, request.url, {}});
    return false;
  }
  SVServicesUtils* utils = SVServicesUtils::shared();
  if (!utils) MIRA_CONSISTENCY_FAILURE();
  // 2. Back, forward, reload, resubmission.
  if (!utils->validNavigationType(static_cast<int64_t>(type))) return false;
  // 3. Only the four schemes (the plain web's among the refused).
  if (!utils->validURLScheme(scheme)) return false;
  if (scheme == SVServicesUtilsConstants::servicesProductScheme()) {
    const std::string& host = url->host();
    // 4. The get-started links.
    if (host == "cfqgetstarted" || host == "mkflgetstarted") {
      if (host == "cfqgetstarted") Track(Keys().get_SKELDER_DOT_COM_GET_STARTED());
      loadSignInURL();
      return false;
    }
    // 5. The error page's retry link.
    if (host == "retry") {
      retry();
      return false;
    }
    // 6. The sign-in redirect. The auth manager exchanges it only when it is the pending sign-in's
    // (one code, one state); anything else calls neither block.
    Weak<MiraServicesBaseWebViewController> weak(this);
    SVServicesAuthManager::shared().authorizeUsingURLRequest(
        request, [] { Track(Keys().get_SKELDER_DOT_COM_LOG_IN_SUCCESS()); },
        [weak](const mira::platform::Error& error) {
          auto self = weak.lock();
          if (!self) return;
          if (error.domain == mira::net::kURLErrorDomain) return self->loadErrorPage(&error);
          // The service refused the code's exchange: a failed sign-in, with the service's reason;
          // the form comes back for another try.
          QorAlertView::showAlertWithTitle(QorString::IDS_SIGN_IN_FAILED_TITLE(), SignInFailureMessage(error));
          self->loadSignInURL();
        });
    return true;
  }
  // 7. A file only from inside the application bundle (the error and get-started pages).
  if (scheme == SVServicesUtilsConstants::servicesFileScheme()) return MiraServicesFileURLInBundle(request.url);
  return true;
}

void MiraServicesBaseWebViewController::webViewDidFailLoadWithError(mira::ui::WebView*, const mira::platform::Error& error) {
  if (error.domain == mira::ui::kWebKitErrorDomain) return;
  if (error.domain == mira::net::kURLErrorDomain && error.code == mira::ui::kWebErrorCancelled) return;
  loadErrorPage(&error);
}

std::string MiraServicesBaseWebViewController::navigationItemTitle() { MIRA_CONSISTENCY_FAILURE(); }

std::string MiraServicesBaseWebViewController::navigationItemAccessibilityHint() { MIRA_CONSISTENCY_FAILURE(); }

void MiraServicesBaseWebViewController::cancelButtonTapped() {
  Ref<MiraServicesBaseWebViewController> keep(this);
  if (cancelBlock_) cancelBlock_();
  if (mira::ui::NavigationController* nav = navigationController()) nav->dismissViewControllerAnimated(true);
}

unsigned MiraServicesBaseWebViewController::supportedInterfaceOrientations() const {
  if (talvoreader::QorApp::Get().isTablet()) return mira::ui::InterfaceOrientationMaskAll;
  return modal() ? mira::ui::InterfaceOrientationMaskPortrait : mira::ui::InterfaceOrientationMaskAll;
}
