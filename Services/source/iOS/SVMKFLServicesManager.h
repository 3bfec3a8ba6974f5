// The conversion services' facade: the export service (a PDF into another format) and the create
// service (another file into a PDF), with the two account queries the same services answer (the
// user's identity and documents-streaming preferences). It owns the conversion REST client, passes
// each conversion through the sign-in gate (service 1), turns the services' HTTP failures into the
// services' error objects, reads the answer of a conversion and gives the converted file its final
// name in the cloud store.
//
// The services manager owns the one facade; the application's subclass (QorMKFLServicesManager)
// adds the conversion workflows. Before its first request the facade fetches the conversion
// services' directory once (the addresses of the conversions and of the user's data).
//
// Used on the main thread; answers arrive on the main loop, and those that arrive after the facade
// is gone call nobody. An absent callback is not called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVMKFLRestClient.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class SVCobaltfenFileMetadata;

#define SV_MKFL_SERVICES_MANAGER_CONSTANTS(X) \
  X(string, kExtensionDocx, "docx")           \
  X(string, kExtensionDoc, "doc")             \
  X(string, kExtensionRtf, "rtf")             \
  X(string, kExtensionXlsx, "xlsx")

class SVMKFLServicesManager {
 public:
  static const bb::ConstantsClass& constantsClass();
  SV_MKFL_SERVICES_MANAGER_CONSTANTS(BB_CONSTANT_DECLARATION)

  using Failure = std::function<void(const mira::platform::Error&)>;
  using ConvertSuccess = std::function<void(const mira::platform::Ref<SVCobaltfenFileMetadata>& converted)>;
  using IdentityCompletion = std::function<void(const std::optional<std::string>& email,
                                                const std::optional<std::string>& countryCode)>;

  // The REST client for mkflMasterBaseURI() with the product's client id; cancels the conversions
  // when the application enters the background.
  SVMKFLServicesManager();
  virtual ~SVMKFLServicesManager();
  SVMKFLServicesManager(const SVMKFLServicesManager&) = delete;
  SVMKFLServicesManager& operator=(const SVMKFLServicesManager&) = delete;

  // The setting mkflServerName when it is not empty, else the environment's conversion host with
  // "/makefolio/api/".
  static std::string mkflMasterBaseURI();
  SVMKFLRestClient& mkflRestClient() { return *mkflRestClient_; }

  // The services' directory, without the gate: success gets the identity service's address.
  void getBaseURLsWithSuccess(std::function<void(const mira::platform::URL& identityService)> success, Failure failure);

  // ---- Conversions (gate service 1) ----
  // A gate failure reaches `failure` unchanged and sends nothing; an HTTP failure is mapped by
  // apiFailedWithStatusCode.
  virtual void getSendFolioFormatsWithSuccess(std::function<void(const std::vector<std::string>& names)> success,
                                              Failure failure);
  // Success gets the metadata of each converted file after its rename.
  virtual void postSendfolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                        const std::string& exportFormat, const std::string& exportLanguage,
                                        ConvertSuccess success, Failure failure);
  virtual void postMakefolioWithAssetID(const std::string& assetID, const std::string& convertedFilename,
                                        ConvertSuccess success, Failure failure);
  // A conversion's answer: each element of "assets" with a "name" and an "asset" object is renamed
  // and reported to success. An answer that is no object, or has no element to report, fails with
  // the JSON-parsing error (code 4).
  void parseConvertResponse(const std::optional<mira::platform::Value>& answer, ConvertSuccess success, Failure failure);
  // The working name without its middle extension ("Report.A1B2.docx" -> "Report.docx") asked of the
  // store (which picks a free name when it is taken); a refusal keeps the working name. Success in
  // every case, once. Without an asset id nothing is asked and the working name stays.
  virtual void renameFileWithOldFilename(const std::string& oldFilename, const std::optional<std::string>& assetID,
                                         const std::optional<std::string>& parentID, uint64_t size, ConvertSuccess success);
  // The final name of a working name: the last component with its last extension removed twice,
  // then the last extension again ("a.b.c.d" -> "a.b.d").
  static std::string finalNameForWorkingName(const std::string& workingName);

  // The services' HTTP failures as errors (see the .cpp for the status table): a 401 signs the user
  // out and reports the authentication failure; 504 becomes {"error": {"code": "TimeOut"}}.
  void apiFailedWithStatusCode(long statusCode, const SVMKFLRestClient::AnswerObject& json,
                               const std::optional<mira::platform::Error>& error, const Failure& failure);

  // ---- The user's account ----
  // Gate service -1; (lower-cased e-mail, country code), or (nullopt, nullopt) on any failure.
  virtual void getUsersIdentityWithCompletion(IdentityCompletion completion);
  // Without the gate (the services manager passes it first). The three flags "ui_visible",
  // "enabled" and "autoupload_allowed", in this order.
  virtual void getUsersQSFPrefsWithSuccess(std::function<void(bool visible, bool enabled, bool autoUploadAllowed)> success,
                                           Failure failure);
  // Writes the preferences given (one key of the three, a boolean).
  virtual void putUsersQSFPrefs(const mira::platform::Value& prefs, std::function<void()> success, Failure failure);

  // Both cancel the running conversions, which then fail with the URL error -999.
  virtual void signOut();
  void applicationDidEnterBackground();

  // The localized reason of a failed export or create for the service's error code (the key of the
  // table, else the table's default).
  static std::string sendFolioErrorReasonFromCode(const std::optional<std::string>& code);
  static std::string makeFolioErrorReasonFromCode(const std::optional<std::string>& code);
  static std::string sendFolioErrorReasonKeyFromCode(const std::optional<std::string>& code);
  static std::string makeFolioErrorReasonKeyFromCode(const std::optional<std::string>& code);

  // The preference keys of the service.
  static std::string qsfUserPrefUIVisible() { return SVMKFLRestClient::qsfUserPrefUIVisible(); }
  static std::string qsfUserPrefEnabled() { return SVMKFLRestClient::qsfUserPrefEnabled(); }
  static std::string qsfUserPrefAutoUploadAllowed() { return SVMKFLRestClient::qsfUserPrefAutoUploadAllowed(); }

 protected:
  // The directory once, then `next`; a failed fetch reaches `failure`.
  void withAddresses(std::function<void()> next, Failure failure);
  // The gate for `service`, the directory, then `request`.
  void gated(int service, std::function<void()> request, Failure failure);
  // The REST client's failure callback that maps onto `failure`.
  SVMKFLRestClient::Failure mapped(Failure failure);
  // Answers that arrive after the facade is gone find this expired and call nobody.
  std::weak_ptr<int> alive() const { return lifetime_; }

 private:
  std::unique_ptr<SVMKFLRestClient> mkflRestClient_;
  mira::platform::Ref<mira::platform::Object> backgroundObserver_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
