/*
 * Shows the recently used files as a list and keeps it in step with the stored records, the
 * folders that hold the files and the streaming service. The contents provider turns the records
 * into list entries, while the controller decides when to load them again. Appearing, returning to
 * the foreground and a change of streaming status lead to refreshFileList, which shows the local
 * records at once and loads them again after the service has answered. Folder watchers are rebuilt
 * with each such load, and the observers registered in viewDidLoad last until the controller is
 * destroyed.
 */
#include "reader_ios_src/MiraRecentFileListViewController.h"

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "reader_ios_src/MiraMarketingBannerView.h"
#include "services_app/QorServices.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"

// The constants list expands while BB_CONSTANTS_CLASS is defined, and the macro is undefined
// afterwards so the name is free for another list.
BB_DEFINE_CONSTANTS_CLASS(MiraRecentFilesConstants)
#define BB_CONSTANTS_CLASS MiraRecentFilesConstants
MIRARECENTFILES_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::platform::Weak;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {
// This one string is the folder name, the root folder's path, the screen title and the destination
// compared in applicationWillEnterForeground, so those uses have to keep sharing it.
std::string RecentsTitle() { return talvoreader::QorGetLocalizedString("IDS_RECENTS_HEADING_STR"); }
// The background of the file browser's right pane.
const mira::platform::Color kRightPaneBackgroundColor = mira::platform::Color::rgba(241 / 255.0, 241 / 255.0, 241 / 255.0, 1);
}  // namespace

// --- contents ---

std::string MiraRecentFilesContents::folderName() const { return RecentsTitle(); }

// Records that yield no file information are left out. Without any records an empty list is still
// handed over, so generation finishes in that case too.
void MiraRecentFilesContents::generateFileList() {
  MiraFileInfoArray list;
  if (const auto records = QorRecentFilesManager::shared().recentFileList()) {
    const std::string parent = folderName();
    for (const auto& record : *records) {
      if (auto entry = MiraFileInfoUtils::fileInfoForRecentFileObject(*record, false, parent)) list.push_back(entry);
    }
  }
  fileListGenerated(list);
}

// --- navigation item ---

MiraRecentFileListNavigationItem::MiraRecentFileListNavigationItem(mira::ui::ViewController* controller)
    : MiraBaseNavigationItem(controller) {
  title = RecentsTitle();
  navBarCustomImageName = "m_navbar";
  setRightBarButtonItems({}, {}, std::nullopt, MiraToolbarItemsAlignmentLeft, true);
}

// --- the list ---

Ref<MiraFolder> MiraRecentFileListViewController::rootFolder() { return MiraFolder::folderWithPath(RecentsTitle()); }

MiraRecentFileListViewController::MiraRecentFileListViewController(Ref<MiraFolder> folder, mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {}

MiraRecentFileListViewController::~MiraRecentFileListViewController() { removeObservers(); }

// Observers are registered in two ways: by token, kept in observers_, and under this object itself
// for the foreground notification. Both removals are needed to drop them all.
void MiraRecentFileListViewController::removeObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  for (auto& token : observers_) center.removeObserver(token.get());
  observers_.clear();
  center.removeObserver(this);
}

MiraFileListViewController::ContentsProviderClass MiraRecentFileListViewController::contentsProviderClass() const {
  return providerClass<MiraRecentFilesContents>();
}

std::optional<std::string> MiraRecentFileListViewController::emptyListText() const {
  std::string text = talvoreader::QorGetLocalizedString("IDS_NO_RECENT_FILES_STR");
  // The extra paragraph about streaming appears only if the streaming interface should be shown
  // and streaming is disabled.
  const bool streamingUI = QorServicesManager::shared().shouldShowDocumentsStreamUIWithStrictEnforcement(false, nullptr);
  if (streamingUI && SVServicesManager::shared().qsfDocumentsStreamingEnabledState() == SVServicesManager::Disabled) {
    text += "\n\n" + talvoreader::QorGetLocalizedString("IDS_QSF_NO_RECENTS_AUGMENTATION");
  }
  return text;
}

void MiraRecentFileListViewController::reloadFileList() {
  // Pulling to refresh is offered only with a network; the reachability observer set up in
  // viewDidLoad updates this between reloads.
  setWantsPullToRefresh(SVServicesAuthManager::shared().networkReachable());
  MiraFileListViewController::reloadFileList();
}

void MiraRecentFileListViewController::folderContentsProvider(MiraFolderContentsProviderBase* provider,
                                                              const MiraFileInfoArray& contents) {
  // An empty list may still fill once the service answers, so progress is shown; the callbacks in
  // refreshFileList dismiss it.
  if (contents.empty()) showProgressController();
  MiraFileListViewController::folderContentsProvider(provider, contents);
}

void MiraRecentFileListViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) {
  MiraFileListViewController::didSelectRowAtIndexPath(tableView, indexPath);
  // While editing, the row stays selected, as the selection then marks files; otherwise its
  // highlight is removed once the base class has handled the tap.
  if (!tableView.isEditing()) tableView.deselectRowAtIndexPath(indexPath, false);
}

void MiraRecentFileListViewController::folderContentChanged() {
  // Held so that a release during the reload cannot destroy the controller before updateWatcher
  // has run.
  Ref<MiraRecentFileListViewController> keep(this);
  reloadFileList();
  updateWatcher();
}

// Builds one watcher for each folder that holds a recent file: two files in the same folder share
// one. A folder already watched keeps its watcher, so watching is not interrupted. Records without
// a path, or whose full path cannot be found, are skipped.
void MiraRecentFileListViewController::updateWatcher() {
  std::map<std::string, Ref<MiraFolderWatcher>> watchers;
  if (const auto records = QorRecentFilesManager::shared().recentFileList()) {
    for (const auto& record : *records) {
      const auto trimmed = record->text("filepath");
      if (!trimmed) continue;
      const auto full = QorServices::fullPathFromTrimmedPath(*trimmed);
      if (!full) continue;
      const std::string folder = Paths::stringByDeletingLastPathComponent(*full);
      if (watchers.count(folder)) continue;
      const auto kept = folderWatcherDictionary_.find(folder);
      watchers[folder] = kept != folderWatcherDictionary_.end() ? kept->second : MiraFolderWatcher::initWithDelegate(this, folder);
    }
  }
  // Watchers of folders no longer listed stop as they are released here.
  folderWatcherDictionary_ = std::move(watchers);
}

void MiraRecentFileListViewController::refreshFileList() {
  Ref<MiraRecentFileListViewController> keep(this);
  folderContentChanged();
  Weak<MiraRecentFileListViewController> weak(this);
  // The answer may come after the controller has gone, so the callbacks hold it weakly. Success
  // loads the list again before progress is dismissed; an error only dismisses it and leaves the
  // local list from the first step.
  QorServicesManager::shared().refreshQSFList(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->folderContentChanged();
        self->dismissProgressController();
      },
      [weak](const mira::platform::Error&) {
        if (auto self = weak.lock()) self->dismissProgressController();
      });
}

void MiraRecentFileListViewController::viewDidLoad() {
  MiraFileListViewController::viewDidLoad();
  updateWatcher();
  setTitle(RecentsTitle());
  defaultNavigationItem_ = mira::platform::make<MiraRecentFileListNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, defaultNavigationItem_.get());
  tableView()->setBackgroundColor(kRightPaneBackgroundColor);

  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraRecentFileListViewController> weak(this);
  // Registered under this object without storing a token, so removeObserver(this) is what ends it.
  center.addObserver(this, mira::platform::Application::kWillEnterForegroundNotification, nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->applicationWillEnterForeground();
                     });
  observers_.push_back(center.addObserverForName(
      mira::net::kReachabilityChangedNotification, nullptr, [weak](const mira::platform::Notification& n) {
        // A notification whose object is not a Reachability monitor is ignored, as the status is
        // read from that object.
        auto* monitor = dynamic_cast<mira::net::Reachability*>(n.object.get());
        auto self = weak.lock();
        if (!monitor || !self) return;
        self->setWantsPullToRefresh(monitor->currentReachabilityStatus() != mira::net::NotReachable);
      }));
  observers_.push_back(center.addObserverForName(MiraMarketingBannerViewConstants::documentsStreamingBannerDismissed(),
                                                 nullptr, [weak](const mira::platform::Notification&) {
                                                   auto self = weak.lock();
                                                   if (!self) return;
                                                   self->reloadFileList();
                                                   self->dismissProgressController();
                                                 }));
  observers_.push_back(center.addObserverForName(
      SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr, [weak](const mira::platform::Notification&) {
        const int state = SVServicesManager::shared().qsfDocumentsStreamingEnabledState();
        // Only a settled state, enabled or disabled, starts a refresh; any other value is passed
        // over.
        if (state != SVServicesManager::Enabled && state != SVServicesManager::Disabled) return;
        if (auto self = weak.lock()) self->refreshFileList();
      }));
}

void MiraRecentFileListViewController::viewDidAppear(bool animated) {
  MiraFileListViewController::viewDidAppear(animated);
  refreshFileList();
}

void MiraRecentFileListViewController::applicationWillEnterForeground() {
  MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
  // On return to the foreground the refresh runs only if the file browser is showing this list;
  // otherwise viewDidAppear refreshes it when it is next shown.
  if (browser && browser->activeFileBrowserDestination() == RecentsTitle()) refreshFileList();
}
