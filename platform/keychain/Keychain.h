// A keychain of our own for generic-password items: a text value per account and service, with
// lookup, add, update and delete, and a transaction that writes several items at once.
//
// The items live in one file of the application's data folder, each item sealed with AES-256-GCM
// under a fresh random nonce with its account and service as associated data. Every change writes
// a temporary file beside it, flushes it and renames it over the old one (mode 0600), so a kill at
// any moment leaves the old set or the new one. The 32-byte key lives apart from the data, in a key
// file of the configuration folder (folder 0700, file 0600) made on first use.
//
// A file that fails to open or to authenticate reads as no items and is moved aside (its name
// gains ".unreadable-<seconds>"), so that the next write starts a fresh one. Processes that share
// the files take a lock file beside the items for each read-modify-write.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mira::platform {

enum class KeychainStatus {
  Success,
  ItemNotFound,   // update or delete of an absent item
  DuplicateItem,  // add of a present item
  IOError,        // the key or the items could not be read or written
  Param,          // an account, service or value too large for the file
};

struct KeychainItem {
  std::string account;
  std::string service;
  std::string data;
};

// One change of a transaction: a present `data` sets the item (adding or replacing it), nullopt
// removes it.
struct KeychainChange {
  std::string account;
  std::string service;
  std::optional<std::string> data;
};

class Keychain {
 public:
  static constexpr size_t kKeyLength = 32;

  // The items at `itemsPath`, sealed with the key kept at `keyPath`.
  Keychain(std::string itemsPath, std::string keyPath);

  // The application's keychain: items in FileManager::applicationSupportDirectory()/keychain.items,
  // the key in $XDG_CONFIG_HOME/mira/keychain.key (else $HOME/.config/mira/keychain.key).
  static Keychain& Default();
  static std::string DefaultItemsPath();
  static std::string DefaultKeyPath();

  const std::string& itemsPath() const { return itemsPath_; }
  const std::string& keyPath() const { return keyPath_; }

  // The item's data; nullopt when absent or when the items cannot be read.
  std::optional<std::string> lookup(const std::string& account, const std::string& service) const;
  KeychainStatus add(const std::string& account, const std::string& service, const std::string& data);
  KeychainStatus update(const std::string& account, const std::string& service, const std::string& data);
  KeychainStatus remove(const std::string& account, const std::string& service);
  // Applies every change in one write: afterwards the file holds all of them or none.
  KeychainStatus apply(const std::vector<KeychainChange>& changes);

 private:
  std::string itemsPath_;
  std::string keyPath_;
};

// ---- The items file --------------------------------------------------------------------------
// Exposed for the fuzzer and the tests; callers use Keychain.

// Seals `items` into the file's bytes with `key` (kKeyLength bytes); nullopt when a field is too
// large or the library fails.
std::optional<std::vector<uint8_t>> SealKeychainItems(const std::vector<KeychainItem>& items,
                                                      std::span<const uint8_t> key);
// Opens the file's bytes; nullopt when they are malformed or any item fails to authenticate.
std::optional<std::vector<KeychainItem>> OpenKeychainItems(std::span<const uint8_t> bytes,
                                                           std::span<const uint8_t> key);

}  // namespace mira::platform
