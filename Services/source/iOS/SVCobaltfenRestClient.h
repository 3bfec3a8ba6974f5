// The one client of the cloud store's REST interface. The services facade makes one with the store's
// master address and the application's API client id and lets it discover the service addresses;
// every operation then takes the caller's access token, builds one HTTPS request and hands the
// decoded answer or the failure to the caller's callbacks, on the main loop.
//
// How a request is built: its headers are set on the session's shared request encoder just before
// the request is created (which copies them), and removed again right after it is issued, so no
// header of one request reaches the next. Both sessions send the "x-api-client-id" header and trust
// the authorities of the setting servicesTrustedCertificatesFile besides the system's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServiceRequest.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPSessionManager.h"

#define SV_COBALTFEN_REST_CLIENT_CONSTANTS(X)                                                    \
  X(integer, noChangeInFolderContentsCode, 304)                                                  \
  X(integer, resourceTimeoutValue, 600)                                                          \
  X(integer, stalledTransferTimeoutValue, 60)                                                    \
  X(string, acceptHeaderValue, "application/vnd.talvo.Nimbolt+json;version=1")                   \
  X(string, contentTypeHeaderValue, "application/vnd.talvo.Nimbolt+json;version=1; charset=utf-8") \
  X(string, Https, "https")                                                                      \
  X(string, cobaltFenTempUploadsPath, "skhub.uploads")                                           \
  X(string, cobaltFenTempDownloadsPath, "skhub.downloads")

class SVCobaltfenRestClient {
 public:
  static const bb::ConstantsClass& constantsClass();
  SV_COBALTFEN_REST_CLIENT_CONSTANTS(BB_CONSTANT_DECLARATION)

  // The second argument of a failure: the task's HTTP response, the decoded answer body (for the
  // operations that say so), or nothing (a failure the client raises itself).
  using AnswerObject = SVServiceAnswerObject;
  // (status code or 0, answer object, error)
  using Failure =
      std::function<void(long, const AnswerObject&, const std::optional<mira::platform::Error>&)>;

  SVCobaltfenRestClient(mira::platform::URL masterURL, std::string clientID);
  virtual ~SVCobaltfenRestClient() = default;
  SVCobaltfenRestClient(const SVCobaltfenRestClient&) = delete;
  SVCobaltfenRestClient& operator=(const SVCobaltfenRestClient&) = delete;

  const mira::platform::URL& apiURL() const { return apiURL_; }
  const mira::platform::URL& downloadURL() const { return downloadURL_; }
  const mira::platform::URL& uploadURL() const { return uploadURL_; }
  const mira::platform::URL& usersURL() const { return usersURL_; }
  const mira::platform::URL& sendURL() const { return sendURL_; }
  const mira::platform::URL& masterURL() const { return masterURL_; }
  const std::string& clientID() const { return clientID_; }
  mira::net::HTTPSessionManager& sessionManager() { return *sessionManager_; }
  mira::net::HTTPSessionManager& backgroundSessionManager() { return *backgroundSessionManager_; }

  // The six addresses of a discovery answer; nullopt unless the answer is an object whose members
  // "api", "upload", "download", "kys", "users" and "send_api" are all "https" addresses.
  struct ServiceAddresses {
    mira::platform::URL api, upload, download, identity, users, send;
  };
  static std::optional<ServiceAddresses> serviceAddressesFromAnswer(const std::optional<mira::platform::Value>& answer);

  // The discovery of the service addresses. An answer that is not an object of six "https"
  // addresses changes nothing and fails with the services' JSON-parsing error (code 4).
  void getBaseURLsWithSuccess(std::function<void(const mira::platform::URL& identityService)> success,
                              std::function<void(const mira::platform::Error&)> failure);

  // Folder and asset queries. Ids go into addresses percent-encoded as one path segment. An
  // accepted answer of the wrong shape reaches the failure callback as (0, nothing, the services'
  // JSON-parsing error, code 4) unless an operation says otherwise.
  //
  // The root folder's id: the answer's "id" when it is text, else nullopt.
  void getRootIDForAccessToken(const std::string& accessToken, std::function<void(const std::optional<std::string>&)> success,
                               Failure failure);
  // The whole answer object. Without a token no request is made and the failure is the
  // authentication failure; an answer that is no object fails as (0, nothing, nothing).
  void getSystemFoldersForAccessToken(const std::optional<std::string>& accessToken,
                                      std::function<void(const mira::platform::Value&)> success, Failure failure);
  // (answer object, its "Etag" header or nullopt), or (nullopt, `etag`) for an unchanged folder (304).
  void listFolder(const std::string& folderID, const std::string& accessToken, const std::optional<std::string>& etag,
                  std::function<void(const std::optional<mira::platform::Value>&, const std::optional<std::string>&)> success,
                  Failure failure);
  // The search's "results" for the assets of `assetIDs`; no ids: an empty array at once, no request.
  void getMetadata(const mira::platform::Value& fields, const std::vector<std::string>& assetIDs, const std::string& accessToken,
                   std::function<void(const mira::platform::Value&)> success, Failure failure);
  // The "rooted" member's truth when it is a number.
  void getRootedForAsset(const std::string& assetID, const std::string& accessToken, std::function<void(bool)> success,
                         Failure failure);
  // The "renamed_to" text of the answer, or nullopt.
  void putRootedForAsset(const std::string& assetID, bool isRooted, const std::string& accessToken,
                         std::function<void(const std::optional<std::string>&)> success, Failure failure);
  // The answer object, or nullopt; sent without authorization.
  void getUsersAnonCohortsWithSuccess(std::function<void(const std::optional<mira::platform::Value>&)> success,
                                      Failure failure);
  // The "results" array. A failure's second argument is the decoded answer body, when there is one.
  void postSearchWithJSONQuery(const mira::platform::Value& query, const std::string& accessToken,
                               std::function<void(const mira::platform::Value&)> success, Failure failure);

  // Downloads. The token's text, or nullopt when the answer has no "download_token" text.
  void getDownloadTokenForAccessToken(const std::string& accessToken,
                                      std::function<void(const std::optional<std::string>&)> success, Failure failure);
  // (bytes of this write, bytes so far, bytes expected or -1), on the session's transfer thread.
  using Progress = std::function<void(uint32_t, int64_t, int64_t)>;
  // Fetches the asset's content with the download token (the access token is not sent), lands it in
  // the downloads folder and moves it to `path`, replacing a file there. A cancelled download calls
  // neither callback; a failed one leaves `path` as it was. Only the latest download started with
  // a progress callback reports progress.
  void getAsset(const std::string& assetID, const std::string& path, Progress progress, const std::string& downloadToken,
                const std::string& accessToken, std::function<void()> success, Failure failure);

  // Uploads, on the background session. Each returns at once; its work runs on the main loop, its
  // multipart body is staged in the uploads folder (a private file, removed when the transfer ends
  // however it ends) and sent from there. A failure's second argument is the decoded answer body.
  // An unreadable file fails as (0, nothing, the read error); the user-bookmarks text is sent in no
  // part. A client destroyed meanwhile fails the upload as (0, nothing, nothing).
  //
  // A new asset in `parentID` under the file's name ("auto_rename" on a taken name): (its "id",
  // its "renamed_to"). `lastViewedPage` is sent when it is a number other than -1. Only the latest
  // new-asset upload reports progress; `taskDescription` names the transfer for cancellation.
  void postAssetFromPath(const std::string& path, const std::string& parentID,
                         const std::optional<mira::platform::Value>& lastViewedPage,
                         const std::string& userBookmarksJSONString, const std::optional<std::string>& taskDescription,
                         Progress progress, const std::string& accessToken,
                         std::function<void(const std::optional<std::string>& assetID,
                                            const std::optional<std::string>& renamedTo)> success,
                         Failure failure);
  // New content for `assetID`, then its "last_pagenum" set to `lastViewedPage`; success only once
  // both went through (a refused page change is the caller's failure, the content stays replaced).
  void putAsset(const std::string& assetID, const std::string& path, int32_t lastViewedPage,
                const std::string& userBookmarksJSONString, const std::string& accessToken, std::function<void()> success,
                Failure failure);
  // A transient upload without a folder: the answer's "sc_id".
  void postUnmanagedFile(const std::string& path, const std::string& accessToken,
                         std::function<void(const std::string& transientID)> success, Failure failure);

  // Changes. The deletion's failure carries the HTTP response, the others' the decoded answer body.
  void deleteAsset(const std::string& assetID, bool isFolder, const std::string& accessToken, std::function<void()> success,
                   Failure failure);
  // A folder in `parentID` ("error" on a taken name): its "id" text, or nullopt.
  void postFolderWithName(const std::string& name, const std::string& parentID, const std::string& accessToken,
                          std::function<void(const std::optional<std::string>&)> success, Failure failure);
  // Sets one metadata value. With auto-rename: the "renamed_to" text, else the value sent when it
  // is text, else nullopt; without: always nullopt.
  void putMetadataWithKey(const std::string& key, const std::string& assetID, bool isFolder, const mira::platform::Value& value,
                          bool allowAutoRename, const std::string& accessToken,
                          std::function<void(const std::optional<std::string>&)> success, Failure failure);
  // A public share link of one file: the first invitation's "preview_url", which must be an
  // absolute "https" address (anything else fails with the JSON-parsing error, code 4).
  void postPublicParcelWithAssetID(const std::string& assetID, const std::optional<std::string>& fileName,
                                   const std::optional<std::string>& contentType, uint64_t fileSize,
                                   const std::string& accessToken, std::function<void(const mira::platform::URL&)> success,
                                   Failure failure);

  // Cancellations of running transfers; each cancelled task still completes, later, on the main loop.
  void cancelAllPostAssetRequests();
  void cancelPostAssetTaskWithDescription(const std::string& taskDescription);
  void cancelAllPostRequests();
  void cancelGetRequestsForAsset(const std::string& assetID);
  void cancelAllGetRequests();

  // The fields a folder listing asks for.
  static std::string folderListingFields() { return "name, size, content_type, modified, last_pagenum, bookmarks, shared, parent_id"; }
  // `id` as one path segment: everything but the unreserved characters escaped, and "." and ".." too.
  static std::string pathSegment(const std::string& id);

  // Where an upload stages its copy of `fileName`: the uploads folder (made when missing), the name
  // followed by the whole milliseconds since 1970.
  std::string tempFilePath(const std::string& fileName) const;
  void removeTempStreamedFile(const mira::platform::URL& file) const;
  // The MIME type of the path's extension; "" when none is known.
  std::string mimeTypeForPath(const std::string& path) const;

  // The application's own temporary folder (owner only) and the staging and landing folders in it.
  static std::string privateTemporaryDirectory();
  static std::string temporaryUploadDirPath();
  static std::string temporaryDownloadDirPath();

 protected:
  // One request of the shared conventions: the headers are set, the request created and started,
  // the headers removed. `done` gets the answer and its decoding on the main loop.
  using Request = SVServiceRequest;
  using Decoded = SVServiceAnswer;
  // (Replaced by the answer fuzzer, which hands every operation's handler arbitrary answers.)
  virtual std::shared_ptr<mira::net::SessionTask> issue(const Request& request, std::function<void(const Decoded&)> done);
  std::string bearer(const std::string& accessToken) const { return "Bearer " + accessToken; }
  // A failure of the HTTP client as (status, the task's response, error).
  static void failWithResponse(const Failure& failure, const Decoded& d);
  // An accepted answer of the wrong shape.
  static void failWithWrongShape(const Failure& failure);
  // A failure of the HTTP client as (status, the decoded answer body or nothing, error).
  static void failWithBody(const Failure& failure, const Decoded& d);

  // One upload of the pipeline above; `answer` gets the decoded answer of a finished transfer.
  struct Upload {
    std::string method, relativePath, path, accessToken;
    bool accept = true;
    std::optional<std::string> metadataJSON;  // the metadata part, first, when set
    bool reportsProgress = false;
    Progress progress;
    std::optional<std::string> taskDescription;
    bool passReadError = true;
    uint64_t sequence = 0;  // the order of the calls, set by upload()
  };
  // (Replaced by the answer fuzzer, like issue().)
  virtual void upload(Upload upload, std::function<void(const Decoded&)> answer, Failure failure);

 private:
  mira::platform::URL masterURL_;
  std::string clientID_;
  mira::platform::URL apiURL_, downloadURL_, uploadURL_, usersURL_, sendURL_;
  std::unique_ptr<mira::net::HTTPSessionManager> sessionManager_;
  std::unique_ptr<mira::net::HTTPSessionManager> backgroundSessionManager_;
  // Answers that arrive after the client is gone find this expired and change nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  // New-asset uploads in the order they were called, and the one whose progress is reported: a
  // later call keeps the handler even when an earlier one finishes staging after it.
  std::atomic<uint64_t> uploadsCalled_{0};
  uint64_t progressUpload_ = 0;  // main thread only

  void cancelTasks(mira::net::HTTPSessionManager& session, const std::string& method, const std::optional<std::string>& url,
                   const std::optional<std::string>& description);
};

// `relative` (a path without scheme or leading "/") resolved against `base`: the base up to its
// last "/" followed by `relative`.
std::string SVResolveRelative(const mira::platform::URL& base, const std::string& relative);
