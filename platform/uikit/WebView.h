// The web view, without an HTML engine. A page is fetched over HTTP(S) through the network client or
// read from an allowed file; plain text and images are shown as they are; an HTML page is shown as
// its title and text with its links listed underneath as buttons, and tapping one navigates with the
// link-clicked type. Nothing from a page is run: script evaluation answers the empty string.
//
// File URLs: the file the application asks for itself (the previewed file) and files inside the
// application bundle are read; any other file URL ends in didFailLoadWithError.
//
// Redirects are the view's, not the network client's: each 3xx target is put to the delegate's
// shouldStartLoadWithRequest with the type Other before it is followed (at most 5 per load, never
// from https to http), so a redirect to an address the page refuses is never fetched. A refused
// redirect, and one to a scheme the view cannot show, end the load with "WebKitErrorDomain" code
// 102 (the load was interrupted).
//
// Forms: text, e-mail, password and hidden inputs with a submit button are shown as text fields
// (passwords as bullets) and a button; submitting sends the fields form-encoded, by POST or GET, with
// the type FormSubmitted. Typed values are never logged, and are wiped when the page is replaced
// and when the view goes away.
//
// Delegate order for a load: shouldStartLoadWithRequest (a NO ends it there), didStartLoad, then on a
// later turn of the main loop either didFinishLoad or didFailLoadWithError. A load replaced by
// another, or stopped, fails with the cancelled code (-999).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/WebPage.h"

namespace mira::net {
class DataTask;
}
namespace mira::platform {
class Image;
}

namespace mira::ui {

class WebView;
class Button;
class Label;
class TextField;

// The platform's integer values.
enum class WebViewNavigationType : int {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

// The error codes of failed loads (domain "NSURLErrorDomain").
inline constexpr long kWebErrorCancelled = -999;
inline constexpr long kWebErrorBadURL = -1000;
inline constexpr long kWebErrorTimedOut = -1001;
inline constexpr long kWebErrorUnsupportedURL = -1002;
inline constexpr long kWebErrorCannotConnectToHost = -1004;
inline constexpr long kWebErrorTooManyRedirects = -1007;
inline constexpr long kWebErrorFileDoesNotExist = -1100;
inline constexpr long kWebErrorNoPermissionsToReadFile = -1102;
inline constexpr long kWebErrorSecureConnectionFailed = -1200;
inline constexpr long kWebErrorCannotShowContent = -1103;
// Of the domain "WebKitErrorDomain": the load was interrupted (a redirect that was refused or that
// leads where the view cannot go).
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long kWebKitErrorFrameLoadInterrupted = 102;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView*, const net::URLRequest&, WebViewNavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView*) {}
  virtual void webViewDidFinishLoad(WebView*) {}
  virtual void webViewDidFailLoadWithError(WebView*, const platform::Error&) {}
};

class WebView : public View {
 public:
  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;

  WebViewDelegate* delegate = nullptr;  // not owned
  bool scalesPageToFit = false;
  // Authorities trusted besides the system's for every page, form and redirect fetched (a PEM
  // file); a request that names its own keeps it.
  std::string trustedCertificatesFile;

  ScrollView* scrollView() const { return scrollView_.get(); }

  void loadRequest(const net::URLRequest& request);
  void loadHTMLString(const std::string& html, const std::optional<platform::URL>& baseURL);
  void reload();
  void stopLoading();
  bool canGoBack() const { return history_.size() > 1; }
  void goBack();
  bool isLoading() const { return loading_; }
  // The request of the page shown (or loading).
  const net::URLRequest& request() const { return current_; }
  std::string stringByEvaluatingJavaScriptFromString(const std::string&) { return {}; }

  // What is shown.
  const WebPage& page() const { return page_; }
  // Taps the listed link `index` as a user would.
  void tapLinkAtIndex(size_t index);
  const std::vector<Ref<Button>>& linkButtons() const { return linkButtons_; }
  // The shown inputs of the page's forms (hidden ones are not shown), and each form's submit button.
  struct ShownForm {
    std::vector<Ref<TextField>> fields;  // one per input of the form; nullptr for a hidden one
    Ref<Button> submit;
  };
  const std::vector<ShownForm>& forms() const { return forms_; }
  // Submits form `index` as the user's tap on its button would.
  void submitFormAtIndex(size_t index);

  void layoutSubviews() override;

 private:
  enum class Origin { Application, Page };
  void navigate(const net::URLRequest& request, WebViewNavigationType type, Origin origin, bool record);
  // Starts the load the delegate allowed; `redirected` for a hop of a redirect of the load running.
  void start(const net::URLRequest& request, WebViewNavigationType type, Origin origin, bool record, bool redirected);
  void redirect(uint64_t generation, const net::URLRequest& from, const net::HTTPResponse& answer);
  void cancelCurrent();
  void finish(uint64_t generation, const std::string& url, const std::string& contentType, std::string body);
  void fail(uint64_t generation, long code, const std::string& description, const char* domain = "NSURLErrorDomain");
  void makeForms();
  void wipeForms();
  bool fileAllowed(const std::string& path) const;
  void show();

  Ref<ScrollView> scrollView_;
  Ref<View> content_;
  Ref<Button> browserButton_;
  std::vector<Ref<Button>> linkButtons_;
  std::vector<ShownForm> forms_;
  int redirects_ = 0;
  WebPage page_;
  double shownWidth_ = -1;
  Ref<platform::Image> image_;
  net::URLRequest current_;
  std::vector<net::URLRequest> history_;
  std::string previewedFile_;
  std::shared_ptr<net::DataTask> task_;
  uint64_t generation_ = 0;
  bool loading_ = false;
};

}  // namespace mira::ui
