/*
 * Lists the folders and files of a portfolio or of a document's attachments, and extracts and
 * opens the chosen file. Requests go to the portfolio view manager, and its answers come back
 * through the handler at the end, which forwards them to the controller. A listing arrives in two
 * parts, folders and files, and the table reloads once both are in. Opening a file runs from
 * openFile through setExtractedFileName to finishedExtractingFile, which pushes a reader or a
 * preview; cleanUpCache deletes the extracted file. Outside attachments mode the controller also
 * closes and deletes the loader manager when it leaves its parent.
 */
#include "app/MiraPortfolioViewController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraPortfolioNavigationItem.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"

BB_DEFINE_CONSTANTS_CLASS(MiraPortfolioViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraPortfolioViewControllerConstants
MIRAPORTFOLIOVIEWCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Rect;
using mira::platform::Ref;

namespace {

constexpr double kIconX = 12, kIconSide = 48, kTextX = 72;

// "/a/b.pdf" gives "b.pdf", and a path without a slash is returned whole.
std::string LastPathComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lowercase(std::string text) {
  // Taken as unsigned char because std::tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first: sizes are unsigned, so a text shorter than the suffix would wrap
  // the subtraction to a huge offset.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name the document reports for a file it wrote into the extraction folder: one plain path
// component. Anything else names no file of this folder.
bool IsPlainFileName(const std::string& name) {
  // "a.pdf" passes; "", "..", "x/a.pdf" and a name with a null byte in it don't. The null byte
  // matters because file system calls would end the path there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// ---- Cell ----

void MiraPortfolioTableViewCell::registerNib() {
  // Registers the builder once, however many controllers load their views.
  if (mira::ui::Nib::hasNibNamed(kNibName)) return;
  mira::ui::Nib::registerBuilder(kNibName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
    return std::vector<Ref<mira::platform::Object>>{mira::platform::make<MiraPortfolioTableViewCell>()};
  });
}

MiraPortfolioTableViewCell::MiraPortfolioTableViewCell()
    : TableViewCell(mira::ui::TableViewCellStyle::Default, kReuseIdentifier) {
  const double height = MiraPortfolioViewControllerConstants::tableViewRowHeight();
  setFrame(Rect::make(0, 0, 320, height));
  cellImage = mira::platform::make<mira::ui::ImageView>(Rect::make(kIconX, (height - kIconSide) / 2, kIconSide, kIconSide));
  cellImage->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  cellText = mira::platform::make<mira::ui::Label>(Rect::make(kTextX, 0, 320 - kTextX - 12, height));
  cellText->setFont(mira::platform::Font::systemFontOfSize(17));
  cellText->setAutoresizingMask(mira::ui::FlexibleWidth);
  contentView()->addSubview(cellImage.get());
  contentView()->addSubview(cellText.get());
}

void MiraPortfolioTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  cellImage->setFrame(Rect::make(kIconX, (b.size.height - kIconSide) / 2, kIconSide, kIconSide));
  // Without the lower limit a narrow cell would give a negative width: 50 - 72 - 12 = -34.
  cellText->setFrame(Rect::make(kTextX, 0, std::max(0.0, b.size.width - kTextX - 12), b.size.height));
}

// ---- Controller ----

MiraPortfolioViewController::MiraPortfolioViewController(talvoreader::QorDocument* document,
                                                         talvoreader::QorDocLoaderManager* loaderManager,
                                                         bool showingAttachments)
    : MiraBaseUITableViewController(mira::ui::TableViewStyle::Plain),
      showingAttachments_(showingAttachments),
      docLoaderManager_(loaderManager) {
  portfolioViewManager_ = std::make_unique<talvoreader::QorPortfolioViewManager>(document);
  // The handler must be in place before the first listing is requested below, since the answers
  // come through it.
  portfolioViewManager_->setViewHandler(new talvoreader::MiraPortfolioViewHandler(this));

  std::string dir = talvoreader::QorApp::Get().getAttachmentsDirectory();
  // setExtractedFileName appends a bare name to this path, so it must end in a slash. The empty
  // test comes first because back() on an empty string is undefined.
  if (dir.empty() || dir.back() != '/') dir += '/';
  dataDir_ = dir;
  // With an error code these calls report a failure instead of throwing, so the constructor goes
  // on even if the folder can't be made.
  std::error_code ec;
  if (!std::filesystem::is_directory(dataDir_, ec)) {
    // The trailing slash is cut off so that a symbolic link is examined itself and not followed. A
    // plain file or a dangling link in this place would make create_directories fail, so it is
    // removed first.
    if (std::filesystem::exists(std::filesystem::symlink_status(dataDir_.substr(0, dataDir_.size() - 1), ec)))
      std::filesystem::remove(dataDir_.substr(0, dataDir_.size() - 1), ec);
    std::filesystem::create_directories(dataDir_, ec);
  }
  portfolioViewManager_->setPortfolioDownloadDir(zq::String(dataDir_.data(), dataDir_.size()));

  tableView()->rowHeight = MiraPortfolioViewControllerConstants::tableViewRowHeight();
  portfolioGetEntriesInDirectory();
  mira::platform::Weak<MiraPortfolioViewController> weak(this);
  // Weak, so the observer doesn't keep the controller alive; the destructor removes it by the
  // token kept here.
  resignObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::platform::Application::kWillResignActiveNotification, nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->applicationWillResignActive();
      });
}

Ref<MiraPortfolioViewController> MiraPortfolioViewController::initWithDocument(talvoreader::QorDocument* document,
                                                                             talvoreader::QorDocLoaderManager* loaderManager,
                                                                             bool showingAttachments) {
  return mira::platform::make<MiraPortfolioViewController>(document, loaderManager, showingAttachments);
}

MiraPortfolioViewController::~MiraPortfolioViewController() {
  if (resignObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(resignObserver_.get());
  if (progressController_) progressController_->dismissProgressView();
  portfolioViewManager_.reset();
}

void MiraPortfolioViewController::changeDirectory(const std::string& folder) {
  if (portfolioViewManager_) portfolioViewManager_->changeDirectory(zq::String(folder.data(), folder.size()));
}

// Both flags are cleared before the request, so listEntriesInDirectory waits for both new parts
// before it reloads the table.
void MiraPortfolioViewController::portfolioGetEntriesInDirectory() {
  fileListAvailable_ = false;
  dirListAvailable_ = false;
  if (portfolioViewManager_) portfolioViewManager_->getEntriesInDirectory();
}

std::string MiraPortfolioViewController::currentDirectory() const {
  return portfolioViewManager_ ? std::string(portfolioViewManager_->getCurrentDirectory().view()) : std::string("/");
}

// Starts an extraction whose result arrives in later callbacks. The progress view is up before the
// request is made, so a callback that comes during the call finds it there to dismiss.
void MiraPortfolioViewController::openFile(const std::string& entry) {
  if (!portfolioViewManager_) return;
  // Only a file this extraction names is opened or cleaned up.
  openFileName_.clear();
  // Opening a second file replaces the progress view of the first, which would otherwise stay on
  // screen with nothing to dismiss it.
  if (progressController_) progressController_->dismissProgressView();
  progressController_ = mira::platform::make<MiraProgressViewController>(this, view());
  progressController_->showProgressViewShowingBackground(true, 0);
  // Prevents going back while the file is being extracted; stop() turns the bar on again.
  if (mira::ui::NavigationController* nav = navigationController()) nav->navigationBar()->userInteractionEnabled = false;
  portfolioViewManager_->openFile(zq::String(entry.data(), entry.size()));
}

void MiraPortfolioViewController::dismissProgress() {
  // Moved out of the member before it is dismissed, so a call back into this controller meanwhile
  // finds nothing left to dismiss.
  if (Ref<MiraProgressViewController> progress = std::move(progressController_)) progress->dismissProgressView();
}

// Shared by a tap on the progress view and by the app becoming inactive. It is harmless with no
// progress view up, but the view manager is asked to cancel either way.
void MiraPortfolioViewController::cancelFileExtraction() {
  dismissProgress();
  if (portfolioViewManager_) portfolioViewManager_->cancelOpenFile();
}

void MiraPortfolioViewController::applicationWillResignActive() { cancelFileExtraction(); }

void MiraPortfolioViewController::stop() {
  if (mira::ui::NavigationController* nav = navigationController()) nav->navigationBar()->userInteractionEnabled = true;
}

void MiraPortfolioViewController::dismissOnTap() { cancelFileExtraction(); }

std::string MiraPortfolioViewController::childsBackButtonTitle() const {
  return talvoreader::QorGetLocalizedString(showingAttachments_ ? "IDS_ATTACHMENTS_STR" : "IDS_PORTFOLIO_BACK_BUTTON");
}

void MiraPortfolioViewController::setExtractedFileName(const std::string& fileName) {
  // The document writes under a plain name of its own choosing inside the extraction folder; a
  // name that would lead elsewhere is not taken.
  if (!IsPlainFileName(fileName)) return;
  // dataDir_ ends in a slash, so "/x/" and "a.pdf" make "/x/a.pdf". finishedExtractingFile opens
  // this path and cleanUpCache deletes it.
  openFileName_ = dataDir_ + fileName;
}

void MiraPortfolioViewController::finishedExtractingFile() {
  dismissProgress();
  // Empty when no name was reported or the name was refused; the progress view is gone by then,
  // and nothing is opened.
  if (openFileName_.empty()) return;
  mira::ui::NavigationController* nav = navigationController();
  if (!nav) return;
  // Both sides are put in lower case, so "Report.PDF" opens in the reader too; any other extension
  // goes to the preview.
  if (EndsWith(Lowercase(openFileName_), Lowercase(FileOpenUtilsConstants::pdfFileExtension()))) {
    auto loading = MiraDocLoaderControllerReader::initWithDocumentPath(zq::String(openFileName_.data(), openFileName_.size()));
    nav->pushViewController(loading.get(), false);
  } else {
    Ref<mira::ui::ViewController> preview = makePreviewController(openFileName_);
    nav->pushViewController(preview.get(), true);
  }
}

void MiraPortfolioViewController::cleanUpCache() {
  // Deletes only the file named by the current extraction. With the name cleared, a second call
  // removes nothing.
  if (!openFileName_.empty()) {
    std::error_code ec;
    std::filesystem::remove(openFileName_, ec);
    openFileName_.clear();
  }
  dismissProgress();
}

void MiraPortfolioViewController::onDirectoryChange() {
  // listEntriesInDirectory adds to the list without emptying it, so the old folder's rows must go
  // before the new request.
  fileList_.clear();
  portfolioGetEntriesInDirectory();
}

// Called once for folders and once for files. Each part goes in front of what is there, so the
// part that comes later stands on top.
void MiraPortfolioViewController::listEntriesInDirectory(const std::vector<std::string>& entries,
                                                         bool withDirectoryEntries) {
  (withDirectoryEntries ? dirListAvailable_ : fileListAvailable_) = true;
  // Inserting at the front from last to first keeps the order: for {a, b}, b goes in first and
  // then a before it.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    fileList_.insert(fileList_.begin(), mira::platform::make<PortfolioCellEntry>(*it, withDirectoryEntries));
  // Only below the root is there a parent row, and being inserted last it stands above the
  // folders.
  if (withDirectoryEntries && currentDirectory() != "/")
    fileList_.insert(fileList_.begin(), mira::platform::make<PortfolioCellEntry>(
                                            talvoreader::QorGetLocalizedString("IDS_PARENT_DIRECTORY_STR"), true, true));
  // A reload after the first part alone would show half a folder.
  if (fileListAvailable_ && dirListAvailable_) tableView()->reloadData();
}

void MiraPortfolioViewController::onDefaultAttachmentEntryFound(const std::string& entry) {
  openFile(entry);
  // Takes the list back to the root, whatever folder was showing, while the entry is being opened.
  changeDirectory("/");
}

void MiraPortfolioViewController::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  MiraPortfolioTableViewCell::registerNib();
  tableView()->registerNib(MiraPortfolioTableViewCell::kNibName, MiraPortfolioTableViewCell::kReuseIdentifier);
  // Attachments mode never opens a default entry by itself; for a portfolio the answer arrives in
  // onDefaultAttachmentEntryFound.
  if (!showingAttachments_ && portfolioViewManager_) portfolioViewManager_->getDefaultAttachmentEntry();
  auto item = mira::platform::make<MiraPortfolioNavigationItem>(this);
  // The stack copies its item's title onto the screen.
  item->title = screenTitle();
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
}

std::string MiraPortfolioViewController::screenTitle() const {
  if (showingAttachments_) return talvoreader::QorGetLocalizedString("IDS_ATTACHMENTS_STR");
  // Falls back to the present title once didMoveToParentViewController has given up the loader
  // manager.
  return docLoaderManager_ ? LastPathComponent(std::string(docLoaderManager_->getFilePath().view())) : title();
}

void MiraPortfolioViewController::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

void MiraPortfolioViewController::viewDidAppear(bool animated) {
  setTitle(screenTitle());
  // The bar reads its title when it builds its items.
  if (mira::ui::NavigationController* nav = navigationController()) {
    mira::ui::NavigationBar* bar = nav->navigationBar();
    // Giving the bar its own items again makes it rebuild them with the title just set.
    bar->setItems(bar->items());
  }
  MiraBaseUITableViewController::viewDidAppear(animated);
}

void MiraPortfolioViewController::didMoveToParentViewController(mira::ui::ViewController* parent) {
  MiraBaseUITableViewController::didMoveToParentViewController(parent);
  // A null parent means the controller has been removed. In attachments mode the loader manager is
  // left alone; for a portfolio this controller disposes of it.
  if (parent || showingAttachments_ || !docLoaderManager_) return;
  dismissProgress();
  // The view manager leaves the document before the document goes with its loader manager.
  portfolioViewManager_.reset();
  // The member is emptied before the deletion, so a second removal returns early and screenTitle
  // can't reach a deleted object.
  talvoreader::QorDocLoaderManager* loader = std::exchange(docLoaderManager_, nullptr);
  loader->setDocumentState(talvoreader::kDocumentStateClosed);
  delete loader;
}

int MiraPortfolioViewController::numberOfRowsInSection(mira::ui::TableView&, int) {
  return static_cast<int>(fileList_.size());
}

double MiraPortfolioViewController::heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) {
  return MiraBaseUITableViewControllerConstants::cellHeight();
}

Ref<mira::ui::TableViewCell> MiraPortfolioViewController::cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                               mira::ui::IndexPath indexPath) {
  Ref<mira::ui::TableViewCell> dequeued =
      table.dequeueReusableCellWithIdentifier(MiraPortfolioTableViewCell::kReuseIdentifier, indexPath);
  auto* cell = dynamic_cast<MiraPortfolioTableViewCell*>(dequeued.get());
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  // A row outside the list gets the dequeued cell as it is, instead of reading past the end of
  // fileList_.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= fileList_.size()) return dequeued;
  const PortfolioCellEntry& entry = *fileList_[indexPath.row];
  cell->cellText->setText(entry.entryText);
  // The parent row shows only an arrow, so its text goes into the accessibility label for
  // VoiceOver.
  if (entry.isParent) {
    cell->cellImage->setImage(UIImage_BuildingBlocks::imageNamed("mp_goback_xl_lt"));
    cell->cellText->setText("");
    cell->accessibilityLabel = entry.entryText;
  } else if (entry.isDir) {
    cell->cellImage->setImage(UIImage_BuildingBlocks::imageNamed("mp_portfoliofolder_xl_n_lt"));
  } else {
    cell->cellImage->setImage(MiraFileInfoUtils::fileBrowserImageForFileWithName(entry.entryText));
  }
  cell->cellImage->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
  return dequeued;
}

void MiraPortfolioViewController::didSelectRowAtIndexPath(mira::ui::TableView& table, mira::ui::IndexPath indexPath) {
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < fileList_.size()) {
    // Holds its own reference: changing the folder can lead to onDirectoryChange, which clears
    // fileList_ while the entry's text is still in use.
    const Ref<PortfolioCellEntry> entry = fileList_[indexPath.row];
    // Tested before isDir, since the parent row is made as a folder too and its text is a
    // localized label, not a folder's name.
    if (entry->isParent)
      changeDirectory("..");
    else if (entry->isDir)
      changeDirectory(entry->entryText);
    else
      openFile(entry->entryText);
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

Ref<mira::ui::ViewController> MiraPortfolioViewController::makePreviewController(const std::string& path) {
  return mira::platform::make<MiraDocPreviewController>(path, std::nullopt);
}

// ---- Handler ----

namespace talvoreader {

// Each method here locks the weak controller first, so an answer that comes after the controller
// has gone is dropped. The lock also keeps the controller alive for the length of the call.
void MiraPortfolioViewHandler::setExtractedFileName(const std::string& fileName) {
  if (auto c = controller_.lock()) c->setExtractedFileName(fileName);
}
void MiraPortfolioViewHandler::finishedExtractingFile() {
  if (auto c = controller_.lock()) c->finishedExtractingFile();
}
void MiraPortfolioViewHandler::cleanUpCache() {
  if (auto c = controller_.lock()) c->cleanUpCache();
}
void MiraPortfolioViewHandler::onDirectoryChange() {
  if (auto c = controller_.lock()) c->onDirectoryChange();
}
void MiraPortfolioViewHandler::listEntriesInDirectory(const std::vector<std::string>& entries, bool isDirectoryList) {
  if (auto c = controller_.lock()) c->listEntriesInDirectory(entries, isDirectoryList);
}
void MiraPortfolioViewHandler::onDefaultAttachmentEntryFound(const std::string& entry) {
  if (auto c = controller_.lock()) c->onDefaultAttachmentEntryFound(entry);
}

}  // namespace talvoreader
