/*
 * Loads web addresses, files and given HTML, and shows the result as labels, text fields and
 * buttons in a scroll view. navigate() asks the delegate, cancels the running load and calls
 * start(), which picks a route by scheme; redirect() may lead back to start(), and a load ends in
 * finish() or fail(). Each load raises generation_ and holds loading_ until its end, and late
 * callbacks are recognised by the two. finish() sets page_, then makeForms() builds the fields
 * from it, then show() lays everything out, and that order has to stay.
 */
#include "platform/uikit/WebView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <variant>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/graphics/Image.h"
#include "platform/net/Session.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"

namespace mira::ui {

namespace {

constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr double kMargin = 8, kBarHeight = 44, kLinkHeight = 32, kFieldHeight = 36;
constexpr int kMaxRedirects = 5;
const platform::Color kLinkColor = platform::Color::rgba(0, 0.48, 1, 1);

bool Fetched(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// "scheme://host:port" of a web address, lower-cased; empty for anything else.
std::string OriginOf(const std::string& url) {
  auto parsed = platform::URL::URLWithString(url);
  if (!parsed || !Fetched(parsed->scheme())) return {};
  const size_t start = url.find("://");
  if (start == std::string::npos) return {};
  size_t end = url.find_first_of("/?#", start + 3);
  std::string origin = url.substr(0, end);
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string SchemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s = url.substr(0, colon);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  // realpath() follows symbolic links and removes ".." parts, and it fails for a path that does
  // not exist, so a result names something that was there at the time.
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// The file's bytes, or the error code of a failed read.
std::variant<std::string, long> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kWebErrorFileDoesNotExist : kWebErrorNoPermissionsToReadFile;
  struct stat st {};
  // Directories, devices and the like are refused here, as are files over 64 MiB; st_size is what
  // the buffer below is sized by.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return kWebErrorCannotShowContent;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read interrupted by a signal is tried again. If the file shrank after fstat(), read()
    // returns 0, and the resize below drops the part of the buffer that was never filled.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

long WebErrorFor(net::NetErrorCode code) {
  switch (code) {
    case net::NetErrorCode::Cancelled: return kWebErrorCancelled;
    case net::NetErrorCode::BadURL: return kWebErrorUnsupportedURL;
    case net::NetErrorCode::TimedOut: return kWebErrorTimedOut;
    case net::NetErrorCode::CannotConnect: return kWebErrorCannotConnectToHost;
    case net::NetErrorCode::SecureConnectionFailed: return kWebErrorSecureConnectionFailed;
    case net::NetErrorCode::TooManyRedirects:
    case net::NetErrorCode::InsecureRedirect:
    case net::NetErrorCode::ForeignRedirect: return kWebErrorTooManyRedirects;
    default: return kWebErrorCannotConnectToHost;
  }
}

}  // namespace

WebView::WebView() : WebView(Rect{}) {}

WebView::WebView(const Rect& frame) : View(frame) {
  scrollView_ = make<ScrollView>(Rect{});
  content_ = make<View>(Rect{});
  scrollView_->addSubview(content_.get());
  addSubview(scrollView_.get());
  if (!ExternalActions::headless()) {
    // The window build offers the page to the desktop's browser, which can show it in full.
    browserButton_ = make<Button>(Rect{});
    browserButton_->setTitle("Open in Browser", ControlStateNormal);
    // The view owns the button and the button owns this handler, so a strong reference here would
    // keep the view alive for ever.
    platform::Weak<WebView> weak(this);
    browserButton_->addTarget(ControlEventTouchUpInside, [weak](Control&) {
      auto self = weak.lock();
      if (!self) return;
      std::string scheme = SchemeOf(self->current_.url);
      // Files and HTML given as a string without a web address are not handed to the browser; the
      // tap then does nothing.
      if (scheme == "http" || scheme == "https")
        ExternalActions::perform({ExternalAction::Kind::OpenURL, self->current_.url, {}});
    });
    addSubview(browserButton_.get());
  }
  setNeedsLayout();
}

WebView::~WebView() {
  // The task is cancelled directly and not through cancelCurrent(), which would call the delegate
  // with a view that is being destroyed.
  ++generation_;
  if (task_) task_->cancel();
  wipeForms();
}

void WebView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  double bar = browserButton_ ? kBarHeight : 0;
  scrollView_->setFrame(Rect{{0, 0}, {b.size.width, std::max(0.0, b.size.height - bar)}});
  if (browserButton_) browserButton_->setFrame(Rect{{0, b.size.height - bar}, {b.size.width, bar}});
  // Only a new width changes how the text wraps, so a change of height alone does not rebuild the
  // content.
  if (scrollView_->bounds().size.width != shownWidth_) show();
}

void WebView::loadRequest(const net::URLRequest& request) {
  navigate(request, WebViewNavigationType::Other, Origin::Application, true);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<platform::URL>& baseURL) {
  net::URLRequest request(baseURL ? baseURL->absoluteString() : std::string("about:blank"));
  // The delegate is asked before anything is cancelled, so a refusal leaves the running load as it
  // was.
  if (delegate && !delegate->webViewShouldStartLoadWithRequest(this, request, WebViewNavigationType::Other)) return;
  cancelCurrent();
  uint64_t generation = ++generation_;
  loading_ = true;
  current_ = request;
  history_.push_back(request);
  if (delegate) delegate->webViewDidStartLoad(this);
  platform::Weak<WebView> weak(this);
  // finish() runs from the main queue, after this method has returned, as for the other kinds of
  // load. A load started in the meantime has raised generation_, and finish() then ignores this
  // one.
  platform::MainQueue::async([weak, generation, html, url = request.url] {
    if (auto self = weak.lock()) self->finish(generation, url, "text/html", html);
  });
}

void WebView::reload() {
  // current_ is the whole request, so reloading the answer to a posted form sends its body again.
  // The history gains no entry.
  if (!current_.url.empty()) navigate(current_, WebViewNavigationType::Reload, Origin::Application, false);
}

void WebView::goBack() {
  if (!canGoBack()) return;
  // The last entry is the page now shown, so removing it leaves the target at the end. That is why
  // the navigation does not record it again.
  history_.pop_back();
  navigate(history_.back(), WebViewNavigationType::BackForward, Origin::Application, false);
}

void WebView::stopLoading() { cancelCurrent(); }

void WebView::tapLinkAtIndex(size_t index) {
  if (index >= page_.links.size()) return;
  // Origin::Page marks the request as the page's wish, which keeps a file link from becoming the
  // previewed file in start().
  navigate(net::URLRequest(page_.links[index].url), WebViewNavigationType::LinkClicked, Origin::Page, true);
}

void WebView::cancelCurrent() {
  if (!loading_) return;
  if (task_) {
    task_->cancel();
    task_.reset();
  }
  // The delegate hears of the cancelled load before the next one starts. fail() also clears
  // loading_, so a late finish() or fail() of the same generation has no effect.
  fail(generation_, kWebErrorCancelled, "cancelled");
}

bool WebView::fileAllowed(const std::string& path) const {
  // The resolved path is compared, so neither a symbolic link nor ".." can make a file elsewhere
  // look as if it lay in the bundle.
  auto real = RealPath(path);
  if (!real) return false;
  if (!previewedFile_.empty() && *real == previewedFile_) return true;
  auto bundle = RealPath(platform::Bundle::main().bundlePath());
  // The character after the prefix must be '/': for a bundle at "/apps/A" the file "/apps/AB/x"
  // matches the prefix but has 'B' there. The size test comes first so that this index exists.
  return bundle && real->size() > bundle->size() && real->compare(0, bundle->size(), *bundle) == 0 &&
         (*real)[bundle->size()] == '/';
}

void WebView::navigate(const net::URLRequest& request, WebViewNavigationType type, Origin origin, bool record) {
  if (delegate && !delegate->webViewShouldStartLoadWithRequest(this, request, type)) return;
  cancelCurrent();
  // Reset here and not in start(), which runs once for each hop and would otherwise never let the
  // count reach its limit.
  redirects_ = 0;
  start(request, type, origin, record, false);
}

void WebView::start(const net::URLRequest& request, WebViewNavigationType type, Origin origin, bool record,
                    bool redirected) {
  uint64_t generation = ++generation_;
  loading_ = true;
  current_ = request;
  if (redirected) {
    // A redirect takes the place of the entry that led to it. Otherwise going back would land on
    // the redirecting address and be sent forward again.
    if (record && !history_.empty()) history_.back() = request;
  } else {
    if (record) history_.push_back(request);
    // Called once per load; hops that follow a redirect do not report a new start.
    if (delegate) delegate->webViewDidStartLoad(this);
  }

  platform::Weak<WebView> weak(this);
  // Results that are known at once still go through the main queue, so the delegate is not called
  // with them from inside the method that asked for the load. A superseded load is dropped by its
  // generation.
  auto later = [weak, generation](std::function<void(WebView&)> fn) {
    platform::MainQueue::async([weak, generation, fn] {
      auto self = weak.lock();
      if (self && self->generation_ == generation) fn(*self);
    });
  };
  const std::string url = request.url;
  const std::string scheme = SchemeOf(url);
  if (url == "about:blank" || url.starts_with("about:blank#")) {
    later([generation, url](WebView& w) { w.finish(generation, url, "text/html", ""); });
  } else if (scheme == "file") {
    auto parsed = platform::URL::URLWithString(url);
    auto path = parsed ? platform::percentDecode(parsed->path()) : std::nullopt;
    // A reload, a step back, a link or a redirect does not qualify, so none of them can name a new
    // previewed file.
    bool ownRequest = origin == Origin::Application && type == WebViewNavigationType::Other && !redirected;
    if (path && ownRequest) {
      // The application's own request names the file it previews.
      if (auto real = RealPath(*path)) previewedFile_ = *real;
    }
    // Only the application's own request learns that a file is missing. For a page's request
    // fileAllowed() fails for a missing file as for a forbidden one, so the page's link ends in
    // the same error for both.
    if (path && ownRequest && ::access(path->c_str(), F_OK) != 0) {
      later([generation](WebView& w) { w.fail(generation, kWebErrorFileDoesNotExist, "the file does not exist"); });
    } else if (!path || path->empty()) {
      later([generation](WebView& w) { w.fail(generation, kWebErrorBadURL, "the file URL is malformed"); });
    } else if (!fileAllowed(*path)) {
      later([generation](WebView& w) {
        w.fail(generation, kWebErrorNoPermissionsToReadFile, "the page may not read that file");
      });
    } else {
      std::string file = *path;
      later([generation, url, file](WebView& w) {
        auto bytes = ReadFile(file);
        if (auto* code = std::get_if<long>(&bytes)) {
          w.fail(generation, *code, "the file cannot be read");
          return;
        }
        // Searching for '/' as well as '.' keeps a dot in a directory's name out of the extension:
        // "/docs.d/README" gives "README", not "d/README". A type that is not known becomes
        // application/octet-stream, which finish() refuses.
        std::string ext = file.substr(file.find_last_of("./") == std::string::npos ? file.size() : file.find_last_of("./") + 1);
        std::string type = platform::PreferredMIMETypeForExtension(ext).value_or("application/octet-stream");
        w.finish(generation, url, type, std::move(std::get<std::string>(bytes)));
      });
    }
  } else if (Fetched(scheme)) {
    net::URLRequest fetched = request;
    fetched.followRedirects = false;  // each hop is the delegate's to allow
    // A certificate file set on the request itself goes before the view's.
    if (fetched.trustedCertificatesFile.empty()) fetched.trustedCertificatesFile = trustedCertificatesFile;
    task_ = net::Session::shared().dataTask(fetched, [weak, generation, request](const net::HTTPResponse& r) {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      if (r.error) {
        self->fail(generation, WebErrorFor(r.error.code), r.error.message);
        return;
      }
      // The status code matters only for redirects: any other answer, a 404 page included, is
      // shown if it came without an error. A redirect status without an address is shown as well.
      if (IsRedirect(r.statusCode) && !r.redirectURL.empty()) {
        // The body of a redirect is not used, so its file is removed at once.
        if (!r.bodyFile.empty()) ::unlink(r.bodyFile.c_str());
        self->redirect(generation, request, r);
        return;
      }
      std::string body = r.body;
      if (!r.bodyFile.empty()) {
        ::unlink(r.bodyFile.c_str());
        self->fail(generation, kWebErrorCannotShowContent, "the page is too large to show");
        return;
      }
      self->finish(generation, r.url, r.valueForHTTPHeaderField("Content-Type"), std::move(body));
    });
  } else if (redirected) {
    // A redirect the page allowed to an address the view does not load (the application's own
    // scheme, say): the load ends there, and nothing is fetched.
    later([generation](WebView& w) {
      w.fail(generation, kWebKitErrorFrameLoadInterrupted, "the load was interrupted", kWebKitErrorDomain);
    });
  } else {
    later([generation](WebView& w) { w.fail(generation, kWebErrorUnsupportedURL, "the address cannot be shown here"); });
  }
}

void WebView::redirect(uint64_t generation, const net::URLRequest& from, const net::HTTPResponse& answer) {
  task_.reset();
  // Five redirects are followed and the sixth ends the load.
  if (++redirects_ > kMaxRedirects) {
    fail(generation, kWebErrorTooManyRedirects, "more than 5 redirects");
    return;
  }
  const std::string& to = answer.redirectURL;
  net::URLRequest next(to);
  // `next` starts as a plain GET. Only the timeout and the certificate file are carried over in
  // every case; headers and body need the test below.
  next.timeoutSeconds = from.timeoutSeconds;
  next.trustedCertificatesFile = from.trustedCertificatesFile;
  // 307 and 308 repeat the request as it was, but only to the same origin: a form's fields (a
  // password among them) never go on to another host. The others continue as a GET without the body.
  if ((answer.statusCode == 307 || answer.statusCode == 308) && OriginOf(from.url) == OriginOf(to) &&
      !OriginOf(to).empty()) {
    next.method = from.method;
    next.headers = from.headers;
    next.body = from.body;
    next.bodyFile = from.bodyFile;
  }
  // The delegate may give up its reference to the view during the call below, and members are
  // still read after it.
  platform::Ref<WebView> keep(this);
  if (delegate && !delegate->webViewShouldStartLoadWithRequest(this, next, WebViewNavigationType::Other)) {
    fail(generation, kWebKitErrorFrameLoadInterrupted, "the redirect was refused", kWebKitErrorDomain);
    return;
  }
  // Stopping the load leaves generation_ as it was and only clears loading_, so both have to be
  // tested.
  if (generation != generation_ || !loading_) return;  // the delegate started another load
  if (Fetched(SchemeOf(to)) && !net::RedirectAllowed(from.url, to)) {
    fail(generation, kWebErrorTooManyRedirects, "the redirect leads from https to http");
    return;
  }
  start(next, WebViewNavigationType::Other, Origin::Page, true, true);
}

void WebView::submitFormAtIndex(size_t index) {
  // Buttons and fields know their form only by index, so it is checked against both lists;
  // makeForms() builds forms_ in the order of page_.forms.
  if (index >= forms_.size() || index >= page_.forms.size()) return;
  const WebForm& form = page_.forms[index];
  const ShownForm& shown = forms_[index];
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < form.fields.size(); ++i) {
    const WebFormField& field = form.fields[i];
    // A null entry is a hidden input, which sends the page's value. For a shown field the text in
    // it counts, even when the user has emptied it.
    const bool typed = i < shown.fields.size() && shown.fields[i];
    pairs.emplace_back(field.name, typed ? shown.fields[i]->text() : field.value);
  }
  const std::string encoded = FormURLEncoded(pairs);
  net::URLRequest request;
  if (form.method == "POST") {
    request.url = form.action;
    request.method = "POST";
    request.body = encoded;
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  } else {
    // The fields replace any query or fragment of the action: "/s?a=1#x" with q = "hi" becomes
    // "/s?q=hi".
    request.url = form.action.substr(0, form.action.find_first_of("?#")) + "?" + encoded;
  }
  navigate(request, WebViewNavigationType::FormSubmitted, Origin::Page, true);
}

// content_ holds the fields as subviews until show() next clears it, so dropping forms_ alone
// would leave the typed text in them for that time.
void WebView::wipeForms() {
  for (ShownForm& form : forms_)
    for (const auto& field : form.fields)
      if (field) field->wipeText();
  forms_.clear();
}

void WebView::makeForms() {
  wipeForms();
  for (size_t f = 0; f < page_.forms.size(); ++f) {
    const WebForm& form = page_.forms[f];
    ShownForm shown;
    for (const WebFormField& field : form.fields) {
      if (field.kind == WebFormField::Kind::Hidden) {
        // The null entry keeps shown.fields in step with form.fields, which submitFormAtIndex()
        // walks with one index.
        shown.fields.push_back(nullptr);
        continue;
      }
      auto input = make<TextField>(Rect{});
      input->setBorderStyle(TextBorderStyle::RoundedRect);
      input->setPlaceholder(field.label);
      input->accessibilityLabel = field.label;
      // A password the page supplies is not filled in, and since the field's text is what gets
      // sent, the page's value is not sent either.
      input->setText(field.kind == WebFormField::Kind::Password ? std::string() : field.value);
      input->setSecureTextEntry(field.kind == WebFormField::Kind::Password);
      if (field.kind == WebFormField::Kind::Email) input->keyboardType = KeyboardType::EmailAddress;
      shown.fields.push_back(input);
    }
    platform::Weak<WebView> weak(this);
    // Return in any of the form's fields sends the form, as a browser's Enter does.
    for (const auto& input : shown.fields) {
      if (!input) continue;
      input->returnKeyType = ReturnKeyType::Go;
      input->addTarget(ControlEventEditingDidEndOnExit, [weak, f](Control&) {
        if (auto self = weak.lock()) self->submitFormAtIndex(f);
      });
    }
    shown.submit = make<Button>(Rect{});
    shown.submit->setTitle(form.submitLabel, ControlStateNormal);
    shown.submit->setTitleColor(kLinkColor, ControlStateNormal);
    shown.submit->setBackgroundColor(platform::Color::rgba(0.94, 0.94, 0.95, 1));
    shown.submit->accessibilityLabel = form.submitLabel;
    shown.submit->addTarget(ControlEventTouchUpInside, [weak, f](Control&) {
      if (auto self = weak.lock()) self->submitFormAtIndex(f);
    });
    forms_.push_back(std::move(shown));
  }
}

void WebView::finish(uint64_t generation, const std::string& url, const std::string& contentType, std::string body) {
  // The load may have been replaced, stopped or already ended; its result must then not overwrite
  // the page shown.
  if (generation != generation_ || !loading_) return;
  // Parameters are cut off, so "text/html; charset=utf-8" is compared as "text/html". Without a
  // ';' the whole value is taken.
  std::string type = contentType.substr(0, contentType.find(';'));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  WebPage page;
  image_ = nullptr;
  if (type == "text/html" || type == "application/xhtml+xml") {
    page = WebPage::fromHTML(body, url);
  } else if (type.starts_with("text/") || type.empty()) {
    // Plain text is taken as it came, with its own line breaks and without decoding references.
    // Content without a type is treated the same way.
    page.text = std::move(body);
  } else if (type.starts_with("image/")) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    image_ = platform::Image::imageWithData(bytes);
    if (!image_) {
      fail(generation, kWebErrorCannotShowContent, "the picture cannot be decoded");
      return;
    }
  } else {
    fail(generation, kWebErrorCannotShowContent, "content of type " + type + " cannot be shown");
    return;
  }
  // Cleared before the delegate is called, so a load it starts from webViewDidFinishLoad finds
  // nothing to cancel.
  loading_ = false;
  task_.reset();
  page_ = std::move(page);
  makeForms();
  show();
  if (delegate) delegate->webViewDidFinishLoad(this);
}

void WebView::fail(uint64_t generation, long code, const std::string& description, const char* domain) {
  // The first finish() or fail() of a load clears loading_, so the delegate hears of one end per
  // load. page_ and forms_ are left alone, and the earlier page's text and fields stay.
  if (generation != generation_ || !loading_) return;
  loading_ = false;
  task_.reset();
  platform::Error error{domain, code,
                        platform::Value::Dictionary{{"NSLocalizedDescription", description},
                                                    {"NSErrorFailingURLStringKey", current_.url}}};
  if (delegate) delegate->webViewDidFailLoadWithError(this, error);
}

void WebView::show() {
  // The loop works on a copy because removing a view changes the list it would be walking.
  for (const auto& v : std::vector<Ref<View>>(content_->subviews())) v->removeFromSuperview();
  linkButtons_.clear();
  // Remembered for layoutSubviews(), which calls show() again only when the scroll view's width
  // differs from this one.
  shownWidth_ = scrollView_->bounds().size.width;
  double width = std::max(0.0, shownWidth_ - 2 * kMargin);
  double y = kMargin;
  if (image_) {
    auto view = make<ImageView>(image_);
    Size s = image_->size();
    view->setFrame(Rect{{kMargin, y}, s});
    content_->addSubview(view.get());
    y += s.height + kMargin;
    // A picture wider than the view widens the content so that it can be scrolled sideways. In a
    // view 320 wide, width starts at 304; a picture 400 wide raises it to 400, and the content
    // becomes 416.
    width = std::max(width, s.width);
  }
  auto addLabel = [&](const std::string& text) {
    if (text.empty()) return;
    auto label = make<Label>(Rect{});
    label->setNumberOfLines(0);
    // A page's text wraps at the view's width over as many lines as it takes.
    label->setLineBreakMode(platform::LineBreakMode::ByWordWrapping);
    label->setText(text);
    // The height given is large enough not to limit the text, so the label reports what it needs
    // at this width.
    Size s = label->sizeThatFits(Size{width, 1e6});
    label->setFrame(Rect{{kMargin, y}, {width, s.height}});
    content_->addSubview(label.get());
    y += s.height + kMargin;
  };
  addLabel(page_.title);
  addLabel(page_.text);
  // Unlike labels and link buttons, the fields are not made anew here but placed again, so typed
  // text survives a change of width.
  for (const ShownForm& form : forms_) {
    for (const auto& field : form.fields) {
      if (!field) continue;
      field->setFrame(Rect{{kMargin, y}, {width, kFieldHeight}});
      content_->addSubview(field.get());
      y += kFieldHeight + 6;
    }
    form.submit->setFrame(Rect{{kMargin, y}, {width, kLinkHeight}});
    content_->addSubview(form.submit.get());
    y += kLinkHeight + 10;
  }
  // Each button carries its link's index, so buttons and page_.links must change together:
  // finish() calls show() right after it replaces the page.
  for (size_t i = 0; i < page_.links.size(); ++i) {
    auto button = make<Button>(Rect{{kMargin, y}, {width, kLinkHeight}});
    button->setTitle(page_.links[i].text, ControlStateNormal);
    // Drawn in the link colour: a button's own default (white) would leave it unseen on the page.
    button->setTitleColor(kLinkColor, ControlStateNormal);
    button->accessibilityLabel = page_.links[i].text;
    platform::Weak<WebView> weak(this);
    button->addTarget(ControlEventTouchUpInside, [weak, i](Control&) {
      if (auto self = weak.lock()) self->tapLinkAtIndex(i);
    });
    content_->addSubview(button.get());
    linkButtons_.push_back(button);
    y += kLinkHeight + 4;
  }
  // By now y is the bottom of the last item with its gap. Content view and scroll area get the
  // same size, so everything placed above can be scrolled to.
  content_->setFrame(Rect{{0, 0}, {width + 2 * kMargin, y}});
  scrollView_->setContentSize(Size{width + 2 * kMargin, y});
}

}  // namespace mira::ui
