// The portfolio browser: the list of the folders and files of a PDF portfolio (portfolio mode, in
// place of the document view, owning the document's loader manager) or of the attached files of an
// open PDF (attachments mode, pushed by the document toolbar). Folders are walked through the
// reader core's portfolio view manager; an entry is extracted on the document thread behind a
// progress overlay and then opened: a PDF in a loading screen, anything else in the file preview.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "platform/uikit/TableViewCell.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "talvoreader/QorPortfolioViewManager.h"

class MiraBaseNavigationItemStack;

namespace mira::ui {
class Label;
class ImageView;
}  // namespace mira::ui

namespace talvoreader {
class QorDocument;
class QorDocLoaderManager;
}  // namespace talvoreader

#define MIRAPORTFOLIOVIEWCONTROLLER_CONSTANTS(X) X(float, tableViewRowHeight, 68.0f)
BB_DECLARE_CONSTANTS(MiraPortfolioViewControllerConstants, MIRAPORTFOLIOVIEWCONTROLLER_CONSTANTS);

// One row: an entry's name as the document reports it, or the parent-folder entry (which carries
// the localized label and leads to ".." whatever that label says).
class PortfolioCellEntry : public mira::platform::Object {
 public:
  PortfolioCellEntry(std::string text, bool dir, bool parent = false)
      : entryText(std::move(text)), isDir(dir || parent), isParent(parent) {}
  std::string entryText;
  bool isDir;
  bool isParent;
};

class MiraPortfolioTableViewCell : public mira::ui::TableViewCell {
 public:
  static constexpr const char* kNibName = "PortfolioTableViewCell";
  static constexpr const char* kReuseIdentifier = "portfolioTableViewCellIdentifier";
  static void registerNib();

  MiraPortfolioTableViewCell();
  void layoutSubviews() override;

  mira::platform::Ref<mira::ui::Label> cellText;
  mira::platform::Ref<mira::ui::ImageView> cellImage;
};

class MiraPortfolioViewController : public MiraBaseUITableViewController,
                                    public MiraProgressCancelRequestProtocol,
                                    public talvoreader::MiraDocControllerProtocol {
 public:
  MiraPortfolioViewController(talvoreader::QorDocument* document, talvoreader::QorDocLoaderManager* loaderManager,
                              bool showingAttachments);
  ~MiraPortfolioViewController() override;
  static mira::platform::Ref<MiraPortfolioViewController> initWithDocument(
      talvoreader::QorDocument* document, talvoreader::QorDocLoaderManager* loaderManager, bool showingAttachments);

  talvoreader::QorPortfolioViewManager* portfolioViewManager() const { return portfolioViewManager_.get(); }
  bool showingAttachments() const { return showingAttachments_; }
  const std::vector<mira::platform::Ref<PortfolioCellEntry>>& fileList() const { return fileList_; }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& openFileName() const { return openFileName_; }
  MiraProgressViewController* progressController() const { return progressController_.get(); }
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }
  bool fileListAvailable() const { return fileListAvailable_; }
  bool dirListAvailable() const { return dirListAvailable_; }

  void changeDirectory(const std::string& folder);
  void portfolioGetEntriesInDirectory();
  std::string currentDirectory() const;
  void openFile(const std::string& entry);
  void cancelFileExtraction();
  std::string childsBackButtonTitle() const;
  void applicationWillResignActive();

  // Handler callbacks.
  void setExtractedFileName(const std::string& fileName);
  void finishedExtractingFile();
  void cleanUpCache();
  void onDirectoryChange();
  void listEntriesInDirectory(const std::vector<std::string>& entries, bool withDirectoryEntries);
  void onDefaultAttachmentEntryFound(const std::string& entry);

  // MiraProgressCancelRequestProtocol.
  void stop() override;
  void dismissOnTap() override;

  // MiraDocControllerProtocol.
  bool hasDocLoaderManager() override { return docLoaderManager_ != nullptr; }
  talvoreader::QorDocLoaderManager* docLoaderManager() override { return docLoaderManager_; }
  bool hasDocViewManager() override { return false; }
  talvoreader::QorDocViewManager* docViewManager() override { return nullptr; }

  // View life cycle and table.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                     mira::ui::IndexPath indexPath) override;
  double heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& table, mira::ui::IndexPath indexPath) override;

  // The screen that shows an extracted file that is not a PDF file.
  static mira::platform::Ref<mira::ui::ViewController> makePreviewController(const std::string& path);

 private:
  void dismissProgress();
  // "Attachments", or the portfolio file's name.
  std::string screenTitle() const;

  std::unique_ptr<talvoreader::QorPortfolioViewManager> portfolioViewManager_;
  bool showingAttachments_;
  talvoreader::QorDocLoaderManager* docLoaderManager_;
  std::vector<mira::platform::Ref<PortfolioCellEntry>> fileList_;
  std::string dataDir_;
  std::string openFileName_;
  mira::platform::Ref<MiraProgressViewController> progressController_;
  bool fileListAvailable_ = false;
  bool dirListAvailable_ = false;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<mira::platform::Object> resignObserver_;
};

namespace talvoreader {

// Hands the document's portfolio answers to the browser while it lives.
class MiraPortfolioViewHandler final : public QorPortfolioViewHandler {
 public:
  explicit MiraPortfolioViewHandler(MiraPortfolioViewController* controller) : controller_(controller) {}
  void setExtractedFileName(const std::string& fileName) override;
  void finishedExtractingFile() override;
  void cleanUpCache() override;
  void onDirectoryChange() override;
  void listEntriesInDirectory(const std::vector<std::string>& entries, bool isDirectoryList) override;
  void onDefaultAttachmentEntryFound(const std::string& entry) override;

 private:
  mira::platform::Weak<MiraPortfolioViewController> controller_;
};

}  // namespace talvoreader
