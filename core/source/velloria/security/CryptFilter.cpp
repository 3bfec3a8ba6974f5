/*
 * Turns crypt-filter names into methods and keys. CryptFilterTable::Read copies what is needed out
 * of the encryption dictionary and Method answers from that copy, while GetCryptFilterMethod looks
 * a name up in the dictionary directly. GetCryptFilterKey joins the table with the keys a
 * decrypter holds. Identity is settled by name before any lookup, so it needs no entry of its own.
 */
#include "velloria/security/CryptFilter.h"

#include "velloria/runtime/Error.h"
#include "velloria/security/Decrypter.h"

namespace velloria::pdf::security {

CryptFilterMethod MethodFromCFM(std::string_view cfm) {
  if (cfm == "V2") return kCryptMethodV2;
  if (cfm == "AESV2") return kCryptMethodAESV2;
  if (cfm == "AESV3") return kCryptMethodAESV3;
  return kCryptMethodNone;
}

CryptFilterMethod GetCryptFilterMethod(const store::Dictionary& encrypt, std::string_view name) {
  if (name == "Identity") return kCryptMethodIdentity;
  const store::Optional<store::Dictionary> cf = encrypt.GetOptionalDictionary("CF");
  if (!cf) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const store::Optional<store::Name> cfm = cf->GetRequiredDictionary(name).GetOptionalName("CFM");
  return cfm ? MethodFromCFM(cfm->bytes()) : kCryptMethodNone;
}

CryptFilterTable CryptFilterTable::Read(const store::Dictionary& encrypt) {
  CryptFilterTable t;
  if (const store::Optional<store::Dictionary> cf = encrypt.GetOptionalDictionary("CF")) {
    t.has_cf = true;
    for (store::DictionaryIterator it(*cf); !it.AtEnd(); it.Next()) {
      const store::Object entry = it.CurrentValue();
      if (!entry.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      const store::Optional<store::Name> cfm = entry.AsDictionary().GetOptionalName("CFM");
      // An unknown or absent method is recorded as kCryptMethodNone instead of failing here, so a
      // document may list filters that it does not use.
      t.filters.emplace(std::string(it.Key()), cfm ? MethodFromCFM(cfm->bytes()) : kCryptMethodNone);
    }
  }
  if (const store::Optional<store::Name> n = encrypt.GetOptionalName("StmF")) t.stmf = std::string(n->bytes());
  if (const store::Optional<store::Name> n = encrypt.GetOptionalName("StrF")) t.strf = std::string(n->bytes());
  if (const store::Optional<store::Name> n = encrypt.GetOptionalName("EFF")) t.eff = std::string(n->bytes());
  t.encrypt_metadata = encrypt.GetBoolean("EncryptMetadata", true);
  return t;
}

CryptFilterMethod CryptFilterTable::Method(std::string_view name) const {
  if (name == "Identity") return kCryptMethodIdentity;
  const auto it = filters.find(name);
  if (!has_cf || it == filters.end()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return it->second;
}

// The result points into `decrypter` and must not outlive it.
const SecureBytes* GetCryptFilterKey(const Decrypter& decrypter, std::string_view name, CryptKeyChoice choice) {
  if (name == "Identity") return nullptr;
  const CryptFilterTable* table = decrypter.crypt_filters();
  // Decrypters below version 4 carry no table, so they have no named filters to look up.
  if (!table) ThrowRuntimeError(kVellorRuntimeOperationErr);
  // Method has already thrown for a name missing from the table; a name that is present but has no
  // usable method gets this different error.
  if (table->Method(name) == kCryptMethodNone) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  switch (choice) {
    case CryptKeyChoice::kStreamObjectKey: return &decrypter.object_key();
    case CryptKeyChoice::kStringObjectKey: return &decrypter.string_object_key();
    case CryptKeyChoice::kFileKey: return &decrypter.file_key();
  }
  return nullptr;
}

}  // namespace velloria::pdf::security
