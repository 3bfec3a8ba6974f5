// The services' file-kind checks and the services facade. With no services client there are no
// cloud files: no path is a cloud file, every file is a class 1 (local) file, streaming is off and
// what the facade would store for a cloud asset is dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

class SVCobaltfenFileMetadata;

struct SVServices {
  static bool isCobaltfenFile(const std::string&) { return false; }
  static bool isClass1File(const std::string&) { return true; }
  // Removes the mark that ties a local file to a cloud asset (the extended attribute "cloudName");
  // a failure is ignored.
  static void removeCloudXAttrsForFile(const std::string& path);

  // The local cache of the cloud store: Application Support/Skelderhub, one folder per asset id.
  static std::string pathToCobaltfenRootFolder();
  static std::string cobaltFenFolderPathForAssetID(const std::string& assetID, bool createIntermediateDirectories);
  static std::string cobaltFenFilePathForAssetID(const std::string& assetID, const std::string& filename,
                                                 bool createIntermediateDirectories);
  // The cached listing of a cloud folder kept in its local folder.
  static std::string cobaltFenMetadataPlistForFolderPath(const std::string& folderPath);
};

struct SVServicesConstants {
  // The most files one services action takes at once.
  static int servicesBatchUploadMaxCount() { return 6; }
  static std::string servicesErrorDomain() { return "com.talvo.reader.services.error"; }
  static std::string servicesNetworkErrorDomain() { return "com.talvo.reader.services.networking.error"; }
  static long servicesErrorCode_authenticationFailure() { return 0; }
  static long servicesErrorCode_networkFailure() { return 1; }
  static long servicesErrorCode_networkAuthenticationFailure() { return 2; }
};

class SVServicesManager {
 public:
  enum QsfStreamingState : int { EnablingInProgress = 0, Enabled = 1, DisablingInProgress = 2, Disabled = 3 };

  static SVServicesManager& shared();
  static std::string notificationDocumentsStreamingStatusChanged() {
    return "SVServicesManagernotificationDocumentsStreamingStatusChanged";
  }
  static std::string notificationQsfVisibilityChanged() { return "SVServicesManagernotificationQsfVisibilityChanged"; }

  int qsfDocumentsStreamingEnabledState() const { return streamingState_; }
  // Where streaming stands while it is switched on or off (the streaming workflow sets it; off here).
  void setQsfDocumentsStreamingEnabledState(int state) { streamingState_ = state; }
  void saveBookmarksJSONString(const std::string&, const std::string&) {}
  void saveLastViewedPageNum(int, const std::string&) {}

  // The file beside a cloud folder's cached listing that holds the listing's ETag.
  static std::string cobaltFenFolderEtag() { return "Etag"; }
  // The folder id callers pass for the cloud root before its real id is known.
  static std::string cobaltFenPlaceholderRootID() { return "Cobaltfen_Placeholder_Root_ID"; }
  // The ETag file's text in the folder; nullopt when there is none.
  std::optional<std::string> EtagForPath(const std::string& folderPath) const;

  using ListFolderSuccess = std::function<void(const std::optional<std::vector<mira::platform::Ref<SVCobaltfenFileMetadata>>>& members,
                                               const std::optional<std::string>& etag)>;
  using ListFolderFailure = std::function<void(const mira::platform::Error& error)>;
  // Lists a cloud folder; one of the blocks runs later on the main thread. With no services
  // client nobody is signed in and the network is unreachable: the listing fails as the services
  // report that (network domain, network authentication failure).
  void listFolder(const std::string& assetID, const std::string& folderPath, const std::optional<std::string>& folderEtag,
                  ListFolderSuccess success, ListFolderFailure failure);
  // Answers listings in place of the service (tests).
  using ListFolderHandler = std::function<void(const std::string& assetID, const std::string& folderPath,
                                               const std::optional<std::string>& folderEtag, ListFolderSuccess success,
                                               ListFolderFailure failure)>;
  void setListFolderHandler(ListFolderHandler handler) { listFolderHandler_ = std::move(handler); }

 private:
  SVServicesManager() = default;
  int streamingState_ = Disabled;
  ListFolderHandler listFolderHandler_;
};
