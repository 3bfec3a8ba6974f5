/*
 * Reads and writes preferences in the user defaults, and keeps one secret, the download token, in
 * the keychain. Generated getters go through a typed read that checks the kind of the stored value
 * and answers a fallback when it differs. Generated setters go through setValueForKey, which puts
 * the write between two change notices. All of this runs under one lock, which is recursive
 * because valueForKey calls the token getter while already holding it.
 */
#include "BuildingBlocks/iOS/BBPrefs.h"

#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/Keychain.h"

using mira::platform::Data;
using mira::platform::Date;
using mira::platform::Keychain;
using mira::platform::UserDefaults;
using mira::platform::Value;

// The object is never deleted, so code that runs during static destruction can still use it.
BBPrefs& BBPrefs::shared() {
  // Lives for the whole process.
  static BBPrefs* instance = new BBPrefs();
  return *instance;
}

UserDefaults& BBPrefs::defaults() const { return bb::ConstantsDefaults(); }

namespace {
constexpr const char* kDownloadTokenKey = "cobaltFenDownloadToken";
constexpr const char* kPreferencesAccount = "mira.preferences";
}  // namespace

// Ordinary keys give the raw stored object: the defaults of the preference table are not applied
// here, unlike in the getters.
Value BBPrefs::valueForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (key == kDownloadTokenKey) {
    auto token = get_cobaltFenDownloadToken();
    return token ? Value(*token) : Value();
  }
  return defaults().objectForKey(key);
}

// The pointer is kept, not owned, so the keychain must outlive its use here or be replaced first.
void BBPrefs::setKeychain(Keychain* keychain) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  keychain_ = keychain;
}

// Takes no lock itself; its callers hold it, so setKeychain cannot swap the pointer in the middle
// of a token operation.
Keychain& BBPrefs::keychain() const { return keychain_ ? *keychain_ : Keychain::Default(); }

void BBPrefs::moveDownloadTokenToKeychain() const {
  const Value old = defaults().objectForKey(kDownloadTokenKey);
  if (old.isNull()) return;
  // A stored value that is no string cannot be a token: it skips the keychain and is just removed.
  if (const std::string* s = old.asString()) {
    // The key goes only once the keychain holds the token; a token already there is newer.
    const mira::platform::KeychainStatus status = keychain().add(kPreferencesAccount, kDownloadTokenKey, *s);
    // On any other status the old key stays, so the next token access tries the move again.
    if (status != mira::platform::KeychainStatus::Success && status != mira::platform::KeychainStatus::DuplicateItem) {
      return;
    }
  }
  defaults().removeObjectForKey(kDownloadTokenKey);
}

std::optional<std::string> BBPrefs::get_cobaltFenDownloadToken() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  moveDownloadTokenToKeychain();
  return keychain().lookup(kPreferencesAccount, kDownloadTokenKey);
}

void BBPrefs::set_cobaltFenDownloadToken(const std::optional<std::string>& value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  willChangeValueForKey(kDownloadTokenKey);
  // The move comes first so that clearing the token also covers one still in the user defaults;
  // otherwise the next read would move that one over and bring it back.
  moveDownloadTokenToKeychain();
  if (!value) {
    keychain().remove(kPreferencesAccount, kDownloadTokenKey);
  } else if (keychain().add(kPreferencesAccount, kDownloadTokenKey, *value) ==
             mira::platform::KeychainStatus::DuplicateItem) {
    // An add does not replace an existing item, hence the second step.
    keychain().update(kPreferencesAccount, kDownloadTokenKey, *value);
  }
  didChangeValueForKey(kDownloadTokenKey);
}

bool BBPrefs::boolForKey(const std::string& key, bool fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  // Only a missing or non-numeric value gives the fallback; a stored 0 is false even when the
  // fallback is true.
  if (!v.isNumber()) return fallback;
  return v.numberValue().value_or(0) != 0;
}

int64_t BBPrefs::integerForKey(const std::string& key, int64_t fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (!v.isNumber()) return fallback;
  // A second read does the integer conversion; the lock keeps this object's setters from changing
  // the key between the two.
  return defaults().integerForKey(key).value_or(fallback);
}

std::string BBPrefs::stringForKey(const std::string& key, const std::string& fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (const std::string* s = v.asString()) return *s;
  return fallback;
}

std::optional<Data> BBPrefs::dataForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (const Data* d = v.asData()) return *d;
  return std::nullopt;
}

std::optional<Date> BBPrefs::dateForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (const Date* d = v.asDate()) return *d;
  return std::nullopt;
}

void BBPrefs::setValueForKey(const std::string& key, Value value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  willChangeValueForKey(key);
  NSUserDefaults_BuildingBlocks::setMaybeNilObject(defaults(), std::move(value), key);
  didChangeValueForKey(key);
}

namespace {

template <class T>
Value ToValue(const std::optional<T>& v) {
  // Overload resolution prefers this more specialized template for optionals, so nullopt becomes a
  // null Value.
  return v ? Value(*v) : Value();
}
template <class T>
Value ToValue(const T& v) {
  return Value(v);
}

}  // namespace

// The row's name is turned into the key text, so renaming a row leaves values stored under the old
// name unread.
#define BB_PREF_READ_bool(name, fallback) boolForKey(#name, fallback)
#define BB_PREF_READ_integer(name, fallback) integerForKey(#name, fallback)
#define BB_PREF_READ_string(name, fallback) stringForKey(#name, fallback)
#define BB_PREF_READ_data(name, ...) dataForKey(#name)
#define BB_PREF_READ_date(name, ...) dateForKey(#name)

// The row (integer, servicesServerOption, 0) gives a getter returning
// integerForKey("servicesServerOption", 0) and a setter calling setValueForKey with the same key.
#define BB_PREF_DEFINITIONS(kind, name, ...)                                                     \
  BB_PREF_TYPE_##kind BBPrefs::get_##name() const { return BB_PREF_READ_##kind(name, __VA_ARGS__); } \
  void BBPrefs::set_##name(const BB_PREF_TYPE_##kind& value) { setValueForKey(#name, ToValue(value)); }

BB_PREFS(BB_PREF_DEFINITIONS)
