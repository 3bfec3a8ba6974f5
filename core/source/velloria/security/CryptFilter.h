// Crypt filters of security handler versions 4 and 5: method codes, and the table that resolves a
// crypt-filter name to a method. The table is read from /Encrypt once, when the handler is made,
// so that decrypters (made while objects are being parsed) never read objects themselves.
#pragma once

#include "velloria/crypto/SecureBytes.h"
#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velloria::pdf::security {

class Decrypter;

enum CryptFilterMethod : int32_t {
  kCryptMethodNone = 0,  // unknown or /None
  kCryptMethodIdentity = 1,
  kCryptMethodV2 = 2,     // RC4
  kCryptMethodAESV2 = 3,  // AES-128
  kCryptMethodAESV3 = 4,  // AES-256
};

// Which key a crypt filter uses: the object's own key for the default stream or string filter, or
// the document's file key (a filter named by a /Crypt filter's /Name).
enum class CryptKeyChoice { kStreamObjectKey, kStringObjectKey, kFileKey };

// The method of a /CFM name (V2, AESV2, AESV3), or kCryptMethodNone.
CryptFilterMethod MethodFromCFM(std::string_view cfm);

// "Identity" gives 1 without looking further; otherwise /CF and its entry for `name` are required
// dictionaries (kVellorRuntimeCorruptDataErr) and /CFM decides (0 when absent or unknown).
CryptFilterMethod GetCryptFilterMethod(const store::Dictionary& encrypt, std::string_view name);

// What decrypters need of /Encrypt, read once.
struct CryptFilterTable {
  // Reads /CF (each entry a dictionary, kVellorRuntimeCorruptDataErr otherwise), /StmF, /StrF,
  // /EFF and /EncryptMetadata.
  static CryptFilterTable Read(const store::Dictionary& encrypt);

  // As GetCryptFilterMethod, from the table.
  CryptFilterMethod Method(std::string_view name) const;

  bool has_cf = false;
  std::map<std::string, CryptFilterMethod, std::less<>> filters;  // /CF entries by name
  std::optional<std::string> stmf, strf;
  // /EFF: the filter of embedded-file streams (the stream filter when absent).
  std::optional<std::string> eff;
  bool encrypt_metadata = true;
};

// The key `decrypter` uses for the filter `name`, or null for "Identity" (no decryption). A filter
// missing from /CF is kVellorRuntimeCorruptDataErr; a /CFM other than V2, AESV2 or AESV3 is
// kVellorRuntimeUnsupportedErr.
const SecureBytes* GetCryptFilterKey(const Decrypter& decrypter, std::string_view name, CryptKeyChoice choice);

}  // namespace velloria::pdf::security
