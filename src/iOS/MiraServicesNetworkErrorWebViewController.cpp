/*
 * Shows a local page saying that the network failed, and leaves it once there is a connection
 * again. loadView builds the web view, and viewDidLoad fills it with a bundled HTML template whose
 * placeholders are replaced by escaped, localized text. While the page is visible it observes
 * reachability changes; that observer and the page's retry link both lead to dismissController,
 * which pops the page and then runs the creator's block. The free functions for the page's view
 * and for the bundle test have external linkage, so other pages can use them too.
 */
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"

#include <fstream>
#include <limits.h>
#include <sstream>
#include <stdlib.h>

#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesUtils.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "strings/QorString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraServicesNetworkErrorWebViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraServicesNetworkErrorWebViewControllerConstants
MIRA_SERVICES_NETWORK_ERROR_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::Ref;

namespace {

// Text put into the page stands as text: markup characters are escaped.
std::string Escaped(const std::string& text) {
  // One pass over the bytes, so an ampersand written by an earlier replacement is not escaped
  // again: a<b becomes a&lt;b. Working by byte suits UTF-8, where the bytes of a multi-byte
  // character are all 0x80 or above and cannot equal a markup character.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The search resumes behind the inserted text, so a replacement that contains the placeholder does
// not loop. `from` must not be empty, since an empty string is found at every position.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The number of continuation bytes that the lead byte announces: 0xE2 >> 4 is 14, so 2 follow.
    // The value 4 marks a byte that cannot start a character, such as a stray 0x80.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (n == 4) return false;
    // Keeps the lead byte's payload bits; each continuation byte then adds six. For E2 82 AC: 0x2,
    // then 0x82, then 0x20AC.
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs n continuation bytes. C0 80 decodes to 0 with n = 1,
    // which is below 0x80, and is refused as overlong.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Resolves symbolic links and dot segments. A path that does not exist gives no result, so callers
// treat it as a failure.
std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

// The caller receives the web view only weakly, because its parent view holds it. The caller must
// therefore keep the returned view; addSubview has to run before the local reference ends.
Ref<mira::ui::View> MiraServicesWebPageView(mira::platform::Weak<mira::ui::WebView>& webView) {
  const mira::platform::Rect bounds = mira::ui::Screen::mainScreen().bounds();
  auto view = make<mira::ui::View>(bounds);
  view->setBackgroundColor(mira::platform::Color::whiteColor());
  auto web = make<mira::ui::WebView>(mira::platform::Rect{{0, 0}, bounds.size});
  web->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  web->setBackgroundColor(mira::platform::Color::whiteColor());
  view->addSubview(web.get());
  webView = web;
  return view;
}

// Both paths are resolved before they are compared, so ".." segments and links count by where they
// lead. The separator check stops a sibling with the same prefix: for a bundle /a/App.app,
// /a/App.app/x.html passes and /a/App.app2/x.html does not. The size test keeps the index in range
// and also refuses the bundle directory itself. The file must exist.
bool MiraServicesFileURLInBundle(const std::string& url) {
  const auto parsed = mira::platform::URL::URLWithString(url);
  if (!parsed || parsed->scheme() != "file") return false;
  const auto real = RealPath(parsed->path());
  const auto bundle = RealPath(mira::platform::Bundle::main().bundlePath());
  return real && bundle && real->size() > bundle->size() && real->compare(0, bundle->size(), *bundle) == 0 &&
         (*real)[bundle->size()] == '/';
}

std::string MiraServicesNetworkErrorWebViewController::networkErrorTextForError(const mira::platform::Error* cause) {
  // The URL-loading system and the web view report a failed secure connection alike.
  const bool secure = cause && cause->domain == mira::net::kURLErrorDomain &&
                      cause->code == mira::net::kURLErrorSecureConnectionFailed;
  return secure ? QorString::IDS_NETWORK_CERTIFICATE_ERROR() : QorString::IDS_NETWORK_ERROR();
}

// The service number has no effect. A missing resource or a template that is not valid UTF-8 gives
// an empty string, so a caller may be handed an empty page.
std::string MiraServicesNetworkErrorWebViewController::networkErrorHTMLForService(int, const mira::platform::Error* cause) {
  const auto path = mira::platform::Bundle::main().pathForResource(
      MiraServicesNetworkErrorWebViewControllerConstants::errorPageResource(), SVServicesConstants::servicesHtmlExtension());
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  if (!IsUtf8(page)) return {};
  ReplaceAll(page, "$ERROR_STRING$", Escaped(networkErrorTextForError(cause)));
  ReplaceAll(page, "$RETRY_STRING$", Escaped(QorString::IDS_CLOUD_TAP_TO_RETRY_STR()));
  return page;
}

MiraServicesNetworkErrorWebViewController::MiraServicesNetworkErrorWebViewController(
    std::string navigationItemTitle, std::string navigationItemAccessibilityHint, bool modal,
    std::function<void()> networkAvailableBlock)
    : MiraServicesContainerViewController(modal),
      networkAvailable_(std::move(networkAvailableBlock)),
      navigationItemTitle_(std::move(navigationItemTitle)),
      navigationItemAccessibilityHint_(std::move(navigationItemAccessibilityHint)) {}

MiraServicesNetworkErrorWebViewController::MiraServicesNetworkErrorWebViewController(
    bool modal, std::function<void()> networkAvailableBlock)
    : MiraServicesNetworkErrorWebViewController(QorString::IDS_NETWORK_UNAVAILABLE_ERROR(),
                                                QorString::IDS_NETWORK_UNAVAILABLE_ERROR_ACCESSIBILITY_HINT(), modal,
                                                std::move(networkAvailableBlock)) {}

MiraServicesNetworkErrorWebViewController::~MiraServicesNetworkErrorWebViewController() {
  if (reachabilityObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(reachabilityObserver_.get());
  // The web view can outlive this controller if something else still holds it; clearing the
  // delegate keeps it from calling a destroyed object.
  if (auto web = webView_.lock()) web->delegate = nullptr;
}

void MiraServicesNetworkErrorWebViewController::loadView() { setView(MiraServicesWebPageView(webView_).get()); }

void MiraServicesNetworkErrorWebViewController::viewDidLoad() {
  MiraServicesContainerViewController::viewDidLoad();
  if (auto web = webView_.lock()) {
    // The delegate is set first, so that it is in place when the load begins.
    web->delegate = this;
    web->loadHTMLString(networkErrorHTMLForService(0), std::nullopt);
  }
}

void MiraServicesNetworkErrorWebViewController::viewWillAppear(bool animated) {
  MiraServicesContainerViewController::viewWillAppear(animated);
  // The monitor the page listens to is the auth manager's; asking it starts it.
  SVServicesAuthManager::shared().networkReachable();
  // The page can be asked to appear again while still observing; a second registration would
  // overwrite the only handle by which the first can be removed.
  if (reachabilityObserver_) return;
  // The observer block captures a weak reference, so the registration does not keep the page
  // alive.
  mira::platform::Weak<MiraServicesNetworkErrorWebViewController> weak(this);
  reachabilityObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::net::kReachabilityChangedNotification, nullptr, [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->reachabilityChanged(n);
      });
}

void MiraServicesNetworkErrorWebViewController::viewWillDisappear(bool animated) {
  MiraServicesContainerViewController::viewWillDisappear(animated);
  if (reachabilityObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(reachabilityObserver_.get());
  // Cleared so that the next viewWillAppear registers again.
  reachabilityObserver_ = nullptr;
}

void MiraServicesNetworkErrorWebViewController::dismissController() {
  // Popping may drop the last outside reference to this page, and networkAvailable_ is read
  // afterwards. The pop comes first and without animation, so the block runs with the page already
  // off the stack and may show another screen.
  Ref<MiraServicesNetworkErrorWebViewController> keep(this);
  if (mira::ui::NavigationController* nav = navigationController()) nav->popViewControllerAnimated(false);
  if (networkAvailable_) networkAvailable_();
}

// A notification without an object is ignored; an object of another class stops at the consistency
// check. Only a return over Wi-Fi leaves the page by itself. On a cellular connection the page
// stays until the user taps retry, which accepts whatever the auth manager calls reachable.
void MiraServicesNetworkErrorWebViewController::reachabilityChanged(const mira::platform::Notification& notification) {
  if (!notification.object) return;
  auto* monitor = dynamic_cast<mira::net::Reachability*>(notification.object.get());
  if (!monitor) MIRA_CONSISTENCY_FAILURE();
  if (monitor->currentReachabilityStatus() == mira::net::ReachableViaWiFi) dismissController();
}

void MiraServicesNetworkErrorWebViewController::retry() {
  if (SVServicesAuthManager::shared().networkReachable()) dismissController();
}

void MiraServicesNetworkErrorWebViewController::cancelButtonTapped() {
  // Closes the whole navigation controller, and the creator's network-available block is not run.
  if (mira::ui::NavigationController* nav = navigationController()) nav->dismissViewControllerAnimated(true);
}

bool MiraServicesNetworkErrorWebViewController::webViewShouldStartLoadWithRequest(mira::ui::WebView*,
                                                                                  const mira::net::URLRequest& request,
                                                                                  mira::ui::WebViewNavigationType type) {
  // Refusals come first, by navigation type and then by scheme. An address that does not parse
  // goes into the scheme test as an empty string.
  SVServicesUtils* utils = SVServicesUtils::shared();
  if (!utils || !utils->validNavigationType(static_cast<int64_t>(type))) return false;
  const auto url = mira::platform::URL::URLWithString(request.url);
  // The scheme as the address writes it: the comparisons are exact.
  const std::string scheme = url ? request.url.substr(0, request.url.find(':')) : std::string();
  if (!utils->validURLScheme(scheme)) return false;
  if (scheme == SVServicesUtilsConstants::servicesProductScheme()) {
    // The link is a command and not a page, so the load is refused after retry has run. retry may
    // pop and release this page, so nothing of the object may be used after the call.
    if (url->host() == "retry") {
      retry();
      return false;
    }
    return true;
  }
  // A file only from inside the application bundle.
  if (scheme == SVServicesUtilsConstants::servicesFileScheme()) return MiraServicesFileURLInBundle(request.url);
  return true;
}
