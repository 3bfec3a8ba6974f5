// Token answers of the identity service: any bytes, decoded as the identity requests decode them
// (status 200, JSON), stored by the sign-in manager over an earlier sign-in or none. An answer that
// is no object changes nothing. Any other either stores a complete sign-in whose expiry lies within
// 0 seconds to one year of now (60 seconds while quickTokenExpire is on), or leaves nothing signed
// in: no token, no e-mail, no country code, no expiry.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/keychain/Keychain.h"

namespace {

constexpr double kYear = 365.0 * 24 * 60 * 60;

struct Store {
  std::string dir;
  mira::platform::UserDefaults* defaults = nullptr;
  mira::platform::Keychain* keychain = nullptr;
};

Store& Setup() {
  static Store* store = [] {
    auto* s = new Store;
    char pattern[] = "/tmp/mira-fuzz-token-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    s->dir = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Setup().dir, ec);
    });
    s->defaults = new mira::platform::UserDefaults(s->dir + "/defaults.json");
    s->keychain = new mira::platform::Keychain(s->dir + "/data/keychain.items", s->dir + "/config/keychain.key");
    mira::platform::Clock::shared().useVirtualTime();  // now stands still: expiries compare exactly
    bb::SetConstantsDefaults(s->defaults);
    SVServicesAuthManager::shared().setKeychain(s->keychain);
    BBPrefs::shared().setKeychain(s->keychain);
    return s;
  }();
  return *store;
}

mira::platform::Value Decode(const std::string& body) {
  mira::net::HTTPResponse response;
  response.statusCode = 200;
  response.headers.emplace_back("Content-Type", "application/json");
  response.body = body;
  const QorJSONResponseSerializer::Result result = QorJSONResponseSerializer::serializer().responseObjectForResponse(response);
  return result.responseObject ? *result.responseObject : mira::platform::Value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size < 1) return 0;
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
  BBPrefs& prefs = BBPrefs::shared();
  auth.set_quickTokenExpire(data[0] & 1);
  if (data[0] & 2) {
    if (!auth.updateAuthorizationTokensFromJSON(Decode(
            R"({"access_token": "a", "refresh_token": "r", "userId": "u", "name": "n", "expires_in": 1000,)"
            R"( "email": "E@x", "countryCode": "DE"})")))
      std::abort();
  } else {
    auth.signOut();
  }
  const mira::platform::Value answer = Decode(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  const auto before = std::make_tuple(auth.isSignedIn(), auth.get_accessToken(), auth.get_refreshToken(),
                                      auth.get_userTalvoID(), prefs.get_cobaltFenTokenExpiration());
  const mira::platform::Date now = mira::platform::Date::now();
  const bool stored = auth.updateAuthorizationTokensFromJSON(answer);
  const std::optional<mira::platform::Date> expiry = prefs.get_cobaltFenTokenExpiration();

  if (!answer.asDictionary()) {
    if (stored) std::abort();
    const auto after = std::make_tuple(auth.isSignedIn(), auth.get_accessToken(), auth.get_refreshToken(),
                                       auth.get_userTalvoID(), prefs.get_cobaltFenTokenExpiration());
    if (after != before) std::abort();
  } else if (stored) {
    if (!auth.isSignedIn() || !auth.get_userID() || !auth.name() || !expiry) std::abort();
    const double lifetime = expiry->timeIntervalSinceDate(now);
    if (auth.get_quickTokenExpire() ? lifetime != 60.0 : !(lifetime >= 0 && lifetime <= kYear)) std::abort();
    if (prefs.get_cobaltFenDownloadToken()) std::abort();
  } else {
    if (auth.isSignedIn() || auth.get_accessToken() || auth.get_refreshToken() || auth.get_userTalvoID() ||
        auth.get_userCountryCode() || expiry)
      std::abort();
  }
  return 0;
}
