// The services workflows' managers and queues. Until the workflows are built, every call does
// nothing but run its completion (on the calling thread, which is the main thread for all callers):
// no upload, conversion or listing starts, the outbox and the streaming queue stay empty, and the
// streaming promotion is never shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  QorServicesManager() = default;
  PublicLinkHandler publicLinkHandler_;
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

class QorServicesQSFQueueManager {
 public:
  static QorServicesQSFQueueManager& shared();
  void setDirty(bool, const std::string&) {}

 private:
  QorServicesQSFQueueManager() = default;
};
