/*
 * Signs a user in and out of the identity service, keeps the tokens in the keychain, and lets a
 * service call go ahead once a usable access token is there. Such a call enters at
 * executeForService, which checks the network, then the base addresses, then the token, and
 * refreshes an expired one. A web sign-in takes two steps: signInURLWithSuccess creates the
 * pending state and verifier, and authorizeUsingURLRequest spends them. Both kinds of sign-in and
 * the refresh send through postForm and store through updateAuthorizationTokensFromJSON. The
 * fetched base address belongs to one master address and is dropped when that is seen to have
 * changed.
 */
#include "Services/SVServicesAuthManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVCobaltfenRestClient.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/keychain/Keychain.h"

using mira::platform::Keychain;
using mira::platform::KeychainChange;
using mira::platform::URL;
using mira::platform::Value;

namespace {

// Created on first use and deliberately not deleted, so it can still be read while other static
// objects are being destroyed at exit.
const bb::ConstantsClass& Constants() {
  static const bb::ConstantsClass* constants = new bb::ConstantsClass("SVServicesAuthManager");
  return *constants;
}

// One lock shared by the getter and the setter of quickTokenExpire; both must take it for either
// to be of use.
std::mutex& QuickTokenExpireLock() {
  static std::mutex lock;
  return lock;
}

// Item data that is not valid UTF-8 reads as no item: no stray continuation byte, no overlong
// form, no surrogate and nothing past U+10FFFF.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // Since i < s.size(), the subtraction cannot wrap below zero. It counts the bytes after the
    // lead byte, so a sequence that is cut short is refused before any byte past the end is read.
    if (extra > s.size() - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // ED A0 80 shows the surrogate case: the bits build up as 0xD, 0x360 and 0xD800, which is
    // large enough for three bytes but falls in the surrogate range.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

// All items share this one account, and the names below act as the keychain service that tells
// them apart. accessToken() and refreshToken() have a second role as member names in the service's
// answer, so changing either changes both what is parsed and where it is stored.
std::string SVServicesAuthManager::accountName() { return Constants().readString("accountName", "kys_talvo"); }
std::string SVServicesAuthManager::accessToken() { return Constants().readString("accessToken", "access_token"); }
std::string SVServicesAuthManager::refreshToken() { return Constants().readString("refreshToken", "refresh_token"); }
std::string SVServicesAuthManager::clientIdForToken() {
  return Constants().readString("clientIdForToken", "client_id_for_token");
}
std::string SVServicesAuthManager::clientSecretForToken() {
  return Constants().readString("clientSecretForToken", "client_secret_for_token");
}
std::string SVServicesAuthManager::userID() { return Constants().readString("userID", "userId"); }
std::string SVServicesAuthManager::nameField() { return Constants().readString("name", "name"); }
std::string SVServicesAuthManager::userTalvoID() { return Constants().readString("userTalvoID", "userTalvoID"); }
std::string SVServicesAuthManager::userCountryCode() {
  return Constants().readString("userCountryCode", "userCountryCode");
}

Keychain& SVServicesAuthManager::keychain() const { return keychain_ ? *keychain_ : Keychain::Default(); }

SVServicesAuthManager::KeychainQuery SVServicesAuthManager::keychainQueryForService(const std::string& service) const {
  return {accountName(), service};
}

// Damaged text gives the same nullopt as a missing item, so callers cannot tell the two apart. An
// empty item is a value, not a missing one.
std::optional<std::string> SVServicesAuthManager::keychainTokenForQuery(const KeychainQuery& query,
                                                                         const std::string&) const {
  std::optional<std::string> data = keychain().lookup(query.account, query.service);
  if (!data || !ValidUtf8(*data)) return std::nullopt;
  return data;
}

std::optional<std::string> SVServicesAuthManager::keychainTokenForService(const std::string& service) const {
  return keychainTokenForQuery(keychainQueryForService(service), service);
}

// No value means removal, so a caller can pass an optional straight through without leaving an
// outdated item behind.
void SVServicesAuthManager::addKeychainToken(const std::optional<std::string>& value, const std::string& service) {
  if (!value) {
    deleteKeychainForService(service);
  } else {
    addTokenToKeychain(*value, service);
  }
}

void SVServicesAuthManager::addTokenToKeychain(const std::string& value, const std::string& service) {
  const KeychainQuery query = keychainQueryForService(service);
  const std::optional<std::string> stored = keychainTokenForQuery(query, service);
  if (!stored) {
    keychain().add(query.account, query.service, value);
  } else if (*stored != value) {
    keychain().update(query.account, query.service, value);
  }
}

void SVServicesAuthManager::deleteKeychainForService(const std::string& service) {
  const KeychainQuery query = keychainQueryForService(service);
  keychain().remove(query.account, query.service);
}

// Collects the fields whose value differs from the stored one and hands them to the keychain in a
// single apply. No value stands for removal. If just the access token changed, the list has one
// entry; if nothing changed, the keychain is not written and the result is true.
bool SVServicesAuthManager::storeKeychainTokens(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& fields) {
  const std::string account = accountName();
  std::vector<KeychainChange> changes;
  for (const auto& [service, value] : fields) {
    // Two missing values compare equal, so removing an item that is not there produces no change.
    if (keychainTokenForService(service) == value) continue;
    changes.push_back({account, service, value});
  }
  if (changes.empty()) return true;
  return keychain().apply(changes) == mira::platform::KeychainStatus::Success;
}

// Asks only whether both tokens are stored, not whether they are still current. A user with an
// expired access token is signed in here, while hasValidAuthToken says no and the gate refreshes.
bool SVServicesAuthManager::isSignedIn() const {
  return get_accessToken().has_value() && get_refreshToken().has_value();
}

// The stored id wins because it was saved together with the tokens: a refresh then presents the
// client they were issued to, even if the application's own id has changed since. The secret below
// follows the same rule, and the two must be kept as a pair.
std::optional<std::string> SVServicesAuthManager::activeKYSClientID() const {
  if (auto stored = get_clientIdForToken()) return stored;
  return SVServices::latestKYSClientID();
}

std::optional<std::string> SVServicesAuthManager::activeClientSecret() const {
  if (auto stored = get_clientSecretForToken()) return stored;
  return SVServices::latestClientSecret();
}

bool SVServicesAuthManager::get_quickTokenExpire() const {
  std::lock_guard<std::mutex> guard(QuickTokenExpireLock());
  const Value v = bb::ConstantsDefaults().objectForKey("quickTokenExpire");
  // A stored value that is not a number reads as off.
  return v.isNumber() && v.numberValue().value_or(0) != 0;
}

void SVServicesAuthManager::set_quickTokenExpire(bool on) {
  std::lock_guard<std::mutex> guard(QuickTokenExpireLock());
  bb::ConstantsDefaults().setBool("quickTokenExpire", on);
}

// ---- Tokens ----

namespace {

// An error code as services write them: a short word of letters, digits and "_", shown as it is.
bool IsServiceWord(const std::string& word) {
  // The cast to unsigned char is required: isalnum is undefined for a negative char, which a byte
  // from 0x80 up can be.
  return !word.empty() && word.size() <= 64 &&
         std::all_of(word.begin(), word.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

constexpr double kLongestTokenLifetime = 365.0 * 24 * 3600;

std::optional<std::string> TextMember(const Value::Dictionary& answer, const std::string& key) {
  auto it = answer.find(key);
  if (it == answer.end()) return std::nullopt;
  if (const std::string* s = it->second.asString()) return *s;
  return std::nullopt;
}

// Seconds of an "expires_in" value (milliseconds): a number, or text that is wholly a number;
// anything else 0. Kept within 0 to one year, so that neither a negative nor a huge lifetime (nor
// one that is no number at all) makes an expiry the clock cannot reach.
double LifetimeSeconds(const Value& value) {
  double ms = 0;
  if (value.isNumber()) {
    ms = value.numberValue().value_or(0);
  } else if (const std::string* s = value.asString()) {
    const char* begin = s->c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // otherwise make a good number look bad.
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    // All three conditions are needed: something was read, nothing follows it, and it was in
    // range. "3600000" gives 3600000 ms and later 3600 seconds; "3600000x" and "" stay 0.
    if (end != begin && *end == '\0' && errno == 0) ms = parsed;
  }
  const double seconds = ms / 1000.0;
  if (!(seconds > 0)) return 0;  // also NaN
  // A value of 1e15 ms would be 1e12 seconds and is cut to 31536000, the seconds of 365 days.
  return std::min(seconds, kLongestTokenLifetime);
}

std::string LowerCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// A stored token without a stored expiry counts as not valid, which leads to a refresh. The
// comparison is strict, so an expiry set to the present moment has already passed.
bool SVServicesAuthManager::hasValidAuthToken() const {
  if (!get_accessToken()) return false;
  const std::optional<mira::platform::Date> expiry = BBPrefs::shared().get_cobaltFenTokenExpiration();
  return expiry && mira::platform::Date::now() < *expiry;
}

void SVServicesAuthManager::authenticationFailure(const std::function<void(const mira::platform::Error&)>& failure) {
  if (failure) failure(sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure()));
}

// Takes over a token answer from a sign-in or a refresh, and reports whether the new tokens are in
// use. An answer that is no dictionary returns false and changes nothing; an incomplete one, or a
// keychain that refuses the change, also signs the user out, so that no mixture of old and new
// items remains in use.
bool SVServicesAuthManager::updateAuthorizationTokensFromJSON(const Value& json) {
  const Value::Dictionary* answer = json.asDictionary();
  if (!answer) return false;
  const std::optional<std::string> access = TextMember(*answer, accessToken());
  const std::optional<std::string> refresh = TextMember(*answer, refreshToken());
  // "userId" and "name" are fixed here, while the keychain services they are stored under come
  // from userID() and nameField(). Overriding those constants moves the stored items but does not
  // change what is read from the answer.
  const std::optional<std::string> user = TextMember(*answer, "userId");
  const std::optional<std::string> displayName = TextMember(*answer, "name");
  const auto expiresIn = answer->find("expires_in");
  if (!access || !refresh || !user || !displayName || expiresIn == answer->end()) {
    signOut();
    return false;
  }
  // The client pair is stored with the tokens so that later refreshes use the same client. Both
  // are looked up before anything is written, when activeKYSClientID still gives the pair used for
  // this request.
  std::vector<std::pair<std::string, std::optional<std::string>>> fields = {
      {accessToken(), access},
      {refreshToken(), refresh},
      {clientIdForToken(), activeKYSClientID()},
      {clientSecretForToken(), activeClientSecret()},
      {userID(), user},
      {nameField(), displayName},
  };
  // Address and country are optional in the answer. When one is missing it is not added to the
  // list, so the item stored earlier stays as it is.
  if (auto email = TextMember(*answer, "email")) fields.emplace_back(userTalvoID(), LowerCased(*email));
  if (auto country = TextMember(*answer, "countryCode")) fields.emplace_back(userCountryCode(), *country);
  if (!storeKeychainTokens(fields)) {
    signOut();
    return false;
  }
  // The quick setting replaces the service's lifetime with one minute, which makes the refresh
  // path easy to reach.
  const double seconds = get_quickTokenExpire() ? 60.0 : LifetimeSeconds(expiresIn->second);
  BBPrefs& prefs = BBPrefs::shared();
  // Written only after the keychain accepted the tokens, so a fresh expiry is not recorded for
  // tokens that were not stored. The download token is dropped with every new set of tokens.
  prefs.set_cobaltFenTokenExpiration(mira::platform::Date::now().dateByAddingTimeInterval(seconds));
  prefs.set_cobaltFenDownloadToken(std::nullopt);
  return true;
}

// Clears the keychain items, then the preferences, then the services manager, and posts the
// notification last, so that observers which ask for the state find it already cleared. It posts
// on every call, even if nobody was signed in, and does not look at the result of the keychain
// change.
void SVServicesAuthManager::signOut() {
  storeKeychainTokens({{accessToken(), std::nullopt},
                       {refreshToken(), std::nullopt},
                       {clientIdForToken(), std::nullopt},
                       {clientSecretForToken(), std::nullopt},
                       {userID(), std::nullopt},
                       {nameField(), std::nullopt},
                       {userTalvoID(), std::nullopt},
                       {userCountryCode(), std::nullopt}});
  BBPrefs& prefs = BBPrefs::shared();
  prefs.set_cobaltFenTokenExpiration(std::nullopt);
  prefs.set_cobaltFenDownloadToken(std::nullopt);
  SVServicesManager::shared().signOut();
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(notificationNBXSignedOut());
}

void SVServicesAuthManager::updateUsersQSFPrefsStatusWithCompletion(const std::function<void()>& completion) {
  if (completion) completion();
}

void SVServicesAuthManager::handleAuthFailure(const mira::platform::Error& error, int service, Success completion,
                                             Success cancelled) {
  // The domain is compared as well as the code, since the same number in another domain would mean
  // something else.
  const bool signIn = error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
                      (error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
                       error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure());
  // Whatever the service: the conversion workflows too ask the user to sign in again.
  (void)service;
  // For any other error neither callback runs; the caller has to deal with that error itself.
  if (!signIn) return;
  // Without a presenter no page can be shown, so the request ends as cancelled at once instead of
  // leaving the caller waiting.
  if (!signInPresenter_) {
    if (cancelled) cancelled();
    return;
  }
  signInPresenter_(std::move(completion), std::move(cancelled));
}

// ---- The identity service ----

namespace {

// In seconds, so a sign-in page can be completed for ten minutes after its address was made.
constexpr double kPendingSignInLifetime = 10 * 60;

// Makes base64 text that can stand in a query unescaped: "+" and "/" are swapped for "-" and "_",
// and the padding is dropped. 16 bytes give 24 characters less two "=", so 22; 32 bytes give 44
// less one, so 43.
std::string Base64Url(const unsigned char* bytes, size_t n) {
  std::string text = mira::platform::Data(std::vector<uint8_t>(bytes, bytes + n)).base64EncodedString();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::string> RandomText(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  // RAND_bytes returns 1 only on success. On failure the buffer must not be used, and the nullopt
  // stops the sign-in from starting.
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return std::nullopt;
  return Base64Url(raw.data(), raw.size());
}

// Hashes the verifier's text, not the random bytes behind it, because the text is what is sent
// later and what the service hashes for its comparison.
std::string S256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64Url(digest, sizeof digest);
}

// A query value, escaped but for the unreserved characters and the comma (the scope list keeps its
// commas).
std::string QueryValue(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~' || c == ',') {
      out.push_back(ch);
    } else {
      // Each byte is escaped on its own, high half first: a space becomes %20, and the two bytes
      // C3 A9 of one character become %C3%A9.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
// reveal how much of a state matched. It reads the same number of bytes from both texts, hence the
// size test in front.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The one line a refused redirect leaves: the reason only, never a value of the redirect.
void LogIgnoredRedirect(const char* reason) {
  std::fprintf(stderr, "mira: a sign-in redirect was ignored (%s)\n", reason);
}

// `path` (beginning with "/") at the root of the base address's host, whatever path it has.
std::string AtHostRoot(const URL& base, const std::string& path) {
  const std::string& text = base.absoluteString();
  const size_t scheme = text.find("://");
  // A base without a scheme has no host to find, so the path is resolved against it as a relative
  // one, without its leading slash.
  if (scheme == std::string::npos) return SVResolveRelative(base, path.substr(1));
  // The search starts behind "://", whose slashes would otherwise end the host. If nothing follows
  // the host, end is npos and substr keeps the whole text.
  const size_t end = text.find_first_of("/?#", scheme + 3);
  return text.substr(0, end) + path;
}

std::string PreferredLocale() {
  const std::vector<std::string> languages = mira::platform::Bundle::main().preferredLocalizations();
  return languages.empty() ? std::string("en") : languages.front();
}

}  // namespace

SVServicesAuthManager::SVServicesAuthManager() {
  // The manager lives as long as the process, and so does this registration.
  didBecomeActiveObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::platform::Application::kDidBecomeActiveNotification, nullptr, [this](const mira::platform::Notification&) {
        // Puts the expiry at the present moment, so each return to the foreground makes the next
        // gated call refresh its token.
        if (get_quickTokenExpire()) BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now());
      });
}
SVServicesAuthManager::~SVServicesAuthManager() = default;

// Returns the one session, made anew whenever the certificate file or the timeout differs from the
// one it was built with. A new session replaces the old one, so a returned reference must not be
// kept across a later call.
mira::net::HTTPSessionManager& SVServicesAuthManager::sessionManager() {
  const std::string trust = BBPrefs::shared().get_servicesTrustedCertificatesFile();
  // An identity service that stops answering (a code's exchange left hanging) ends timed out after
  // the wait the store's transfers have, so that the sign-in page can say so.
  const double stalled = static_cast<double>(SVCobaltfenRestClient::stalledTransferTimeoutValue());
  if (!session_ || trust != sessionTrust_ || stalled != session_->configuration().timeoutIntervalForRequest) {
    mira::net::SessionConfiguration configuration = mira::net::SessionConfiguration::defaultConfiguration();
    configuration.trustedCertificatesFile = trust;
    configuration.timeoutIntervalForRequest = stalled;
    session_ = std::make_unique<mira::net::HTTPSessionManager>(configuration);
    // The header belongs to the session's serializer and has to be set again on every new session.
    session_->requestSerializer().setValueForHTTPHeaderField(SVServicesConstants::productAPIClientID(),
                                                             SVServicesConstants::XAPIClientID());
    sessionTrust_ = trust;
  }
  return *session_;
}

// Has to run before baseURL_ or the fetched flags are relied on, as it is what notices a changed
// master address. Both flags and the address go together; clearing only some of them would mix two
// environments.
void SVServicesAuthManager::forgetBaseURLsOfAnotherMaster() {
  if ((cobaltFenBaseURLsFetched_ || mkflBaseURLsFetched_) && fetchedFromMaster_ != SVServicesManager::cobaltFenMasterBaseURI()) {
    cobaltFenBaseURLsFetched_ = mkflBaseURLsFetched_ = false;
    baseURL_.reset();
  }
}

void SVServicesAuthManager::getCobaltfenBaseURLsWithSuccess(Success success, Failure failure) {
  forgetBaseURLsOfAnotherMaster();
  if (cobaltFenBaseURLsFetched_) {
    if (success) success();
    return;
  }
  std::optional<URL> master = URL::URLWithString(SVServicesManager::cobaltFenMasterBaseURI());
  if (!master) {
    if (failure) failure(sv::ServicesError(mira::net::kURLErrorBadURL));
    return;
  }
  // The client is bound to the master address it was made with, so a different address needs a new
  // one; otherwise it is used again.
  if (!discovery_ || !(discovery_->masterURL() == *master)) {
    discovery_ = std::make_unique<SVCobaltfenRestClient>(*master, SVServicesConstants::productAPIClientID());
  }
  discovery_->getBaseURLsWithSuccess(
      [this, success, from = SVServicesManager::cobaltFenMasterBaseURI()](const URL& identity) {
        baseURL_ = identity;
        cobaltFenBaseURLsFetched_ = true;
        fetchedFromMaster_ = from;
        if (success) success();
      },
      [failure](const mira::platform::Error& error) {
        if (failure) failure(error);
      });
}

void SVServicesAuthManager::getBaseURLsWithSuccess(Success success, Failure failure) {
  getCobaltfenBaseURLsWithSuccess(
      [this, success] {
        // The conversion services' directory is not fetched yet: it counts as fetched.
        mkflBaseURLsFetched_ = true;
        if (success) success();
      },
      failure);
}

// Creates the address of the sign-in page and remembers what its redirect must bring back. The
// work sits in a lambda because the base address may have to be fetched first; if it is known,
// success runs before this method returns.
void SVServicesAuthManager::signInURLWithSuccess(std::function<void(const URL&)> success, Failure failure) {
  auto build = [this, success, failure] {
    const std::optional<std::string> clientID = activeKYSClientID();
    const std::optional<std::string> state = RandomText(16);
    const std::optional<std::string> verifier = RandomText(32);
    if (!baseURL_ || !clientID || !state || !verifier) {
      authenticationFailure(failure);
      return;
    }
    // There is room for one pending sign-in. A second call replaces the first, and a redirect from
    // the earlier page then fails the state comparison.
    pending_ = PendingSignIn{*state, *verifier, mira::platform::Date::now()};
    // Only the hash of the verifier goes into the address; the verifier itself stays here until
    // the code is exchanged. State and challenge are not escaped because the alphabet of Base64Url
    // needs no escaping.
    const std::string relative = "kys/authorize/v1?client_id=" + QueryValue(*clientID) +
                                 "&scope=" + QueryValue(Constants().readString("scope", "TalvoID,openid,Nimbolt")) +
                                 "&locale=" + QueryValue(PreferredLocale()) + "&dc=false&state=" + *state +
                                 "&code_challenge=" + S256(*verifier) + "&code_challenge_method=S256";
    std::optional<URL> page = URL::URLWithString(SVResolveRelative(*baseURL_, relative));
    if (!page) {
      authenticationFailure(failure);
      return;
    }
    if (success) success(*page);
  };
  forgetBaseURLsOfAnotherMaster();
  if (baseURL_) {
    build();
  } else {
    getBaseURLsWithSuccess(build, failure);
  }
}

// Completes a web sign-in from the redirect. The checks run in order: scheme, form of the query,
// pending sign-in, state. A redirect that fails one of them is logged and dropped with neither
// callback called, so a caller must not count on an answer to every redirect.
void SVServicesAuthManager::authorizeUsingURLRequest(const mira::net::URLRequest& request, Success success,
                                                     Failure failure) {
  const std::optional<URL> url = URL::URLWithString(request.url);
  if (!url || url->scheme() != SVServicesUtilsConstants::servicesProductScheme()) {
    LogIgnoredRedirect("not the product's scheme");
    return;
  }
  std::optional<std::string> code, state;
  const std::string& query = url->query();
  bool wellFormed = !query.empty();
  // The bound includes query.size() so that a trailing "&" is seen as an empty pair and refused.
  // For "code=ab&state=xy" the pairs start at 0 and 8; the next start is 17, past the size of 16,
  // and the loop ends.
  for (size_t start = 0; wellFormed && start <= query.size();) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair(query.data() + start, end - start);
    const size_t eq = pair.find('=');
    std::optional<std::string> value =
        eq == std::string_view::npos ? std::nullopt : mira::platform::percentDecode(pair.substr(eq + 1));
    const std::string_view key = eq == std::string_view::npos ? pair : pair.substr(0, eq);
    // Points at the variable the pair belongs to, or at nothing for an unknown key. A slot that is
    // already filled means a repeated key, which is refused too, so neither the first nor the last
    // of two codes is silently chosen.
    std::optional<std::string>* slot = key == "code" ? &code : key == "state" ? &state : nullptr;
    if (!value || !slot || *slot || value->empty()) wellFormed = false;
    else *slot = std::move(value);
    start = end + 1;
  }
  // Catches what the loop lets pass: a query such as "code=ab", whose pairs are fine but where one
  // of the two is missing.
  if (!wellFormed || !code || !state) {
    LogIgnoredRedirect("its query is not one code and one state");
    return;
  }
  // A start that lies in the future means the clock was set back, which makes the age meaningless,
  // so such a sign-in is treated as expired.
  if (!pending_ || mira::platform::Date::now().timeIntervalSinceDate(pending_->started) > kPendingSignInLifetime ||
      mira::platform::Date::now() < pending_->started) {
    pending_.reset();
    LogIgnoredRedirect("no sign-in is pending");
    return;
  }
  // The pending sign-in is kept here, unlike in the case above, so that its own redirect can still
  // complete it.
  if (!SameText(*state, pending_->state)) {
    LogIgnoredRedirect("its state is not the pending sign-in's");
    return;
  }
  // Copied before the reset, which destroys the original. Resetting before the request goes out
  // means that a repeated redirect finds nothing pending and the verifier is used for one exchange
  // only.
  const std::string verifier = pending_->verifier;
  pending_.reset();  // spent
  // The caller's success runs before the notification. Of the two ways to sign in, only this one
  // posts it.
  authorizeUsingCode(*code, verifier, [success] {
    if (success) success();
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(notificationNBXSignedIn());
  }, failure);
}

// The base address is not fetched here, since building the sign-in page already needed it. Should
// it have been dropped since, postForm reports an authentication failure without sending.
void SVServicesAuthManager::authorizeUsingCode(const std::string& code, const std::string& codeVerifier,
                                               Success success, Failure failure) {
  postForTokens("kys/token/v1",
                {{"grant_type", "authorization_code"},
                 {"client_id", activeKYSClientID()},
                 {Constants().readString("clientSecretKey", "client_secret"), activeClientSecret()},
                 {"code", code},
                 {"code_verifier", codeVerifier}},
                success, failure);
}

void SVServicesAuthManager::authorizeUsingUsername(const std::string& username, const std::string& password,
                                                   Success success, Failure failure) {
  // Username and password are captured by value because the lambda may run long after this call
  // has returned, when the base addresses arrive.
  auto send = [this, username, password, success, failure] {
    postForTokens("kys/login/v1/code",
                  {{Constants().readString("username", "username"), username},
                   {Constants().readString("password", "password"), password},
                   {Constants().readString("clientIDKey", "client_id"), activeKYSClientID()},
                   {Constants().readString("clientSecretKey", "client_secret"), activeClientSecret()},
                   {Constants().readString("scopeKey", "scope"), Constants().readString("scope", "TalvoID,openid,Nimbolt")},
                   {Constants().readString("localeKey", "locale"), PreferredLocale()}},
                  success, failure);
  };
  forgetBaseURLsOfAnotherMaster();
  if (baseURL_) {
    send();
  } else {
    getBaseURLsWithSuccess(send, failure);
  }
}

// Sends one form to the identity service and calls exactly one of the two functions per outcome.
// The number given to failed is the HTTP status, or 0 where no request was sent;
// refreshAuthentication decides by it whether the tokens are still worth keeping.
void SVServicesAuthManager::postForm(const std::string& path, const Form& form,
                                     std::function<void(const Value&)> answer,
                                     std::function<void(long, const mira::platform::Error&)> failed) {
  const mira::platform::Error refused = sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure());
  Value::Dictionary parameters;
  // Stops at the first missing value, which leaves fewer parameters than form entries. A refresh
  // form has four entries; without a client secret three are collected, and the size comparison
  // refuses it. A key used twice would fail the same comparison.
  for (const auto& [key, value] : form) {
    if (!value) break;
    parameters[key] = Value(*value);
  }
  // Without every value the service would refuse the request: nothing is sent (a missing client
  // secret's setting is named in the log where the client pair is looked up).
  if (!baseURL_ || parameters.size() != form.size()) {
    failed(0, refused);
    return;
  }
  mira::net::HTTPSessionManager& session = sessionManager();
  std::optional<mira::net::URLRequest> request =
      session.requestSerializer().requestWithMethod("POST", SVResolveRelative(*baseURL_, path), Value(parameters));
  if (!request) {
    failed(0, refused);
    return;
  }
  request->trustedCertificatesFile = session.configuration().trustedCertificatesFile;
  session.dataTask(std::move(*request), [answer, failed](const mira::net::HTTPResponse& response,
                                                         const std::optional<mira::platform::Error>& error) {
    // A transport error comes first because there is then no complete answer to parse.
    if (error) {
      failed(response.statusCode, *error);
      return;
    }
    const QorJSONResponseSerializer::Result result = QorJSONResponseSerializer::serializer().responseObjectForResponse(response);
    if (result.error) {
      // The service's own word for the refusal (such as "invalid_client"), so that the person is
      // told why the sign-in failed.
      mira::platform::Error refusal = *result.error;
      const Value::Dictionary* body = result.responseObject ? result.responseObject->asDictionary() : nullptr;
      const Value* reason = body && body->count("error") ? &body->at("error") : nullptr;
      if (const std::string* code = reason ? reason->asString() : nullptr; code && IsServiceWord(*code)) {
        // The word is added only when the error carries a dictionary. The entries are copied
        // because info points into refusal, and the copy then replaces the whole value.
        if (const Value::Dictionary* info = refusal.userInfo.asDictionary()) {
          Value::Dictionary more = *info;
          more[std::string(SVServicesAuthManager::kServiceReasonKey)] = Value(*code);
          refusal.userInfo = Value(std::move(more));
        }
      }
      failed(response.statusCode, refusal);
      return;
    }
    // An answer without an object is passed on as an empty Value, which
    // updateAuthorizationTokensFromJSON turns down as no dictionary.
    answer(result.responseObject.value_or(Value()));
  });
}

void SVServicesAuthManager::postForTokens(const std::string& path, const Form& form, Success success,
                                          Failure failure) {
  postForm(
      path, form,
      [this, success, failure](const Value& answer) {
        // The reason for the rejection is not passed on: a malformed answer and a failed keychain
        // write both reach the caller as an authentication failure.
        if (!updateAuthorizationTokensFromJSON(answer)) {
          authenticationFailure(failure);
          return;
        }
        // The caller (and, for a web sign-in, the signed-in notification) hears of the sign-in once
        // the streaming information is fresh; a sign-out meanwhile makes it a failed sign-in.
        updateUsersQSFPrefsStatusWithCompletion([this, success, failure] {
          if (!isSignedIn()) return authenticationFailure(failure);
          if (success) success();
        });
      },
      [failure](long, const mira::platform::Error& error) {
        if (failure) failure(error);
      });
}

// Asks the service to send a password reset message. The failure callback takes an optional error,
// and nullopt means that the service answered with something other than a dictionary.
void SVServicesAuthManager::resetPasswordForUsername(
    const std::string& username, Success success, std::function<void(const std::optional<mira::platform::Error>&)> failure) {
  auto send = [this, username, success, failure] {
    const std::optional<std::string> clientID = activeKYSClientID();
    if (!baseURL_ || !clientID) {
      if (failure) failure(sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure()));
      return;
    }
    Value::Dictionary parameters = {{Constants().readString("username", "username"), Value(username)},
                                    {Constants().readString("clientIDKey", "client_id"), Value(*clientID)},
                                    {Constants().readString("localeKey", "locale"), Value(PreferredLocale())}};
    mira::net::HTTPSessionManager& session = sessionManager();
    std::optional<mira::net::URLRequest> request = session.requestSerializer().requestWithMethod(
        "GET", AtHostRoot(*baseURL_, "/kys/send/v1/password_reset"), Value(parameters));
    if (!request) {
      if (failure) failure(sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure()));
      return;
    }
    request->trustedCertificatesFile = session.configuration().trustedCertificatesFile;
    session.dataTask(std::move(*request), [success, failure](const mira::net::HTTPResponse& response,
                                                             const std::optional<mira::platform::Error>& error) {
      if (error) {
        if (failure) failure(error);
        return;
      }
      const QorJSONResponseSerializer::Result result =
          QorJSONResponseSerializer::serializer().responseObjectForResponse(response);
      if (result.error) {
        if (failure) failure(result.error);
        return;
      }
      const Value::Dictionary* answer = result.responseObject ? result.responseObject->asDictionary() : nullptr;
      if (!answer) {
        if (failure) failure(std::nullopt);
        return;
      }
      const std::optional<std::string> status = TextMember(*answer, "status");
      // These three statuses count as success. Any other status, or none, is reported as services
      // error 999, although the HTTP exchange itself went well.
      if (status && (*status == "EMAIL_SENT" || *status == "EMAIL_NOT_SENT_ALREADY_VERIFIED" ||
                     *status == "EV_IN_QUIET_PERIOD")) {
        if (success) success();
      } else if (failure) {
        failure(sv::ServicesError(999));
      }
    });
  };
  forgetBaseURLsOfAnotherMaster();
  if (baseURL_) {
    send();
  } else {
    // The wrapper adapts between the two callback types and tests for an empty callback before the
    // call.
    getBaseURLsWithSuccess(send, [failure](const mira::platform::Error& error) {
      if (failure) failure(error);
    });
  }
}

// ---- The gate ----

mira::net::NetworkStatus SVServicesAuthManager::reachabilityStatus() {
  const std::optional<URL> master = URL::URLWithString(SVServicesManager::cobaltFenMasterBaseURI());
  const std::string host = master ? master->host() : std::string();
  // The watcher is tied to one host name, so a changed master address needs a new one. The old
  // notifier is stopped before its watcher is replaced. A master address that cannot be parsed
  // gives an empty host.
  if (!reachability_ || reachability_->hostName() != host) {
    if (reachability_) reachability_->stopNotifier();
    reachability_ = mira::net::Reachability::reachabilityWithHostName(host);
    reachability_->startNotifier();
  }
  return reachability_->currentReachabilityStatus();
}

bool SVServicesAuthManager::networkReachable() {
  const mira::net::NetworkStatus status = reachabilityStatus();
  return status == mira::net::ReachableViaWiFi || status == mira::net::ReachableViaWWAN;
}

bool SVServicesAuthManager::networkReachableViaWiFi() { return reachabilityStatus() == mira::net::ReachableViaWiFi; }

// The gate in front of a service call: success means that the caller may send its request now. It
// may run before this method returns, when the addresses are known and the token is current, or
// later, after a fetch or a refresh.
void SVServicesAuthManager::executeForService(int service, Success success, Failure failure) {
  if (networkReachable()) {
    checkValidityOfService(service, true, std::move(success), std::move(failure));
    return;
  }
  const bool tokenStored = hasValidAuthToken() || get_accessToken().has_value();
  if (failure) {
    // The code depends on whether a token is stored. Without one it is the code that
    // handleAuthFailure answers with a sign-in, while a user who has a token just hears of the
    // network failure.
    failure(sv::NetworkError(tokenStored ? SVServicesConstants::servicesErrorCode_networkFailure()
                                         : SVServicesConstants::servicesErrorCode_networkAuthenticationFailure()));
  }
}

void SVServicesAuthManager::checkValidityOfService(int service, bool authCheck, Success success, Failure failure) {
  auto next = [this, service, authCheck, success, failure] {
    // Without authCheck the addresses are enough, and a user who is not signed in passes as well.
    if (authCheck) {
      checkValidityOfAuthTokensForService(service, success, failure);
    } else if (success) {
      success();
    }
  };
  forgetBaseURLsOfAnotherMaster();
  if (cobaltFenBaseURLsFetched_ && mkflBaseURLsFetched_) {
    next();
    return;
  }
  getBaseURLsWithSuccess(
      [this, next] {
        if (cobaltFenBaseURLsFetched_ && mkflBaseURLsFetched_) next();
      },
      failure);
}

// There are three cases: a current token passes at once, an expired one is refreshed first, and no
// token is an authentication failure. The service number makes no difference.
void SVServicesAuthManager::checkValidityOfAuthTokensForService(int, Success success, Failure failure) {
  if (hasValidAuthToken()) {
    if (success) success();
  } else if (get_accessToken()) {
    refreshAuthentication(success, failure);
  } else {
    authenticationFailure(failure);
  }
}

void SVServicesAuthManager::finishRefresh(const std::function<void(const Success&, const Failure&)>& outcome) {
  std::vector<std::pair<Success, Failure>> waiters;
  // The list is emptied before anyone is called. A waiter may ask for another refresh from its
  // callback; it then finds an empty list and starts a new one, and the loop is not disturbed by
  // an entry added to the list it walks.
  waiters.swap(refreshWaiters_);
  for (const auto& [success, failure] : waiters) outcome(success, failure);
}

// Runs one refresh for all callers that ask while it is under way. The waiter list doubles as the
// sign that a refresh is running, so every way out of it must empty the list; a path that forgot
// to would leave all later callers waiting on a refresh that has ended.
void SVServicesAuthManager::refreshAuthentication(Success success, Failure failure) {
  refreshWaiters_.emplace_back(std::move(success), std::move(failure));
  // With three callers in a row the sizes are 1, 2 and 3: only the first goes on to send, and the
  // others are answered by finishRefresh.
  if (refreshWaiters_.size() > 1) return;  // the refresh that runs answers this caller too

  auto send = [this] {
    const std::optional<std::string> refresh = get_refreshToken();
    // An access token without a refresh token cannot be renewed, so the user is signed out and has
    // to sign in again.
    if (!refresh) {
      signOut();
      finishRefresh([this](const Success&, const Failure& f) { authenticationFailure(f); });
      return;
    }
    // The same word serves twice in the form: as the value of grant_type and as the name of the
    // entry that carries the token.
    const std::string refreshKey = refreshToken();
    postForm(
        "kys/token/v1",
        {{"grant_type", refreshKey},
         {refreshKey, refresh},
         {"client_id", activeKYSClientID()},
         {Constants().readString("clientSecretKey", "client_secret"), activeClientSecret()}},
        [this](const Value& answer) {
          if (!get_accessToken()) {  // signed out while the request ran: nobody is told
            refreshWaiters_.clear();
            return;
          }
          if (updateAuthorizationTokensFromJSON(answer)) {
            // The waiting callers go on once the streaming information is fresh; a sign-out
            // meanwhile leaves them an authentication failure (never waiting for good).
            updateUsersQSFPrefsStatusWithCompletion([this] {
              if (!isSignedIn()) return finishRefresh([this](const Success&, const Failure& f) { authenticationFailure(f); });
              finishRefresh([](const Success& s, const Failure&) {
                if (s) s();
              });
            });
          } else {
            // Needed for an answer that is no dictionary: updateAuthorizationTokensFromJSON
            // returns false for it without signing out, and the rejected tokens would stay stored.
            signOut();
            finishRefresh([this](const Success&, const Failure& f) { authenticationFailure(f); });
          }
        },
        [this](long status, const mira::platform::Error& error) {
          // This status, 400 by default, is taken as the service's refusal of the refresh token,
          // which ends the session. Any other outcome, such as a 500 or the 0 of a request that
          // was not sent, keeps the tokens so that a later call can try again.
          if (status == Constants().readInteger("KYSInvalidAccessTokenCode", 400)) {
            signOut();
            finishRefresh([this](const Success&, const Failure& f) { authenticationFailure(f); });
          } else {
            finishRefresh([error](const Success&, const Failure& f) {
              if (f) f(error);
            });
          }
        });
  };
  forgetBaseURLsOfAnotherMaster();
  if (baseURL_) {
    send();
  } else {
    // Failing to get the base addresses says nothing about the tokens, so they stay; the waiters
    // still have to be answered, or the list would never empty.
    getBaseURLsWithSuccess(send, [this](const mira::platform::Error& error) {
      finishRefresh([error](const Success&, const Failure& f) {
        if (f) f(error);
      });
    });
  }
}
