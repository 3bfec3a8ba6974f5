// The one client of the conversion service's REST interface. The conversion facade makes one with
// the service's master address and the product's API client id. Discovery yields the conversion
// address and the user-data address; the language and format lists, the conversions (export: a PDF
// into another format; create: another file into a PDF), the user's identity and the user's
// documents-streaming preferences are requests against them. Results arrive on the main loop.
//
// Requests go through the services' one request procedure (SVServiceRequest.h): the session sends
// "x-api-client-id" on every request, every request carries "Accept", and "Authorization" (the
// signed-in user's access token), "Content-Type" and the explicit client id are set where the
// request needs them and removed from the session's encoder right after it is issued.
//
// Every operation ends in exactly one of its callbacks: an accepted answer of the wrong shape is
// reported as the services' JSON-parsing error (code 4), to the failure callback, or as the
// negative outcome where the operation has only a completion. A request that needs the access token
// is not sent without one: it fails with the authentication failure (code 0). The token is only
// ever put into the request's header; it is never logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServiceRequest.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPSessionManager.h"

#define SV_MKFL_REST_CLIENT_CONSTANTS(X)                                                 \
  X(string, qsfUserPrefUIVisible, "ui_visible")                                          \
  X(string, qsfUserPrefEnabled, "enabled")                                               \
  X(string, qsfUserPrefAutoUploadAllowed, "autoupload_allowed")                          \
  X(string, kAcceptHeaderValue, "application/vnd.talvo.qlx+json;version=1")              \
  X(string, kContentTypeHeaderValue, "application/vnd.talvo.qlx+json;version=1; charset=utf-8") \
  /* The time-outs of an export and of a create request, in seconds. */                  \
  X(unsigned, kSNFLTimeoutValue, 1020)                                                   \
  X(unsigned, kMKFLTimeoutValue, 900)

class SVMKFLRestClient {
 public:
  static const bb::ConstantsClass& constantsClass();
  SV_MKFL_REST_CLIENT_CONSTANTS(BB_CONSTANT_DECLARATION)

  using AnswerObject = SVServiceAnswerObject;
  // (status code or 0, the parsed answer body or the HTTP response as the operation says, error)
  using Failure = std::function<void(long, const AnswerObject&, const std::optional<mira::platform::Error>&)>;
  using ErrorFailure = std::function<void(const mira::platform::Error&)>;

  SVMKFLRestClient(mira::platform::URL masterURL, std::string clientID);
  virtual ~SVMKFLRestClient() = default;
  SVMKFLRestClient(const SVMKFLRestClient&) = delete;
  SVMKFLRestClient& operator=(const SVMKFLRestClient&) = delete;

  const mira::platform::URL& masterURL() const { return masterURL_; }
  const std::string& clientID() const { return clientID_; }
  // Empty until the first accepted discovery.
  const mira::platform::URL& apiURL() const { return apiURL_; }
  const mira::platform::URL& usersURL() const { return usersURL_; }
  mira::net::HTTPSessionManager& sessionManager() { return *sessionManager_; }
  const std::vector<std::string>& supportedExportLocales() const { return supportedExportLocales_; }
  bool exportLocalesCached() const { return exportLocalesCached_; }
  const std::set<std::string>& supportedMakeFolioFileFormats() const { return supportedMakeFolioFileFormats_; }
  bool makeFolioFileFormatsCached() const { return makeFolioFileFormatsCached_; }

  // The built-in lists, in force until the service's own replace them.
  static std::vector<std::string> builtInExportLocales();
  static std::set<std::string> builtInMakeFolioFileFormats();

  // Discovery: an object whose "api", "kys" and "users" are all "https" addresses sets the
  // conversion and user-data addresses and hands the identity service's ("kys") to success. Any
  // other accepted answer changes nothing and fails with the JSON-parsing error.
  void getBaseURLsWithSuccess(std::function<void(const mira::platform::URL& identityService)> success,
                              ErrorFailure failure);
  // The connectivity probe: success for any accepted discovery answer (not read), else failure with
  // the HTTP client's error.
  void dummyGetBaseURLsWithSuccess(std::function<void()> success, ErrorFailure failure);
  // Cancels every GET of the discovery address, a discovery in flight included.
  void cancelBaseURIRequests();

  // Fetches the export languages once per client: true when this call fetched and stored them;
  // false when they were fetched before (nothing sent, answered at once), when the request failed or
  // when the answer had not the expected shape.
  void getSendFolioLocalesWithCompletion(std::function<void(bool fetched)> completion);
  // The export target formats, fetched anew each time, named in the application's language (else
  // "en-us"), "docx", "doc", "rtf" and "xlsx" first. Failure: (status, parsed body, error).
  void getSendFolioFormatsWithSuccess(std::function<void(const std::vector<std::string>& names)> success, Failure failure);
  // An export of the PDF asset into `exportFormat`, text recognition in `exportLanguage`. Without a
  // format or a language nothing is sent and failure gets (0, nothing, JSON-parsing error).
  // Success: the parsed answer (nullopt for an empty body). Failure: (status, parsed body, error).
  void postSendfolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                const std::string& exportFormat, const std::string& exportLanguage,
                                std::function<void(const std::optional<mira::platform::Value>& answer)> success,
                                Failure failure);
  // A create of a PDF from the asset; callbacks as for the export.
  void postMakefolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                std::function<void(const std::optional<mira::platform::Value>& answer)> success,
                                Failure failure);
  // Cancels the running exports and creates (POSTs of the two conversion addresses); other requests
  // go on. Before discovery nothing is cancelled.
  void cancelAllRequests();

  // Fetches the create file formats once per client; the completion runs in every case.
  void getMakeFolioFileFormatsWithCompletion(std::function<void()> completion);
  // Whether the create conversion takes files of the extension (any letter case); false for "".
  bool supportsFileExtension(const std::optional<std::string>& extension) const;

  // The signed-in user's identity answer, handed on unchanged (an object). Failure: (status, HTTP
  // response, error); an answer that is no object fails with the JSON-parsing error.
  void getUsersIdentityWithSuccess(std::function<void(const mira::platform::Value& identity)> success, Failure failure);
  // The three streaming flags (interface visible, streaming enabled, automatic upload allowed).
  // Failure: (status, HTTP response or nothing, error); an answer that is no object or lacks a flag
  // fails as (0, nothing, JSON-parsing error).
  void getUsersQSFPrefsWithSuccess(std::function<void(bool visible, bool enabled, bool autoUploadAllowed)> success,
                                   Failure failure);
  // Writes the preference object as the JSON body. Failure: (status, HTTP response, error).
  void putUsersQSFPrefs(const mira::platform::Value& prefs, std::function<void()> success, Failure failure);

  // "de" -> "de-de" and the other eleven pairs; nullopt for any other code (exact match).
  static std::optional<std::string> languageWithDominantRegionFromLanguage(const std::string& language);
  // Appends the name for `language`, else the "en-us" one, when it is a text; else nothing.
  static void extractLocalizedStringFrom(const std::optional<mira::platform::Value>& names, const std::string& language,
                                         std::vector<std::string>& array);

 protected:
  // The application's interface language: the first preferred localization of the main bundle.
  virtual std::string applicationLanguage() const;
  // (Replaced by the answer fuzzer, which hands every handler arbitrary answers.)
  virtual std::shared_ptr<mira::net::SessionTask> issue(const SVServiceRequest& request,
                                                        std::function<void(const SVServiceAnswer&)> done);
  // The signed-in user's access token, nullopt when none is held.
  virtual std::optional<std::string> accessToken() const;

 private:
  mira::platform::URL masterURL_;
  std::string clientID_;
  mira::platform::URL apiURL_, usersURL_;
  std::unique_ptr<mira::net::HTTPSessionManager> sessionManager_;
  std::vector<std::string> supportedExportLocales_;
  bool exportLocalesCached_ = false;
  std::set<std::string> supportedMakeFolioFileFormats_;
  bool makeFolioFileFormatsCached_ = false;
  // Answers that arrive after the client is gone find this expired and change nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

  SVServiceRequest requestTo(const std::string& method, const mira::platform::URL& base, const std::string& path) const;
  // The authorization header for a request that needs one; nullopt (after failing the request with
  // the authentication failure) when no token is held.
  std::optional<std::string> authorization(const Failure& failure) const;
  void postConversion(const std::string& path, mira::platform::Value body, unsigned timeout,
                      std::function<void(const std::optional<mira::platform::Value>&)> success, Failure failure);
};
