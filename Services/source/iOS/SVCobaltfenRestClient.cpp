/*
 * Talks to the cloud document store: it learns the service addresses, queries folders and
 * metadata, moves file contents both ways, changes entries and cancels transfers.
 * getBaseURLsWithSuccess fills the address fields that the other requests build on, so it has to
 * succeed before they can use the addresses the store announced. Queries, changes and downloads
 * run on the default session, uploads on the background session. Plain requests fill a Request and
 * go through issue, while the three uploads describe themselves in a plan that upload carries out
 * in stages on the main loop and a background queue. Callbacks that touch members first check the
 * lifetime_ token, because an answer can arrive after the client is gone.
 */
#include "Services/SVCobaltfenRestClient.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/MultipartBody.h"

using mira::net::HTTPRequestSerializer;
using mira::net::HTTPSessionManager;
using mira::net::SessionConfiguration;
using mira::platform::Error;
using mira::platform::URL;
using mira::platform::Value;

BB_DEFINE_CONSTANTS_CLASS(SVCobaltfenRestClient)
#define BB_CONSTANTS_CLASS SVCobaltfenRestClient
SV_COBALTFEN_REST_CLIENT_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

namespace fs = std::filesystem;

// RemoveLeftovers deletes only what is older than this: an item last written 23 hours ago stays,
// one of 25 hours goes. Younger items may belong to a transfer that is still under way.
constexpr auto kLeftoverAge = std::chrono::hours(24);

// The answer's "id" when it is text.
std::optional<std::string> IdOf(const mira::platform::Value::Dictionary& answer) {
  auto it = answer.find("id");
  if (it == answer.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

// Makes `dir` owner-only; false for a folder someone else owns or others may enter.
bool EnsurePrivateFolder(const std::string& dir) {
  std::error_code ec;
  // The error is not looked at, because the lstat below finds out whether the folder is there.
  fs::create_directories(dir, ec);
  struct stat st {};
  // lstat does not follow links, so a symbolic link lying at this path is refused even when it
  // points to a folder of this user.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // A new folder gets its mode from the umask, often 0755, and is narrowed to 0700 here. An
  // existing folder that already has 0700 is left untouched.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Removes what an earlier run left in `dir` more than a day ago.
void RemoveLeftovers(const std::string& dir) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // An error in the walk itself ends the sweep quietly. Each entry has its own error code, so one
  // item that cannot be read or removed does not stop the rest from being looked at.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    const auto when = it->last_write_time(e);
    if (!e && now - when > kLeftoverAge) fs::remove_all(it->path(), e);
  }
}

std::string SchemeText(const std::string& text) {
  const size_t colon = text.find(':');
  return colon == std::string::npos ? std::string() : text.substr(0, colon);
}

// Takes and returns the configuration by value; both sessions are made through it, so they share
// the client id header, the stall timeout and the certificates file.
SessionConfiguration WithServiceSettings(SessionConfiguration c, const std::string& clientID) {
  c.additionalHeaders.emplace_back(SVServicesConstants::XAPIClientID(), clientID);
  // A transfer the store stops feeding (a download stuck at 0%) ends timed out, with its message.
  c.timeoutIntervalForRequest = static_cast<double>(SVCobaltfenRestClient::stalledTransferTimeoutValue());
  c.trustedCertificatesFile = BBPrefs::shared().get_servicesTrustedCertificatesFile();
  return c;
}

}  // namespace

std::string SVResolveRelative(const URL& base, const std::string& relative) {
  std::string text = base.absoluteString();
  // The query and fragment go first, as a slash inside them would be taken for the last one of the
  // path. When there is neither, find_first_of gives npos and substr keeps the whole text.
  text = text.substr(0, text.find_first_of("?#"));
  const size_t slash = text.rfind('/');
  const size_t authority = text.find("//");
  if (slash == std::string::npos || (authority != std::string::npos && slash <= authority + 1)) return text + "/" + relative;
  return text.substr(0, slash + 1) + relative;
}

SVCobaltfenRestClient::SVCobaltfenRestClient(URL masterURL, std::string clientID)
    : masterURL_(std::move(masterURL)), clientID_(std::move(clientID)) {
  sessionManager_ = std::make_unique<HTTPSessionManager>(
      WithServiceSettings(SessionConfiguration::defaultConfiguration(), clientID_));
  SessionConfiguration background = WithServiceSettings(
      SessionConfiguration::backgroundConfiguration("com.talvo.reader.SVCobaltfenRestClient.backgroundSession"), clientID_);
  // Set for the background session alone, which carries the uploads; the default session keeps the
  // value its configuration came with.
  background.timeoutIntervalForResource = resourceTimeoutValue();
  backgroundSessionManager_ = std::make_unique<HTTPSessionManager>(background);
  // Both sessions decode their answers by the services' one acceptance rule.
  auto decoder = std::make_shared<const QorJSONResponseSerializer>();
  sessionManager_->setResponseSerializer(decoder);
  backgroundSessionManager_->setResponseSerializer(decoder);
  // What an earlier run staged or landed and never moved on is removed after a day.
  for (const std::string& dir : {temporaryUploadDirPath(), temporaryDownloadDirPath()})
    if (EnsurePrivateFolder(dir)) RemoveLeftovers(dir);
}

std::string SVCobaltfenRestClient::privateTemporaryDirectory() {
  // The user id in the name gives each user a folder of their own where the temporary directory is
  // shared: user 501 gets "mira-501". EnsurePrivateFolder would refuse a folder that belongs to
  // another user.
  return mira::platform::FileManager::temporaryDirectory() + "/mira-" + std::to_string(::getuid());
}

std::string SVCobaltfenRestClient::temporaryUploadDirPath() {
  return privateTemporaryDirectory() + "/" + cobaltFenTempUploadsPath();
}

std::string SVCobaltfenRestClient::temporaryDownloadDirPath() {
  return privateTemporaryDirectory() + "/" + cobaltFenTempDownloadsPath();
}

std::string SVCobaltfenRestClient::tempFilePath(const std::string& fileName) const {
  const std::string dir = temporaryUploadDirPath();
  // The outer folder comes first. Creating the inner one would create the outer one too, but with
  // the mode left to the umask instead of 0700.
  EnsurePrivateFolder(privateTemporaryDirectory());
  EnsurePrivateFolder(dir);  // a failure shows when the copy is written
  // Only a name is made here, no file. Two calls in the same millisecond can get the same name,
  // which StageBody resolves when it creates the file.
  return dir + "/" + NSString_NSPathUtilities_BuildingBlocks::stringByAppendingCurrentIntegralTimeStamp(fileName);
}

void SVCobaltfenRestClient::removeTempStreamedFile(const URL& file) const {
  // The path of a remote address could happen to name a local file, so only file URLs are acted
  // on. A file that is already gone is no error.
  if (!file.isFileURL()) return;
  std::error_code ec;
  fs::remove(file.path(), ec);
}

std::string SVCobaltfenRestClient::mimeTypeForPath(const std::string& path) const {
  return NSFileManager_BuildingBlocks::mimeTypeForPath(path).value_or("");
}

std::shared_ptr<mira::net::SessionTask> SVCobaltfenRestClient::issue(const Request& request,
                                                                     std::function<void(const Decoded&)> done) {
  return SVIssueServiceRequest(request, std::move(done));
}

std::optional<SVCobaltfenRestClient::ServiceAddresses> SVCobaltfenRestClient::serviceAddressesFromAnswer(
    const std::optional<Value>& answer) {
  const Value::Dictionary* members = answer ? answer->asDictionary() : nullptr;
  if (!members) return std::nullopt;
  // All or nothing: one missing, non-text or non-https member rejects the whole answer, so the
  // client never works with addresses taken from half an answer.
  URL found[6];
  // The names and the ServiceAddresses initialiser at the end are matched by position alone. A
  // member added or moved in one has to move in the other, or a service gets another one's
  // address.
  const char* names[6] = {"api", "upload", "download", "kys", "users", "send_api"};
  for (int i = 0; i < 6; ++i) {
    auto it = members->find(names[i]);
    const std::string* text = it == members->end() ? nullptr : it->second.asString();
    std::optional<URL> url = text ? URL::URLWithString(*text) : std::nullopt;
    // The scheme compared as written: exactly "https", and a host to go with it.
    if (!url || SchemeText(*text) != Https() || url->host().empty()) return std::nullopt;
    found[i] = *url;
  }
  return ServiceAddresses{found[0], found[1], found[2], found[3], found[4], found[5]};
}

void SVCobaltfenRestClient::getBaseURLsWithSuccess(std::function<void(const URL&)> success,
                                                   std::function<void(const Error&)> failure) {
  Request request;
  request.session = sessionManager_.get();
  request.url = SVResolveRelative(masterURL_, "base_uris");
  request.headers = {{"Accept", acceptHeaderValue()}};
  // A weak reference to the client's token: it expires with the client and tells the callback
  // whether `this` may still be used, without keeping the client alive.
  std::weak_ptr<int> alive = lifetime_;
  issue(request, [this, alive, success, failure](const Decoded& d) {
    // An error is passed on before the lifetime check because it needs only captured values. After
    // that check a vanished client ends the call with neither callback.
    if (d.error) {
      if (failure) failure(*d.error);
      return;
    }
    if (alive.expired()) return;
    std::optional<ServiceAddresses> found = serviceAddressesFromAnswer(d.object);
    if (!found) {
      if (failure) failure(sv::JSONParsingError());
      return;
    }
    // Assigned only once all the addresses have passed, so a failed or malformed answer leaves the
    // earlier ones in force. The identity address is not kept here but handed to the caller.
    apiURL_ = found->api;
    uploadURL_ = found->upload;
    downloadURL_ = found->download;
    usersURL_ = found->users;
    sendURL_ = found->send;
    if (success) success(found->identity);
  });
}

// --- folder and asset queries ------------------------------------------------------------------

std::string SVCobaltfenRestClient::pathSegment(const std::string& id) {
  // As path segments, "." and ".." mean the current and the parent folder and would change which
  // resource the address names. Percent-encoding leaves dots as they are, so these two ids are
  // spelled out by hand.
  if (id == "." || id == "..") return id == "." ? "%2E" : "%2E%2E";
  return mira::net::PercentEncodeQueryComponent(id);
}

void SVCobaltfenRestClient::failWithResponse(const Failure& failure, const Decoded& d) {
  // Hands over the raw response next to the status and error; failWithBody passes the decoded JSON
  // in its place.
  if (failure) failure(d.response.statusCode, AnswerObject(d.response), d.error);
}

void SVCobaltfenRestClient::failWithWrongShape(const Failure& failure) {
  // For an exchange that went through but whose answer has the wrong form. Status 0 keeps callers
  // from reading it as an HTTP failure; the parsing error says what happened.
  if (failure) failure(0, AnswerObject(), sv::JSONParsingError());
}

void SVCobaltfenRestClient::getRootIDForAccessToken(const std::string& accessToken,
                                                    std::function<void(const std::optional<std::string>&)> success,
                                                    Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.url = apiURL_.absoluteString() + "root";
  request.headers = {{"Authorization", bearer(accessToken)}, {"Accept", acceptHeaderValue()}};
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    const Value::Dictionary* answer = d.object ? d.object->asDictionary() : nullptr;
    if (!answer) return failWithWrongShape(failure);
    // An object without a text id still counts as success, with nullopt, so the caller has to
    // check the value.
    if (success) success(IdOf(*answer));
  });
}

void SVCobaltfenRestClient::getSystemFoldersForAccessToken(const std::optional<std::string>& accessToken,
                                                           std::function<void(const Value&)> success, Failure failure) {
  // Without a token nothing is sent, and the failure runs before this method returns. Callers must
  // be ready for a callback during the call itself.
  if (!accessToken) {
    if (failure) failure(0, AnswerObject(), sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure()));
    return;
  }
  Request request;
  request.session = sessionManager_.get();
  request.url = apiURL_.absoluteString() + "system_folders";
  request.headers = {{"Authorization", bearer(*accessToken)}, {"Accept", acceptHeaderValue()}};
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    if (!d.object || !d.object->asDictionary()) {
      // Unlike failWithWrongShape, this passes no error at all: the caller sees status 0 and
      // nullopt.
      if (failure) failure(0, AnswerObject(), std::nullopt);
      return;
    }
    if (success) success(*d.object);
  });
}

void SVCobaltfenRestClient::listFolder(
    const std::string& folderID, const std::string& accessToken, const std::optional<std::string>& etag,
    std::function<void(const std::optional<Value>&, const std::optional<std::string>&)> success, Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.url = apiURL_.absoluteString() + "folders/" + pathSegment(folderID);
  Value::Dictionary query;
  query["metadata"] = Value(folderListingFields());
  request.parameters = Value(std::move(query));
  request.headers = {{"Authorization", bearer(accessToken)}, {"Accept", acceptHeaderValue()}};
  // With a tag from an earlier listing the store may answer that nothing changed instead of
  // sending the listing again; that answer is handled at the end of the callback.
  if (etag) request.headers.emplace_back("If-None-Match", *etag);
  issue(request, [success, failure, etag](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    if (d.object && d.object->asDictionary()) {
      std::optional<std::string> tag;
      // Header names do not depend on case, so "ETag", "Etag" and "etag" all match. The first
      // match counts; without one the caller gets a listing with no tag and cannot make the next
      // request conditional.
      for (const auto& [name, value] : d.response.headers)
        if (name.size() == 4 && ::strncasecmp(name.c_str(), "Etag", 4) == 0) {
          tag = value;
          break;
        }
      if (success) success(d.object, tag);
      return;
    }
    // The unchanged answer has no listing. Success then gets nullopt together with the tag the
    // caller sent, meaning that its stored listing still holds. The status reaches this point only
    // because the decoder reported no error for it, so the decoder's acceptance rule and this test
    // depend on each other.
    if (d.response.statusCode == noChangeInFolderContentsCode()) {
      if (success) success(std::nullopt, etag);
      return;
    }
    failWithWrongShape(failure);
  });
}

void SVCobaltfenRestClient::getMetadata(const Value& fields, const std::vector<std::string>& assetIDs,
                                        const std::string& accessToken, std::function<void(const Value&)> success,
                                        Failure failure) {
  // An empty id list is answered at once with an empty array and no request, and success runs
  // before this method returns.
  if (assetIDs.empty()) {
    if (success) success(Value(Value::Array{}));
    return;
  }
  Value::Array ids;
  for (const std::string& id : assetIDs) ids.emplace_back(id);
  // The body is built from the inside out. For the ids a and b, "q" holds "object_id", which holds
  // "$in" with the array of both, and "metadata" lists the fields wanted for each match.
  Value::Dictionary in, objectID, body;
  in["$in"] = Value(std::move(ids));
  objectID["object_id"] = Value(std::move(in));
  body["metadata"] = fields;
  body["q"] = Value(std::move(objectID));
  postSearchWithJSONQuery(Value(std::move(body)), accessToken, std::move(success), std::move(failure));
}

void SVCobaltfenRestClient::getRootedForAsset(const std::string& assetID, const std::string& accessToken,
                                              std::function<void(bool)> success, Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.url = SVResolveRelative(apiURL_, "assets/" + pathSegment(assetID) + "/rooted");
  request.headers = {{"Authorization", bearer(accessToken)}, {"Accept", acceptHeaderValue()}};
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    const Value rooted = d.object ? (*d.object)["rooted"] : Value();
    // A missing or non-number member is a failure rather than NO, so the caller never takes a
    // malformed answer for "not rooted". Of the numbers, 0 gives NO and the others YES.
    if (!rooted.isNumber()) return failWithWrongShape(failure);
    if (success) success(rooted.numberValue().value_or(0) != 0);
  });
}

void SVCobaltfenRestClient::putRootedForAsset(const std::string& assetID, bool isRooted, const std::string& accessToken,
                                              std::function<void(const std::optional<std::string>&)> success,
                                              Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.method = "PUT";
  request.url = SVResolveRelative(apiURL_, "assets/" + pathSegment(assetID) + "/rooted");
  request.headers = {{"Authorization", bearer(accessToken)}, {"Content-Type", contentTypeHeaderValue()}};
  Value::Dictionary body;
  body["rooted"] = Value(isRooted);
  request.jsonBody = Value(std::move(body));
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    const Value renamed = d.object ? (*d.object)["renamed_to"] : Value();
    // Stays nullopt when the store reports no new name; that is a normal success. A name here
    // tells the caller that the store now lists the file under it.
    std::optional<std::string> name;
    if (renamed.asString()) name = *renamed.asString();
    if (success) success(name);
  });
}

void SVCobaltfenRestClient::getUsersAnonCohortsWithSuccess(std::function<void(const std::optional<Value>&)> success,
                                                           Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.url = SVResolveRelative(usersURL_, "users/anon/cohorts");
  request.headers = {{"Accept", acceptHeaderValue()}};
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    // An answer that is not an object still ends in success, with nullopt, so this call fails only
    // on an error from the exchange or the decoder.
    std::optional<Value> answer;
    if (d.object && d.object->asDictionary()) answer = d.object;
    if (success) success(answer);
  });
}

void SVCobaltfenRestClient::postSearchWithJSONQuery(const Value& query, const std::string& accessToken,
                                                    std::function<void(const Value&)> success, Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.method = "POST";
  request.url = SVResolveRelative(apiURL_, "search");
  request.headers = {{"Authorization", bearer(accessToken)}, {"Accept", acceptHeaderValue()}};
  request.jsonBody = query;
  request.requestContentType = contentTypeHeaderValue();
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) {
      if (failure) failure(d.response.statusCode, d.object ? AnswerObject(*d.object) : AnswerObject(), d.error);
      return;
    }
    // "results" has to be an array, but it may be empty: a search without matches is a success.
    // getMetadata relies on this method too and gets the same array.
    const Value results = d.object ? (*d.object)["results"] : Value();
    if (!results.asArray()) return failWithWrongShape(failure);
    if (success) success(results);
  });
}

// --- downloads ---------------------------------------------------------------------------------

void SVCobaltfenRestClient::getDownloadTokenForAccessToken(const std::string& accessToken,
                                                           std::function<void(const std::optional<std::string>&)> success,
                                                           Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.url = apiURL_.absoluteString() + "session/download_token";
  request.headers = {{"Authorization", bearer(accessToken)}, {"Accept", acceptHeaderValue()}};
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    if (!d.object || !d.object->asDictionary()) return failWithWrongShape(failure);
    const Value token = (*d.object)["download_token"];
    // An object without a text token ends in success with nullopt; the caller has to check before
    // passing the token to getAsset.
    std::optional<std::string> text;
    if (token.asString()) text = *token.asString();
    if (success) success(text);
  });
}

namespace {

// Moves `from` to `to`, replacing a file there; false when it could not.
bool MoveReplacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Within one file system the rename replaces the destination in a single step, so a reader finds
  // either the old file or the new one.
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Another file system: copy beside the destination, then rename over it, so the destination is
  // either the old file or the whole new one.
  const fs::path beside = to.parent_path() / ("." + to.filename().string() + ".part");
  // For "/docs/a.pdf" the copy goes to "/docs/.a.pdf.part". Being in the destination's own folder,
  // it is on the same file system, which the second rename needs. A part file left by an
  // interrupted move is overwritten.
  fs::copy_file(from, beside, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(beside, to, ec);
  std::error_code ignored;
  if (ec) fs::remove(beside, ignored);
  fs::remove(from, ignored);
  return !ec;
}

}  // namespace

void SVCobaltfenRestClient::getAsset(const std::string& assetID, const std::string& path, Progress progress,
                                     const std::string& downloadToken, const std::string&, std::function<void()> success,
                                     Failure failure) {
  HTTPSessionManager& session = *sessionManager_;
  // The download token is set on the serializer that the whole session shares, only for the moment
  // this request is built. It is cleared again below, so that later requests of the session do not
  // carry it.
  session.requestSerializer().setValueForHTTPHeaderField("Download " + downloadToken, "Authorization");
  std::optional<mira::net::URLRequest> request =
      session.requestSerializer().requestWithMethod("GET", SVResolveRelative(downloadURL_, "assets/" + pathSegment(assetID)));
  auto task = session.downloadTask(std::move(*request), [path, success, failure](const mira::net::HTTPResponse& r,
                                                                                const std::string& file,
                                                                                const std::optional<Error>& error) {
    // A cancelled download ends silently: neither callback runs, so whoever cancels it has to tidy
    // up its own state.
    if (error && error->code == mira::net::kURLErrorCancelled && error->domain == mira::net::kURLErrorDomain) return;
    if (error) {
      if (failure) failure(r.statusCode, AnswerObject(r), error);
      return;
    }
    std::error_code ec;
    // A download lands in a file whatever the status, so an error page would otherwise be stored
    // as the document. The bounds are the ones the decoder class publishes, which keeps downloads
    // and queries to one rule.
    if (r.statusCode < QorJSONResponseSerializer::kFirstAcceptedStatus ||
        r.statusCode > QorJSONResponseSerializer::kLastAcceptedStatus) {
      fs::remove(file, ec);
      // The serializer is asked only for its error. The file has just been deleted, so the copy it
      // gets names no body file and the verdict rests on the status and headers.
      mira::net::HTTPResponse headersOnly = r;
      headersOnly.bodyFile.clear();
      if (failure) failure(r.statusCode, AnswerObject(r), QorJSONResponseSerializer::serializer().responseObjectForResponse(headersOnly).error);
      return;
    }
    // An accepted status without a file leaves nothing to move; the caller gets the real status
    // but no error object.
    if (file.empty()) {
      if (failure) failure(r.statusCode, AnswerObject(r), std::nullopt);
      return;
    }
    // Landed in the downloads folder first, then moved into place.
    const std::string landingDir = temporaryDownloadDirPath();
    EnsurePrivateFolder(privateTemporaryDirectory());
    EnsurePrivateFolder(landingDir);
    fs::path landed = fs::path(landingDir) / fs::path(file).filename();
    // An earlier download that stopped between landing and moving may have left a file of this
    // name.
    fs::remove(landed, ec);
    if (!MoveReplacing(file, landed)) landed = file;
    const fs::path destination(path);
    if (!fs::exists(destination, ec) && destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
    MoveReplacing(landed, destination);  // the caller is told once the move was tried
    if (success) success();
  });
  // The request has its own copy of the header by now, so clearing it here does not affect the
  // download just started.
  session.requestSerializer().setValueForHTTPHeaderField(std::nullopt, "Authorization");
  if (progress) {
    const uint64_t mine = task->taskIdentifier();
    // The block is set on the session, not on the task, so it compares the task id and ignores the
    // bytes of other downloads.
    session.setDownloadTaskDidWriteDataBlock([mine, progress](uint64_t id, int64_t bytes, int64_t written, int64_t expected) {
      if (id == mine) progress(static_cast<uint32_t>(bytes), written, expected);
    });
  }
}

// --- uploads -----------------------------------------------------------------------------------

namespace {

// An open descriptor, closed with its last owner.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same number twice, and the second close could hit a file that was
  // opened in between. Sharing goes through shared_ptr instead.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Turns an errno value into an error with the system's own message, such as the one for ENOENT
// when the file to upload is missing.
Error PosixError(int code) {
  Value::Dictionary info;
  info["NSLocalizedDescription"] = Value(std::string(std::strerror(code)));
  return Error{mira::platform::FileManager::kErrorDomain, code, Value(std::move(info))};
}

// Writes the body into a new private file at `staging` (or beside it, "-1", "-2"..., when another
// upload of the same name took that path in the same millisecond); the path written, or nullopt (and
// nothing left behind) when it could not be.
std::optional<std::string> StageBody(const mira::net::MultipartBody& body, const std::string& staging) {
  std::string path = staging;
  int out = -1;
  // At most 100 names are tried: first the given one, then "-1" after the first collision, and
  // "-99" as the last. Each failed try prepares the next name.
  for (int n = 1; out < 0 && n <= 100; ++n) {
    // O_EXCL makes the creation fail if anything already lies at the path, a symbolic link
    // included, so a body never overwrites another upload's file. Mode 0600 keeps the copy
    // readable for its owner only.
    out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Only a taken name is worth another try. A full disk or a missing folder would fail under
    // every name.
    if (out < 0 && errno != EEXIST) return std::nullopt;
    if (out < 0) path = staging + "-" + std::to_string(n);
  }
  if (out < 0) return std::nullopt;
  bool written = body.writeTo(out);
  // Write errors can show up as late as fsync or close, so both results count. Both calls run even
  // after a failed write, which also makes sure that the descriptor is closed.
  if (::fsync(out) != 0) written = false;
  if (::close(out) != 0) written = false;
  if (!written) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

}  // namespace

void SVCobaltfenRestClient::failWithBody(const Failure& failure, const Decoded& d) {
  // Passes the decoded answer, when there is one, so the caller can read what the store said about
  // the failure, such as a name that is already taken.
  if (failure) failure(d.response.statusCode, d.object ? AnswerObject(*d.object) : AnswerObject(), d.error);
}

void SVCobaltfenRestClient::upload(Upload plan, std::function<void(const Decoded&)> answer, Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  // Numbered when upload is called, not when the transfer starts, because staging can finish in
  // another order. The progress choice below compares these numbers.
  plan.sequence = ++uploadsCalled_;
  // Queued even when called on the main thread; the queued work does not keep the client alive.
  mira::platform::MainQueue::async([this, alive, plan = std::move(plan), answer, failure]() mutable {
    if (alive.expired()) {
      if (failure) failure(0, AnswerObject(), std::nullopt);
      return;
    }
    // The descriptor is opened once and shared with the staging step. The checks, the body and the
    // copy therefore all concern the same file, even if the path is renamed or replaced meanwhile.
    auto source = std::make_shared<Descriptor>(::open(plan.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    int problem = source->fd < 0 ? errno : 0;
    // A folder can be opened for reading too, so a successful open is not enough. A folder gives
    // EISDIR; other non-regular files, such as a pipe, and a failed fstat give EINVAL.
    if (!problem && (::fstat(source->fd, &st) != 0 || !S_ISREG(st.st_mode))) problem = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (problem) {
      // Whether the caller learns why the file could not be read is up to the plan; otherwise it
      // gets status 0 with no error.
      if (failure) failure(0, AnswerObject(), plan.passReadError ? std::optional<Error>(PosixError(problem)) : std::nullopt);
      return;
    }
    const std::string fileName = fs::path(plan.path).filename().string();
    mira::net::MultipartBody body;
    // Only a plan with metadata has this part, and it goes ahead of the file. The PUT and
    // unmanaged uploads send the file part alone.
    if (plan.metadataJSON) body.addPart("metadata", contentTypeHeaderValue(), *plan.metadataJSON);
    body.addFileFromDescriptor("file", fileName, mimeTypeForPath(plan.path), source->fd);

    // The request copies the encoder's headers as it is built; they leave the encoder at once.
    HTTPSessionManager& session = *backgroundSessionManager_;
    HTTPRequestSerializer& encoder = session.requestSerializer();
    encoder.setValueForHTTPHeaderField(bearer(plan.accessToken), "Authorization");
    if (plan.accept) encoder.setValueForHTTPHeaderField(acceptHeaderValue(), "Accept");
    std::optional<mira::net::URLRequest> request =
        encoder.requestWithMethod(plan.method, SVResolveRelative(uploadURL_, plan.relativePath));
    encoder.setValueForHTTPHeaderField(std::nullopt, "Authorization");
    if (plan.accept) encoder.setValueForHTTPHeaderField(std::nullopt, "Accept");
    if (!request) {
      if (failure) failure(0, AnswerObject(), std::nullopt);
      return;
    }
    // The multipart type carries the boundary that separates the parts, and the store cannot split
    // the body without it. Any type the serializer put in is removed first, in whatever case its
    // name is written.
    std::erase_if(request->headers, [](const auto& h) { return ::strcasecmp(h.first.c_str(), "Content-Type") == 0; });
    request->setValueForHTTPHeaderField(body.contentType(), "Content-Type");

    const std::string staging = tempFilePath(fileName);
    auto staged = [this, alive, plan, answer, failure, request = std::move(*request)](const std::optional<std::string>& written) mutable {
      // The client may have gone while the body was being staged. The written copy is deleted
      // here, since no transfer will start whose end would remove it.
      if (!written || alive.expired()) {
        if (written) ::unlink(written->c_str());
        if (failure) failure(0, AnswerObject(), std::nullopt);
        return;
      }
      const std::string staging = *written;
      HTTPSessionManager& background = *backgroundSessionManager_;
      // The handler and the name are in place before the first byte goes out.
      auto beforeStart = [this, &background, &plan](mira::net::SessionTask& task) {
        // The session has one progress block, and it goes to the upload called last. Say upload 1
        // is large and upload 2 small: 2 is staged first and sets progressUpload_ to 2, and when 1
        // is ready, 1 > 2 is false, so it does not take the reports away from 2.
        if (plan.reportsProgress && plan.sequence > progressUpload_) {
          progressUpload_ = plan.sequence;
          const uint64_t mine = task.taskIdentifier();
          Progress progress = plan.progress;
          background.setTaskDidSendBodyDataBlock([mine, progress](uint64_t id, int64_t bytes, int64_t sent, int64_t expected) {
            // The callback may be empty. Such an upload still takes the block over, and nothing is
            // reported for it.
            if (id == mine && progress) progress(static_cast<uint32_t>(bytes), sent, expected);
          });
        }
        if (plan.taskDescription) task.setTaskDescription(*plan.taskDescription);
      };
      // beforeStart refers to plan by reference, so uploadTask has to call it before it returns.
      // The completion handler instead owns copies of all it needs, the decoder included, and can
      // run after the client is gone.
      background.uploadTask(
          std::move(request), staging,
          [alive, staging, answer, failure, decoder = background.responseSerializer()](const mira::net::HTTPResponse& r,
                                                                                        const std::optional<Error>& error) {
            ::unlink(staging.c_str());  // however the transfer ended
            // This also holds for a transfer that went through: the store may have the file
            // although the caller is told failure with status 0.
            if (alive.expired()) {
              if (failure) failure(0, AnswerObject(), std::nullopt);
              return;
            }
            Decoded d;
            d.response = r;
            // The answer is decoded even after a transport error, so that whatever the store did
            // send can go along with the failure.
            mira::net::HTTPResponseSerializer::Result result = decoder->responseObjectForResponse(r);
            d.object = std::move(result.responseObject);
            // The transport's error takes precedence; the decoder's counts only when the transfer
            // itself ended well.
            d.error = error ? error : std::move(result.error);
            if (d.error) return failWithBody(failure, d);
            answer(d);
          },
          beforeStart);
    };
    // Staged in the background; the transfer starts back on the main loop.
    mira::platform::GlobalQueue::async([body = std::move(body), source, staging, staged = std::move(staged)]() mutable {
      // This step can take long for a large file and uses no member of the client. The captured
      // source keeps the descriptor open until the body has been written.
      std::optional<std::string> written = StageBody(body, staging);
      // The continuation uses the client's members and starts the task, so it goes back to the
      // main loop, the same place where the first half ran.
      mira::platform::MainQueue::async([written = std::move(written), staged = std::move(staged)]() mutable { staged(written); });
    });
  });
}

void SVCobaltfenRestClient::postAssetFromPath(
    const std::string& path, const std::string& parentID, const std::optional<Value>& lastViewedPage,
    const std::string& /*userBookmarksJSONString: kept locally, never sent*/, const std::optional<std::string>& taskDescription,
    Progress progress, const std::string& accessToken,
    std::function<void(const std::optional<std::string>&, const std::optional<std::string>&)> success, Failure failure) {
  Value::Dictionary record;
  record[SVCobaltfenFileMetadata::nameKey()] = Value(fs::path(path).filename().string());
  record[SVCobaltfenFileMetadata::parentIDKey()] = Value(parentID);
  // When the name is taken in the folder, the store is asked to choose another one, which then
  // arrives as "renamed_to" in the second argument of success.
  record["on_dup_name"] = Value("auto_rename");
  // -1 stands for an unknown last page and is not sent, and neither is a value that is not a
  // number. Page 0 is sent.
  if (lastViewedPage && lastViewedPage->isNumber() && lastViewedPage->numberValue().value_or(-1) != -1)
    record[SVCobaltfenFileMetadata::lastPageNumKey()] = *lastViewedPage;
  Upload plan;
  plan.method = "POST";
  plan.relativePath = "assets";
  plan.path = path;
  plan.accessToken = accessToken;
  plan.metadataJSON = mira::platform::JSONStringFromValue(Value(std::move(record)), true);
  plan.reportsProgress = true;
  plan.progress = std::move(progress);
  plan.taskDescription = taskDescription;
  upload(std::move(plan),
         [success, failure](const Decoded& d) {
           const Value::Dictionary* answer = d.object ? d.object->asDictionary() : nullptr;
           // Only an answer that is not an object fails. A missing "id" or "renamed_to" reaches
           // success as nullopt, so the caller has to check the id before using it.
           if (!answer) return failWithWrongShape(failure);
           auto text = [answer](const char* key) -> std::optional<std::string> {
             auto it = answer->find(key);
             if (it == answer->end() || !it->second.asString()) return std::nullopt;
             return *it->second.asString();
           };
           if (success) success(text("id"), text("renamed_to"));
         },
         failure);
}

void SVCobaltfenRestClient::putAsset(const std::string& assetID, const std::string& path, int32_t lastViewedPage,
                                     const std::string& /*userBookmarksJSONString: never sent*/, const std::string& accessToken,
                                     std::function<void()> success, Failure failure) {
  // Replaces the content of an existing asset in two requests, the file first and then its last
  // page. Success comes only after both. A failure can therefore also mean that the new content is
  // stored and only the page was not.
  Upload plan;
  plan.method = "PUT";
  plan.relativePath = "assets/" + pathSegment(assetID);
  plan.path = path;
  plan.accessToken = accessToken;
  plan.accept = false;
  std::weak_ptr<int> alive = lifetime_;
  upload(std::move(plan),
         [this, alive, assetID, lastViewedPage, accessToken, success, failure](const Decoded&) {
           // The second request needs the client's session and addresses. If the client is gone,
           // the page is not sent and the call ends as a failure although the content was
           // accepted.
           if (alive.expired()) {
             if (failure) failure(0, AnswerObject(), std::nullopt);
             return;
           }
           // The content went through; the last viewed page follows, and its outcome is the caller's.
           putMetadataWithKey(SVCobaltfenFileMetadata::lastPageNumKey(), assetID, false, Value(static_cast<int64_t>(lastViewedPage)),
                              false, accessToken,
                              [success](const std::optional<std::string>&) {
                                if (success) success();
                              },
                              failure);
         },
         failure);
}

void SVCobaltfenRestClient::postUnmanagedFile(const std::string& path, const std::string& accessToken,
                                              std::function<void(const std::string&)> success, Failure failure) {
  Upload plan;
  plan.method = "POST";
  plan.relativePath = "unmanaged";
  plan.path = path;
  plan.accessToken = accessToken;
  // A file that cannot be read is reported here with no error object, unlike in the two asset
  // uploads.
  plan.passReadError = false;
  upload(std::move(plan),
         [success, failure](const Decoded& d) {
           const Value id = d.object ? (*d.object)["sc_id"] : Value();
           // The id is the whole result of this upload, so an answer without it is a failure,
           // while postAssetFromPath lets a missing id through.
           if (!id.asString()) return failWithWrongShape(failure);
           if (success) success(*id.asString());
         },
         failure);
}

// --- changes -----------------------------------------------------------------------------------

void SVCobaltfenRestClient::deleteAsset(const std::string& assetID, bool isFolder, const std::string& accessToken,
                                        std::function<void()> success, Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.method = "DELETE";
  // Folders and files live under separate paths, so isFolder has to match what the id names.
  // putMetadataWithKey chooses its path in the same way.
  request.url = SVResolveRelative(apiURL_, (isFolder ? "folders/" : "assets/") + pathSegment(assetID));
  request.headers = {{"Authorization", bearer(accessToken)}};
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    // The answer's body is not looked at: no error is enough for success.
    if (success) success();
  });
}

void SVCobaltfenRestClient::postFolderWithName(const std::string& name, const std::string& parentID,
                                               const std::string& accessToken,
                                               std::function<void(const std::optional<std::string>&)> success,
                                               Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.method = "POST";
  // The address names the parent; the new folder's own name travels in the body.
  request.url = SVResolveRelative(apiURL_, "folders/" + pathSegment(parentID));
  request.headers = {{"Authorization", bearer(accessToken)},
                     {"Content-Type", contentTypeHeaderValue()},
                     {"Accept", acceptHeaderValue()}};
  Value::Dictionary body;
  body["name"] = Value(name);
  // A name that is taken makes the request fail, whereas an uploaded file is renamed. The decoded
  // answer goes to failure, where the caller can tell this case from others.
  body["on_dup_name"] = Value("error");
  request.jsonBody = Value(std::move(body));
  issue(request, [success, failure](const Decoded& d) {
    if (d.error) return failWithBody(failure, d);
    const Value::Dictionary* answer = d.object ? d.object->asDictionary() : nullptr;
    if (!answer) return failWithWrongShape(failure);
    if (success) success(IdOf(*answer));
  });
}

void SVCobaltfenRestClient::putMetadataWithKey(const std::string& key, const std::string& assetID, bool isFolder,
                                               const Value& value, bool allowAutoRename, const std::string& accessToken,
                                               std::function<void(const std::optional<std::string>&)> success,
                                               Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.method = "PUT";
  // For the asset a1 and the key "name" the path is "assets/a1/metadata/name".
  request.url = SVResolveRelative(apiURL_, (isFolder ? "folders/" : "assets/") + pathSegment(assetID) + "/metadata/" +
                                               pathSegment(key));
  request.headers = {{"Authorization", bearer(accessToken)}};
  Value::Dictionary body;
  body["value"] = value;
  body["on_dup_name"] = Value(allowAutoRename ? "auto_rename" : "error");
  request.jsonBody = Value(std::move(body));
  request.requestContentType = contentTypeHeaderValue();
  issue(request, [value, allowAutoRename, success, failure](const Decoded& d) {
    if (d.error) return failWithBody(failure, d);
    std::optional<std::string> result;
    // With renaming allowed, the caller gets the name now in force: sending "Plan" gives the
    // store's "renamed_to" if there is one, otherwise "Plan" itself. A value that is not text
    // gives nullopt, and so does every call without renaming, such as the page update of putAsset.
    if (allowAutoRename) {
      const Value renamed = d.object ? (*d.object)["renamed_to"] : Value();
      if (renamed.asString()) result = *renamed.asString();
      else if (value.asString()) result = *value.asString();
    }
    if (success) success(result);
  });
}

void SVCobaltfenRestClient::postPublicParcelWithAssetID(const std::string& assetID, const std::optional<std::string>& fileName,
                                                        const std::optional<std::string>& contentType, uint64_t fileSize,
                                                        const std::string& accessToken,
                                                        std::function<void(const URL&)> success, Failure failure) {
  Request request;
  request.session = sessionManager_.get();
  request.method = "POST";
  request.url = sendURL_.absoluteString() + "parcels";
  request.headers = {{"Authorization", bearer(accessToken)},
                     {"Content-Type", "application/json; charset=UTF-8"},
                     {"Accept", acceptHeaderValue()}};
  Value::Dictionary file;
  file["id"] = Value(assetID);
  // An unknown name or content type is sent as an explicit null, so the member is present in
  // either case.
  file["name"] = fileName ? Value(*fileName) : Value();
  // JSON integers are held signed here. Without the cap a size above INT64_MAX would turn negative
  // in the cast.
  file["size"] = Value(static_cast<int64_t>(std::min<uint64_t>(fileSize, INT64_MAX)));
  file["content_type"] = contentType ? Value(*contentType) : Value();
  Value::Dictionary body;
  body["files"] = Value(Value::Array{Value(std::move(file))});
  body["recipients"] = Value(Value::Array{Value("PARCEL_PUBLIC_SHARING")});
  body["email_subject"] = Value("");
  request.jsonBody = Value(std::move(body));
  // Copied so that the callback does not need the client: the link can still be delivered after
  // the client is gone.
  const std::string https = Https();
  issue(request, [https, success, failure](const Decoded& d) {
    if (d.error) return failWithBody(failure, d);
    const Value invitations = d.object ? (*d.object)["parcel"]["invitations"] : Value();
    const Value::Array* list = invitations.asArray();
    // Only the first invitation is used, which fits the single recipient sent above. An empty or
    // missing list gives a null value, which ends as a wrong shape below.
    const Value link = list && !list->empty() ? (*list)[0]["preview_url"] : Value();
    // Only an absolute https address with a host is a share link.
    std::optional<URL> url = link.asString() ? URL::URLWithString(*link.asString()) : std::nullopt;
    // The order of the tests matters: url is set only when link holds text, so the scheme test,
    // which reads that text, is not reached without it.
    if (!url || SchemeText(*link.asString()) != https || url->host().empty()) return failWithWrongShape(failure);
    if (success) success(*url);
  });
}

// --- cancellation ------------------------------------------------------------------------------

void SVCobaltfenRestClient::cancelTasks(HTTPSessionManager& session, const std::string& method,
                                        const std::optional<std::string>& url, const std::optional<std::string>& description) {
  // A task has to pass every filter given; a filter left out lets all tasks through. The method is
  // always compared.
  for (const std::shared_ptr<mira::net::SessionTask>& task : session.tasks()) {
    const mira::net::URLRequest& request = task->originalRequest();
    if (request.method != method) continue;
    // The full address text is compared, so callers must build it exactly as the request did. It
    // uses the addresses in force now: a task started before getBaseURLsWithSuccess stored
    // different ones no longer matches.
    if (url && request.url != *url) continue;
    if (description && task->taskDescription() != *description) continue;
    task->cancel();
  }
}

void SVCobaltfenRestClient::cancelAllPostAssetRequests() {
  // Both the method and the address narrow this down: the content uploads of putAsset run on the
  // same session but use PUT and an address that ends in the asset id, so they go on.
  cancelTasks(*backgroundSessionManager_, "POST", SVResolveRelative(uploadURL_, "assets"), std::nullopt);
}

void SVCobaltfenRestClient::cancelPostAssetTaskWithDescription(const std::string& taskDescription) {
  // The description is the one given to postAssetFromPath, which is attached before the transfer
  // starts. Uploads that share a description are all cancelled.
  cancelTasks(*backgroundSessionManager_, "POST", SVResolveRelative(uploadURL_, "assets"), taskDescription);
}

void SVCobaltfenRestClient::cancelAllPostRequests() {
  // Covers the two kinds of POST upload. Searches, new folders and parcels are POST requests too,
  // but they run on the default session and are not touched.
  cancelAllPostAssetRequests();
  cancelTasks(*backgroundSessionManager_, "POST", SVResolveRelative(uploadURL_, "unmanaged"), std::nullopt);
}

void SVCobaltfenRestClient::cancelGetRequestsForAsset(const std::string& assetID) {
  // The same address getAsset builds, so every download of this asset stops, each without a
  // callback. The asset's rooted query has a longer path and does not match.
  cancelTasks(*sessionManager_, "GET", SVResolveRelative(downloadURL_, "assets/" + pathSegment(assetID)), std::nullopt);
}

// Without an address filter this stops the queries on the default session, such as folder
// listings, along with the downloads. Uploads and changes use other methods and continue.
void SVCobaltfenRestClient::cancelAllGetRequests() { cancelTasks(*sessionManager_, "GET", std::nullopt, std::nullopt); }
