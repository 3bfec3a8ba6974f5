// The transfers the user waits for behind the manager's progress overlay: the modal upload of the
// file being looked at and the public link of a file, with the overlay itself, its cancel taps, the
// store's error reasons and the transfer events.
#include <filesystem>
#include <map>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

using mira::platform::Error;
using mira::platform::FileManager;
using mira::platform::Ref;
using mira::platform::Value;
using mira::platform::Weak;

namespace {

std::string ModalText(const char* key) { return talvoreader::QorGetLocalizedString(key); }

std::string ModalLastComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string ModalWithLastComponent(const std::string& path, const std::string& name) {
  return (std::filesystem::path(path).parent_path() / name).string();
}

bool ModalFileIsThere(const std::string& path) { return !path.empty() && FileManager::fileExists(path); }

// The file browser's cloud files.
constexpr uint32_t kModalCloudFilesDestination = 1;

// A failure of the connection: the network domain's network failure or any URL-loading error.
bool ModalIsNetworkFailure(const Error& error) {
  return (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
          error.code == SVServicesConstants::servicesErrorCode_networkFailure()) ||
         error.domain == mira::net::kURLErrorDomain;
}

// The "code" text under "error" in the failed request's answer.
std::optional<std::string> ModalAnswerErrorCode(const Error& error) {
  const Value::Dictionary* info = error.userInfo.asDictionary();
  if (!info) return std::nullopt;
  auto it = info->find("error");
  const Value::Dictionary* inner = it == info->end() ? nullptr : it->second.asDictionary();
  if (!inner) return std::nullopt;
  auto code = inner->find("code");
  const std::string* text = code == inner->end() ? nullptr : code->second.asString();
  if (!text) return std::nullopt;
  return *text;
}

// Records the file of the modal upload that runs (nullopt: none runs), stored at once: a process
// killed mid-upload leaves the record.
void ModalRecordUploadInProgress(const std::optional<std::string>& path) {
  BBPrefs& prefs = BBPrefs::shared();
  if (!path && prefs.valueForKey(QorServicesManager::kModalUploadInProgressKey).isNull()) return;
  prefs.setValueForKey(QorServicesManager::kModalUploadInProgressKey, path ? Value(*path) : Value());
  bb::ConstantsDefaults().synchronize();
}

// The view of the key window's root view controller.
mira::ui::View* ModalHudHostView() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  return root ? root->view() : nullptr;
}

}  // namespace

// What one modal upload carries from step to step.
struct QorServicesManager::ModalUpload {
  std::string path;
  std::string assetID;  // "" for a local file
  talvoreader::QorDocLoaderManager* loader = nullptr;
  int page = 0;
  std::string bookmarks;
  ModalUploadSuccess success;
  Failure failure;
};

// ---- the modal upload ----

void QorServicesManager::initiateUploadWorkflowForOpenedFile(const std::string& path,
                                                             const std::optional<std::string>& assetID,
                                                             talvoreader::QorDocLoaderManager* docLoaderManager,
                                                             int lastViewedPage,
                                                             const std::optional<std::string>& userBookmarksJSONString,
                                                             const Completion& success,
                                                             const std::function<void(const Error&)>& failure) {
  modalUploadOpenedFile(
      path, assetID, docLoaderManager, lastViewedPage, userBookmarksJSONString.value_or(std::string()),
      [success](const std::string&, const std::string&) {
        if (success) success();
      },
      failure);
}

void QorServicesManager::modalUploadOpenedFile(const std::string& path, const std::optional<std::string>& assetID,
                                               talvoreader::QorDocLoaderManager* docLoaderManager, int lastViewedPage,
                                               const std::string& userBookmarksJSONString, ModalUploadSuccess success,
                                               std::function<void(const Error&)> failure) {
  auto upload = std::make_shared<ModalUpload>();
  upload->path = path;
  upload->assetID = assetID.value_or(std::string());
  upload->loader = docLoaderManager;
  upload->page = lastViewedPage;
  upload->bookmarks = userBookmarksJSONString;
  upload->success = std::move(success);
  upload->failure = std::move(failure);
  modalUploadCanceled_ = false;
  if (SVServicesAuthManager::shared().isSignedIn()) showHudWithText(ModalText("IDS_CLOUD_UPLOADING_STR"), &QorServicesManager::hudWasCanceled);
  Weak<QorServicesManager> weak(this);
  SVServicesAuthManager::shared().executeForService(
      0,
      [weak, upload] {
        if (auto self = weak.lock()) self->modalUploadAfterGate(upload);
      },
      [weak, upload](const Error& error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        handleUploadGateFailure(error, [weak, upload] {
          if (auto again = weak.lock()) again->modalUploadAfterGate(upload);
        });
      });
}

void QorServicesManager::tellInterruptedModalUpload() {
  const Value recorded = BBPrefs::shared().valueForKey(kModalUploadInProgressKey);
  const std::string* path = recorded.asString();
  if (recorded.isNull()) return;
  ModalRecordUploadInProgress(std::nullopt);
  if (!path || path->empty()) return;
  QorAlertView::showAlertWithTitle(
      ModalText("IDS_CLOUD_UPLOAD_INTERRUPTED_TITLE"),
      talvoreader::ReplaceStringToken(ModalText("IDS_CLOUD_UPLOAD_INTERRUPTED"), "$FILE_NAME$", ModalLastComponent(*path)));
}

void QorServicesManager::modalUploadAfterGate(const std::shared_ptr<ModalUpload>& upload) {
  // From here on the transfer runs: a process that ends before its end leaves the record.
  ModalRecordUploadInProgress(upload->path);
  // After a sign-in the first step did not wait for, the overlay comes now.
  if (!progressHud_ || !progressHud_->taskInProgress)
    showHudWithText(ModalText("IDS_CLOUD_UPLOADING_STR"), &QorServicesManager::hudWasCanceled);
  if (rootID()) return modalUploadChooseRoad(upload);
  Weak<QorServicesManager> weak(this);
  getSystemFoldersWithSuccess(
      [weak, upload](const Value&) {
        if (auto self = weak.lock()) self->modalUploadChooseRoad(upload);
      },
      [weak, upload](const Error& error) {
        if (auto self = weak.lock()) self->modalUploadFailed(upload, error);
      });
}

void QorServicesManager::modalUploadChooseRoad(const std::shared_ptr<ModalUpload>& upload) {
  if (modalUploadCanceled_) return;
  Weak<QorServicesManager> weak(this);
  auto failed = [weak, upload](const Error& error) {
    if (auto self = weak.lock()) self->modalUploadFailed(upload, error);
  };
  if (!upload->assetID.empty()) {
    // A cloud file: made rooted, under the name the store then gives it.
    putRootedForAsset(
        upload->assetID, true,
        [weak, upload](const std::optional<std::string>& name) {
          auto self = weak.lock();
          if (!self) return;
          std::string path = upload->path;
          if (name && !self->modalUploadCanceled_) {
            path = ModalWithLastComponent(path, *name);
            SVCobaltfenCacheManager::shared().duplicateFileWithAssetID(upload->assetID, *name);
          }
          self->trackClass3PromotionSuccess();
          self->modalUploadUploaded(upload, upload->assetID, path);
        },
        failed);
    return;
  }
  performQSFChecksForFile(
      upload->path, true,
      [weak, upload](const std::optional<std::string>& assetID) {
        if (auto self = weak.lock()) self->modalUploadIfRequired(upload, assetID);
      },
      [weak, upload](const std::string& assetID, const std::string& cachePath) {
        if (auto self = weak.lock()) self->modalUploadUploaded(upload, assetID, cachePath);
      },
      failed);
}

void QorServicesManager::modalUploadIfRequired(const std::shared_ptr<ModalUpload>& upload,
                                               const std::optional<std::string>& existing) {
  if (modalUploadCanceled_) return;
  Weak<QorServicesManager> weak(this);
  auto failed = [weak, upload](const Error& error) {
    if (auto self = weak.lock()) self->modalUploadFailed(upload, error);
  };
  if (existing && !existing->empty()) {
    // An existing cloud copy takes the file's content; its local copy is replaced by the file.
    const std::string assetID = *existing;
    putAsset(
        assetID, upload->path, upload->page, upload->bookmarks,
        [weak, upload, assetID](const std::optional<std::string>& name) {
          auto self = weak.lock();
          if (!self || self->modalUploadCanceled_) return;
          std::optional<std::string> destination =
              SVServices::cobaltFenFilePathForAssetID(assetID, ModalLastComponent(upload->path), true);
          if (!destination) {
            self->modalUploadFailed(upload, sv::ServicesError(SVServicesConstants::servicesErrorCode_JSONParsingFailure()));
            return;
          }
          const bool removed = !FileManager::fileExists(*destination) || FileManager::removeItem(*destination);
          if (name) destination = ModalWithLastComponent(*destination, *name);
          if (removed) {
            const auto& copy = libraryRecords().copyItemAndThumbnail;
            if (copy) {
              copy(upload->path, *destination);
            } else {
              FileManager::copyItem(upload->path, *destination);
            }
          }
          self->modalUploadUploaded(upload, assetID, *destination);
        },
        failed);
    return;
  }
  const std::string parent = rootID().value_or(std::string());
  uploadFileWithThumbnail(
      upload->path, parent, upload->page, upload->bookmarks, manualUploadTaskDescription(),
      [weak, upload](const std::string& assetID, const std::optional<std::string>& cachePath) {
        if (auto self = weak.lock()) self->modalUploadUploaded(upload, assetID, cachePath.value_or(std::string()));
      },
      failed,
      [weak](uint32_t, int64_t sent, int64_t expected) {
        // On the transfer thread: the overlay is changed on the main thread, while it is shown.
        mira::platform::MainQueue::async([weak, sent, expected] {
          auto self = weak.lock();
          if (!self || !self->progressHud_ || !self->progressHud_->isShowing() || expected <= 0) return;
          self->progressHud_->setProgress(static_cast<float>(sent) / static_cast<float>(expected));
        });
      });
}

void QorServicesManager::modalUploadUploaded(const std::shared_ptr<ModalUpload>& upload, const std::string& assetID,
                                             const std::string& newPath) {
  ModalRecordUploadInProgress(std::nullopt);
  if (assetID.empty()) return;
  const bool isShared = SVCobaltfenCacheManager::shared().isSharedAssetWithAssetID(assetID);
  const bool cancelled = modalUploadCanceled_;
  if (!cancelled && ModalFileIsThere(newPath)) {
    if (!upload->loader || newPath == upload->path) {
      auto object = mira::platform::make<QorServicesUploadedFilePath>(newPath);
      mira::platform::NotificationCenter::defaultCenter().postNotificationName(notificationNonPDFFileUploadedToCobaltfen(),
                                                                                object.get());
    } else {
      if (!documentScreens().swapOpenDocument) MIRA_CONSISTENCY_FAILURE();
      documentScreens().swapOpenDocument(upload->loader, newPath, assetID);
      // The cloud copy under its old name goes once the document is on the new one.
      if (!upload->assetID.empty() && ModalFileIsThere(upload->path)) FileManager::removeItem(upload->path);
    }
    if (!pathInExtractedAttachmentsFolder(upload->path)) {
      if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser())
        browser->selectFileBrowserDestination(kModalCloudFilesDestination, false);
    }
    QorServicesOutbox::shared().queueCompletedUpdate(newPath, assetID, upload->page, upload->bookmarks, isShared);
  }
  std::optional<Date> modified;
  uint64_t size = 0;
  if (auto attributes = FileManager::attributesOfItem(newPath)) {
    modified = attributes->modificationDate;
    size = NSFileManager_BuildingBlocks::fileSizeForPath(newPath);
  }
  updateCacheAndRecentsAfterUploadForAssetID(assetID, newPath, upload->path, modified, true, size, nullptr);
  hideHud();
  const std::string newName = ModalLastComponent(newPath);
  if (newName != ModalLastComponent(upload->path))
    MiraToast::initWithText(talvoreader::FormatStringArgument(ModalText("IDS_CLOUD_UPLOAD_DUPLICATE_ERROR"), newName))->show();
  if (!cancelled && upload->success) upload->success(assetID, newPath);
}

void QorServicesManager::modalUploadFailed(const std::shared_ptr<ModalUpload>& upload, const Error& error) {
  ModalRecordUploadInProgress(std::nullopt);
  if (upload->failure) upload->failure(error);
  hideHud();
  if (modalUploadCanceled_) return;
  std::string message;
  if (ModalIsNetworkFailure(error)) {
    message = ModalText(error.code == mira::net::kURLErrorTimedOut ? "IDS_CLOUD_UPLOAD_TIMEOUT" : "IDS_CLOUD_OFFLINE");
  } else {
    const std::optional<std::string> code = ModalAnswerErrorCode(error);
    const std::optional<std::string> reason = code ? errorReasonFromCode(*code) : std::nullopt;
    message = reason ? *reason : ModalText("IDS_CLOUD_UPLOAD_ERROR");
  }
  QorAlertView::showAlertWithTitle(ModalText("IDS_CLOUD_UPLOAD_ERROR_TITLE"), message);
}

// ---- public links ----

void QorServicesManager::initiateUploadAndCreatePublicLinkWorkflowForFile(
    const std::string& path, const std::optional<std::string>& cobaltFenAssetID,
    talvoreader::QorDocLoaderManager* docLoaderManager, int lastViewedPage, const std::optional<std::string>&,
    PublicLinkSuccess success, PublicLinkFailure failure) {
  if (publicLinkHandler_) return publicLinkHandler_(path, cobaltFenAssetID, std::move(success), std::move(failure));
  const std::string assetID = cobaltFenAssetID.value_or(std::string());
  if (SVServices::isCobaltfenFile(path) && !assetID.empty() &&
      SVCobaltfenCacheManager::shared().isRootedAssetWithAssetID(assetID)) {
    return createPublicLink(assetID, path, docLoaderManager, std::move(success), std::move(failure));
  }
  const auto& bookmarksOf = libraryRecords().userBookmarksJSONString;
  const std::string bookmarks = bookmarksOf ? bookmarksOf(path).value_or(std::string()) : std::string();
  Weak<QorServicesManager> weak(this);
  QorServicesManager::shared().modalUploadOpenedFile(
      path, cobaltFenAssetID, docLoaderManager, lastViewedPage, bookmarks,
      [weak, docLoaderManager, success, failure](const std::string& uploadedID, const std::string& uploadedPath) {
        if (auto self = weak.lock()) self->createPublicLink(uploadedID, uploadedPath, docLoaderManager, success, failure);
      },
      failure);
}

void QorServicesManager::createPublicLink(const std::string& assetID, const std::string& path,
                                          talvoreader::QorDocLoaderManager* docLoaderManager, PublicLinkSuccess success,
                                          PublicLinkFailure failure) {
  createPublicLinkCancelled_ = false;
  showHudWithText(ModalText("IDS_CLOUD_GENERATING_LINK_STR"), &QorServicesManager::createLinkHudWasCanceled);
  Weak<QorServicesManager> weak(this);
  createPublicLinkForAssetID(
      assetID, ModalLastComponent(path), NSFileManager_BuildingBlocks::mimeTypeForPath(path),
      NSFileManager_BuildingBlocks::fileSizeForPath(path),
      [weak, assetID, docLoaderManager, success](const mira::platform::URL& link) {
        auto self = weak.lock();
        if (!self) return;
        if (docLoaderManager && documentScreens().syncDocumentInfo) documentScreens().syncDocumentInfo(docLoaderManager);
        self->hideHud();
        if (!self->createPublicLinkCancelled_ && success) success(link, assetID);
      },
      [weak, failure](const Error& error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud();
        if (failure) failure(error);
        if (self->createPublicLinkCancelled_) return;
        QorAlertView::showAlertWithTitle(ModalText("IDS_CLOUD_LINK_GENERATION_FAILED_TITLE"),
                                         ModalText(ModalIsNetworkFailure(error) ? "IDS_CLOUD_OFFLINE"
                                                                      : "IDS_CLOUD_LINK_GENERATION_FAILED_GENERIC_ERROR"));
      });
}

// ---- the progress overlay ----

void QorServicesManager::showHudWithText(const std::string& text, HudCancelAction cancelAction) {
  mira::ui::View* host = ModalHudHostView();
  if (!host) return;
  if (!progressHud_ || hudHost_.lock().get() != host) {
    if (progressHud_) progressHud_->hide(false);
    progressHud_ = mira::platform::make<MiraModalProgressHUD>(host);
    hudHost_ = Weak<mira::ui::View>(host);
    progressHud_->mode = mira::ui::ProgressOverlayMode::Determinate;
    progressHud_->minSize = {progressHudWidth(), 0};
    progressHud_->setDetailsLabelText(ModalText("IDS_TAP_TO_CANCEL_STR"));
    // One recognizer for the overlay's life: each showing names the action a tap runs, so one tap
    // never runs the cancel of an earlier transfer.
    Weak<QorServicesManager> weak(this);
    hudTap_ = mira::platform::make<mira::ui::TapGestureRecognizer>(nullptr, [weak](mira::ui::GestureRecognizer* recognizer) {
      auto self = weak.lock();
      if (self && self->hudCancelAction_) (self.get()->*(self->hudCancelAction_))(recognizer);
    });
    progressHud_->addGestureRecognizer(hudTap_.get());
  }
  hudCancelAction_ = cancelAction;
  progressHud_->setLabelText(text);
  progressHud_->showHUDAddedTo(host, true);
  progressHud_->taskInProgress = true;
}

void QorServicesManager::hideHud() {
  if (!progressHud_) return;
  progressHud_->hide(false);
  progressHud_->taskInProgress = false;
  progressHud_->setProgress(0);
}

namespace {

// The overlay a cancel tap landed on, when the tap lies inside its box.
MiraModalProgressHUD* ModalTappedInsideBox(mira::ui::GestureRecognizer* recognizer) {
  if (!recognizer || !recognizer->view()) return nullptr;
  auto* hud = dynamic_cast<MiraModalProgressHUD*>(recognizer->view());
  if (!hud) MIRA_CONSISTENCY_FAILURE();
  mira::ui::View* reference = hud->superview();
  if (!reference || !hud->containsPoint(recognizer->locationInView(reference), reference)) return nullptr;
  return hud;
}

}  // namespace

void QorServicesManager::hudWasCanceled(mira::ui::GestureRecognizer* recognizer) {
  MiraModalProgressHUD* hud = ModalTappedInsideBox(recognizer);
  if (!hud) return;
  hud->hide(true);
  modalUploadCanceled_ = true;
  createPublicLinkCancelled_ = true;
  // Cancelled by the person: nothing to tell at the next launch.
  ModalRecordUploadInProgress(std::nullopt);
  cfqRestClient().cancelPostAssetTaskWithDescription(manualUploadTaskDescription());
}

void QorServicesManager::createLinkHudWasCanceled(mira::ui::GestureRecognizer* recognizer) {
  MiraModalProgressHUD* hud = ModalTappedInsideBox(recognizer);
  if (!hud) return;
  hud->hide(true);
  createPublicLinkCancelled_ = true;
}

// ---- error reasons and transfer events ----

std::optional<std::string> QorServicesManager::errorReasonFromCode(const std::string& code) {
  static const auto* reasons = new std::map<std::string, std::string>{
      {"QuotaExceeded", ModalText("IDS_CLOUD_UPLOAD_QUOTA_ERROR")},
      {"VirusDetected", ModalText("IDS_CLOUD_UPLOAD_VIRUS_ERROR")},
      {"MissingParameter", ModalText("IDS_CLOUD_FILE_NOT_FOUND")},
  };
  auto it = reasons->find(code);
  if (it == reasons->end()) return std::nullopt;
  return it->second;
}

namespace {
void ModalTrack(QorServicesManager::ServicesEvent event) {
  if (const auto& track = QorServicesManager::libraryRecords().trackServicesEvent) track(event);
}
}  // namespace

void QorServicesManager::trackUploadSuccess() { ModalTrack(ServicesEvent::kUploadSuccess); }
void QorServicesManager::trackUploadFailure() { ModalTrack(ServicesEvent::kUploadFailure); }
void QorServicesManager::trackPromotionSuccess() { ModalTrack(ServicesEvent::kEditPromotionSuccess); }
void QorServicesManager::trackQSFEnabled() { ModalTrack(ServicesEvent::kQSFEnabled); }
