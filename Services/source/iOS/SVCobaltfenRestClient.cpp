#include "Services/SVCobaltfenRestClient.h"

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
  for (const auto& [name, value] : request.headers) session.requestSerializer().setValueForHTTPHeaderField(value, name);
  if (request.jsonBody) session.setRequestSerializer(HTTPRequestSerializer::jsonSerializer());
  std::optional<mira::net::URLRequest> built =
      session.requestSerializer().requestWithMethod(request.method, request.url, request.jsonBody ? *request.jsonBody : request.parameters);
  std::shared_ptr<mira::net::SessionTask> task;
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
  issue(request, [this, success, failure](const Decoded& d) {
    if (d.error) {
      if (failure) failure(*d.error);
      return;
    }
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
