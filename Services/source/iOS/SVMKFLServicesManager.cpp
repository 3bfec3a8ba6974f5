/*
 * Runs each conversion or account query through a chain of callbacks: sign-in gate where needed,
 * then the directory of service addresses, then the REST call, then either answer parsing or error
 * mapping. gated and withAddresses build the front of that chain, mapped and
 * apiFailedWithStatusCode its failing end. A successful conversion goes on through
 * parseConvertResponse to a rename in the store before the caller hears of it. The stages share
 * the REST client, which withAddresses may replace, and a lifetime token that callbacks test
 * before they touch the facade.
 */
#include "Services/SVMKFLServicesManager.h"

#include <map>

#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVBookmarkUtils.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::URL;
using mira::platform::Value;

// The constant list in the header is expanded a second time here, now as definitions, so a
// constant added to that list needs no further edit in this file.
BB_DEFINE_CONSTANTS_CLASS(SVMKFLServicesManager)
#define BB_CONSTANTS_CLASS SVMKFLServicesManager
SV_MKFL_SERVICES_MANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// The errors that carry an answer's status: the response serializer's (a refused status or media
// type) and the platform's own.
bool IsConversionAnswerDecodingDomain(const std::string& domain) {
  // An error from any other domain says nothing about the answer's status, so
  // apiFailedWithStatusCode hands it on without looking at the status.
  return domain == QorJSONResponseSerializer::responseSerializationErrorDomain() || domain == "NSCocoaErrorDomain";
}

// 401 and 504 are absent because apiFailedWithStatusCode deals with both before it asks here.
bool IsMappedConversionStatus(long status) {
  switch (status) {
    case 400: case 403: case 404: case 405: case 406: case 415: case 500: case 501: case 503:
      return true;
    default:
      return false;
  }
}

// Has the shape {"error": {"code": ...}}, and its code "TimeOut" is a key of both reason tables
// below, so a time-out gets its own text instead of the general one.
Value ConversionTimeOutBody() {
  return Value(Value::Dictionary{{"error", Value(Value::Dictionary{{"code", Value("TimeOut")}})}});
}

std::string WorkingNameLastComponent(const std::string& path) {
  // Trailing slashes go first, otherwise "folder/a.docx/" would give an empty name. The size test
  // stops at one character, so "/" survives the loop and then yields the empty string.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The name without its last extension (a leading dot is no extension).
std::string WorkingNameWithoutExtension(const std::string& name) {
  // A dot at position 0 counts as part of the name: ".b" stays ".b", while "a.b" becomes "a".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A missing code and a code the table does not know both end in the fallback, so the caller always
// has a key to look up. The match is exact, including upper and lower case.
std::string ConversionReasonKey(const std::map<std::string, std::string>& table, const std::string& fallback,
                      const std::optional<std::string>& code) {
  if (!code) return fallback;
  auto it = table.find(*code);
  return it == table.end() ? fallback : it->second;
}

}  // namespace

// A base address that does not parse gives a client with an empty URL rather than none, so
// mkflRestClient_ can be dereferenced from here on. withAddresses compares the setting again
// before each request and replaces the client once a usable address is there.
SVMKFLServicesManager::SVMKFLServicesManager() {
  std::optional<URL> master = URL::URLWithString(mkflMasterBaseURI());
  mkflRestClient_ = std::make_unique<SVMKFLRestClient>(master.value_or(URL()), SVServicesConstants::productAPIClientID());
  // The callback holds only a weak reference to the token. A strong one would keep the token alive
  // after the facade and defeat the expired() test.
  std::weak_ptr<int> alive = lifetime_;
  backgroundObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::platform::Application::kDidEnterBackgroundNotification, nullptr,
      [this, alive](const mira::platform::Notification&) {
        if (!alive.expired()) applicationDidEnterBackground();
      });
}

// Ends the registration made in the constructor, whose block captures this.
SVMKFLServicesManager::~SVMKFLServicesManager() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(backgroundObserver_.get());
}

// ---- The call pattern ----

void SVMKFLServicesManager::withAddresses(std::function<void()> next, Failure failure) {
  // A changed server setting takes the conversion client to the new server, as it takes the
  // store's: a sign-in there is never answered with the old server's addresses.
  const std::optional<URL> master = URL::URLWithString(mkflMasterBaseURI());
  // An address that does not parse leaves the current client in place. The comparison runs on each
  // call, so a new setting takes effect with the next request and needs no notification.
  if (master && !(mkflRestClient_->masterURL() == *master)) {
    // The old client's directory fetch is cancelled before the client is replaced. The new client
    // is then judged by its own apiURL just below.
    mkflRestClient_->cancelBaseURIRequests();
    mkflRestClient_ = std::make_unique<SVMKFLRestClient>(*master, SVServicesConstants::productAPIClientID());
  }
  // A non-empty apiURL is the sign that the directory is known. In that case next runs at once,
  // before this method returns; otherwise it runs later from the fetch's answer. Callers must cope
  // with both.
  if (!mkflRestClient_->apiURL().absoluteString().empty()) {
    next();
    return;
  }
  // next and failure are captured by value because the fetch can outlast this call.
  std::weak_ptr<int> alive = lifetime_;
  mkflRestClient_->getBaseURLsWithSuccess(
      [alive, next](const URL&) {
        if (!alive.expired()) next();
      },
      [alive, failure](const Error& error) {
        if (!alive.expired() && failure) failure(error);
      });
}

// The order matters: the gate comes first, so a refused sign-in fetches no addresses, and the
// server setting is compared only after the gate has let the request through. failure is copied
// into the block, not moved, because the gate needs it too for its own refusal.
void SVMKFLServicesManager::gated(int service, std::function<void()> request, Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  SVServicesAuthManager::shared().executeForService(
      service,
      [this, alive, request = std::move(request), failure] {
        if (!alive.expired()) withAddresses(request, failure);
      },
      failure);
}

// Wraps a caller's plain failure in the three-argument form the REST client reports. Gate and
// directory failures do not come through here, so they reach the caller as they are.
SVMKFLRestClient::Failure SVMKFLServicesManager::mapped(Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  return [this, alive, failure = std::move(failure)](long status, const SVMKFLRestClient::AnswerObject& json,
                                                     const std::optional<Error>& error) {
    if (!alive.expired()) apiFailedWithStatusCode(status, json, error, failure);
  };
}

void SVMKFLServicesManager::getBaseURLsWithSuccess(std::function<void(const URL&)> success, Failure failure) {
  mkflRestClient_->getBaseURLsWithSuccess(std::move(success), std::move(failure));
}

// ---- Errors ----

// Only the decoding errors of an answer are mapped, and only for the statuses of the table:
//   400 403 404 405 406 415 500 501 503  a services error of that code, the body as user
//                                        information, when the body is an object; else unchanged
//   401                                  sign-out, then the authentication failure (code 0)
//   504                                  a services error 504 {"error": {"code": "TimeOut"}}
//   any other (402, 407 to 414, 502)     unchanged
// Transport errors and the services' own errors pass unchanged. No error at all (which the client
// never reports) becomes a services error of the status, so a failure is never lost.
void SVMKFLServicesManager::apiFailedWithStatusCode(long statusCode, const SVMKFLRestClient::AnswerObject& json,
                                                    const std::optional<Error>& error, const Failure& failure) {
  // Each report of a failure below tests the callback first, since getUsersIdentityWithCompletion
  // passes none and wants only the side effects.
  if (!error) {
    if (failure) failure(sv::ServicesError(statusCode));
    return;
  }
  if (!IsConversionAnswerDecodingDomain(error->domain)) {
    if (failure) failure(*error);
    return;
  }
  // This branch stands ahead of the body test, so a 401 signs out whether or not its body was
  // decoded, and even when there is no callback. Sign-out comes before the report, so the caller
  // hears of the failure after the session has been ended.
  if (statusCode == 401) {
    SVServicesAuthManager& auth = SVServicesAuthManager::shared();
    auth.signOut();
    auth.authenticationFailure(failure);
    return;
  }
  // The answer's own body is ignored here and replaced by the fixed one, so the caller finds an
  // error code even if the 504 came with a page or with nothing.
  if (statusCode == 504) {
    if (failure) failure(sv::ServicesError(504, ConversionTimeOutBody()));
    return;
  }
  // The variant may hold an HTTP response or nothing instead of a decoded value. get_if then gives
  // null, and the original error goes out unchanged: a 403 with an object becomes a services error
  // 403, a 403 without one does not.
  const Value* body = std::get_if<Value>(&json);
  if (IsMappedConversionStatus(statusCode) && body && body->asDictionary()) {
    if (failure) failure(sv::ServicesError(statusCode, *body));
    return;
  }
  if (failure) failure(*error);
}

// ---- Conversions ----

void SVMKFLServicesManager::getSendFolioFormatsWithSuccess(std::function<void(const std::vector<std::string>&)> success,
                                                           Failure failure) {
  // The pattern of the requests below: the outer block tests the token before it uses this, and
  // the answer's block tests it again, because the facade can go away during either wait. failure
  // is given twice, plain for the gate and the directory, mapped for the HTTP answer.
  std::weak_ptr<int> alive = lifetime_;
  gated(
      1,
      [this, alive, success, failure] {
        if (alive.expired()) return;
        mkflRestClient_->getSendFolioFormatsWithSuccess(
            [alive, success](const std::vector<std::string>& names) {
              if (!alive.expired() && success) success(names);
            },
            mapped(failure));
      },
      failure);
}

void SVMKFLServicesManager::postSendfolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                                     const std::string& exportFormat, const std::string& exportLanguage,
                                                     ConvertSuccess success, Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  // The block copies the string arguments. They are references to the caller's values, and the
  // request may run only after a sign-in, long after this method has returned.
  gated(
      1,
      [=, this] {
        if (alive.expired()) return;
        mkflRestClient_->postSendfolioWithAssetID(
            assetID, convertedFilename, exportFormat, exportLanguage,
            [this, alive, success, failure](const std::optional<Value>& answer) {
              if (!alive.expired()) parseConvertResponse(answer, success, failure);
            },
            mapped(failure));
      },
      failure);
}

// Same course as the export, without format and language. Both kinds of answer are read by
// parseConvertResponse.
void SVMKFLServicesManager::postMakefolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                                     ConvertSuccess success, Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  gated(
      1,
      [=, this] {
        if (alive.expired()) return;
        mkflRestClient_->postMakefolioWithAssetID(
            assetID, convertedFilename,
            [this, alive, success, failure](const std::optional<Value>& answer) {
              if (!alive.expired()) parseConvertResponse(answer, success, failure);
            },
            mapped(failure));
      },
      failure);
}

// Elements are judged one by one, and a malformed one is skipped without an error. With three
// elements of which one is usable, success is called for that one and failure not at all; with two
// usable ones, success is called twice.
void SVMKFLServicesManager::parseConvertResponse(const std::optional<Value>& answer, ConvertSuccess success,
                                                 Failure failure) {
  const Value::Array* assets = answer && answer->asDictionary() ? (*answer)["assets"].asArray() : nullptr;
  bool reported = false;
  if (assets) {
    for (const Value& element : *assets) {
      if (!element.asDictionary()) continue;
      const std::string* name = element["name"].asString();
      const Value& asset = element["asset"];
      if (!name || !asset.asDictionary()) continue;
      // Set before the test for a callback, so a caller without a success callback does not get a
      // parsing error for a good answer. Such a caller gets no rename either.
      reported = true;
      if (!success) continue;
      const std::string* source = asset["source"].asString();
      const std::string* parent = element["parent_id"].asString();
      // A boolean is not accepted as a size; it counts as missing and ends as 0 below.
      const std::optional<double> size = element["size"].asBool() ? std::nullopt : element["size"].numberValue();
      // Converting a double outside the range of uint64_t is undefined, hence both bounds, the
      // upper one being 2 to the power of 64. So 1234.9 gives 1234, while -5, 1e20 and NaN (which
      // fails each comparison) give 0.
      const uint64_t bytes = size && *size > 0 && *size < 18446744073709551616.0 ? static_cast<uint64_t>(*size) : 0;
      renameFileWithOldFilename(*name, source ? std::optional<std::string>(*source) : std::nullopt,
                                parent ? std::optional<std::string>(*parent) : std::nullopt, bytes, success);
    }
  }
  // An answer with nothing to report would leave the caller waiting for ever.
  if (!reported) apiFailedWithStatusCode(0, SVMKFLRestClient::AnswerObject(), sv::JSONParsingError(), failure);
}

// "dir/Report.A1B2.docx" gives the last component "Report.A1B2.docx", the extension "docx" and,
// after two removals, the stem "Report", hence "Report.docx". With a single extension the second
// removal finds nothing, so "Report.docx" stays as it is. The middle part is not examined:
// "My.Report.docx" becomes "My.docx".
std::string SVMKFLServicesManager::finalNameForWorkingName(const std::string& workingName) {
  const std::string last = WorkingNameLastComponent(workingName);
  const size_t dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return last;  // no extension: the name as it stands
  const std::string extension = last.substr(dot + 1);
  const std::string stem = WorkingNameWithoutExtension(WorkingNameWithoutExtension(last));
  return stem + "." + extension;
}

// All three outcomes (no asset, renamed, refused) go through finish, which builds the metadata in
// one place, so they differ only in the name reported.
void SVMKFLServicesManager::renameFileWithOldFilename(const std::string& oldFilename,
                                                      const std::optional<std::string>& assetID,
                                                      const std::optional<std::string>& parentID, uint64_t size,
                                                      ConvertSuccess success) {
  // Captures values only and not this, so it can be copied into both store callbacks. The date is
  // taken when finish runs, which after a rename is the moment of the store's answer.
  auto finish = [assetID, parentID, size, success](const std::string& name) {
    if (!success) return;
    success(SVCobaltfenFileMetadata::initWithAssetID(assetID, parentID, name, mira::platform::Date::now(), size, false, -1,
                                                     SVBookmarkUtils::shared().emptyUserBookmarkString(), false));
  };
  // Without an asset there is nothing to rename (the store would not answer).
  if (!assetID || assetID->empty()) {
    // Here success is called before this method returns, whereas after a rename it waits for the
    // store.
    finish(oldFilename);
    return;
  }
  const std::string finalName = finalNameForWorkingName(oldFilename);
  std::weak_ptr<int> alive = lifetime_;
  // The name the store returns wins over the one asked for, as it may have picked another. The
  // requested name is used only when the answer carries none.
  SVServicesManager::shared().putMetadataWithKey(
      "name", *assetID, false, Value(finalName), true,
      [alive, finish, finalName](const std::optional<std::string>& renamedTo) {
        if (!alive.expired()) finish(renamedTo.value_or(finalName));
      },
      [alive, finish, oldFilename](const Error&) {
        // A refused rename: the file keeps its working name, the conversion still succeeded.
        if (!alive.expired()) finish(oldFilename);
      });
}

// ---- The user's account ----

void SVMKFLServicesManager::getUsersIdentityWithCompletion(IdentityCompletion completion) {
  std::weak_ptr<int> alive = lifetime_;
  // One ending for a refused gate, a failed directory fetch and a failed query, so completion
  // needs no error argument.
  auto none = [completion] {
    if (completion) completion(std::nullopt, std::nullopt);
  };
  gated(
      -1,
      [this, alive, completion, none] {
        if (alive.expired()) return;
        mkflRestClient_->getUsersIdentityWithSuccess(
            [completion](const Value& identity) {
              if (!completion) return;
              std::optional<std::string> email, country;
              // A field that is missing or is no string stays nullopt, so completion may get one
              // value without the other. An answer with neither looks to the caller just like a
              // failure.
              if (const std::string* e = identity["email"].asString()) {
                std::string lower = *e;
                for (char& c : lower)
                  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                email = lower;
              }
              if (const std::string* c = identity["country_code"].asString()) country = *c;
              completion(email, country);
            },
            [this, alive, none](long status, const SVMKFLRestClient::AnswerObject& json, const std::optional<Error>& error) {
              if (alive.expired()) return;
              // Mapped without a callback first, so that a 401 still signs the user out.
              apiFailedWithStatusCode(status, json, error, nullptr);
              none();
            });
      },
      [none](const Error&) { none(); });
}

// Starts at withAddresses, so nothing here asks for a sign-in; the caller has to pass the gate
// beforehand. HTTP failures are still mapped, so a 401 signs the user out here too.
void SVMKFLServicesManager::getUsersQSFPrefsWithSuccess(std::function<void(bool, bool, bool)> success, Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  withAddresses(
      [this, alive, success, failure] {
        if (alive.expired()) return;
        mkflRestClient_->getUsersQSFPrefsWithSuccess(
            [alive, success](bool visible, bool enabled, bool autoUpload) {
              if (!alive.expired() && success) success(visible, enabled, autoUpload);
            },
            mapped(failure));
      },
      failure);
}

// prefs is copied into the block because the directory may have to be fetched before the write is
// sent.
void SVMKFLServicesManager::putUsersQSFPrefs(const Value& prefs, std::function<void()> success, Failure failure) {
  std::weak_ptr<int> alive = lifetime_;
  withAddresses(
      [this, alive, prefs, success, failure] {
        if (alive.expired()) return;
        mkflRestClient_->putUsersQSFPrefs(
            prefs,
            [alive, success] {
              if (!alive.expired() && success) success();
            },
            mapped(failure));
      },
      failure);
}

void SVMKFLServicesManager::signOut() { mkflRestClient_->cancelAllRequests(); }

// Calls the client directly and not the virtual signOut, so a subclass's sign-out work does not
// run each time the application leaves the foreground.
void SVMKFLServicesManager::applicationDidEnterBackground() { mkflRestClient_->cancelAllRequests(); }

// ---- Error reasons ----

std::string SVMKFLServicesManager::sendFolioErrorReasonKeyFromCode(const std::optional<std::string>& code) {
  // Built on the first call and kept. Several codes may share a text, and similar codes are
  // distinct: "SendFolioQuotaExceeded" leads to the quota text, plain "QuotaExceeded" to the
  // forbidden one.
  static const std::map<std::string, std::string> kTable = {
      {"Error", "IDS_EXPORT_FAILED_ERROR"},
      {"StorageLimitExceeded", "IDS_EXPORT_FAILED_STORAGE_QUOTA_EXCEEDED"},
      {"CloudError", "IDS_EXPORT_FAILED_ERROR"},
      {"DocumentCorrupted", "IDS_EXPORT_FAILED_DOCUMENT_CORRUPTED"},
      {"SendFolioQuotaExceeded", "IDS_EXPORT_FAILED_QUOTA_EXCEEDED"},
      {"PDFIsPortfolio", "IDS_EXPORT_FAILED_PDF_PORTFOLIO"},
      {"PDFNoTables", "IDS_EXPORT_FAILED_PDF_NOTABLES"},
      {"SourceIsEncrypted", "IDS_EXPORT_FAILED_PASSWORD_PROTECTED"},
      {"TimeOut", "IDS_EXPORT_FAILED_TIME_OUT"},
      {"PDFIsEncryptedOrForm", "IDS_EXPORT_FAILED_ENCRYPTED_OR_FORM"},
      {"PDFPolicyProtected", "IDS_EXPORT_FAILED_POLICY_PROTECTED"},
      {"PDFIsXFAForm", "IDS_EXPORT_FAILED_XFA_FORM"},
      {"UploadTooLarge", "IDS_EXPORT_FAILED_TOO_LARGE"},
      {"VirusDetected", "IDS_EXPORT_FAILED_VIRUS_DETECTED"},
      {"MissingParameter", "IDS_EXPORT_FAILED_FILE_NOT_FOUND"},
      {"ObjectNotFound", "IDS_EXPORT_FAILED_FILE_NOT_FOUND"},
      {"QuotaExceeded", "IDS_EXPORT_FAILED_FORBIDDEN"},
  };
  return ConversionReasonKey(kTable, "IDS_EXPORT_FAILED_ERROR", code);
}

std::string SVMKFLServicesManager::makeFolioErrorReasonKeyFromCode(const std::optional<std::string>& code) {
  // Not the same set of codes as for exports: "UnsupportedType" is known only here, while an
  // export code such as "PDFNoTables" falls back to IDS_CREATE_FAILED_ERROR.
  static const std::map<std::string, std::string> kTable = {
      {"Error", "IDS_CREATE_FAILED_ERROR"},
      {"StorageLimitExceeded", "IDS_CREATE_FAILED_STORAGE_QUOTA_EXCEEDED"},
      {"CloudError", "IDS_CREATE_FAILED_ERROR"},
      {"SourceIsEncrypted", "IDS_CREATE_FAILED_PASSWORD_PROTECTED"},
      {"TimeOut", "IDS_CREATE_FAILED_TIME_OUT"},
      {"UploadTooLarge", "IDS_CREATE_FAILED_TOO_LARGE"},
      {"VirusDetected", "IDS_CREATE_FAILED_VIRUS_DETECTED"},
      {"UnsupportedType", "IDS_CREATE_FAILED_UNSUPPORTED_TYPE"},
      {"MakeFolioQuotaExceeded", "IDS_CREATE_FAILED_QUOTA_EXCEEDED"},
      {"MissingParameter", "IDS_CREATE_FAILED_FILE_NOT_FOUND"},
      {"ObjectNotFound", "IDS_CREATE_FAILED_FILE_NOT_FOUND"},
      {"QuotaExceeded", "IDS_CREATE_FAILED_FORBIDDEN"},
  };
  return ConversionReasonKey(kTable, "IDS_CREATE_FAILED_ERROR", code);
}

// Kept apart from the key lookup, so the choice of key does not depend on the bundle's language.
std::string SVMKFLServicesManager::sendFolioErrorReasonFromCode(const std::optional<std::string>& code) {
  return mira::platform::Bundle::main().localizedStringForKey(sendFolioErrorReasonKeyFromCode(code));
}

std::string SVMKFLServicesManager::makeFolioErrorReasonFromCode(const std::optional<std::string>& code) {
  return mira::platform::Bundle::main().localizedStringForKey(makeFolioErrorReasonKeyFromCode(code));
}
