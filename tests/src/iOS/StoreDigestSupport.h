// The digest the store keeps of a file, for the tests that compare local bytes with the store's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/crypto/CommonCrypto.h"

namespace cloud_test {

// The md5 digest in lower-case hex, as the store reports it.
inline std::string HexMD5(const std::string& bytes) {
  platform::crypto::DigestContext md5(platform::crypto::DigestAlgorithm::kMD5);
  md5.Update(bytes.data(), bytes.size());
  uint8_t d[16];
  md5.Final(d);
  std::string hex;
  for (uint8_t b : d) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

}  // namespace cloud_test
