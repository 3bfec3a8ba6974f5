// Stable identifiers of this device and installation, derived from hashed values.
#pragma once

#include <optional>
#include <string>

namespace mira::platform {
class UserDefaults;
}

class UIDeviceReplacement {
 public:
  // The MD5 digest of the text's bytes (up to a NUL) as 32 lower-case hex digits; nullopt for an
  // empty text.
  static std::optional<std::string> stringFromMD5(const std::string& text);
  // The hardware address of the network interface "en0" ("AA:BB:CC:DD:EE:FF"), else of the first
  // interface that has one; nullopt when there is none.
  static std::optional<std::string> macaddress();
  // The digest of the hardware address text followed by the application's salt.
  static std::string uniqueDeviceIdentifier();
  // The digest of the vendor identifier's UUID text.
  static std::optional<std::string> uniqueGlobalDeviceIdentifier();
  // The vendor identifier: a version-4 UUID (upper-case, with hyphens) made once per installation
  // and kept in the user defaults.
  static std::string identifierForVendor();

  // The store the vendor identifier lives in: the standard user defaults unless a test installs
  // another (nullptr restores the standard one).
  static void setDefaults(mira::platform::UserDefaults* defaults);
};
