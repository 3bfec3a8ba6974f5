// The services workflows' managers and queues. Until the workflows are built, every call does
// nothing but run its completion (on the calling thread, which is the main thread for all callers):
// no upload, conversion or listing starts, the outbox and the streaming queue stay empty, and the
// streaming promotion is never shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Services/QorServicesOutbox.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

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

// The application's services manager: the one instance behind SVServicesManager::shared().
class QorServicesManager : public SVServicesManager {
 public:
  using Completion = std::function<void()>;

  static QorServicesManager& shared();
  static unsigned maxQSFFilesToFetch() { return 50; }
  static std::string notificationNonPDFFileUploadedToCobaltfen() {
    return "QorServicesManagerConstantsnotificationNonPDFFileUploadedToCobaltfen";
  }

  void applicationDidBecomeActive() {}
  // Adds a local or cloud file to the recent files (the cloud store's own marking is
  // SVServicesManager::addFileToRecentFiles).
  void addFileToRecentFiles(const std::string& path, const std::optional<std::string>& assetID, const Completion& completion);
  void initiateSendfolioWorkflowForFile(const std::string&, const std::optional<std::string>&) {}
  // Exports the given file entries; here only the completion runs.
  void initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>& files,
                                         const Completion& completion);
  void initiateMakefolioWorkflowForFile(const std::string& path, const std::optional<std::string>& cobaltFenAssetID,
                                        bool showToast, bool switchFileBrowserDestination, const Completion& completion);
  // Uploads an opened file to the cloud store. With no services the upload cannot start: the failure
  // block runs with the services' network error.
  void initiateUploadWorkflowForOpenedFile(const std::string& path, const std::optional<std::string>& assetID,
                                           mira::platform::Object* docLoaderManager, int lastViewedPage,
                                           const std::optional<std::string>& userBookmarksJSONString,
                                           const Completion& success,
                                           const std::function<void(const mira::platform::Error&)>& failure);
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
  // The transfers of uploads and conversions are not built yet: each reports the services error
  // kTransferNotAvailableCode (501, "TransferNotAvailable") to the entry's failure handling, so the
  // entry ends failed with its reason and the Outbox goes on with the next one.
  static constexpr long kTransferNotAvailableCode = 501;
  void uploadFileWithFileInfo(QorServicesQueuedTransfer& fileInfo);
  void startConversionForFileInfo(QorServicesQueuedTransfer& fileInfo);
  void finishInterruptedConversionForFileInfo(QorServicesQueuedTransfer& fileInfo);
  // ---- end of saving and the Outbox's transfers ----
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
  QorServicesManager() = default;
  PublicLinkHandler publicLinkHandler_;
};

class QorServicesQSFQueueManager {
 public:
  static QorServicesQSFQueueManager& shared();
  void setDirty(bool, const std::string&) {}

 private:
  QorServicesQSFQueueManager() = default;
};
