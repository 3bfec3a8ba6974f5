// The preview of a file that is not a PDF (a picture, plain or rich text, an office document),
// local or a cloud file's cached copy. The web view shows what it can draw of the file; anything it
// cannot show, or a load that fails, leaves the grey centred cannot-preview text. Opening records
// the document-open event and, unless the file lies in the temporary folder, a recent-files entry.
// The navigation item offers share, create PDF and save to the cloud. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "platform/uikit/WebView.h"
#include "reader_ios_src/MiraDocPreviewProtocol.h"

class MiraDocPreviewController : public MiraBaseUIViewController,
                                 public mira::ui::WebViewDelegate,
                                 public MiraProgressCancelRequestProtocol,
                                 public MiraCoachmarkProtocol,
                                 public talvoreader::MiraDocPreviewProtocol {
 public:
  // An absolute path, and the cloud asset id of a cloud file (none for a local file). An empty path
  // is a programming error: the consistency stop.
  MiraDocPreviewController(std::string filePath, std::optional<std::string> cobaltFenAssetID);
  ~MiraDocPreviewController() override;

  std::string filePath() const override { return filePath_; }
  std::optional<std::string> assetID() const override { return assetID_; }
  // A public link made for a local file gives it its cloud asset id.
  void setAssetID(const std::optional<std::string>& assetID) override { assetID_ = assetID; }
  std::string fileName() const;
  // Shows another file (the uploaded copy) in the same screen: no event, no recent entry, no overlay.
  void swapWithFileAtPath(const std::string& path);

  mira::ui::WebView* webPreview() const { return webPreview_.lock().get(); }
  MiraProgressViewController* progressController() const { return progressController_.get(); }
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didReceiveMemoryWarning() override;

  void webViewDidStartLoad(mira::ui::WebView* webView) override;
  void webViewDidFinishLoad(mira::ui::WebView* webView) override;
  void webViewDidFailLoadWithError(mira::ui::WebView* webView, const mira::platform::Error& error) override;

  void dismissOnTap() override;

  bool coachmarkShown() override { return coachmarkShown_; }
  void setCoachmarkShown(bool shown) override { coachmarkShown_ = shown; }
  bool shouldShowCoachmark() override { return true; }

  // The page shown in place of a file that cannot be previewed, with `message` in it.
  static std::string cannotPreviewHTML(const std::string& message);

 private:
  void loadFile();

  std::string filePath_;
  std::optional<std::string> assetID_;
  mira::platform::Weak<mira::ui::WebView> webPreview_;
  mira::platform::Ref<MiraProgressViewController> progressController_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  bool coachmarkShown_ = false;
};

// Shows the preview of the file at `path` (a local file that is not a PDF) as the file browser
// shows a document: the entry for files handed over by other applications.
void showDocPreviewForPath(const std::string& path);
