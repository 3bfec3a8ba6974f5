// The toolbars of the page shown while a cloud file downloads. A PDF gets the document's toolbar,
// a file of any other kind the preview's buttons (share, make a PDF, save to the cloud); every
// button stays disabled for the page's whole life. The save-to-cloud button is left out for an
// asset that is rooted or has no cache entry. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "Services/MiraCobaltfenDownloadProgressViewController.h"
#include "app/MiraBaseDocPreviewNavigationItem.h"
#include "app/MiraBasePDFDocumentNavigationItem.h"

class MiraCobaltfenPDFDocumentProgressNavigationItem : public MiraBasePDFDocumentNavigationItem {
 public:
  explicit MiraCobaltfenPDFDocumentProgressNavigationItem(mira::ui::ViewController* page);
  void updateButtonStates() override;
  // The buttons are inactive: a press does nothing.
  void performBarButtonAction(const std::string&, mira::ui::BarButtonItem&) override {}
};

class MiraCobaltfenDocPreviewProgressNavigationItem : public MiraBaseDocPreviewNavigationItem {
 public:
  MiraCobaltfenDocPreviewProgressNavigationItem(mira::ui::ViewController* page, std::string filePath);

  const std::string& filePath() const { return filePath_; }
  // Not set by this class; none unless a caller sets it.
  std::optional<std::string> assetID;

  void updateButtonStates();
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string&, mira::ui::BarButtonItem&) override {}
  // The download page this toolbar belongs to (a controller of another kind is a consistency stop).
  MiraCobaltfenDownloadProgressViewController* cobaltFenProgressViewController() const;

 private:
  std::string filePath_;
};

// Gives the download page its toolbars, size text and icons.
void installCobaltfenDownloadPageDecorations();
