/*
 * Builds the popup menus that start the cloud workflows, and decides which of their items apply.
 * Each item ties a label to a member function and to a selector string; canPerformAction is asked
 * with that string, and a tap runs the function with the menu as sender. The action records its
 * event, gathers the path, asset id and other inputs, and calls a function in the shared
 * MiraServicesMenuWorkflows table. That table is the state common to the menus: it is filled once
 * with calls to the services manager, and setShared can replace its entries.
 */
#include "reader_ios_src/MiraServicesMenu.h"

#include <algorithm>
#include <cctype>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorPrefs.h"

using mira::platform::Object;
using mira::platform::Ref;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// Wraps a member function as a menu item's callback. The sender is cast back to the menu class,
// and a sender of another class stops at the consistency check. Only the method pointer is
// captured, so an item holds no reference to its menu.
template <class Menu>
MiraCookieAction Action(void (Menu::*method)(Object*)) {
  return [method](Object* sender, MiraCookie) {
    auto* menu = dynamic_cast<Menu*>(sender);
    if (!menu) MIRA_CONSISTENCY_FAILURE();
    (menu->*method)(sender);
  };
}

// The selector must be spelled exactly as canPerformAction compares it, with its colon; a string
// that matches no branch there falls through to the base menu's answer.
template <class Menu>
Ref<Object> Item(const char* label, const char* image, void (Menu::*method)(Object*), const char* selector) {
  return MiraMenuItemDescription::menuItemDescription(Text(label), image, "", Action(method), selector);
}

void Track(const std::string& event) { QorAnalyticsReader::shared().track(event); }

const QorConst_AnalyticsReader& Keys() { return QorAnalyticsReader::shared().constants(); }

// The open document's local path and cloud asset id (empty for a local file).
struct Subject {
  std::string path;
  std::string assetID;
};

// Both strings are copied out of the loader, so a Subject keeps the values of the moment it was
// taken, even when the document is saved afterwards.
Subject SubjectOf(talvoreader::QorDocLoaderManager& loader) {
  return {std::string(loader.getFilePath().view()), std::string(loader.getCobaltfenAssetID().view())};
}

// A cloud path with an empty asset id counts as not rooted, and the cache is not asked about it.
bool IsRootedCloudFile(const Subject& s) {
  return SVServices::isCobaltfenFile(s.path) && !s.assetID.empty() &&
         QorCobaltfenCacheManager::shared().isRootedAssetWithAssetID(s.assetID);
}

// The loader reports a missing id as an empty string, while the workflows take an absent optional;
// this turns the one into the other.
std::optional<std::string> OptionalID(const std::string& id) {
  return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

// The completion of the file list's workflows: it tells the observers of the notification that the
// operation on the selection has ended.
void PostEditOperationCompleted() {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr);
}

// The single table behind shared and setShared. As a function-local static it is built on first
// use, so it does not depend on the order in which other statics are initialised.
MiraServicesMenuWorkflows& Installed() {
  static MiraServicesMenuWorkflows workflows;
  return workflows;
}

// Makes a fresh table with every member filled. The functions capture nothing and look the manager
// up at each call, so building the table does not touch the manager.
MiraServicesMenuWorkflows ManagerWorkflows() {
  MiraServicesMenuWorkflows w;
  w.uploadOpenedFile = [](const std::string& path, const std::optional<std::string>& assetID,
                          talvoreader::QorDocLoaderManager* loader, int lastViewedPage,
                          const std::optional<std::string>& bookmarks) {
    QorServicesManager::shared().initiateUploadWorkflowForOpenedFile(
        path, assetID, loader, lastViewedPage, bookmarks, nullptr, nullptr);
  };
  w.sendFolioFile = [](const std::string& path, const std::optional<std::string>& assetID) {
    QorServicesManager::shared().initiateSendfolioWorkflowForFile(path, assetID);
  };
  w.uploadFiles = [](const MiraFileInfoArray& files, const MiraServicesMenuWorkflows::Completion& completion) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f->path());
    QorServicesManager::shared().initiateNonModalUploadWorkflowForFiles(paths, completion);
  };
  w.sendFolioFiles = [](const MiraFileInfoArray& files, const MiraServicesMenuWorkflows::Completion& completion) {
    QorServicesManager::shared().initiateSendfolioWorkflowForFiles({files.begin(), files.end()}, completion);
  };
  w.makeFolioFile = [](const std::string& path, const std::optional<std::string>& assetID, bool showToast,
                       bool switchDestination, const MiraServicesMenuWorkflows::Completion& completion) {
    QorServicesManager::shared().initiateMakefolioWorkflowForFile(path, assetID, showToast, switchDestination,
                                                                  completion);
  };
  return w;
}

}  // namespace

const MiraServicesMenuWorkflows& MiraServicesMenuWorkflows::shared() {
  // The static's initialiser runs once per process, so the defaults are written a single time and
  // later calls leave alone whatever setShared has installed.
  static const bool once = [] {
    Installed() = ManagerWorkflows();
    return true;
  }();
  (void)once;
  return Installed();
}

void MiraServicesMenuWorkflows::setShared(MiraServicesMenuWorkflows workflows) {
  // Forces the one-time fill before anything is installed. Without this call, the first later
  // shared() would write the defaults over the table installed here.
  shared();
  // The defaults come from a new table, not from the installed one, so an empty member goes back
  // to the manager's workflow even when an earlier setShared had replaced it.
  const MiraServicesMenuWorkflows d = ManagerWorkflows();
  if (!workflows.uploadOpenedFile) workflows.uploadOpenedFile = d.uploadOpenedFile;
  if (!workflows.sendFolioFile) workflows.sendFolioFile = d.sendFolioFile;
  if (!workflows.uploadFiles) workflows.uploadFiles = d.uploadFiles;
  if (!workflows.sendFolioFiles) workflows.sendFolioFiles = d.sendFolioFiles;
  if (!workflows.makeFolioFile) workflows.makeFolioFile = d.makeFolioFile;
  Installed() = std::move(workflows);
}

// ---- the services menu ----

Ref<MiraServicesMenu> MiraServicesMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                                  talvoreader::MiraWeakDocController docController) {
  std::vector<Ref<Object>> items = {
      Item("IDS_CLOUD_UPLOAD_COMMAND", "d_savetoskelder", &MiraServicesMenu::uploadFile, "uploadFile:"),
      Item("IDS_SENDFOLIO_COMMAND_LABEL", "d_sendfolio", &MiraServicesMenu::sendFolio, "sendFolio:")};
  auto menu = mira::platform::make<MiraServicesMenu>(std::move(docController), std::move(items),
                                                     Text("IDS_SERVICES_ACCESSIBILITY_LABEL"), std::nullopt);
  // The qualified name is needed: the static presentAt overloads of this class hide the base's
  // member of the same name.
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

Ref<MiraServicesMenu> MiraServicesMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                                  talvoreader::MiraWeakDocController docController,
                                                  const MiraFileInfoArray& fileInfoArray) {
  std::vector<Ref<Object>> items = {
      Item("IDS_CLOUD_UPLOAD_COMMAND", "", &MiraServicesMenu::uploadFiles, "uploadFiles:"),
      Item("IDS_SENDFOLIO_COMMAND_LABEL", "", &MiraServicesMenu::exportFiles, "exportFiles:"),
      Item("IDS_MAKEFOLIO_COMMAND_LABEL", "", &MiraServicesMenu::makeFolioFromFiles, "makeFolioFromFiles:")};
  // The array is copied into the menu, so the actions work on the selection as it was when the
  // menu opened, whatever the list selects later.
  auto menu = mira::platform::make<MiraServicesMenu>(std::move(docController), std::move(items), "", fileInfoArray);
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

MiraServicesMenu::MiraServicesMenu(talvoreader::MiraWeakDocController docController,
                                   std::vector<Ref<Object>> itemDescriptions, std::string title,
                                   std::optional<MiraFileInfoArray> fileInfoArray)
    : MiraBaseMenu(std::move(itemDescriptions), std::move(title)),
      docController(std::move(docController)),
      fileInfoArray(std::move(fileInfoArray)) {}

bool MiraServicesMenu::canUploadFile(talvoreader::MiraDocControllerProtocol* docController) {
  if (!docController || !docController->hasDocLoaderManager() || !docController->docLoaderManager()) return false;
  const Subject s = SubjectOf(*docController->docLoaderManager());
  if (SVServices::isCobaltfenFile(s.path)) return !QorCobaltfenCacheManager::shared().isRootedAssetWithAssetID(s.assetID);
  return true;
}

bool MiraServicesMenu::canSendFolio() { return talvoreader::QorPrefs::shared().get_sendFolioEnabled(); }

// Without a controller the upload test fails, and the export setting alone decides.
bool MiraServicesMenu::canPerformAnyActionOnDocController(talvoreader::MiraDocControllerProtocol* docController) {
  return canUploadFile(docController) || canSendFolio();
}

std::optional<float> MiraServicesMenu::baseWidthForCookie(MiraCookie) {
  // The width is the padding plus two image widths: a padding of 10 and an image 24 wide give 10 +
  // 2 * 24 = 58. If the image cannot be found it counts as 0 and the padding remains.
  Ref<mira::platform::Image> image = UIImage_BuildingBlocks::imageNamed("mp_savetoskeldercom_md_n_lt");
  const float imageWidth = image ? static_cast<float>(image->size().width) : 0.0f;
  return MiraBaseMenuConstants::menuLabelPadding() + 2 * imageWidth;
}

bool MiraServicesMenu::canPerformAction(const std::string& action, Object* sender) const {
  // The controller is held weakly; once it is gone the lock yields null and canUploadFile answers
  // false.
  if (action == "uploadFile:") return canUploadFile(docController.lock().get());
  if (action == "sendFolio:") return canSendFolio();
  if (action == "uploadFiles:") return canUploadFiles();
  if (action == "exportFiles:") return canExportFiles();
  if (action == "makeFolioFromFiles:") return canMakeFolioFromFiles();
  return MiraBaseMenu::canPerformAction(action, sender);
}

// The limit is inclusive: with a limit of 10, ten files pass and eleven do not. No selection
// counts as 0 files and passes. The limit is raised to at least 0 before the cast, because a
// negative int would turn into a huge size_t and let everything through.
bool MiraServicesMenu::canUploadFiles() const {
  const size_t n = fileInfoArray ? fileInfoArray->size() : 0;
  return n <= static_cast<size_t>(std::max(0, SVServicesConstants::servicesBatchUploadMaxCount()));
}

namespace {
// The shared rule of the export and make-PDF items. A missing or empty selection passes and two or
// more files fail, so the loop runs at most once. A single entry must be a QorMutableFileInfo and
// pass the test; a null entry or one of another class fails the cast and so the rule.
template <class Test>
bool AtMostOneEntryPasses(const std::optional<MiraFileInfoArray>& files, Test test) {
  if (!files) return true;
  if (files->size() >= 2) return false;
  for (const auto& entry : *files) {
    auto* m = dynamic_cast<const QorMutableFileInfo*>(entry.get());
    if (!m || !test(*m)) return false;
  }
  return true;
}
}  // namespace

bool MiraServicesMenu::canExportFiles() const {
  return AtMostOneEntryPasses(fileInfoArray, [](const QorMutableFileInfo& m) { return m.canExport(); });
}

bool MiraServicesMenu::canMakeFolioFromFiles() const {
  return AtMostOneEntryPasses(fileInfoArray, [](const QorMutableFileInfo& m) { return m.canMakeFolio(); });
}

// The event is recorded before any check, so a tap counts even when nothing is uploaded. After
// that the order matters: bookmarks are committed, the rooted test may stop with an alert, the
// document is saved, and only then does the workflow start.
void MiraServicesMenu::uploadFile(Object*) {
  Track(Keys().get_SKELDER_DOT_COM_PDF_VIEW_UPLOAD_BUTTON_TAPPED());
  auto c = docController.lock();
  if (!c || !c->hasDocLoaderManager() || !c->docLoaderManager()) return;
  talvoreader::QorDocLoaderManager* loader = c->docLoaderManager();
  // Stays -1 when the controller has no view manager, so the workflow receives -1 in place of a
  // page.
  int lastViewedPage = -1;
  if (c->hasDocViewManager() && c->docViewManager()) {
    auto* reader = dynamic_cast<MiraDocumentViewControllerBase*>(c.keep.get());
    if (!reader) MIRA_CONSISTENCY_FAILURE();
    lastViewedPage = static_cast<int>(c->docViewManager()->getCurrentPage());
    // Committed before userBookmarksJSONStringForFile is called below, so that pending bookmark
    // changes are stored by the time the JSON is asked for.
    if (MiraUserBookmarkManager* bookmarks = reader->userBookmarkManager()) bookmarks->commitBookmarks();
  }
  const Subject s = SubjectOf(*loader);
  // Asked again although canUploadFile screens the item, because the asset can become rooted
  // between the menu's display and the tap.
  if (IsRootedCloudFile(s)) {
    QorAlertView::showAlertWithTitle("", Text("IDS_CLOUD_UPLOAD_ALREADY_UPLOADED_ERROR"));
    return;
  }
  // Saved before the workflow gets the path, so that the upload starts after the save request. The
  // Subject was taken earlier, so the path and id are those from before the save.
  loader->saveDocument(false);
  MiraServicesMenuWorkflows::shared().uploadOpenedFile(s.path, OptionalID(s.assetID), loader, lastViewedPage,
                                                       QorBookmarkUtils::shared().userBookmarksJSONStringForFile(s.path));
}

void MiraServicesMenu::sendFolio(Object*) {
  Track(Keys().get_SNFL_PDF_VIEW_BUTTON_TAPPED());
  auto c = docController.lock();
  exportOpenDocument(c.get());
}

void MiraServicesMenu::exportOpenDocument(talvoreader::MiraDocControllerProtocol* c) {
  if (!c || !c->hasDocLoaderManager() || !c->docLoaderManager()) return;
  talvoreader::QorDocLoaderManager* loader = c->docLoaderManager();
  talvoreader::QorDocViewManager* vm = c->hasDocViewManager() ? c->docViewManager() : nullptr;
  const talvoreader::QorDocument* document = loader->getDocument();
  // The first matching reason gives the alert: a portfolio that also forbids the operation reports
  // the policy message. Without a view manager the permission test is skipped, and without a
  // document the portfolio test is.
  const char* message = nullptr;
  if (vm && !vm->isOperationPermitted(0, 3, true))
    message = "IDS_EXPORT_FAILED_POLICY_PROTECTED";
  else if (document && document->isPortfolio())
    message = "IDS_EXPORT_FAILED_PDF_PORTFOLIO";
  else if (loader->passwordRequested())
    message = "IDS_EXPORT_FAILED_PASSWORD_PROTECTED";
  if (message) {
    QorAlertView::showAlertWithTitle("", Text(message));
    return;
  }
  // Reached only when no refusal applies, so a refused document is not saved. The path and id are
  // read after the save and describe the document as the loader then knows it.
  loader->saveDocument(false);
  const Subject s = SubjectOf(*loader);
  MiraServicesMenuWorkflows::shared().sendFolioFile(s.path, OptionalID(s.assetID));
}

void MiraServicesMenu::uploadFiles(Object*) {
  Track(Keys().get_SKELDER_DOT_COM_FILEBROWSER_UPLOAD_BUTTON_TAPPED());
  // A menu without a selection passes an empty array on, so the workflow is still called and must
  // cope with no files.
  MiraServicesMenuWorkflows::shared().uploadFiles(fileInfoArray.value_or(MiraFileInfoArray{}), PostEditOperationCompleted);
}

void MiraServicesMenu::exportFiles(Object*) {
  Track(Keys().get_SNFL_FILEBROWSER_BUTTON_TAPPED());
  MiraServicesMenuWorkflows::shared().sendFolioFiles(fileInfoArray.value_or(MiraFileInfoArray{}),
                                                     PostEditOperationCompleted);
}

void MiraServicesMenu::makeFolioFromFiles(Object*) {
  Track(Keys().get_MKFL_FILEBROWSER_BUTTON_TAPPED());
  // The selection test lets an empty selection through; with no first entry there is no file to
  // convert, and nothing starts.
  if (!fileInfoArray || fileInfoArray->empty() || !fileInfoArray->front()) return;
  // Only the first entry is converted. canMakeFolioFromFiles lists the item for at most one file,
  // so a listed item leaves no further entries behind.
  const Ref<MiraFileInfo>& entry = fileInfoArray->front();
  const std::string path = entry->path();
  std::optional<std::string> assetID;
  // The id is looked up only for a cloud path, and only when the entry is a cloud entry with
  // metadata. Otherwise it stays absent and the workflow gets the path alone.
  if (SVServices::isCobaltfenFile(path))
    if (auto* cloud = dynamic_cast<MiraCobaltfenFileInfo*>(entry.get()); cloud && cloud->metadata())
      assetID = OptionalID(cloud->metadata()->assetID());
  // The flags ask for the toast but not for a switch of the file browser's destination;
  // MiraMakeFolioMenu asks for both.
  MiraServicesMenuWorkflows::shared().makeFolioFile(path, assetID, true, false, PostEditOperationCompleted);
}

// ---- the MakeFolio menu ----

Ref<MiraMakeFolioMenu> MiraMakeFolioMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                                    const std::string& filePath,
                                                    const std::optional<std::string>& assetID) {
  std::vector<Ref<Object>> items = {
      Item("IDS_MAKEFOLIO_COMMAND_LABEL", "d_makefolio", &MiraMakeFolioMenu::makeFolioFromFile, "makeFolioFromFile:")};
  auto menu = mira::platform::make<MiraMakeFolioMenu>(std::move(items), Text("IDS_MAKE_FOLIO_ACCESSIBILITY_LABEL"),
                                                      filePath, assetID);
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

MiraMakeFolioMenu::MiraMakeFolioMenu(std::vector<Ref<Object>> itemDescriptions, std::string title,
                                     std::string filePath, std::optional<std::string> assetID)
    : MiraBaseMenu(std::move(itemDescriptions), std::move(title)),
      filePath(std::move(filePath)),
      assetID(std::move(assetID)) {}

bool MiraMakeFolioMenu::canPerformAction(const std::string& action, Object* sender) const {
  if (action == "makeFolioFromFile:") return !FileOpenUtils::shared()->isPDFFile(filePath);
  return MiraBaseMenu::canPerformAction(action, sender);
}

// The path and id were copied in at construction, so the action does not depend on the previewing
// screen. An empty path is a caller's error and stops here, after the event has been recorded.
void MiraMakeFolioMenu::makeFolioFromFile(Object*) {
  Track(Keys().get_MKFL_NONPDF_VIEW_BUTTON_TAPPED());
  if (filePath.empty()) MIRA_CONSISTENCY_FAILURE();
  // The null arrives as an empty std::function: unlike the file list's actions, this one posts no
  // edit notification.
  MiraServicesMenuWorkflows::shared().makeFolioFile(filePath, assetID, true, true, nullptr);
}
