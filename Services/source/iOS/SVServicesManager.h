// The one way into the cloud store for the rest of the application. Every request goes through the
// sign-in manager's gate (service 0 for the store, -1 for account queries), which fails without a
// network or a sign-in and otherwise hands over a valid access token; the request is then sent by
// the manager's REST client and every failed answer is turned into a services error, a 401 signing
// the user out. The manager keeps the little cloud state the application needs between requests:
// the root and automatic-upload folder ids and the documents-streaming state.
//
// A folder listing is kept on disk in the folder's local cloud folder: the answer as a property
// list and, beside it, the ETag of that answer, with which the next listing asks whether anything
// changed. Both are written to a temporary file and renamed into place, the listing first: a
// listing may be left without its tag (the next listing is then a full one), never a tag without
// the listing it belongs to.
//
// The one instance is the application's subclass, made by its hook (sharedServicesManagerInstance).
// Used on the main thread; callbacks run on the main loop and hold the manager weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVCobaltfenRestClient.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class SVCobaltfenFileMetadata;
class SVMKFLServicesManager;

#define SV_SERVICES_MANAGER_CONSTANTS(X)                                          \
  /* The statuses the error mapping turns into services errors: from the first (included) to \
     the second (excluded). */                                                    \
  X(integer, CFQMinErrorCode, 400)                                                \
  X(integer, CFQMaxErrorCode, 504)                                                \
  X(integer, InvalidDownloadTokenCode, 401)                                       \
  X(integer, searchSortOrderDescending, 0)                                        \
  X(integer, searchSortOrderAscending, 1)                                         \
  /* The "last_access" value that marks a file as used now (the store's clock). */ \
  X(integer, serverLastAccessTime, -1)                                            \
  X(string, cobaltFenFolderEtag, "Etag")                                          \
  X(string, cobaltFenPlaceholderRootID, "Cobaltfen_Placeholder_Root_ID")          \
  X(notification, notificationDocumentsStreamingStatusChanged)                    \
  X(notification, notificationQsfVisibilityChanged)                               \
  /* How long a store's "no automatic uploads" stands before it is asked again, in seconds. */ \
  X(double, qsfAutoUploadIntervalSinceLastFetched, 3600.0)

class SVServicesManager : public mira::platform::Object {
 public:
  static const bb::ConstantsClass& constantsClass();
  SV_SERVICES_MANAGER_CONSTANTS(BB_CONSTANT_DECLARATION)

  using Failure = std::function<void(const mira::platform::Error& error)>;
  enum QsfStreamingState : int { EnablingInProgress = 0, Enabled = 1, DisablingInProgress = 2, Disabled = 3 };

  // The application's instance, made once by its hook. An object of another class is a
  // consistency stop.
  static SVServicesManager& shared();
  // The object a hook answered as the manager: the object itself; a consistency stop for nullptr
  // or an object of another class.
  static SVServicesManager& checkedInstance(mira::platform::Object* instance);

  // A REST client for cobaltFenMasterBaseURI() with the product's client id; the streaming state
  // from the preference (Enabled or Disabled), announced once.
  SVServicesManager();
  ~SVServicesManager() override;

  // The cloud store's master address: the setting cobaltFenServerName when it is not empty, else
  // the address of the environment the server option names.
  static std::string cobaltFenMasterBaseURI();

  SVCobaltfenRestClient& cfqRestClient() { return *cfqRestClient_; }
  const std::optional<std::string>& rootID() const { return rootID_; }
  const std::optional<std::string>& autoUploadID() const { return autoUploadID_; }
  void setRootID(const std::optional<std::string>& id) { rootID_ = id; }
  void setAutoUploadID(const std::optional<std::string>& id) { autoUploadID_ = id; }

  // ---- Documents streaming ----
  int qsfDocumentsStreamingEnabledState() const { return streamingState_; }
  // A new state is stored (Enabled and Disabled also in the preferences, Enabled marking streaming
  // as ever enabled) and announced; the state it already has changes nothing.
  virtual void setQsfDocumentsStreamingEnabledState(int state);
  // The streaming flags, kept in the services preferences. A changed visibility is announced
  // (notificationQsfVisibilityChanged); the cohort and cellular flags are only stored.
  bool qsfUIVisible() const;
  void setQsfUIVisible(bool visible);
  bool qsfGoldenTicket() const;
  void setQsfGoldenTicket(bool goldenTicket);
  bool qsfCellularDataEnabled() const;
  void setQsfCellularDataEnabled(bool enabled);
  // Whether the store allows automatic uploads (its last answer). While it says NO, reading it asks
  // the service again once the NO is qsfAutoUploadIntervalSinceLastFetched old (or undated); the
  // answer changes the flag later.
  bool qsfAutoUploadAllowed();
  // NO is stored with the time it came. YES is stored unless the last NO is younger than
  // qsfAutoUploadIntervalSinceLastFetched; the time of the last NO stays.
  virtual void setQsfAutoUploadAllowed(bool allowed);
  // ---- Documents-streaming requests ----
  // The conversion services' facade, which reads and writes the streaming preferences of the
  // user's account.
  SVMKFLServicesManager& mkflServicesManager() { return *mkflServicesManager_; }
  void setMKFLServicesManager(std::unique_ptr<SVMKFLServicesManager> manager);
  // The anonymous cohort: YES exactly when the answer's "qsf-mobile-ui" is "enabled"; stored, then
  // given to success. Without a usable sign-in it is asked without a token once the addresses are
  // known. A failure is mapped (a 401 signs out) and the transport's error reported.
  void fetchQSFGoldenTicketAnonymousWithSuccess(std::function<void(bool goldenTicket)> success, Failure failure);
  // Signed in, not visible yet and in the cohort: the service is told to show the streaming UI.
  void updateQSFUserPrefUIVisible();
  // Writes the visibility to the service; stored once the service took it.
  void updateUIVisibleStatus(bool visible, std::function<void()> success, Failure failure);
  // Turns streaming on or off: "enabling" or "disabling" while the request runs, then the settled
  // state, or on failure the opposite settled state (each change announced).
  void updateDocumentsStreamingStatus(bool enabled, std::function<void()> success, Failure failure);
  // Reads the three streaming flags from the service and stores what changed. The switch of an answer
  // to a request sent before a later write of the switch (or while the switch is changing) is not
  // stored, nor its visibility when the visibility was written since: what this device wrote is
  // newer. An answer that arrives after the user signed out changes nothing and calls nobody. A
  // failure other than a
  // missing network (or a URL-loading error other than a time-out) counts as a refusal of automatic
  // uploads.
  void fetchUsersQSFPrefsWithSuccess(std::function<void()> success, Failure failure);
  void fetchQSFAutoUploadAllowed() { fetchUsersQSFPrefsWithSuccess(nullptr, nullptr); }
  virtual void trackQSFEnabled() {}
  // The user's identity, as the conversion facade knows it.
  void getUsersIdentityWithCompletion(std::function<void(const std::optional<std::string>& email,
                                                         const std::optional<std::string>& countryCode)>
                                          completion);

  // Forgets the signed-in user's cloud state: the REST client's requests are cancelled, the folder
  // ids and the current download and save cleared, the cached cloud files and the local cloud folder removed, streaming disabled
  // and its flags turned off (each change announced), and the time of the last automatic-upload
  // refusal forgotten. The cohort flag stays.
  virtual void signOut();
  // Bookmarks travel with uploads and saves; this changes nothing.
  void saveBookmarksJSONString(const std::string&, const std::string&) {}

  // ---- Errors ----
  // Turns a failed request into the caller's error and calls `failure` (when set) once with it.
  // A transport or decoding error with a status in [CFQMinErrorCode, CFQMaxErrorCode): a 401 signs
  // the user out and reports the authentication failure (network domain, code 0); another status
  // becomes a services error of that code whose user information is the answer body when that is a
  // dictionary. Any other error passes unchanged; no error at all becomes a services error of the
  // status.
  void apiFailedWithStatusCode(long statusCode, const SVCobaltfenRestClient::AnswerObject& json,
                               const std::optional<mira::platform::Error>& error, const Failure& failure);

  // ---- Addresses ----
  void getCobaltfenBaseURLsWithSuccess(std::function<void(const mira::platform::URL& identityService)> success,
                                       Failure failure);
  // The conversion services' directory, fetched by the conversion facade: success gets the identity
  // service's address it names.
  void getMKFLBaseURLsWithSuccess(std::function<void(const mira::platform::URL& identityService)> success, Failure failure);

  // ---- Folders and queries (gate service 0) ----
  // The answer of the system folders, after storing its root and automatic-upload ids; an answer
  // without both ids fails with the JSON-parsing error (code 4) and keeps the ids. With both ids
  // known, success gets {"root": {"id": …}, "auto_upload": {"id": …}} without a request.
  void getSystemFoldersWithSuccess(std::function<void(const mira::platform::Value& answer)> success, Failure failure);

  using ListFolderSuccess = std::function<void(const std::optional<std::vector<mira::platform::Ref<SVCobaltfenFileMetadata>>>& members,
                                               const std::optional<std::string>& etag)>;
  using ListFolderFailure = Failure;
  // Lists a cloud folder, asking with `folderEtag` whether it changed. A changed folder's answer is
  // stored in `folderPath` when it carries an ETag, and the folder joins the cache list; success
  // gets its members (an empty list when it has none) and the ETag. An unchanged folder: no list
  // and the ETag sent. The placeholder root id lists the root; before the root's id is known it is
  // fetched first, and the root is then listed into the local cloud root with the tag stored there.
  void listFolder(const std::string& assetID, const std::string& folderPath, const std::optional<std::string>& folderEtag,
                  ListFolderSuccess success, ListFolderFailure failure);
  // Answers listings in place of the store (screen tests).
  using ListFolderHandler = std::function<void(const std::string& assetID, const std::string& folderPath,
                                               const std::optional<std::string>& folderEtag, ListFolderSuccess success,
                                               ListFolderFailure failure)>;
  void setListFolderHandler(ListFolderHandler handler) { listFolderHandler_ = std::move(handler); }

  // Writes the listing and then its ETag into `folderPath` (made when missing). When the listing
  // cannot be written the folder's ETag file is removed instead, so the next listing is a full one.
  // False when the listing was not written.
  bool createMetadataPlistAtPath(const std::string& folderPath, const mira::platform::Value& contents,
                                 const std::string& etag);
  // The ETag file's text in the folder; nullopt when there is none.
  std::optional<std::string> EtagForPath(const std::string& folderPath) const;
  // Lists every cached folder again, without callbacks.
  void refreshMetadataInPlist();

  using Results = std::function<void(const mira::platform::Value& results)>;
  void searchWithJSONQuery(const mira::platform::Value& query, Results success, Failure failure);
  void getMetadata(const std::vector<std::string>& keys, const std::vector<std::string>& assetIDs, Results success,
                   Failure failure);
  // The `count` files used last, newest first.
  void getMostRecentFiles(uint32_t count, Results success, Failure failure);
  // The query getMostRecentFiles sends.
  static mira::platform::Value mostRecentFilesQuery(uint32_t count);
  // Marks the file as used now.
  void addFileToRecentFiles(const std::string& assetID, std::function<void()> success, Failure failure);

  // ---- Transfers (gate service 0) ----
  using Progress = SVCobaltfenRestClient::Progress;
  // The one download that may still deliver its file, and the last save started.
  const std::optional<std::string>& currentlyDownloadingAssetID() const { return currentlyDownloadingAssetID_; }
  const std::optional<std::string>& currentlySavingAssetID() const { return currentlySavingAssetID_; }
  // Downloads the asset to `path` with the stored download token (fetched first when none is
  // stored). One download at a time: a download is sent only while its asset is still the current
  // one, so one that another download (or a cancellation) replaced meanwhile is never sent and calls
  // neither callback. `cancelPrevious` cancels the current download first. Success waits until the
  // application is active. A 401 forgets the download token and reports the transport's error
  // without signing out; other failures are mapped.
  void downloadAsset(const std::string& assetID, const std::string& path, bool cancelPrevious, Progress progress,
                     std::function<void()> success, Failure failure);
  // Fetches a download token and stores it (no gate).
  void getDownloadTokenWithSuccess(std::function<void()> success, Failure failure);
  // With a current download: no download is current any more and the client's GET requests of
  // `assetID` are cancelled. Without one nothing happens.
  void cancelDownloadForAsset(const std::string& assetID);
  // Uploads a new file into `parentID`, then copies it into the cache under the name the store gave
  // it (replacing a copy there; the copy's failure is not reported). Success gets the new asset id
  // and the copy's path (nullopt when the store's id or name builds no cache path). A missing file
  // fails at once with the services error 400 {"error": {"code": "MissingParameter"}}.
  using UploadSuccess = std::function<void(const std::string& assetID, const std::optional<std::string>& cachePath)>;
  void uploadFile(const std::string& path, const std::string& parentID, int32_t lastViewedPage,
                  const std::string& userBookmarksJSONString, const std::optional<std::string>& taskDescription,
                  Progress progress, UploadSuccess success, Failure failure);
  // Replaces the asset's content, takes the store's new modification date into the cache entry and
  // the local file, and promotes the asset into the user's files when it is not rooted. Success gets
  // the promotion's new name (nullopt when none was needed or the name stayed); a failed promotion is
  // the services error code 3 (not mapped: no sign-out). When the date cannot be read the entry keeps
  // its date and the promotion runs all the same. With an empty asset id nothing happens.
  using SaveSuccess = std::function<void(const std::optional<std::string>& renamedTo)>;
  void putAsset(const std::string& assetID, const std::string& path, int32_t lastViewedPage,
                const std::string& userBookmarksJSONString, SaveSuccess success, Failure failure);
  // A transient upload (a conversion's source): its transient id.
  void postUnmanagedFile(const std::string& path, std::function<void(const std::string& transientID)> success,
                         Failure failure);
  void deleteAsset(const std::string& assetID, bool isFolder, std::function<void()> success, Failure failure);
  // Sets one metadata value; success as the client gives it. With an empty asset id nothing happens.
  using MetadataSuccess = std::function<void(const std::optional<std::string>& renamedTo)>;
  void putMetadataWithKey(const std::string& key, const std::string& assetID, bool isFolder, const mira::platform::Value& value,
                          bool allowAutoRename, MetadataSuccess success, Failure failure);
  // Moves into `parentID`; none, or the placeholder root id, moves into the root.
  void moveAssetID(const std::string& assetID, const std::optional<std::string>& parentID, bool isFolder,
                   bool allowAutoRename, MetadataSuccess success, Failure failure);
  // A new folder in `parentID` (the placeholder root id names the root): its id.
  void addFolderWithName(const std::string& name, const std::string& parentID,
                         std::function<void(const std::optional<std::string>& folderID)> success, Failure failure);
  // Sends the page while the cache entry is marked page-dirty; afterwards (however it went) the mark
  // is cleared and the file is marked as used now.
  void saveLastViewedPageNum(int32_t page, const std::string& assetID);
  // A public share link of one file: its preview address. Without a usable sign-in the user is led
  // through the sign-in first and the link made afterwards; a sign-in given up reports the
  // authentication failure.
  void createPublicLinkForAssetID(const std::string& assetID, const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& contentType, uint64_t fileSize,
                                  std::function<void(const mira::platform::URL& link)> success, Failure failure);

  // Analytics events of the transfers (the application records them).
  virtual void trackUploadSuccess() {}
  virtual void trackUploadFailure() {}
  virtual void trackPromotionSuccess() {}

  // ---- Rooted flag (no gate: the current token) ----
  void getRootedForAsset(const std::string& assetID, std::function<void(bool rooted)> success, Failure failure);
  void putRootedForAsset(const std::string& assetID, bool isRooted,
                         std::function<void(const std::optional<std::string>& renamedTo)> success, Failure failure);

 protected:
  // The REST client's own addresses, fetched once before its first request.
  void withAddresses(std::function<void()> next, Failure failure);
  // The gate for `service`, then the client's addresses, then `request`; a failure of either
  // reaches `failure` unmapped.
  void gated(int service, std::function<void()> request, Failure failure);
  // The access token the sign-in manager holds now ("" when none).
  static std::string currentAccessToken();
  // The REST client's failure callback that maps onto `failure`.
  SVCobaltfenRestClient::Failure mapped(Failure failure);

 private:
  std::unique_ptr<SVCobaltfenRestClient> cfqRestClient_;
  std::unique_ptr<SVMKFLServicesManager> mkflServicesManager_;
  std::optional<std::string> rootID_;
  std::optional<std::string> autoUploadID_;
  int streamingState_ = EnablingInProgress;
  // Count the local changes of the streaming switch and of the visibility that the service's answers
  // must not undo: each write as it is sent and as it is answered, and each sign-out. A preferences
  // answer to a request sent before the latest change of a flag is older than what this device
  // stored for it, and that flag of the answer is not stored.
  uint64_t qsfSwitchGeneration_ = 0;
  uint64_t qsfVisibilityGeneration_ = 0;
  // The writes of each flag sent so far: the answer to a write that a later write of the same flag
  // followed stores nothing (two may be under way at once, and be answered in either order; the
  // later one's answer stores what it wrote).
  uint64_t qsfSwitchWrites_ = 0;
  uint64_t qsfVisibilityWrites_ = 0;
  std::optional<std::string> currentlyDownloadingAssetID_;
  std::optional<std::string> currentlySavingAssetID_;
  // Sends the download of `assetID` when it is still the current one.
  void sendDownload(const std::string& assetID, const std::string& path, Progress progress, std::function<void()> success,
                    Failure failure);
  void promote(const std::string& assetID, SaveSuccess success, Failure failure);
  ListFolderHandler listFolderHandler_;
};

// The application's hook behind SVServicesManager::shared(): its manager (made once).
mira::platform::Object* sharedServicesManagerInstance();
