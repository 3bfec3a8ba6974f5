#include "hosting/LibraryWarmUp.h"

#include <cstdint>
#include <system_error>

#include "platform/crypto/CommonCrypto.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Value.h"

namespace mira::hosting {
namespace {

// A first digest initialises OpenSSL and fetches the algorithm from its provider; every later
// digest of that algorithm, on any thread, takes the fetched one from the library's cache.
void Digest(::platform::crypto::DigestAlgorithm algorithm) {
  ::platform::crypto::DigestContext context(algorithm);
  uint8_t digest[64] = {};
  context.Update("mira", 4);
  context.Final(digest);
}

void WarmUp() {
  // The device identifier's MD5 and the visitor id's SHA-1.
  Digest(::platform::crypto::DigestAlgorithm::kMD5);
  Digest(::platform::crypto::DigestAlgorithm::kSHA1);
  // A formatter as the meter makes it (its pattern, the current locale, the system's time zone)
  // brings in the locale's date-format symbols, number format and calendar and the zone's rules,
  // which ICU keeps for every later formatter of that locale.
  const platform::DateFormatter formatter("yyyyMMddHHmmsseZ");
  (void)formatter.stringFromDate(platform::Date(0));
}

}  // namespace

LibraryWarmUp::LibraryWarmUp() {
  try {
    thread_ = std::thread(WarmUp);
  } catch (const std::system_error&) {
    // No thread to be had: the set-up is done where it is first needed, as without this.
  }
}

LibraryWarmUp::~LibraryWarmUp() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace mira::hosting
