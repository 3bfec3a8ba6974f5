// The application's services manager: the workflows around the cloud store's facade. It opens cloud
// documents (the current cached copy at once, otherwise a download behind a progress page, then the
// viewer or the preview), records uploaded files in the cache and the recents, queues automatic
// uploads, and hands conversions to the conversion manager. What lies above the services (the
// library's records of files, the document screens, usage analytics) reaches it through the hooks the
// library and the application install at start. Saving back and uploads go through the Outbox (the
// application installs it), and so do automatic uploads and last-access updates through the
// streaming queue; conversions are the conversion manager's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"
#include "Services/MiraCobaltfenDownloadProgressViewController.h"
#include "Services/QorServicesOutbox.h"
#include "Services/QorServicesStreaming.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/ViewController.h"

// The object of the non-PDF upload notification: the uploaded file's new local path.
class QorServicesUploadedFilePath : public mira::platform::Object {
 public:
  explicit QorServicesUploadedFilePath(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

namespace talvoreader {
class QorDocLoaderManager;
}

class QorMKFLServicesManager;
class SVCobaltfenFileMetadata;

// The application's services manager: the one instance behind SVServicesManager::shared(). Main
// thread only; the blocks it is given are called on the main thread.
class QorServicesManager : public SVServicesManager {
 public:
  using Completion = std::function<void()>;
  using Date = mira::platform::Date;

  // The one manager (made once, thread-safe); the facade's shared() answers the same object.
  static QorServicesManager& shared();
  // The conversion manager made with the manager; an object of another class there is a consistency
  // stop.
  QorMKFLServicesManager& qorMKFLServicesManager();

  // The transfer events the analytics front end records.
  enum class ServicesEvent { kUploadSuccess, kUploadFailure, kEditPromotionSuccess, kQSFEnabled };

  // ---- What the layers above the services give the manager ----
  // The library's records of files. Missing members record nothing and know nothing.
  struct LibraryRecords {
    // The page of the file's stored last viewed position (nullopt when none is stored).
    std::function<std::optional<int>(const std::string& path)> lastViewedPage;
    // Stores the page as the file's last viewed position (scroll point (0, 0), zoom 0, reflow scale
    // 0, view mode 4).
    std::function<void(int page, const std::string& path)> setLastViewedPage;
    // The recent-files store's last access of the asset.
    std::function<std::optional<Date>(const std::string& assetID)> lastAccessForAssetID;
    std::function<void(const std::string& assetID, const std::string& name, uint64_t size,
                       const std::optional<Date>& modifiedDate, const std::optional<Date>& lastAccess)>
        addRecentFile;
    // Removes the recent-files entries of the path.
    std::function<void(const std::string& path)> removeRecentFilesWithPath;
    // The temporary folder of attachments extracted from documents.
    std::function<std::string()> attachmentsFolderPath;
    // Sends the promotion event of class 1 or 3 through the analytics front end.
    std::function<void(int promotionClass)> trackPromotionSuccess;
    // The file's user bookmarks as JSON text (nullopt when it has none).
    std::function<std::optional<std::string>(const std::string& path)> userBookmarksJSONString;
    // Copies the file and its thumbnail (any thread); false when the file was not copied.
    std::function<bool(const std::string& from, const std::string& to)> copyItemAndThumbnail;
    // Copies the file's thumbnail to the other path.
    std::function<void(const std::string& from, const std::string& to)> copyThumbnail;
    // Deletes every recents entry of an asset that is not in the list.
    std::function<void(const std::vector<std::string>& assetIDs)> clearCloudRecentsNotIn;
    // Sends the automatic-upload event with the uploaded size through the analytics front end.
    std::function<void(uint64_t size)> trackAutoUploadSuccess;
    // Deletes every recents entry that carries an asset id.
    std::function<void()> clearQSFEntries;
    // Sends one of the transfer events through the analytics front end.
    std::function<void(ServicesEvent event)> trackServicesEvent;
  };
  static void setLibraryRecords(LibraryRecords records);
  static const LibraryRecords& libraryRecords();
  // The document screens a cloud file opens in: the reader's loading screen (path, asset id, page
  // override) for a PDF, the preview for any other file. Without one nothing is shown.
  struct DocumentScreens {
    std::function<mira::platform::Ref<mira::ui::ViewController>(const std::string& path, const std::string& assetID,
                                                                int page)>
        reader;
    std::function<mira::platform::Ref<mira::ui::ViewController>(const std::string& path, const std::string& assetID)>
        preview;
    // Moves the open document of the loader manager onto its uploaded cloud copy (path, asset id).
    std::function<void(talvoreader::QorDocLoaderManager* loader, const std::string& path, const std::string& assetID)>
        swapOpenDocument;
    // Stores the open document's view state and bookmarks as for an active document.
    std::function<void(talvoreader::QorDocLoaderManager* loader)> syncDocumentInfo;
    // Before a sign-out clears the cloud cache: writes what a person changed in each open cloud
    // document into its cached file, so that the file is kept with the rest, and makes a spare
    // copy of the file.
    std::function<void()> saveOpenCloudDocuments;
    // After the cache went: moves each open cloud document onto its kept copy, else onto its spare
    // one (a change saved there later is kept then).
    std::function<void(const std::vector<QorKeptCopy>& kept)> moveOpenDocumentsOntoKeptCopies;
  };
  static void setDocumentScreens(DocumentScreens screens);
  static const DocumentScreens& documentScreens();

  // ---- Documents streaming ----
  // The facade's setter; a state that now reads disabled empties the streaming queue.
  void setQsfDocumentsStreamingEnabledState(int state) override;
  // The facade's setter; when the stored flag then reads YES the streaming queue starts its pending
  // transfers (the facade may have declined to store YES).
  void setQsfAutoUploadAllowed(bool allowed) override;

  // ---- Opening cloud documents ----
  // Whether the copy at `path` is current: a file is there, the cache has a dated entry of the
  // asset, and the file's "cloudModifiedDate" (else the metadata's date) is not earlier.
  bool isLatestVersionOfFileWithPath(const std::string& path, const SVCobaltfenFileMetadata& metadata);
  using OpenFailure = std::function<void(const mira::platform::Error& error)>;
  // Opens the current cached copy at once (no request, no block called); a copy whose changes still
  // wait in the Outbox counts as current. Otherwise, with the network reachable, downloads and opens
  // it (a failure shows its toast, then reaches `failure`); offline, the offline toast and nothing
  // else.
  void openCobaltfenFileWithMetadata(const mira::platform::Ref<SVCobaltfenFileMetadata>& metadata,
                                     const std::string& backButtonTitle, Completion success, OpenFailure failure);
  // Shows the progress page, downloads the asset to `path` (cancelling any download under way), then
  // runs `success`, fetches the asset's page, dates and parent and opens the file, unless the user
  // left the page meanwhile. A failure returns to the file browser when the page is on top, then
  // reaches `failure`.
  void downloadCobaltfenFileWithMetadata(const mira::platform::Ref<SVCobaltfenFileMetadata>& metadata,
                                         const std::string& path, Completion success, OpenFailure failure,
                                         const std::string& backButtonTitle);
  // Records the file in the recents, shows it (the reader for a PDF, else the preview) and records
  // it in the cache.
  void openCobaltfenFileWithPath(const std::string& path, const std::string& assetID,
                                 const std::optional<Date>& modifiedDate, int page, bool isShared, bool isRooted,
                                 const std::optional<Date>& lastAccess, const std::string& backButtonTitle,
                                 bool animated);
  // The progress page of the download under way (nullptr when none is shown).
  MiraCobaltfenDownloadProgressViewController* downloadProgressPage() const { return progressPage_.get(); }

  // ---- The Outbox, as the opening sees it ----
  // Whether changes of the asset wait in the Outbox, unsent.
  bool hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID);

  // ---- Uploads ----
  // A gate failure of an upload the user started: the offline alert, the sign-in (authentication
  // failures, `afterSignIn` running once signed in), or the generic upload alert.
  static void handleUploadGateFailure(const mira::platform::Error& error, Completion afterSignIn);
  // Signed in, streaming enabled and a file at the path: the file is queued for automatic upload.
  // The completion runs in every case.
  void initiateAutoUploadWorkflowForFile(const std::string& path, int lastPageNum,
                                         const std::optional<std::string>& userBookmarksJSONString,
                                         const Completion& completion);
  // The serial queue on which automatic uploads copy their files, away from the main thread.
  // "QorServicesAutoUploadCopyFileDispatchQueue", made on first use.
  mira::platform::SerialQueue& autoUploadFileCopyDispatchQueue();
  // Copies `from` to `to` (replacing it) on the copy queue; `completion` gets whether it worked, on
  // the main thread.
  void copyFileOnAutoUploadQueue(const std::string& from, const std::string& to,
                                 std::function<void(bool copied)> completion);
  // After an upload: the store's dates of the asset (else the given date) go to the new file, the
  // cache and the recents, which drop the old path. Only while signed in; the completion runs always.
  void updateCacheAndRecentsAfterUploadForAssetID(const std::string& assetID, const std::string& newFilePath,
                                                  const std::string& oldFilePath,
                                                  const std::optional<Date>& modifiedDate, bool isRooted,
                                                  uint64_t fileSize, const Completion& completion);
  // Whether the path lies in the folder of extracted attachments.
  static bool pathInExtractedAttachmentsFolder(const std::string& path);
  void trackClass3PromotionSuccess();
  void trackClass1PromotionSuccess();
  // The most recently used cloud documents a recents refresh asks for.
  static unsigned maxQSFFilesToFetch() { return 50; }
  // The least time between two anonymous cohort fetches, in seconds.
  static double qsfGoldenTicketIntervalSinceLastFetched() { return 604800.0; }
  // The task descriptions by which running uploads are cancelled: automatic (streaming) uploads and
  // the uploads the user started.
  static std::string qsfAutoUploadTaskDescription() { return "com.talvo.reader.services.qsfAutoUploadTask"; }
  static std::string manualUploadTaskDescription() { return "com.talvo.reader.services.manualUploadTask"; }
  static std::string notificationNonPDFFileUploadedToCobaltfen() {
    return "QorServicesManagerConstantsnotificationNonPDFFileUploadedToCobaltfen";
  }

  // ---- Sign-out and housekeeping (QorServicesManagerHousekeeping.cpp) ----
  // The facade's sign-out, after the open cloud documents wrote their changes into their cached
  // files and the unsent changes (of the Outbox and of changed cached files) were kept in the
  // Documents folder; then the open cloud documents move onto those copies (or spare ones); then the
  // cloud recents, the Outbox, the streaming queue, and (on its own queue, not waited for) the
  // "cloudName" attributes of the Documents folder's files.
  void signOut() override;
  // Removes "cloudName" from every file below the Documents folder. Symbolic links are neither
  // followed nor changed, so nothing outside the folder is touched.
  void clearCloudXAttrsForLocalFiles();
  // "QorServicesClearXAttrDispatchQueue", made on first use.
  mira::platform::SerialQueue& clearXAttrDispatchQueue();
  // The cached documents' metadata (once the cache was migrated), the streaming information, the
  // streaming queue (then its stale entries) and the Outbox, in this order.
  void applicationDidBecomeActive();
  bool shouldContainImageToPDF() const { return true; }
  // ---- Documents streaming: transfers, checks, recents (QorServicesManagerStreaming.cpp) ----
  using SVServicesManager::addFileToRecentFiles;
  // A document was used: a cloud document's last access is set (queued when the network fails); a
  // local one is matched by name and content with a cloud document, or with streaming on queued for
  // automatic upload. The completion runs once in every case except an automatic upload's queueing,
  // which runs it itself.
  void addFileToRecentFiles(const std::string& path, const std::optional<std::string>& assetID, const Completion& completion);
  // The decision behind it: ends in exactly one of the two blocks (after a last-access request, once
  // it was answered).
  void addFileToRecentFiles(const std::string& path, const std::optional<std::string>& assetID, const Completion& uploadBlock,
                            const Completion& uploadNotRequiredBlock);
  using ChecksSuccess = std::function<void(const std::string& assetID, const std::string& cachePath)>;
  using UploadIfRequired = std::function<void(const std::optional<std::string>& assetID)>;
  // Before a local document is uploaded into the user's own folders: an identical copy (same cloud
  // name, same digest) that streaming put into the automatic-upload folder is promoted instead, and
  // `success` gets its id and cache copy. Otherwise the streaming queue's checks run and lead to
  // `uploadIfRequired`. A missing file fails with the Cocoa error 4; a modal upload cancelled
  // before or after the promotion ends without any block.
  void performQSFChecksForFile(const std::string& path, bool isModalUpload, UploadIfRequired uploadIfRequired,
                               ChecksSuccess success, Failure failure);
  // Carries out an Outbox upload into the cloud root (promoting a streamed copy when there is one).
  void uploadFileWithFileInfo(QorServicesQueuedTransfer& fileInfo);
  // Carries out an automatic upload of a streaming entry into the automatic-upload folder.
  void uploadQSFFileWithFileInfo(QorServicesQueuedTransfer& fileInfo);
  // Carries out a queued last-access update.
  void updateLastAccessForFileInfo(QorServicesQueuedTransfer& fileInfo);
  // The facade's upload, with the local thumbnail copied to the cache copy before `success`.
  void uploadFileWithThumbnail(const std::string& path, const std::string& parentID, int32_t lastViewedPage,
                               const std::string& userBookmarksJSONString, const std::optional<std::string>& taskDescription,
                               UploadSuccess success, Failure failure, Progress progress = nullptr);
  // The digest of the file computed on the digest queue, delivered on the main thread (nullopt for
  // a file that cannot be read).
  void md5StringForFileWithPath(const std::string& path, std::function<void(const std::optional<std::string>& md5)> completion);
  // "QorServicesMD5StringCaclculationDispatchQueue", made on first use.
  mira::platform::SerialQueue& md5StringCalculationDispatchQueue();
  void cancelPostAssetTaskWithDescription(const std::string& taskDescription);
  // Refreshes the cloud entries of the recents from the store's most recently used documents.
  void refreshQSFList(const Completion& success, const std::function<void(const mira::platform::Error& error)>& failure);
  void updateQSFInfoWithCompletion(const Completion& completion);
  // Whether the streaming interface is offered, from stored state; the fetches that follow update
  // that state, and `triedFetchingStatus` runs once they were tried.
  bool shouldShowDocumentsStreamUIWithStrictEnforcement(bool strict, const Completion& triedFetchingStatus);
  // Whether the user cancelled the modal upload under way (the progress overlay sets it).
  bool modalUploadCanceled() const { return modalUploadCanceled_; }
  void setModalUploadCanceled(bool canceled) { modalUploadCanceled_ = canceled; }
  // ---- end of documents streaming ----
  // ---- Conversions (the conversion manager's workflows) ----
  // Starts an export; unless the file is an extracted attachment the file browser then shows the
  // Outbox.
  void initiateSendfolioWorkflowForFile(const std::string& path, const std::optional<std::string>& assetID);
  void initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>& files,
                                         const Completion& completion);
  // Starts a create-PDF conversion; then the started toast (showToast), the Outbox (switch, unless
  // the file is an extracted attachment) and the completion, in this order.
  void initiateMakefolioWorkflowForFile(const std::string& path, const std::optional<std::string>& cobaltFenAssetID,
                                        bool showToast, bool switchFileBrowserDestination, const Completion& completion);
  void startConversionForFileInfo(mira::platform::Object* fileInfo);
  void finishInterruptedConversionForFileInfo(mira::platform::Object* fileInfo);
  // ---- The modal upload and public links (QorServicesManagerModalUpload.cpp) ----
  using ModalUploadSuccess = std::function<void(const std::string& assetID, const std::string& path)>;
  // Uploads the file the user is looking at behind the cancellable progress overlay: a cloud file
  // is made rooted, a local one goes through the streaming checks (promoted, updated or uploaded
  // into the root). Then the open document (the loader manager's, when given) moves onto the cloud
  // copy, the file browser shows the cloud files, a completed Outbox entry, cache and recents are
  // recorded. Failures show their alert (the failure block first); a cancel ends quietly.
  void initiateUploadWorkflowForOpenedFile(const std::string& path, const std::optional<std::string>& assetID,
                                           talvoreader::QorDocLoaderManager* docLoaderManager, int lastViewedPage,
                                           const std::optional<std::string>& userBookmarksJSONString,
                                           const Completion& success,
                                           const std::function<void(const mira::platform::Error&)>& failure);
  // A modal upload is not an Outbox transfer: while one runs, its file is recorded under this key,
  // so that a process that ended meanwhile is found out at the next launch.
  static constexpr const char* kModalUploadInProgressKey = "cobaltFenModalUploadInProgress";
  // At a launch: a modal upload that a process ended before it finished is told with an alert
  // naming the file (which stays where it was), and the record goes. Nothing when none was left.
  void tellInterruptedModalUpload();
  // The same, success getting the uploaded asset id and its local path.
  void modalUploadOpenedFile(const std::string& path, const std::optional<std::string>& assetID,
                             talvoreader::QorDocLoaderManager* docLoaderManager, int lastViewedPage,
                             const std::string& userBookmarksJSONString, ModalUploadSuccess success,
                             std::function<void(const mira::platform::Error&)> failure);
  // The progress overlay over the root view controller's view: made once (ring, minimum width
  // progressHudWidth, "tap to cancel"), shown with the text; the tap runs `cancelAction` only when
  // it falls inside the overlay's box. Each showing replaces the action of the one before.
  using HudCancelAction = void (QorServicesManager::*)(mira::ui::GestureRecognizer* recognizer);
  void showHudWithText(const std::string& text, HudCancelAction cancelAction);
  void hideHud();
  // The cancel actions: the modal upload's (both flags set, the manual uploads cancelled) and the
  // link step's (only the link flag).
  void hudWasCanceled(mira::ui::GestureRecognizer* recognizer);
  void createLinkHudWasCanceled(mira::ui::GestureRecognizer* recognizer);
  MiraModalProgressHUD* progressHud() const { return progressHud_.get(); }
  bool createPublicLinkCancelled() const { return createPublicLinkCancelled_; }
  void setCreatePublicLinkCancelled(bool cancelled) { createPublicLinkCancelled_ = cancelled; }
  static double progressHudWidth() { return 228.0; }
  // The user's text for the store's error code ("QuotaExceeded", "VirusDetected",
  // "MissingParameter"; exact case); nullopt for any other.
  static std::optional<std::string> errorReasonFromCode(const std::string& code);
  void trackUploadSuccess() override;
  void trackUploadFailure() override;
  void trackPromotionSuccess() override;
  void trackQSFEnabled() override;
  // ---- Saving and the Outbox's transfers (QorServicesManagerSaving.cpp) ----
  // Queues an Outbox update of the changed cloud document (shared as the cache says) and shows
  // "IDS_CLOUD_FILE_UPDATING". Without an asset id nothing is queued.
  void saveFileToCobaltfenWithPath(const std::string& path, const std::optional<std::string>& assetID,
                                   int lastViewedPage, const std::optional<std::string>& userBookmarksJSONString);
  // Sends an Outbox update entry over its cloud asset and reports the outcome to the Outbox. An
  // entry without an asset id whose file lies directly in the local cloud root takes the id of the
  // root's first item of that name (committed before the file is sent). An entry left without an
  // asset id fails (services error 400, "MissingParameter") rather than running for ever.
  void putAssetWithFileInfo(QorServicesQueuedTransfer& fileInfo);
  // Hand the error to the entry; a promotion failure also takes the entry out of the Outbox.
  void saveFailedForFileInfo(QorServicesQueuedTransfer& fileInfo, const mira::platform::Error& error);
  void uploadFailedWithFileInfo(QorServicesQueuedTransfer& fileInfo, const mira::platform::Error& error);
  // The queueing half of the non-modal upload: an Outbox upload entry for each path where a file
  // exists (in the given order), then "IDS_CLOUD_FILE_UPDATING" for fewer than two paths, else
  // "IDS_CLOUD_FILES_UPDATING" (counted over the given paths), then the completion.
  void queueNonModalUploads(const std::vector<std::string>& paths, const Completion& completion);
  // Uploads of files the user chose: the call gate of the cloud store first, then the queueing half.
  // A gate failure for want of sign-in queues them once the user has signed in (the completion is
  // then not called); other gate failures show their alert.
  void initiateNonModalUploadWorkflowForFiles(const std::vector<std::string>& paths, const Completion& completion);
  // Conversions are the conversion manager's (an entry that is no conversion entry is a
  // consistency stop).
  void startConversionForFileInfo(QorServicesQueuedTransfer& fileInfo);
  void finishInterruptedConversionForFileInfo(QorServicesQueuedTransfer& fileInfo);
  // ---- end of saving and the Outbox's transfers ----
  bool shouldContainOutbox() const;

  using PublicLinkSuccess = std::function<void(const mira::platform::URL& publicLink, const std::string& assetID)>;
  using PublicLinkFailure = std::function<void(const mira::platform::Error& error)>;
  // Makes a public link to the file: at once for a rooted cloud file, else after the modal upload;
  // success gets the link and the file's asset id. The link step runs behind the overlay; a failure
  // shows its alert (after the failure block), a cancel nothing.
  void initiateUploadAndCreatePublicLinkWorkflowForFile(const std::string& path,
                                                        const std::optional<std::string>& cobaltFenAssetID,
                                                        talvoreader::QorDocLoaderManager* docLoaderManager,
                                                        int lastViewedPage,
                                                        const std::optional<std::string>& userBookmarksJSONString,
                                                        PublicLinkSuccess success, PublicLinkFailure failure);
  // Answers the link workflow in place of the service (tests); empty restores the stand-in.
  using PublicLinkHandler = std::function<void(const std::string& path, const std::optional<std::string>& assetID,
                                               PublicLinkSuccess success, PublicLinkFailure failure)>;
  void setPublicLinkHandler(PublicLinkHandler handler) { publicLinkHandler_ = std::move(handler); }

 private:
  QorServicesManager();
  // The toast of a failed download (offline, not found, or the generic text); a 404 also forgets
  // the asset locally.
  void downloadFailed(const mira::platform::Error& error, const std::string& assetID);
  PublicLinkHandler publicLinkHandler_;
  bool modalUploadCanceled_ = false;
  bool createPublicLinkCancelled_ = false;
  mira::platform::Ref<MiraModalProgressHUD> progressHud_;
  mira::platform::Ref<mira::ui::TapGestureRecognizer> hudTap_;
  HudCancelAction hudCancelAction_ = nullptr;
  mira::platform::Weak<mira::ui::View> hudHost_;
  // The link step of the public-link workflow.
  void createPublicLink(const std::string& assetID, const std::string& path,
                        talvoreader::QorDocLoaderManager* docLoaderManager, PublicLinkSuccess success,
                        PublicLinkFailure failure);
  // The modal upload's steps after the gate.
  struct ModalUpload;
  void modalUploadAfterGate(const std::shared_ptr<ModalUpload>& upload);
  void modalUploadChooseRoad(const std::shared_ptr<ModalUpload>& upload);
  void modalUploadIfRequired(const std::shared_ptr<ModalUpload>& upload, const std::optional<std::string>& assetID);
  void modalUploadUploaded(const std::shared_ptr<ModalUpload>& upload, const std::string& assetID,
                           const std::string& newPath);
  void modalUploadFailed(const std::shared_ptr<ModalUpload>& upload, const mira::platform::Error& error);
  // Sends the automatic upload of the streaming entry's copy (documents streaming).
  void sendQSFUpload(QorServicesQueuedTransfer& fileInfo, const std::string& localPath);
  mira::platform::Ref<MiraCobaltfenDownloadProgressViewController> progressPage_;
};
