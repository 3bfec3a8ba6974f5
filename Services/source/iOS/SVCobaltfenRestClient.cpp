#include "Services/SVCobaltfenRestClient.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"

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

constexpr auto kLeftoverAge = std::chrono::hours(24);

// Makes `dir` owner-only; false for a folder someone else owns or others may enter.
bool EnsurePrivateFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Removes what an earlier run left in `dir` more than a day ago.
void RemoveLeftovers(const std::string& dir) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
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

SessionConfiguration WithServiceSettings(SessionConfiguration c, const std::string& clientID) {
  c.additionalHeaders.emplace_back(SVServicesConstants::XAPIClientID(), clientID);
  c.trustedCertificatesFile = BBPrefs::shared().get_servicesTrustedCertificatesFile();
  return c;
}

}  // namespace

std::string SVResolveRelative(const URL& base, const std::string& relative) {
  std::string text = base.absoluteString();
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
  background.timeoutIntervalForResource = resourceTimeoutValue();
  backgroundSessionManager_ = std::make_unique<HTTPSessionManager>(background);
  // What an earlier run staged or landed and never moved on is removed after a day.
  for (const std::string& dir : {temporaryUploadDirPath(), temporaryDownloadDirPath()})
    if (EnsurePrivateFolder(dir)) RemoveLeftovers(dir);
}

std::string SVCobaltfenRestClient::privateTemporaryDirectory() {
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
  EnsurePrivateFolder(privateTemporaryDirectory());
  EnsurePrivateFolder(dir);  // a failure shows when the copy is written
  return dir + "/" + NSString_NSPathUtilities_BuildingBlocks::stringByAppendingCurrentIntegralTimeStamp(fileName);
}

void SVCobaltfenRestClient::removeTempStreamedFile(const URL& file) const {
  if (!file.isFileURL()) return;
  std::error_code ec;
  fs::remove(file.path(), ec);
}

std::string SVCobaltfenRestClient::mimeTypeForPath(const std::string& path) const {
  return NSFileManager_BuildingBlocks::mimeTypeForPath(path).value_or("");
}

std::shared_ptr<mira::net::SessionTask> SVCobaltfenRestClient::issue(const Request& request,
                                                                     std::function<void(const Decoded&)> done) {
  HTTPSessionManager& session = *request.session;
  // A JSON body's encoder goes in first: the headers are set on the encoder that makes the request.
  if (request.jsonBody) session.setRequestSerializer(HTTPRequestSerializer::jsonSerializer());
  for (const auto& [name, value] : request.headers) session.requestSerializer().setValueForHTTPHeaderField(value, name);
  std::optional<mira::net::URLRequest> built =
      session.requestSerializer().requestWithMethod(request.method, request.url, request.jsonBody ? *request.jsonBody : request.parameters);
  std::shared_ptr<mira::net::SessionTask> task;
  if (built && request.requestContentType) {
    std::erase_if(built->headers, [](const auto& h) { return ::strcasecmp(h.first.c_str(), "Content-Type") == 0; });
    built->setValueForHTTPHeaderField(*request.requestContentType, "Content-Type");
  }
  if (built) {
    task = session.dataTask(std::move(*built), [done](const mira::net::HTTPResponse& r, const std::optional<Error>& error) {
      Decoded d;
      d.response = r;
      if (error) {
        d.error = error;
      } else {
        QorJSONResponseSerializer::Result result = QorJSONResponseSerializer::serializer().responseObjectForResponse(r);
        d.object = std::move(result.responseObject);
        d.error = std::move(result.error);
      }
      done(d);
    });
  }
  // Clean-up right after issuing: no header or encoder of this request reaches the next.
  for (const auto& header : request.headers) session.requestSerializer().setValueForHTTPHeaderField(std::nullopt, header.first);
  if (request.jsonBody) session.setRequestSerializer(HTTPRequestSerializer::serializer());
  if (!built) {
    // Parameters the encoder cannot carry: reported like an answer of the wrong shape, later.
    Decoded d;
    d.error = sv::JSONParsingError();
    mira::platform::RunLoop::main().perform([done, d] { done(d); });
  }
  return task;
}

std::optional<SVCobaltfenRestClient::ServiceAddresses> SVCobaltfenRestClient::serviceAddressesFromAnswer(
    const std::optional<Value>& answer) {
  const Value::Dictionary* members = answer ? answer->asDictionary() : nullptr;
  if (!members) return std::nullopt;
  URL found[6];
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
  std::weak_ptr<int> alive = lifetime_;
  issue(request, [this, alive, success, failure](const Decoded& d) {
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
  if (id == "." || id == "..") return id == "." ? "%2E" : "%2E%2E";
  return mira::net::PercentEncodeQueryComponent(id);
}

void SVCobaltfenRestClient::failWithResponse(const Failure& failure, const Decoded& d) {
  if (failure) failure(d.response.statusCode, AnswerObject(d.response), d.error);
}

void SVCobaltfenRestClient::failWithWrongShape(const Failure& failure) {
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
    auto it = answer->find("id");
    std::optional<std::string> id;
    if (it != answer->end() && it->second.asString()) id = *it->second.asString();
    if (success) success(id);
  });
}

void SVCobaltfenRestClient::getSystemFoldersForAccessToken(const std::optional<std::string>& accessToken,
                                                           std::function<void(const Value&)> success, Failure failure) {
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
  if (etag) request.headers.emplace_back("If-None-Match", *etag);
  issue(request, [success, failure, etag](const Decoded& d) {
    if (d.error) return failWithResponse(failure, d);
    if (d.object && d.object->asDictionary()) {
      std::optional<std::string> tag;
      for (const auto& [name, value] : d.response.headers)
        if (name.size() == 4 && ::strncasecmp(name.c_str(), "Etag", 4) == 0) {
          tag = value;
          break;
        }
      if (success) success(d.object, tag);
      return;
    }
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
  if (assetIDs.empty()) {
    if (success) success(Value(Value::Array{}));
    return;
  }
  Value::Array ids;
  for (const std::string& id : assetIDs) ids.emplace_back(id);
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
    std::optional<std::string> text;
    if (token.asString()) text = *token.asString();
    if (success) success(text);
  });
}

namespace {

// Moves `from` to `to`, replacing a file there; false when it could not.
bool MoveReplacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Another file system: copy beside the destination, then rename over it, so the destination is
  // either the old file or the whole new one.
  const fs::path beside = to.parent_path() / ("." + to.filename().string() + ".part");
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
  session.requestSerializer().setValueForHTTPHeaderField("Download " + downloadToken, "Authorization");
  std::optional<mira::net::URLRequest> request =
      session.requestSerializer().requestWithMethod("GET", SVResolveRelative(downloadURL_, "assets/" + pathSegment(assetID)));
  auto task = session.downloadTask(std::move(*request), [path, success, failure](const mira::net::HTTPResponse& r,
                                                                                const std::string& file,
                                                                                const std::optional<Error>& error) {
    if (error && error->code == mira::net::kURLErrorCancelled && error->domain == mira::net::kURLErrorDomain) return;
    if (error) {
      if (failure) failure(r.statusCode, AnswerObject(r), error);
      return;
    }
    std::error_code ec;
    if (r.statusCode < QorJSONResponseSerializer::kFirstAcceptedStatus ||
        r.statusCode > QorJSONResponseSerializer::kLastAcceptedStatus) {
      fs::remove(file, ec);
      mira::net::HTTPResponse headersOnly = r;
      headersOnly.bodyFile.clear();
      if (failure) failure(r.statusCode, AnswerObject(r), QorJSONResponseSerializer::serializer().responseObjectForResponse(headersOnly).error);
      return;
    }
    if (file.empty()) {
      if (failure) failure(r.statusCode, AnswerObject(r), std::nullopt);
      return;
    }
    // Landed in the downloads folder first, then moved into place.
    const std::string landingDir = temporaryDownloadDirPath();
    EnsurePrivateFolder(privateTemporaryDirectory());
    EnsurePrivateFolder(landingDir);
    fs::path landed = fs::path(landingDir) / fs::path(file).filename();
    fs::remove(landed, ec);
    if (!MoveReplacing(file, landed)) landed = file;
    const fs::path destination(path);
    if (!fs::exists(destination, ec) && destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
    MoveReplacing(landed, destination);  // the caller is told once the move was tried
    if (success) success();
  });
  session.requestSerializer().setValueForHTTPHeaderField(std::nullopt, "Authorization");
  if (progress) {
    const uint64_t mine = task->taskIdentifier();
    session.setDownloadTaskDidWriteDataBlock([mine, progress](uint64_t id, int64_t bytes, int64_t written, int64_t expected) {
      if (id == mine) progress(static_cast<uint32_t>(bytes), written, expected);
    });
  }
}
