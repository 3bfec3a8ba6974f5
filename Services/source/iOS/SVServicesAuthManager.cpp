#include "Services/SVServicesAuthManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"

using mira::platform::Keychain;
using mira::platform::KeychainChange;
using mira::platform::Value;

namespace {

const bb::ConstantsClass& Constants() {
  static const bb::ConstantsClass* constants = new bb::ConstantsClass("SVServicesAuthManager");
  return *constants;
}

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
    if (extra > s.size() - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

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

std::optional<std::string> SVServicesAuthManager::keychainTokenForQuery(const KeychainQuery& query,
                                                                         const std::string&) const {
  std::optional<std::string> data = keychain().lookup(query.account, query.service);
  if (!data || !ValidUtf8(*data)) return std::nullopt;
  return data;
}

std::optional<std::string> SVServicesAuthManager::keychainTokenForService(const std::string& service) const {
  return keychainTokenForQuery(keychainQueryForService(service), service);
}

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

bool SVServicesAuthManager::storeKeychainTokens(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& fields) {
  const std::string account = accountName();
  std::vector<KeychainChange> changes;
  for (const auto& [service, value] : fields) {
    if (keychainTokenForService(service) == value) continue;
    changes.push_back({account, service, value});
  }
  if (changes.empty()) return true;
  return keychain().apply(changes) == mira::platform::KeychainStatus::Success;
}

bool SVServicesAuthManager::isSignedIn() const {
  return get_accessToken().has_value() && get_refreshToken().has_value();
}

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
  return v.isNumber() && v.numberValue().value_or(0) != 0;
}

void SVServicesAuthManager::set_quickTokenExpire(bool on) {
  std::lock_guard<std::mutex> guard(QuickTokenExpireLock());
  bb::ConstantsDefaults().setBool("quickTokenExpire", on);
}

// ---- Tokens ----

namespace {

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
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    if (end != begin && *end == '\0' && errno == 0) ms = parsed;
  }
  const double seconds = ms / 1000.0;
  if (!(seconds > 0)) return 0;  // also NaN
  return std::min(seconds, kLongestTokenLifetime);
}

std::string LowerCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool SVServicesAuthManager::hasValidAuthToken() const {
  if (!get_accessToken()) return false;
  const std::optional<mira::platform::Date> expiry = BBPrefs::shared().get_cobaltFenTokenExpiration();
  return expiry && mira::platform::Date::now() < *expiry;
}

void SVServicesAuthManager::authenticationFailure(const std::function<void(const mira::platform::Error&)>& failure) {
  if (failure) failure(sv::NetworkError(SVServicesConstants::servicesErrorCode_authenticationFailure()));
}

bool SVServicesAuthManager::updateAuthorizationTokensFromJSON(const Value& json) {
  const Value::Dictionary* answer = json.asDictionary();
  if (!answer) return false;
  const std::optional<std::string> access = TextMember(*answer, accessToken());
  const std::optional<std::string> refresh = TextMember(*answer, refreshToken());
  const std::optional<std::string> user = TextMember(*answer, "userId");
  const std::optional<std::string> displayName = TextMember(*answer, "name");
  const auto expiresIn = answer->find("expires_in");
  if (!access || !refresh || !user || !displayName || expiresIn == answer->end()) {
    signOut();
    return false;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> fields = {
      {accessToken(), access},
      {refreshToken(), refresh},
      {clientIdForToken(), activeKYSClientID()},
      {clientSecretForToken(), activeClientSecret()},
      {userID(), user},
      {nameField(), displayName},
  };
  if (auto email = TextMember(*answer, "email")) fields.emplace_back(userTalvoID(), LowerCased(*email));
  if (auto country = TextMember(*answer, "countryCode")) fields.emplace_back(userCountryCode(), *country);
  if (!storeKeychainTokens(fields)) {
    signOut();
    return false;
  }
  const double seconds = get_quickTokenExpire() ? 60.0 : LifetimeSeconds(expiresIn->second);
  BBPrefs& prefs = BBPrefs::shared();
  prefs.set_cobaltFenTokenExpiration(mira::platform::Date::now().dateByAddingTimeInterval(seconds));
  prefs.set_cobaltFenDownloadToken(std::nullopt);
  return true;
}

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
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(notificationNBXSignedOut());
}
