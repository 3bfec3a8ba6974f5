// Feeds arbitrary bytes to the keychain's items file reader under a fixed key.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/keychain/Keychain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t key[mira::platform::Keychain::kKeyLength] = {7};
  (void)mira::platform::OpenKeychainItems(std::span<const uint8_t>(data, size), key);
  return 0;
}
