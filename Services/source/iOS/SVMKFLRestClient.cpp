/*
 * Turns calls for discovery, lists, conversions and account data into HTTP requests over one
 * shared session, and checks the shape of an answer where its content is used. requestTo builds
 * the common part of a request, authorization adds the signed-in user's token where one is needed,
 * and issue sends it. Discovery has to succeed before conversions and account requests, because it
 * fills the two addresses they go to; the lists need only the master address. Handlers that touch
 * the client hold a weak reference to lifetime_ and stop when it has expired.
 */
#include "Services/SVMKFLRestClient.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVCobaltfenRestClient.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

using mira::net::HTTPSessionManager;
using mira::net::SessionConfiguration;
using mira::platform::Error;
using mira::platform::URL;
using mira::platform::Value;

// The constant list in the header is expanded twice: there into declarations, here into
// definitions. A new constant therefore goes into that list alone. BB_CONSTANTS_CLASS has to name
// the class while the list expands and is undefined again afterwards.
BB_DEFINE_CONSTANTS_CLASS(SVMKFLRestClient)
#define BB_CONSTANTS_CLASS SVMKFLRestClient
SV_MKFL_REST_CLIENT_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// The scheme as written, before the first ":".
std::string ConversionSchemeText(const std::string& text) {
  const size_t colon = text.find(':');
  return colon == std::string::npos ? std::string() : text.substr(0, colon);
}

// An absolute "https" address with a host; nullopt for anything else.
std::optional<URL> ConversionHttpsAddress(const Value& member) {
  const std::string* text = member.asString();
  if (!text || ConversionSchemeText(*text) != "https") return std::nullopt;
  std::optional<URL> url = URL::URLWithString(*text);
  if (!url || url->host().empty()) return std::nullopt;
  return url;
}

std::string ConversionLowercased(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Used by the account requests: failure receives the HTTP response itself as its answer object,
// not the parsed body.
void ConversionFailWithResponse(const SVMKFLRestClient::Failure& failure, const SVServiceAnswer& d) {
  if (failure) failure(d.response.statusCode, SVServiceAnswerObject(d.response), d.error);
}

// Used by the formats list and the conversions: failure receives the parsed body, or an empty
// answer object when the answer had none.
void ConversionFailWithBody(const SVMKFLRestClient::Failure& failure, const SVServiceAnswer& d) {
  if (failure) failure(d.response.statusCode, d.object ? SVServiceAnswerObject(*d.object) : SVServiceAnswerObject(), d.error);
}

// For answers that were accepted but can't be used. The status is 0 here, so a caller tells this
// case from an HTTP failure by the error and not by the status.
void ConversionFailWithWrongShape(const SVMKFLRestClient::Failure& failure) {
  if (failure) failure(0, SVServiceAnswerObject(), sv::JSONParsingError());
}

}  // namespace

// Both lists start with the built-in values, so the getters and supportsFileExtension work before
// any request is made. The configuration is completed first because the session manager is
// constructed from it.
SVMKFLRestClient::SVMKFLRestClient(URL masterURL, std::string clientID)
    : masterURL_(std::move(masterURL)),
      clientID_(std::move(clientID)),
      supportedExportLocales_(builtInExportLocales()),
      supportedMakeFolioFileFormats_(builtInMakeFolioFileFormats()) {
  SessionConfiguration configuration = SessionConfiguration::defaultConfiguration();
  configuration.additionalHeaders.emplace_back(SVServicesConstants::XAPIClientID(), clientID_);
  configuration.trustedCertificatesFile = BBPrefs::shared().get_servicesTrustedCertificatesFile();
  sessionManager_ = std::make_unique<HTTPSessionManager>(configuration);
  sessionManager_->setResponseSerializer(std::make_shared<const QorJSONResponseSerializer>());
}

std::vector<std::string> SVMKFLRestClient::builtInExportLocales() {
  return {"da-dk", "de-de", "en-gb", "en-us", "es-es", "fi-fi", "fr-fr", "it-it", "ja-jp", "nb-no", "nl-nl", "pt-br", "sv-se"};
}

// Entries must be lower case and without a dot, since supportsFileExtension looks up the
// lowercased extension as it is given.
std::set<std::string> SVMKFLRestClient::builtInMakeFolioFileFormats() {
  // The three native formats of the maker's desktop products are not named here: the service's
  // own list adds them when it takes them.
  return {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "odf", "odt", "odp", "ods", "odg", "sxd", "sxc", "sxi",
          "sxw", "stw", "pub", "ps",  "txt", "rtf",  "bmp", "gif", "jpg", "jpeg", "png", "tif", "tiff", "form"};
}

std::string SVMKFLRestClient::applicationLanguage() const {
  const std::vector<std::string> preferred = mira::platform::Bundle::main().preferredLocalizations();
  // An empty string is not in the language table, so the formats request then falls back to
  // "en-us".
  return preferred.empty() ? std::string() : preferred.front();
}

// Each request of this class passes through here, so an override sees all of them and can supply
// the answers itself.
std::shared_ptr<mira::net::SessionTask> SVMKFLRestClient::issue(const SVServiceRequest& request,
                                                                std::function<void(const SVServiceAnswer&)> done) {
  return SVIssueServiceRequest(request, std::move(done));
}

std::optional<std::string> SVMKFLRestClient::accessToken() const {
  std::optional<std::string> token = SVServicesAuthManager::shared().get_accessToken();
  // An empty token counts as none; otherwise authorization would send a "Bearer " header with
  // nothing after it.
  if (token && token->empty()) return std::nullopt;
  return token;
}

SVServiceRequest SVMKFLRestClient::requestTo(const std::string& method, const URL& base, const std::string& path) const {
  SVServiceRequest request;
  // The request borrows the session; the client keeps ownership through sessionManager_.
  request.session = sessionManager_.get();
  request.method = method;
  request.url = SVResolveRelative(base, path);
  // This assignment sets the whole header list, so callers append their own headers only after
  // requestTo has returned.
  request.headers = {{"Accept", kAcceptHeaderValue()}};
  return request;
}

// On nullopt the failure has already been handed to the authentication manager for reporting.
// Callers must simply return; calling failure themselves would report the same request twice.
std::optional<std::string> SVMKFLRestClient::authorization(const Failure& failure) const {
  std::optional<std::string> token = accessToken();
  if (token) return "Bearer " + *token;
  // The callback is captured by value, so it stays valid even if the error is delivered after this
  // method has returned.
  SVServicesAuthManager::shared().authenticationFailure([failure](const Error& error) {
    if (failure) failure(0, SVServiceAnswerObject(), error);
  });
  return std::nullopt;
}

// --- discovery ---------------------------------------------------------------------------------

void SVMKFLRestClient::getBaseURLsWithSuccess(std::function<void(const URL&)> success, ErrorFailure failure) {
  // Taken before sending, because the answer may arrive after the client is destroyed. The handler
  // tests it before it touches a member through `this`.
  std::weak_ptr<int> alive = lifetime_;
  issue(requestTo("GET", masterURL_, "base_uris"), [this, alive, success, failure](const SVServiceAnswer& d) {
    // Errors are passed on before the lifetime test, since this branch uses only the captured
    // callback and no member.
    if (d.error) {
      if (failure) failure(*d.error);
      return;
    }
    if (alive.expired()) return;
    const Value::Dictionary* members = d.object ? d.object->asDictionary() : nullptr;
    std::optional<URL> api, kys, users;
    if (members) {
      api = ConversionHttpsAddress((*d.object)["api"]);
      kys = ConversionHttpsAddress((*d.object)["kys"]);
      users = ConversionHttpsAddress((*d.object)["users"]);
    }
    // All three addresses are checked before one is stored. If "api" and "users" are fine but
    // "kys" is an "http" address, apiURL_ and usersURL_ both keep their previous values.
    if (!api || !kys || !users) {
      if (failure) failure(sv::JSONParsingError());
      return;
    }
    apiURL_ = *api;
    usersURL_ = *users;
    // The "kys" address is not kept by the client; the caller receives it here and has to store it
    // if it is needed later.
    if (success) success(*kys);
  });
}

void SVMKFLRestClient::dummyGetBaseURLsWithSuccess(std::function<void()> success, ErrorFailure failure) {
  // The handler captures no `this` and changes no state, so it needs no lifetime test and leaves
  // the discovered addresses alone.
  issue(requestTo("GET", masterURL_, "base_uris"), [success, failure](const SVServiceAnswer& d) {
    if (d.error) {
      if (failure) failure(*d.error);
    } else if (success) {
      success();
    }
  });
}

void SVMKFLRestClient::cancelBaseURIRequests() {
  // Resolved exactly as requestTo does it, so the strings compare equal. The connectivity probe
  // uses the same method and address and is cancelled too.
  const std::string url = SVResolveRelative(masterURL_, "base_uris");
  for (const std::shared_ptr<mira::net::SessionTask>& task : sessionManager_->tasks())
    if (task->originalRequest().method == "GET" && task->originalRequest().url == url) task->cancel();
}

// --- lists -------------------------------------------------------------------------------------

void SVMKFLRestClient::getSendFolioLocalesWithCompletion(std::function<void(bool)> completion) {
  // false here means that nothing new was fetched, not that the list is missing;
  // supportedExportLocales() already holds the service's list.
  if (exportLocalesCached_) {
    if (completion) completion(false);
    return;
  }
  std::weak_ptr<int> alive = lifetime_;
  issue(requestTo("GET", masterURL_, "sendfolio/locales"), [this, alive, completion](const SVServiceAnswer& d) {
    if (alive.expired()) return;
    const Value::Array* locales = !d.error && d.object ? (*d.object)["locales"].asArray() : nullptr;
    // The cached flag stays unset on this path, so the list in force remains and a later call asks
    // the service again.
    if (!locales) {
      if (completion) completion(false);
      return;
    }
    std::vector<std::string> codes;
    // Elements whose "code" is not a text are skipped without failing the whole list: codes
    // "de-de" and 5 store only "de-de".
    for (const Value& element : *locales)
      if (const std::string* code = element["code"].asString()) codes.push_back(*code);
    // The service's list replaces the former one completely; nothing is merged with the built-in
    // locales.
    supportedExportLocales_ = std::move(codes);
    exportLocalesCached_ = true;
    if (completion) completion(true);
  });
}

void SVMKFLRestClient::getSendFolioFormatsWithSuccess(std::function<void(const std::vector<std::string>&)> success,
                                                      Failure failure) {
  std::optional<std::string> auth = authorization(failure);
  if (!auth) return;
  SVServiceRequest request = requestTo("GET", masterURL_, "sendfolio/target_formats");
  request.headers.emplace_back("Authorization", *auth);
  request.headers.emplace_back(SVServicesConstants::XAPIClientID(), clientID_);
  request.jsonBody = std::nullopt;
  request.parameters = Value(Value::Dictionary{{"validated", Value(1)}});
  request.requestContentType = kContentTypeHeaderValue();
  std::weak_ptr<int> alive = lifetime_;
  issue(request, [this, alive, success, failure](const SVServiceAnswer& d) {
    // As in discovery, an error needs no member and is reported first. The lifetime test must come
    // before applicationLanguage(), which is called on the client.
    if (d.error) return ConversionFailWithBody(failure, d);
    if (alive.expired()) return;
    const Value::Dictionary* formats = d.object ? d.object->asDictionary() : nullptr;
    if (!formats) return ConversionFailWithWrongShape(failure);
    // The names are keyed by language and region, so "de" has to become "de-de" before the lookup.
    const std::string language = languageWithDominantRegionFromLanguage(applicationLanguage()).value_or("en-us");
    // Works on a copy because the answer is const and the loop below removes entries.
    Value::Dictionary rest = *formats;
    std::vector<std::string> names;
    // Takes the four preferred formats in this fixed order and removes each one found, so that the
    // second loop can't list it again. With "doc", "odt" and "docx" in the answer the result is
    // docx, doc, odt.
    for (const char* first : {"docx", "doc", "rtf", "xlsx"}) {
      auto it = rest.find(first);
      if (it == rest.end()) continue;
      if (it->second.asDictionary()) extractLocalizedStringFrom(it->second, language, names);
      rest.erase(it);
    }
    // The remaining formats follow in the dictionary's own order. One without a usable name adds
    // nothing, so there can be fewer names than formats.
    for (const auto& [identifier, value] : rest)
      if (value.asDictionary()) extractLocalizedStringFrom(value, language, names);
    if (success) success(names);
  });
}

void SVMKFLRestClient::getMakeFolioFileFormatsWithCompletion(std::function<void()> completion) {
  if (makeFolioFileFormatsCached_) {
    if (completion) completion();
    return;
  }
  std::weak_ptr<int> alive = lifetime_;
  issue(requestTo("GET", masterURL_, "makefolio/file_formats"), [this, alive, completion](const SVServiceAnswer& d) {
    // The completion is not called once the client is gone.
    if (alive.expired()) return;
    const Value::Array* elements = !d.error && d.object ? (*d.object)["file_formats"].asArray() : nullptr;
    if (elements) {
      std::set<std::string> formats;
      // The extensions are the keys of each element; their values are ignored. They are lowercased
      // to match the lookup in supportsFileExtension, and the set drops duplicates such as "PNG"
      // and "png".
      for (const Value& element : *elements)
        if (const Value::Dictionary* members = element.asDictionary())
          for (const auto& [extension, ignored] : *members) formats.insert(ConversionLowercased(extension));
      supportedMakeFolioFileFormats_ = std::move(formats);
      makeFolioFileFormatsCached_ = true;
    }
    // Runs after a failure too, without saying so; makeFolioFileFormatsCached() tells whether the
    // service's list is in force. After a failure the next call sends a new request.
    if (completion) completion();
  });
}

bool SVMKFLRestClient::supportsFileExtension(const std::optional<std::string>& extension) const {
  if (!extension || extension->empty()) return false;
  // "DOCX" is found as "docx", but ".docx" is not found among the built-in formats, because the
  // dot is not stripped.
  return supportedMakeFolioFileFormats_.count(ConversionLowercased(*extension)) > 0;
}

std::optional<std::string> SVMKFLRestClient::languageWithDominantRegionFromLanguage(const std::string& language) {
  static const std::map<std::string, std::string> kMap = {
      {"da", "da-dk"}, {"de", "de-de"}, {"en", "en-us"}, {"es", "es-es"}, {"fi", "fi-fi"}, {"fr", "fr-fr"},
      {"it", "it-it"}, {"ja", "ja-jp"}, {"nb", "nb-no"}, {"nl", "nl-nl"}, {"pt", "pt-br"}, {"sv", "sv-se"}};
  auto it = kMap.find(language);
  // Codes that already carry a region are not keys of the table, so callers have to choose their
  // own fallback.
  if (it == kMap.end()) return std::nullopt;
  return it->second;
}

void SVMKFLRestClient::extractLocalizedStringFrom(const std::optional<Value>& names, const std::string& language,
                                                  std::vector<std::string>& array) {
  if (!names || !names->asDictionary()) return;
  // The fallback also applies when the entry exists but is not a text: {"de-de": 5, "en-us":
  // "Text"} yields "Text" for "de-de".
  if (const std::string* name = (*names)[language].asString()) {
    array.push_back(*name);
  } else if (const std::string* fallback = (*names)["en-us"].asString()) {
    array.push_back(*fallback);
  }
}

// --- conversions -------------------------------------------------------------------------------

void SVMKFLRestClient::postConversion(const std::string& path, Value body, unsigned timeout,
                                      std::function<void(const std::optional<Value>&)> success, Failure failure) {
  std::optional<std::string> auth = authorization(failure);
  if (!auth) return;
  SVServiceRequest request = requestTo("POST", apiURL_, path);
  request.headers.emplace_back("Authorization", *auth);
  // Conversions name the product's client id here, whereas the formats request names the clientID_
  // given to the constructor.
  request.headers.emplace_back(SVServicesConstants::XAPIClientID(), SVServicesConstants::productAPIClientID());
  request.jsonBody = std::move(body);
  request.requestContentType = kContentTypeHeaderValue();
  request.timeoutSeconds = timeout;
  // A conversion sent twice would store two results.
  request.freshConnection = true;
  issue(request, [success, failure](const SVServiceAnswer& d) {
    if (d.error) return ConversionFailWithBody(failure, d);
    // The body is passed on unread, so the caller has to handle nullopt and judge the content
    // itself.
    if (success) success(d.object);
  });
}

void SVMKFLRestClient::postSendfolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                                const std::string& exportFormat, const std::string& exportLanguage,
                                                std::function<void(const std::optional<Value>&)> success, Failure failure) {
  // Tested before postConversion looks for a token, so a missing format or language is reported as
  // such even when no user is signed in.
  if (exportFormat.empty() || exportLanguage.empty()) return ConversionFailWithWrongShape(failure);
  Value::Dictionary body;
  body["name"] = Value(convertedFilename);
  // The switches in this body are the texts "true" and "false", not JSON booleans; the create
  // request does the same.
  body["sendEmailOnError"] = Value("false");
  body["format"] = Value(exportFormat);
  body["doOCR"] = Value("true");
  body["ocrLang"] = Value(exportLanguage);
  body["asset"] = Value(Value::Dictionary{{"source", Value(assetID)}});
  body["output_mode"] = Value("asset");
  // The limit is 1020 seconds, which is 17 minutes; a create gets 900 seconds, or 15 minutes.
  postConversion("sendfolio", Value(std::move(body)), kSNFLTimeoutValue(), std::move(success), std::move(failure));
}

void SVMKFLRestClient::postMakefolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                                std::function<void(const std::optional<Value>&)> success, Failure failure) {
  Value::Dictionary body;
  body["name"] = Value(convertedFilename);
  body["sendEmailOnError"] = Value("false");
  body["doOCR"] = Value("true");
  // Only the create request carries this member. In turn it has no "format" or "ocrLang", which
  // the export requires.
  body["synchronous"] = Value("true");
  body["asset"] = Value(Value::Dictionary{{"source", Value(assetID)}});
  body["output_mode"] = Value("asset");
  postConversion("makefolio", Value(std::move(body)), kMKFLTimeoutValue(), std::move(success), std::move(failure));
}

void SVMKFLRestClient::cancelAllRequests() {
  if (apiURL_.absoluteString().empty()) return;
  // These paths must stay the same as those given to postConversion, or the comparison below would
  // no longer find the running conversions.
  const std::string create = SVResolveRelative(apiURL_, "makefolio");
  const std::string exportURL = SVResolveRelative(apiURL_, "sendfolio");
  for (const std::shared_ptr<mira::net::SessionTask>& task : sessionManager_->tasks()) {
    const mira::net::URLRequest& r = task->originalRequest();
    // The method and the full address both have to match, so list, discovery and account requests
    // on the same session keep running.
    if (r.method == "POST" && (r.url == create || r.url == exportURL)) task->cancel();
  }
}

// --- the user's account ------------------------------------------------------------------------

void SVMKFLRestClient::getUsersIdentityWithSuccess(std::function<void(const Value&)> success, Failure failure) {
  std::optional<std::string> auth = authorization(failure);
  if (!auth) return;
  SVServiceRequest request = requestTo("GET", usersURL_, "users/me/identity");
  request.headers.emplace_back("Authorization", *auth);
  issue(request, [success, failure](const SVServiceAnswer& d) {
    if (d.error) return ConversionFailWithResponse(failure, d);
    // Only the outer shape is checked; which members the identity contains is left to the caller.
    if (!d.object || !d.object->asDictionary()) return ConversionFailWithWrongShape(failure);
    if (success) success(*d.object);
  });
}

void SVMKFLRestClient::getUsersQSFPrefsWithSuccess(std::function<void(bool, bool, bool)> success, Failure failure) {
  std::optional<std::string> auth = authorization(failure);
  if (!auth) return;
  SVServiceRequest request = requestTo("GET", usersURL_, "users/me/prefs/qsf");
  request.headers.emplace_back("Authorization", *auth);
  issue(request, [success, failure](const SVServiceAnswer& d) {
    if (d.error) return ConversionFailWithResponse(failure, d);
    if (!d.object || !d.object->asDictionary()) return ConversionFailWithWrongShape(failure);
    const Value& visible = (*d.object)[qsfUserPrefUIVisible()];
    const Value& enabled = (*d.object)[qsfUserPrefEnabled()];
    const Value& autoUpload = (*d.object)[qsfUserPrefAutoUploadAllowed()];
    // All three flags must be numbers before success is called, so a caller never gets a partly
    // filled set.
    if (!visible.isNumber() || !enabled.isNumber() || !autoUpload.isNumber()) return ConversionFailWithWrongShape(failure);
    // Zero is false and any other number true: ui_visible 1, enabled 0 and autoupload_allowed 1
    // arrive as (true, false, true).
    auto truth = [](const Value& v) { return v.numberValue().value_or(0) != 0; };
    if (success) success(truth(visible), truth(enabled), truth(autoUpload));
  });
}

void SVMKFLRestClient::putUsersQSFPrefs(const Value& prefs, std::function<void()> success, Failure failure) {
  std::optional<std::string> auth = authorization(failure);
  if (!auth) return;
  SVServiceRequest request = requestTo("PUT", usersURL_, "users/me/prefs/qsf");
  request.headers.emplace_back("Authorization", *auth);
  // The preferences are sent as given, without a check of their members. Unlike the conversions,
  // this request sets no content type of its own.
  request.jsonBody = prefs;
  issue(request, [success, failure](const SVServiceAnswer& d) {
    if (d.error) return ConversionFailWithResponse(failure, d);
    // The answer body is not read; the absence of an error is enough for success.
    if (success) success();
  });
}
