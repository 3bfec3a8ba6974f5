/*
 * Previews a file by loading its file URL into a web view that fills the screen. Loading the view
 * builds the web view; viewDidLoad then makes this controller its delegate, starts the load,
 * records the opening and sets up the navigation items. The web view's callbacks drive a progress
 * view and, on failure, put a short message page in place of the file. The function at the end
 * makes such a preview for a path and hands it to the application's file browser.
 */
#include "app/MiraDocPreviewController.h"

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "Services/QorServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocPreviewNavigationItem.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"

using mira::platform::make;

MiraDocPreviewController::MiraDocPreviewController(std::string filePath, std::optional<std::string> cobaltFenAssetID)
    : filePath_(std::move(filePath)), assetID_(std::move(cobaltFenAssetID)) {
  // Tests the member, because the parameter has already been moved from.
  if (filePath_.empty()) MIRA_CONSISTENCY_FAILURE();
}

MiraDocPreviewController::~MiraDocPreviewController() {
  // The web view is held weakly here and may outlive this controller, so the delegate is cleared
  // to stop callbacks into a destroyed object.
  if (auto web = webPreview_.lock()) web->delegate = nullptr;
  if (progressController_) progressController_->dismissProgressView();
}

std::string MiraDocPreviewController::fileName() const {
  // "/Docs/a.txt" gives "a.txt"; a path without a slash is returned whole, and one ending in a
  // slash gives an empty name.
  const size_t slash = filePath_.find_last_of('/');
  return slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
}

std::string MiraDocPreviewController::cannotPreviewHTML(const std::string& message) {
  std::string text;
  // One pass over the input, so the ampersands of the inserted entities are not escaped again:
  // "a<b & c" becomes "a&lt;b &amp; c". Quotes stay as they are, since the text lands between tags
  // and not in an attribute.
  for (char c : message) {
    if (c == '<') text += "&lt;";
    else if (c == '>') text += "&gt;";
    else if (c == '&') text += "&amp;";
    else text += c;
  }
  return "<html><head><style type='text/css'>table{width:100%;height:100%;}"
         "td{text-align:center;vertical-align:middle;color:#999999;font-size:30px;"
         "font-family:Helvetica,Serif;font-weight:bold;}</style></head>"
         "<Body><table ><tr><td>" +
         text + "</td></tr></table></Body></html>";
}

// The interface: a web view filling the screen.
void MiraDocPreviewController::loadView() {
  MiraBaseUIViewController::loadView();
  view()->setBackgroundColor(mira::platform::Color::whiteColor());
  auto web = make<mira::ui::WebView>(view()->bounds());
  web->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  web->setBackgroundColor(mira::platform::Color::whiteColor());
  view()->addSubview(web.get());
  webPreview_ = web.get();
}

// Does nothing until loadView has made the web view.
void MiraDocPreviewController::loadFile() {
  if (auto web = webPreview_.lock())
    web->loadRequest(mira::net::URLRequest(mira::platform::URL::fileURLWithPath(filePath_).absoluteString()));
}

void MiraDocPreviewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  if (auto web = webPreview_.lock()) {
    // Set before loadFile, so that the start of the first load is reported here too.
    web->delegate = this;
    web->scalesPageToFit = true;
  }
  loadFile();

  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  const auto& k = analytics.constants();
  analytics.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_DOCUMENT_OPENED()},
                                  {k.get_PROP_QSF_DOC_OPEN(), docOpenQSFAnalyticsValueForFilePath(filePath_, assetID_.value_or(""))}});

  // Files in the temporary folder (attachments taken out of a portfolio) are not worth a return.
  if (!mira::platform::FileManager::isTransientPath(filePath_)) {
    QorRecentFilesManager::shared().addFileWithPath(filePath_, assetID_);
    QorServicesManager::shared().addFileToRecentFiles(filePath_, assetID_, nullptr);
  }

  auto item = make<MiraDocPreviewNavigationItem>(this);
  navigationItemStack_ = make<MiraBaseNavigationItemStack>(this, item.get());
}

void MiraDocPreviewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

void MiraDocPreviewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  if (navigationItemStack_) navigationItemStack_->didDisappear();
  if (progressController_) progressController_->dismissProgressView();
}

void MiraDocPreviewController::didReceiveMemoryWarning() {
  if (auto web = webPreview_.lock()) web->stopLoading();
  MiraBaseUIViewController::didReceiveMemoryWarning();
}

// Called before the view is loaded, this only stores the path, and viewDidLoad loads it later.
void MiraDocPreviewController::swapWithFileAtPath(const std::string& path) {
  filePath_ = path;
  loadFile();
}

void MiraDocPreviewController::webViewDidStartLoad(mira::ui::WebView*) {
  // The progress controller is made once and kept after it is dismissed, so later loads, such as a
  // swapped file or the error page, bring up no new progress view.
  if (progressController_) return;
  progressController_ = make<MiraProgressViewController>(this, view());
  progressController_->showProgressViewShowingBackground(true, 0);
}

void MiraDocPreviewController::webViewDidFinishLoad(mira::ui::WebView*) {
  if (progressController_) progressController_->dismissProgressView();
}

void MiraDocPreviewController::webViewDidFailLoadWithError(mira::ui::WebView* webView, const mira::platform::Error&) {
  if (progressController_) progressController_->dismissProgressView();
  // The message page is itself a load and goes through the same delegate callbacks.
  webView->loadHTMLString(cannotPreviewHTML(talvoreader::QorGetLocalizedString("IDS_DOCUMENT_CANNOT_PREVIEW")),
                          std::nullopt);
}

void MiraDocPreviewController::dismissOnTap() {
  // The load itself goes on.
  if (progressController_) progressController_->dismissProgressView();
}

void showDocPreviewForPath(const std::string& path) {
  MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
  if (!browser || path.empty()) return;
  auto preview = make<MiraDocPreviewController>(path, std::nullopt);
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  // The browser gets just the name of the containing folder: "/Docs/Work/a.txt" gives
  // "/Docs/Work", then "Work". "Work/a.txt" also gives "Work", while "a.txt" and "/a.txt" give an
  // empty name.
  const size_t parent = folder.find_last_of('/');
  browser->goDocument(preview.get(), parent == std::string::npos ? folder : folder.substr(parent + 1), true);
}
