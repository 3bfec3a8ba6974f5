// The services' sign-in manager. What it holds for the signed-in user lives in the keychain, one
// generic-password item per field under one account name; nothing is kept in memory, so every
// reader sees the keychain's current content. The expiry of the access token is a preference.
//
// The field names and the account name are overridable constants of the class name
// "SVServicesAuthManager" ("SVServicesAuthManageraccountName"); "access_token" and "refresh_token"
// are also the keys of the identity service's token answer.
//
// It also speaks the identity protocol: the sign-in page and its redirect, the code exchange,
// password sign-in and reset, the token refresh and sign-out, and the directories and token steps
// of the gate. The network test watches the services' host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/Reachability.h"

namespace mira::platform {
class Keychain;
class UserDefaults;
}  // namespace mira::platform
namespace mira::net {
class HTTPSessionManager;
struct URLRequest;
}  // namespace mira::net
class SVCobaltfenRestClient;

class SVServicesAuthManager {
 public:
  static SVServicesAuthManager& shared();
  static std::string notificationNBXSignedIn() { return "SVServicesAuthManagernotificationNBXSignedIn"; }
  static std::string notificationNBXSignedOut() { return "SVServicesAuthManagernotificationNBXSignedOut"; }
  // The user-information key of a refused sign-in's error that holds the service's own error code
  // (such as "invalid_client"); the error's "statusCode" holds the HTTP status.
  static constexpr const char* kServiceReasonKey = "serviceReason";

  // ---- Field names and the account (overridable) ----
  static std::string accountName();
  static std::string accessToken();
  static std::string refreshToken();
  static std::string clientIdForToken();
  static std::string clientSecretForToken();
  static std::string userID();
  static std::string nameField();  // the field of name()
  static std::string userTalvoID();
  static std::string userCountryCode();

  // ---- Field properties: a getter reads the item, a setter writes it (nullopt deletes it) ----
  std::optional<std::string> get_accessToken() const { return keychainTokenForService(accessToken()); }
  void set_accessToken(const std::optional<std::string>& v) { addKeychainToken(v, accessToken()); }
  std::optional<std::string> get_refreshToken() const { return keychainTokenForService(refreshToken()); }
  void set_refreshToken(const std::optional<std::string>& v) { addKeychainToken(v, refreshToken()); }
  std::optional<std::string> get_clientIdForToken() const { return keychainTokenForService(clientIdForToken()); }
  void set_clientIdForToken(const std::optional<std::string>& v) { addKeychainToken(v, clientIdForToken()); }
  std::optional<std::string> get_clientSecretForToken() const { return keychainTokenForService(clientSecretForToken()); }
  void set_clientSecretForToken(const std::optional<std::string>& v) { addKeychainToken(v, clientSecretForToken()); }
  std::optional<std::string> get_userID() const { return keychainTokenForService(userID()); }
  void set_userID(const std::optional<std::string>& v) { addKeychainToken(v, userID()); }
  // The signed-in user's display name; nullopt when nobody is signed in.
  std::optional<std::string> name() const { return keychainTokenForService(nameField()); }
  void setName(const std::optional<std::string>& v) { addKeychainToken(v, nameField()); }
  std::optional<std::string> get_userTalvoID() const { return keychainTokenForService(userTalvoID()); }
  void set_userTalvoID(const std::optional<std::string>& v) { addKeychainToken(v, userTalvoID()); }
  std::optional<std::string> get_userCountryCode() const { return keychainTokenForService(userCountryCode()); }
  void set_userCountryCode(const std::optional<std::string>& v) { addKeychainToken(v, userCountryCode()); }

  // ---- Field access ----
  struct KeychainQuery {
    std::string account;
    std::string service;
  };
  KeychainQuery keychainQueryForService(const std::string& service) const;
  std::optional<std::string> keychainTokenForQuery(const KeychainQuery& query, const std::string& service) const;
  std::optional<std::string> keychainTokenForService(const std::string& service) const;
  // nullopt deletes the item; a present value is written unless the item already holds it.
  void addKeychainToken(const std::optional<std::string>& value, const std::string& service);
  void addTokenToKeychain(const std::string& value, const std::string& service);
  void deleteKeychainForService(const std::string& service);
  // Several fields at once, in one keychain write: afterwards all of them hold their new values or
  // none does. Fields that already hold their value are left out; when none is left nothing is
  // written. False when the write failed.
  bool storeKeychainTokens(const std::vector<std::pair<std::string, std::optional<std::string>>>& fields);

  // ---- Derived answers ----
  // Both tokens stored; the expiry is not looked at.
  bool isSignedIn() const;
  // The client pair that obtained the stored tokens, else the one of a new sign-in.
  std::optional<std::string> activeKYSClientID() const;
  std::optional<std::string> activeClientSecret() const;

  // ---- Preferences ----
  // Test switch "quickTokenExpire" of the user defaults: NO when absent or not a number. While it
  // is on, each new token expires a minute after it arrives, and each activation of the
  // application expires the current one.
  bool get_quickTokenExpire() const;
  void set_quickTokenExpire(bool on);

  // ---- Tokens ----
  // An access token and an expiry are stored, and now is strictly before the expiry.
  bool hasValidAuthToken() const;
  // Calls `failure` (when there is one) with the network domain's authentication failure (code 0).
  virtual void authenticationFailure(const std::function<void(const mira::platform::Error&)>& failure);
  // Stores a token answer of the identity service: with both tokens, "expires_in" (milliseconds,
  // a number or numeric text; anything else counts as 0; kept within 0 to one year), "userId" and
  // "name" present, every field of the answer, the client pair that obtained it and the e-mail
  // (lower-cased) and country code when present go into the keychain in one write, then the expiry
  // (60 seconds while quickTokenExpire is on) and the download token is cleared: YES. An answer
  // that is not an object changes nothing: NO. An incomplete answer, or one that cannot be stored,
  // signs out: NO.
  bool updateAuthorizationTokensFromJSON(const mira::platform::Value& json);
  // Clears every field in one keychain write, then the token expiry and the download token, signs
  // the services manager out and posts the signed-out notification.
  virtual void signOut();
  // After every token answer that signed the user in or refreshed the tokens: the signed-in user's
  // documents-streaming information is brought up to date, then `completion` runs (the base has
  // nothing to bring up to date and runs it at once).
  virtual void updateUsersQSFPrefsStatusWithCompletion(const std::function<void()>& completion);

  // ---- The identity service ----
  using Success = std::function<void()>;
  using Failure = std::function<void(const mira::platform::Error&)>;

  // The identity service's address, from the last directory fetch; nullopt until the first.
  const std::optional<mira::platform::URL>& baseURL() const { return baseURL_; }
  bool cobaltFenBaseURLsFetched() const { return cobaltFenBaseURLsFetched_; }
  bool mkflBaseURLsFetched() const { return mkflBaseURLsFetched_; }
  // The cloud store's directory (once per run), which names the identity service. The conversion
  // services' directory is not fetched yet and counts as fetched.
  void getCobaltfenBaseURLsWithSuccess(Success success, Failure failure);
  void getBaseURLsWithSuccess(Success success, Failure failure);

  // The sign-in page's address. Each call starts a new pending sign-in, replacing any earlier one:
  // a random `state` and a PKCE verifier whose S256 challenge the address carries. The pending
  // sign-in lasts ten minutes.
  void signInURLWithSuccess(std::function<void(const mira::platform::URL&)> success, Failure failure);
  // Completes a web sign-in from the sign-in page's redirect: only a redirect of the product's
  // scheme whose query is exactly one `code` and one `state`, that state being the pending one, is
  // exchanged (the pending sign-in is then spent). Anything else calls neither block, sends
  // nothing and writes one log line that names no value. After the tokens are stored: success,
  // then the signed-in notification.
  void authorizeUsingURLRequest(const mira::net::URLRequest& request, Success success, Failure failure);
  // Exchanges an authorization code, with the verifier of the sign-in that obtained it.
  void authorizeUsingCode(const std::string& code, const std::string& codeVerifier, Success success,
                          Failure failure);
  // Signs in with a user name and password.
  void authorizeUsingUsername(const std::string& username, const std::string& password, Success success,
                              Failure failure);

  // ---- The gate ----
  // Whether a call to a service (0 the cloud store, 1 and 2 the conversion services, -1 account
  // queries; all alike) may be sent. With the network reachable: checkValidityOfService with the
  // token check. Without: the network failure (code 1) while an access token is stored, else the
  // network authentication failure (code 2); nothing is sent and nothing changes.
  void executeForService(int service, Success success, Failure failure);
  // The directories, then (with authCheck) the token step; the network is not tested.
  void checkValidityOfService(int service, bool authCheck, Success success, Failure failure);
  // A valid token: success. An expired one: a refresh. None: the authentication failure.
  void checkValidityOfAuthTokensForService(int service, Success success, Failure failure);
  // Trades the refresh token for new tokens. One refresh runs at a time: callers that ask while one
  // runs wait for its outcome, since a refresh token is good for one use. Refused with status 400:
  // signed out, then the authentication failure. Another failure reaches `failure` with the tokens
  // kept. An answer that arrives after a sign-out calls nobody. Without a refresh token or a client
  // pair nothing is sent: without a refresh token the user is signed out.
  void refreshAuthentication(Success success, Failure failure);

  // Leads the user through the cloud sign-in after an authentication failure (network domain, code 0
  // or 2) of any service, the conversion services included: `completion` runs after a
  // successful sign-in, `cancelled` (when set) when the user gives up. Other errors are ignored.
  // The sign-in is presented by the presenter the application installs; without one the sign-in
  // counts as given up at once.
  using SignInPresenter = std::function<void(Success signedIn, Success cancelled)>;
  void setSignInPresenter(SignInPresenter presenter) { signInPresenter_ = std::move(presenter); }
  virtual void handleAuthFailure(const mira::platform::Error& error, int service, Success completion, Success cancelled);

  // Asks the identity service to mail a password reset. Answered with an object whose "status" is
  // "EMAIL_SENT", "EMAIL_NOT_SENT_ALREADY_VERIFIED" or "EV_IN_QUIET_PERIOD": success. Another
  // object: the services domain's code 999. An answer that is no object: failure without an
  // error. A failed request: its error.
  void resetPasswordForUsername(const std::string& username, Success success,
                                std::function<void(const std::optional<mira::platform::Error>&)> failure);

  // The session of the identity requests: the API client header on every request, and the
  // authorities of the setting servicesTrustedCertificatesFile trusted besides the system's.
  mira::net::HTTPSessionManager& sessionManager();

  // The status of the network-reachability monitor of the cloud store's host (a loopback host is
  // reachable over Wi-Fi unless a test injects another status). The monitor is made and started on
  // first use, and made again when the configured host has changed since.
  bool networkReachable();
  bool networkReachableViaWiFi();

  // The keychain the fields live in: the application's unless a test installs another (nullptr
  // restores the application's). The keychain must outlive its use.
  void setKeychain(mira::platform::Keychain* keychain) { keychain_ = keychain; }
  mira::platform::Keychain& keychain() const;

 protected:
  SVServicesAuthManager();
  virtual ~SVServicesAuthManager();

 private:
  struct PendingSignIn {
    std::string state;
    std::string verifier;
    mira::platform::Date started;
  };
  using Form = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // POSTs a form below the identity service: the decoded answer, or (HTTP status or 0, error). A
  // form with a missing value, or no identity address, sends nothing and fails with
  // (0, the authentication failure).
  void postForm(const std::string& path, const Form& form, std::function<void(const mira::platform::Value&)> answer,
                std::function<void(long, const mira::platform::Error&)> failed);
  // postForm, storing the token answer it gets.
  void postForTokens(const std::string& path, const Form& form, Success success, Failure failure);
  void finishRefresh(const std::function<void(const Success&, const Failure&)>& outcome);
  mira::net::NetworkStatus reachabilityStatus();

  mira::platform::Keychain* keychain_ = nullptr;
  std::optional<mira::platform::URL> baseURL_;
  bool cobaltFenBaseURLsFetched_ = false;
  bool mkflBaseURLsFetched_ = false;
  // The master address the base addresses were fetched from: another one (the server setting
  // changed) fetches them again.
  std::string fetchedFromMaster_;
  void forgetBaseURLsOfAnotherMaster();
  std::unique_ptr<mira::net::HTTPSessionManager> session_;
  std::string sessionTrust_;
  std::unique_ptr<SVCobaltfenRestClient> discovery_;
  mira::platform::Ref<mira::net::Reachability> reachability_;
  std::optional<PendingSignIn> pending_;
  // Whenever the application becomes active while quickTokenExpire is on, the token expires now.
  mira::platform::Ref<mira::platform::Object> didBecomeActiveObserver_;
  // The callers waiting for the refresh that runs; empty while none runs.
  std::vector<std::pair<Success, Failure>> refreshWaiters_;
  SignInPresenter signInPresenter_;
};
