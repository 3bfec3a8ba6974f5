// Typed preferences over the standard user defaults. Each preference is one key named after the
// preference itself, with a getter get_<name>() and a setter set_<name>(value); every accessor holds
// the shared object's lock for its whole body, and every setter tells key-value observers of the
// property <name> before and after the write (Object::observe).
//
// The preferences are one table of (kind, name, default) rows; the subsystems that own a
// preference add its row here. Kinds: bool and integer (the default answered while no number is
// stored), string (the default while nothing or no string is stored), data and date (nullopt while
// nothing of that kind is stored; setting nullopt removes the key).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {
class Keychain;
class UserDefaults;
}

#define BB_PREFS(X)                                 \
  /* The vertical page turner in single-page mode. */ \
  X(bool, tobrelStyleSinglePageMode, false)            \
  /* The services: replacement master addresses of the cloud store and the conversion service   \
     (complete addresses, used as they stand; empty is none) and the environment: 0 production, \
     1 stage, 2 test. */                                                                          \
  X(string, cobaltFenServerName, "")                     \
  X(string, mkflServerName, "")                          \
  X(integer, servicesServerOption, 0)                    \
  /* A PEM file of authorities the services' connections trust besides the system's; empty: none. */ \
  X(string, servicesTrustedCertificatesFile, "")         \
  /* Set by every sign-out and authentication failure: the later client identities are used. */ \
  X(bool, servicesUserSignedOutAfterUpdate11_2, false)   \
  X(bool, servicesUserSignedOutAfterUpdate11_2_5, false) \
  /* When the services' access token expires; a stored value that is no date reads as none. */ \
  X(date, cobaltFenTokenExpiration)                      \
  /* The cloud file cache: the keyed archive of its entries, most recent first, and whether the  \
     cache of earlier versions was converted. */                                                   \
  X(data, cobaltFenCachedFileList, )                     \
  X(bool, cobaltFenCacheMigrated, false)                 \
  /* The Outbox: the keyed archive of its entries, newest first. */ \
  X(data, cobaltFenOutboxList, )                         \
  /* Documents streaming (automatic uploads of opened documents to the cloud store): the user's \
     cohort of the streaming interface, streaming over cellular data, streaming switched on (and \
     ever switched on on this device), the interface shown, when the cohort was last fetched,    \
     automatic uploads allowed by the store, and when they were last found not allowed. */       \
  X(bool, qsfGoldenTicket, false)                        \
  X(bool, qsfCellularDataEnabled, false)                 \
  X(bool, qsfDocumentsStreamingEnabled, false)           \
  X(bool, qsfDocumentsStreamingEnabledEver, false)       \
  X(bool, qsfUIVisible, false)                           \
  X(date, qsfGoldenTicketTimeStamp)                      \
  X(bool, qsfAutoUploadAllowed, false)                   \
  X(date, qsfAutoUploadNotAllowedTimeStamp)

#define BB_PREF_TYPE_bool bool
#define BB_PREF_TYPE_integer int64_t
#define BB_PREF_TYPE_string std::string
#define BB_PREF_TYPE_data std::optional<mira::platform::Data>
#define BB_PREF_TYPE_date std::optional<mira::platform::Date>

#define BB_PREF_ACCESSORS(kind, name, ...) \
  BB_PREF_TYPE_##kind get_##name() const;  \
  void set_##name(const BB_PREF_TYPE_##kind& value);

class BBPrefs : public mira::platform::Object {
 public:
  // The one instance, made on first use (once, whichever threads ask).
  static BBPrefs& shared();

  BB_PREFS(BB_PREF_ACCESSORS)

  // The cloud store's download token. It is a secret, so it lives in the keychain (account
  // "mira.preferences", service "cobaltFenDownloadToken") rather than in the user defaults; a value
  // found under the user defaults' key of that name is moved there and the key removed. Setting
  // nullopt removes it. Observers of "cobaltFenDownloadToken" are told of each change.
  std::optional<std::string> get_cobaltFenDownloadToken() const;
  void set_cobaltFenDownloadToken(const std::optional<std::string>& value);
  // The keychain of the download token: the application's unless a test installs another
  // (nullptr restores the application's).
  void setKeychain(mira::platform::Keychain* keychain);

  // Key-value observing reports the stored value of a preference.
  mira::platform::Value valueForKey(const std::string& key) const override;

  // The typed reads and writes the accessors are made of, under the object's lock.
  bool boolForKey(const std::string& key, bool fallback) const;
  int64_t integerForKey(const std::string& key, int64_t fallback) const;
  std::string stringForKey(const std::string& key, const std::string& fallback) const;
  std::optional<mira::platform::Data> dataForKey(const std::string& key) const;
  std::optional<mira::platform::Date> dateForKey(const std::string& key) const;
  void setValueForKey(const std::string& key, mira::platform::Value value);

 private:
  BBPrefs() = default;
  mira::platform::UserDefaults& defaults() const;

  mira::platform::Keychain& keychain() const;
  // Moves a download token left in the user defaults into the keychain (under the lock).
  void moveDownloadTokenToKeychain() const;

  mutable std::recursive_mutex lock_;
  mira::platform::Keychain* keychain_ = nullptr;
};

#undef BB_PREF_ACCESSORS
