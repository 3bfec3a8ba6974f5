/*
 * Runs the application's requests to the cloud store and keeps the folder ids, streaming flags and
 * stored listings they depend on. A gated request passes the sign-in manager, then the address
 * check, and only then reaches the REST client with the token held at that moment. Failed answers
 * come back through one mapping step, which may sign the user out, while failures of the gate or
 * the address fetch go to the caller as they are. Callbacks hold the manager weakly, so nothing
 * more is called once it is gone. Listings and their tags are written in a fixed order that lets a
 * later listing rely on a tag it finds.
 */
#include "Services/SVServicesManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"

using mira::platform::Error;
using mira::platform::FileManager;
using mira::platform::Ref;
using mira::platform::URL;
using mira::platform::Value;
using mira::platform::Weak;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

BB_DEFINE_CONSTANTS_CLASS(SVServicesManager)
#define BB_CONSTANTS_CLASS SVServicesManager
SV_SERVICES_MANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// The errors of decoding an answer, which carry the answer's status: the HTTP client's answer
// decoder's and the platform's own. (The client raises no errors of encoding a request: a request
// it cannot encode is never made.)
bool IsAnswerDecodingDomain(const std::string& domain) {
  return domain == QorJSONResponseSerializer::responseSerializationErrorDomain() || domain == "NSCocoaErrorDomain";
}

// Writes `bytes` to a new file beside `path` and renames it over `path`: afterwards the path holds
// the old content or the whole new one. False (and nothing left behind) when that failed.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
  // The temporary file sits in the same directory because rename replaces a file in one step only
  // within one file system. mkstemp fills in the six X characters in place, so the string must be
  // writable.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // mkstemp creates the file readable by its owner alone; the mode is widened before the file
  // takes its final name.
  bool ok = ::fchmod(fd, 0644) == 0;
  for (size_t at = 0; ok && at < bytes.size();) {
    // write may take fewer bytes than offered, so the loop goes on from `at`: of 10 bytes with 4
    // taken, the next call offers the remaining 6. An interrupted call is repeated, and a result
    // of 0 counts as failure so that the loop cannot spin.
    const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ok = false;
    else at += static_cast<size_t>(wrote);
  }
  // The system call stands left of `&& ok` here and in the next line, so it runs even after a
  // failed write; the other way round a failure would leave the descriptor open.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

// Trailing slashes are dropped first: "/a/b/" gives "b". A lone "/" is kept by the size test and
// then gives "", as nothing follows its slash.
std::string LastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the file; true when nothing is left at the path.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Builds {"id": id}, the shape the store uses for a folder, so that an answer made from known ids
// reads like a fetched one.
Value IdMember(const std::string& id) {
  Value::Dictionary member;
  member["id"] = Value(id);
  return Value(std::move(member));
}

// The "id" text of the answer's member `name` when that member is a dictionary; "" otherwise.
std::string FolderID(const Value& answer, const char* name) {
  const Value member = answer[name];
  if (!member.asDictionary()) return {};
  const std::string* id = member["id"].asString();
  return id ? *id : std::string();
}

}  // namespace

// ---- The instance ----

SVServicesManager& SVServicesManager::checkedInstance(mira::platform::Object* instance) {
  // dynamic_cast gives nullptr both for a null instance and for an object of another class, so the
  // one test below covers both.
  auto* manager = dynamic_cast<SVServicesManager*>(instance);
  if (!manager) MIRA_CONSISTENCY_FAILURE();
  return *manager;
}

SVServicesManager& SVServicesManager::shared() {
  // The hook is asked during the first call only; the static pointer then serves every later call.
  static SVServicesManager* instance = &checkedInstance(sharedServicesManagerInstance());
  return *instance;
}

SVServicesManager::SVServicesManager() {
  std::optional<URL> master = URL::URLWithString(cobaltFenMasterBaseURI());
  // An address that does not parse gives the client an empty URL. withAddresses() compares the
  // addresses before each request and replaces the client once the setting yields a valid one.
  cfqRestClient_ = std::make_unique<SVCobaltfenRestClient>(master.value_or(URL()), SVServicesConstants::productAPIClientID());
  mkflServicesManager_ = std::make_unique<SVMKFLServicesManager>();
  // The state starts at "enabling", so this first setting is always a change and is announced.
  setQsfDocumentsStreamingEnabledState(BBPrefs::shared().get_qsfDocumentsStreamingEnabled() ? Enabled : Disabled);
}

SVServicesManager::~SVServicesManager() = default;

void SVServicesManager::setMKFLServicesManager(std::unique_ptr<SVMKFLServicesManager> manager) {
  // A null manager is replaced by a default one, so the accessor that dereferences the pointer
  // stays valid.
  mkflServicesManager_ = manager ? std::move(manager) : std::make_unique<SVMKFLServicesManager>();
}

void SVServicesManager::setQsfDocumentsStreamingEnabledState(int state) {
  // Without this test, setting the same state again would write the preferences and notify
  // observers for nothing.
  if (state == streamingState_) return;
  streamingState_ = state;
  BBPrefs& prefs = BBPrefs::shared();
  // The two in-progress states stay in memory only. If the application ends in the middle of a
  // change, the next start takes up the last settled state from the preferences.
  if (state == Disabled) {
    prefs.set_qsfDocumentsStreamingEnabled(false);
  } else if (state == Enabled) {
    prefs.set_qsfDocumentsStreamingEnabled(true);
    // This mark is set here and not taken back when streaming is disabled.
    prefs.set_qsfDocumentsStreamingEnabledEver(true);
  }
  // Posted last, so observers that read the state or the preferences find the new values.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(notificationDocumentsStreamingStatusChanged());
}

bool SVServicesManager::qsfUIVisible() const { return BBPrefs::shared().get_qsfUIVisible(); }

void SVServicesManager::setQsfUIVisible(bool visible) {
  if (visible == qsfUIVisible()) return;
  BBPrefs::shared().set_qsfUIVisible(visible);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(notificationQsfVisibilityChanged());
}

bool SVServicesManager::qsfGoldenTicket() const { return BBPrefs::shared().get_qsfGoldenTicket(); }
void SVServicesManager::setQsfGoldenTicket(bool goldenTicket) { BBPrefs::shared().set_qsfGoldenTicket(goldenTicket); }
bool SVServicesManager::qsfCellularDataEnabled() const { return BBPrefs::shared().get_qsfCellularDataEnabled(); }
void SVServicesManager::setQsfCellularDataEnabled(bool enabled) { BBPrefs::shared().set_qsfCellularDataEnabled(enabled); }
// Returns the stored flag at once; a request started here can only affect later reads. With the
// interval at 3600 seconds, a refusal 1800 seconds old starts no request, while one exactly 3600
// seconds old does, as does a refusal without a time.
bool SVServicesManager::qsfAutoUploadAllowed() {
  BBPrefs& prefs = BBPrefs::shared();
  const bool allowed = prefs.get_qsfAutoUploadAllowed();
  if (!allowed) {
    const std::optional<mira::platform::Date> refused = prefs.get_qsfAutoUploadNotAllowedTimeStamp();
    if (!refused || mira::platform::Date::now().timeIntervalSinceDate(*refused) >= qsfAutoUploadIntervalSinceLastFetched())
      fetchQSFAutoUploadAllowed();
  }
  return allowed;
}

void SVServicesManager::setQsfAutoUploadAllowed(bool allowed) {
  BBPrefs& prefs = BBPrefs::shared();
  if (!allowed) {
    // Each refusal renews the time, so repeated refusals keep extending the wait.
    prefs.set_qsfAutoUploadNotAllowedTimeStamp(mira::platform::Date::now());
    prefs.set_qsfAutoUploadAllowed(false);
    return;
  }
  if (prefs.get_qsfAutoUploadAllowed()) return;
  const std::optional<mira::platform::Date> refused = prefs.get_qsfAutoUploadNotAllowedTimeStamp();
  // With the interval at 3600 seconds, a YES that comes 1800 seconds after a refusal is dropped,
  // and one at 3600 seconds is stored. This test uses < where the getter uses >=, so the moment a
  // new question is allowed is also the moment its YES is accepted.
  if (refused && mira::platform::Date::now().timeIntervalSinceDate(*refused) < qsfAutoUploadIntervalSinceLastFetched()) return;
  prefs.set_qsfAutoUploadAllowed(true);
}

// Requests are cancelled before the state they would fill is cleared. The flags go through their
// setters rather than straight into the preferences, so that observers hear of the changes.
void SVServicesManager::signOut() {
  cfqRestClient_->cancelAllPostRequests();
  cfqRestClient_->cancelAllGetRequests();
  mkflServicesManager_->signOut();
  rootID_.reset();
  autoUploadID_.reset();
  currentlySavingAssetID_.reset();
  currentlyDownloadingAssetID_.reset();
  SVCobaltfenCacheManager::shared().clearCache();
  // Raising both counters makes preference answers to requests sent before the sign-out count as
  // outdated.
  ++qsfSwitchGeneration_;
  ++qsfVisibilityGeneration_;
  setQsfDocumentsStreamingEnabledState(Disabled);
  setQsfUIVisible(false);
  setQsfAutoUploadAllowed(false);
  setQsfCellularDataEnabled(false);
  // Must follow setQsfAutoUploadAllowed(false), which has just stamped the current time. If the
  // stamp stayed, a YES for the next user would be dropped until the interval had passed.
  BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
}

// ---- The call pattern ----

std::string SVServicesManager::currentAccessToken() {
  return SVServicesAuthManager::shared().get_accessToken().value_or("");
}

void SVServicesManager::withAddresses(std::function<void()> next, Failure failure) {
  // A changed server setting takes the store's client to the new server (and its trust).
  const std::optional<URL> master = URL::URLWithString(cobaltFenMasterBaseURI());
  // An address that does not parse leaves the present client in use. Otherwise the old client's
  // requests are cancelled before it is replaced.
  if (master && !(cfqRestClient_->masterURL() == *master)) {
    cfqRestClient_->cancelAllPostRequests();
    cfqRestClient_->cancelAllGetRequests();
    cfqRestClient_ = std::make_unique<SVCobaltfenRestClient>(*master, SVServicesConstants::productAPIClientID());
  }
  // An empty API address means that this client has not fetched its addresses yet. Once it has
  // them, `next` runs directly, before this method returns.
  if (!cfqRestClient_->apiURL().absoluteString().empty()) {
    next();
    return;
  }
  cfqRestClient_->getBaseURLsWithSuccess([next](const URL&) { next(); },
                                         [failure](const Error& error) {
                                           if (failure) failure(error);
                                         });
}

// The order matters: the gate comes first, so the request finds a valid token, and the addresses
// second, so the client knows where to send it. `failure` is handed to both steps and therefore
// must be copyable and still usable after either.
void SVServicesManager::gated(int service, std::function<void()> request, Failure failure) {
  Weak<SVServicesManager> weak(this);
  SVServicesAuthManager::shared().executeForService(
      service,
      [weak, request = std::move(request), failure] {
        if (Ref<SVServicesManager> self = weak.lock()) self->withAddresses(request, failure);
      },
      failure);
}

// Adapts the caller's one-argument failure to the client's three-argument one. Wrap a failure here
// once per request; the gate's own failures do not pass through it.
SVCobaltfenRestClient::Failure SVServicesManager::mapped(Failure failure) {
  Weak<SVServicesManager> weak(this);
  return [weak, failure = std::move(failure)](long status, const SVCobaltfenRestClient::AnswerObject& json,
                                              const std::optional<Error>& error) {
    if (Ref<SVServicesManager> self = weak.lock()) self->apiFailedWithStatusCode(status, json, error, failure);
  };
}

void SVServicesManager::apiFailedWithStatusCode(long statusCode, const SVCobaltfenRestClient::AnswerObject& json,
                                                const std::optional<Error>& error, const Failure& failure) {
  std::optional<Error> result = error;
  // Only an error in decoding the answer is replaced by its status, since the server did answer
  // then. With the limits 400 and 504, a 503 becomes a services error, while a 504 or an error of
  // another domain goes on unchanged.
  if (error && IsAnswerDecodingDomain(error->domain) && statusCode >= CFQMinErrorCode() && statusCode < CFQMaxErrorCode()) {
    if (statusCode == 401) {
      SVServicesAuthManager& auth = SVServicesAuthManager::shared();
      // The user is signed out before the failure is reported, so a caller that reacts to it
      // already meets the signed-out state. The sign-in manager reports to `failure`, and the
      // return keeps it from being called a second time below.
      auth.signOut();
      auth.authenticationFailure(failure);
      return;
    }
    // The answer may hold something other than a Value, in which case get_if gives nullptr and the
    // error carries no user information.
    const Value* body = std::get_if<Value>(&json);
    result = sv::ServicesError(statusCode, body && body->asDictionary() ? *body : Value());
  } else if (!error) {
    result = sv::ServicesError(statusCode);
  }
  if (failure) failure(*result);
}

// ---- Addresses ----

void SVServicesManager::getCobaltfenBaseURLsWithSuccess(std::function<void(const URL&)> success, Failure failure) {
  cfqRestClient_->getBaseURLsWithSuccess(std::move(success), std::move(failure));
}

void SVServicesManager::getMKFLBaseURLsWithSuccess(std::function<void(const URL&)> success, Failure failure) {
  mkflServicesManager_->getBaseURLsWithSuccess(std::move(success), std::move(failure));
}

// ---- Folders ----

void SVServicesManager::getSystemFoldersWithSuccess(std::function<void(const Value&)> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // Tested inside the gate, so even known ids are given out only when the gate lets the call
        // through.
        if (self->rootID_ && self->autoUploadID_) {
          // Both ids are known: the caller hears them at once.
          Value::Dictionary known;
          known["root"] = IdMember(*self->rootID_);
          known["auto_upload"] = IdMember(*self->autoUploadID_);
          if (success) success(Value(std::move(known)));
          return;
        }
        // The token is read here, after the gate, and not when the method was called, because the
        // gate may have renewed it meanwhile.
        self->cfqRestClient_->getSystemFoldersForAccessToken(
            currentAccessToken(),
            [weak, success, failure](const Value& answer) {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              const std::string root = FolderID(answer, "root");
              const std::string autoUpload = FolderID(answer, "auto_upload");
              // The ids are stored as a pair or not at all, so a half-filled answer cannot
              // overwrite good ids.
              if (root.empty() || autoUpload.empty()) {
                if (failure) failure(sv::JSONParsingError());
                return;
              }
              self->rootID_ = root;
              self->autoUploadID_ = autoUpload;
              if (success) success(answer);
            },
            self->mapped(failure));
      },
      failure);
}

void SVServicesManager::listFolder(const std::string& assetID, const std::string& folderPath,
                                   const std::optional<std::string>& folderEtag, ListFolderSuccess success,
                                   ListFolderFailure failure) {
  // A handler that is set takes over the whole call: no gate, no request, and nothing stored on
  // disk by this method.
  if (listFolderHandler_) {
    listFolderHandler_(assetID, folderPath, folderEtag, std::move(success), std::move(failure));
    return;
  }
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, assetID, folderPath, folderEtag, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        std::string folderID = assetID;
        // The placeholder is a local name and must not reach the store, so it is exchanged for the
        // real root id before the request and before the cache entry is made.
        if (assetID == cobaltFenPlaceholderRootID()) {
          if (!self->rootID_) {
            // The root's id first; then the root is listed into the local cloud root.
            self->getSystemFoldersWithSuccess(
                [weak, success, failure](const Value&) {
                  Ref<SVServicesManager> self = weak.lock();
                  // The id is tested again because a sign-out may have cleared it since it was
                  // fetched.
                  if (!self || !self->rootID_) return;
                  const std::string root = SVServices::pathToCobaltfenRootFolder();
                  // The caller's path and tag are replaced together: a tag is valid only for the
                  // listing stored beside it. The call passes the real id, so it does not come
                  // through the placeholder branch again.
                  self->listFolder(*self->rootID_, root, self->EtagForPath(root), success, failure);
                },
                failure);
            return;
          }
          folderID = *self->rootID_;
        }
        self->cfqRestClient_->listFolder(
            folderID, currentAccessToken(), folderEtag,
            [weak, folderID, folderPath, success](const std::optional<Value>& answer, const std::optional<std::string>& etag) {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              // An answer without an ETag is passed on but not stored, since a later listing could
              // not ask whether it had changed.
              if (answer && etag) {
                self->createMetadataPlistAtPath(folderPath, *answer, *etag);
                SVCobaltfenCacheManager::shared().addFolderToCacheWithName(LastPathComponent(folderPath), folderID);
              }
              // No list means "unchanged" and an empty list means "no members"; callers must keep
              // the two apart.
              std::optional<std::vector<Ref<SVCobaltfenFileMetadata>>> members;
              if (answer) {
                members.emplace();
                if (const Value::Array* list = (*answer)["members"].asArray()) {
                  for (const Value& member : *list) {
                    const Value::Dictionary* attributes = member.asDictionary();
                    // A member that is not a dictionary still yields an entry, with empty
                    // attributes, so the list stays as long as the answer's.
                    members->push_back(SVCobaltfenFileMetadata::initWithAttributes(attributes ? *attributes
                                                                                              : Value::Dictionary{}));
                  }
                }
              }
              if (success) success(members, etag);
            },
            self->mapped(failure));
      },
      failure);
}

bool SVServicesManager::createMetadataPlistAtPath(const std::string& folderPath, const Value& contents,
                                                  const std::string& etag) {
  const std::string listing = SVServices::cobaltFenMetadataPlistForFolderPath(folderPath);
  const std::string tag = Paths::stringByAppendingPathComponent(folderPath, cobaltFenFolderEtag());
  // The old tag goes first: from here on, until the new one is in place, the folder has no tag,
  // so whatever happens the next listing is a full one.
  if (!RemoveFile(tag)) return false;
  const std::string text = mira::platform::JSONStringFromValue(contents, false);
  bool written = WriteReplacing(listing, text);
  // The folder is made only after a first attempt has failed and the folder proves to be missing,
  // so the usual case costs no extra work. Any other failure is not retried.
  if (!written && !FileManager::fileExists(folderPath)) {
    FileManager::createDirectory(folderPath, true);
    written = WriteReplacing(listing, text);
  }
  // The tag's own failure does not change the result; without a tag the next listing is simply a
  // full one.
  if (written) WriteReplacing(tag, etag);
  return written;
}

// The text is returned byte for byte, as it was written. An empty tag file gives "" and not
// nullopt.
std::optional<std::string> SVServicesManager::EtagForPath(const std::string& folderPath) const {
  std::ifstream in(Paths::stringByAppendingPathComponent(folderPath, cobaltFenFolderEtag()), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SVServicesManager::refreshMetadataInPlist() {
  // A copy: listing a folder adds it to the cache list again.
  const auto entries = SVCobaltfenCacheManager::shared().cachedFilesList();
  for (const auto& entry : entries) {
    // Only folders have a listing to refresh, so entries for files are skipped, as are empty ones.
    if (!entry || !entry->isParent()) continue;
    const std::optional<std::string> path = SVServices::cobaltFenFolderPathForAssetID(entry->assetID(), true);
    if (!path) continue;
    // The stored tag goes along, so an unchanged folder need not send its members again. The null
    // callbacks are allowed because listFolder() and the failure mapping test them before calling.
    listFolder(entry->assetID(), *path, EtagForPath(*path), nullptr, nullptr);
  }
}

// ---- Queries ----

void SVServicesManager::searchWithJSONQuery(const Value& query, Results success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, query, success, failure] {
        if (Ref<SVServicesManager> self = weak.lock())
          self->cfqRestClient_->postSearchWithJSONQuery(query, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}

void SVServicesManager::getMetadata(const std::vector<std::string>& keys, const std::vector<std::string>& assetIDs,
                                    Results success, Failure failure) {
  // The keys become a Value array here, once, and are moved into the request, which may run well
  // after this method has returned.
  Value::Array fields;
  for (const std::string& key : keys) fields.emplace_back(key);
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, fields = Value(std::move(fields)), assetIDs, success, failure] {
        if (Ref<SVServicesManager> self = weak.lock())
          self->cfqRestClient_->getMetadata(fields, assetIDs, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}

// For a count of 20 this asks for files whose last access is greater than 0, sorted descending by
// that same key, with a page size of 20. The "metadata" list names the fields wanted for each
// file.
Value SVServicesManager::mostRecentFilesQuery(uint32_t count) {
  const std::string lastAccess = SVCobaltfenFileMetadata::lastAccess();
  Value::Dictionary after, q, sort, query;
  after["$gt"] = Value(0);
  q[lastAccess] = Value(std::move(after));
  sort[lastAccess] = Value(searchSortOrderDescending());
  query["q"] = Value(std::move(q));
  // Widening to 64 bits keeps every uint32_t count positive.
  query["pagesize"] = Value(static_cast<int64_t>(count));
  query["sort"] = Value(std::move(sort));
  query["metadata"] = Value(Value::Array{Value(lastAccess), Value(SVCobaltfenFileMetadata::Id()),
                                         Value(SVCobaltfenFileMetadata::nameKey()), Value(SVCobaltfenFileMetadata::modified()),
                                         Value(SVCobaltfenFileMetadata::sizeKey())});
  return Value(std::move(query));
}

void SVServicesManager::getMostRecentFiles(uint32_t count, Results success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, count, success, failure] {
        // Goes through searchWithJSONQuery(), which does the failure mapping, so `failure` is
        // passed on unwrapped.
        if (Ref<SVServicesManager> self = weak.lock()) self->searchWithJSONQuery(mostRecentFilesQuery(count), success, failure);
      },
      failure);
}

void SVServicesManager::addFileToRecentFiles(const std::string& assetID, std::function<void()> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, assetID, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // Recent use is an ordinary metadata value: writing serverLastAccessTime() (-1) leaves the
        // actual time to the store, so the device's clock plays no part in the order that
        // mostRecentFilesQuery() asks for.
        self->cfqRestClient_->putMetadataWithKey(
            SVCobaltfenFileMetadata::lastAccess(), assetID, false, Value(serverLastAccessTime()), false, currentAccessToken(),
            [success](const std::optional<std::string>&) {
              if (success) success();
            },
            self->mapped(failure));
      },
      failure);
}

// ---- Rooted flag ----

void SVServicesManager::getRootedForAsset(const std::string& assetID, std::function<void(bool)> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  // Skips the sign-in gate, so the request carries whatever token is held now, possibly "". A 401
  // answer can still sign the user out through mapped().
  withAddresses(
      [weak, assetID, success, failure] {
        if (Ref<SVServicesManager> self = weak.lock())
          self->cfqRestClient_->getRootedForAsset(assetID, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}

void SVServicesManager::putRootedForAsset(const std::string& assetID, bool isRooted,
                                          std::function<void(const std::optional<std::string>&)> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  // Takes the same ungated path as the read above; `success` goes to the client unwrapped and
  // receives its optional text directly.
  withAddresses(
      [weak, assetID, isRooted, success, failure] {
        if (Ref<SVServicesManager> self = weak.lock())
          self->cfqRestClient_->putRootedForAsset(assetID, isRooted, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}
