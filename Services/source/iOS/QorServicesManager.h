// The application's services manager: the workflows around the cloud store's facade. It opens cloud
// documents (the current cached copy at once, otherwise a download behind a progress page, then the
// viewer or the preview), records uploaded files in the cache and the recents, queues automatic
// uploads, and hands conversions to the conversion manager. What lies above the services (the
// library's records of files, the document screens, usage analytics) reaches it through the hooks the
// library and the application install at start. The transfer queues are still stand-ins here: the
// Outbox only holds what it is given, the streaming queue records what it is asked, and the
// conversion manager runs completions without converting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Services/MiraCobaltfenDownloadProgressViewController.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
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
  };
  static void setDocumentScreens(DocumentScreens screens);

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
  // Keeps the changed copy of the asset out of harm's way before its cloud copy is forgotten, and
  // tells the user; YES when it was kept (or there was nothing to keep).
  bool keepUnsentChangesForAssetID(const std::string& assetID);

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
  static unsigned maxQSFFilesToFetch() { return 50; }
  static std::string notificationNonPDFFileUploadedToCobaltfen() {
    return "QorServicesManagerConstantsnotificationNonPDFFileUploadedToCobaltfen";
  }

  void applicationDidBecomeActive() {}
  // Adds a local or cloud file to the recent files (the cloud store's own marking is
  // SVServicesManager::addFileToRecentFiles).
  void addFileToRecentFiles(const std::string& path, const std::optional<std::string>& assetID, const Completion& completion);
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
  // Uploads an opened file to the cloud store. With no services the upload cannot start: the failure
  // block runs with the services' network error.
  void initiateUploadWorkflowForOpenedFile(const std::string& path, const std::optional<std::string>& assetID,
                                           mira::platform::Object* docLoaderManager, int lastViewedPage,
                                           const std::optional<std::string>& userBookmarksJSONString,
                                           const Completion& success,
                                           const std::function<void(const mira::platform::Error&)>& failure);
  void saveFileToCobaltfenWithPath(const std::string&, const std::optional<std::string>&, int,
                                   const std::optional<std::string>&) {}
  // The cloud's list of recent files: with no service it is empty, so nothing is written and success follows.
  void refreshQSFList(const Completion& success, const std::function<void(const std::string& error)>& failure);
  bool shouldShowDocumentsStreamUIWithStrictEnforcement(bool strict, const Completion& triedFetchingStatus);
  bool shouldContainOutbox() const;

  using PublicLinkSuccess = std::function<void(const mira::platform::URL& publicLink, const std::string& assetID)>;
  using PublicLinkFailure = std::function<void(const mira::platform::Error& error)>;
  // Uploads the file when it is no cloud file yet and makes a public link to it; success gets the
  // link and the file's asset id. With no services client the network is unreachable: the workflow
  // shows its alert ("IDS_ERROR_TITLE_STR", "IDS_NETWORK_UNAVAILABLE_ERROR"), runs the failure
  // block (network domain, network failure) and never the success block.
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
  mira::platform::Ref<MiraCobaltfenDownloadProgressViewController> progressPage_;
};

// The outbox queue: the files waiting for their transfer. Nothing transfers them here; the queue
// only holds what it is given, and tells the file browser when it stops or starts being empty.
class QorServicesOutboxQueueManager {
 public:
  static QorServicesOutboxQueueManager& shared();
  // The files waiting, oldest first (each named by its asset identifier).
  std::vector<std::string> filesInQueue() const { return files_; }
  // Adds the file; the first file of an empty queue lists the Outbox in the file browser.
  void queueFile(const std::string& assetID);
  // Removes the file; when the queue is left empty while signed in, the file browser drops the
  // Outbox (signed out, the sign-out itself drops it). Without force a file with unfinished work is
  // kept and the answer is NO; with force its work is dropped too.
  bool dequeueFileWithAssetID(const std::string& assetID, bool forceRemove);
  // Whether a transfer of the file waits or runs. Nothing transfers here, so no file has unfinished
  // work unless it is marked (the transfers' own bookkeeping, and tests, mark it).
  bool hasUnfinishedTransferForAssetID(const std::string& assetID) const;
  void setUnfinishedTransfer(bool unfinished, const std::string& assetID);
  // Point the file's queued work at its new local path. The queue keeps no paths yet.
  void updateFilepath(const std::string&, const std::string& /*forAssetID*/) {}
  void updateFilepathForOldFilepath(const std::string&, const std::string& /*oldFilepath*/) {}

 private:
  QorServicesOutboxQueueManager() = default;
  std::vector<std::string> files_;
  std::vector<std::string> unfinished_;
};

// The documents-streaming queue: it records what it is asked and transfers nothing yet.
class QorServicesQSFQueueManager {
 public:
  static QorServicesQSFQueueManager& shared();
  void setDirty(bool, const std::string&) {}
  // An automatic upload of the file (transfer type 0, no asset id, not shared).
  struct Entry {
    std::string path;
    int lastViewedPage = 0;
    std::optional<std::string> userBookmarksJSONString;
    bool isDirty = false;
  };
  void queueFile(Entry entry) { files_.push_back(std::move(entry)); }
  const std::vector<Entry>& filesInQueue() const { return files_; }
  void clearQueue() { files_.clear(); }
  // Starts the pending transfers; counted here.
  void executePendingQueue() { ++pendingRuns_; }
  int pendingRuns() const { return pendingRuns_; }

 private:
  QorServicesQSFQueueManager() = default;
  std::vector<Entry> files_;
  int pendingRuns_ = 0;
};
